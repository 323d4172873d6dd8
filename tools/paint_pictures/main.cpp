// Paints the intro's two pictures, the title and the background, and writes them as indexed
// PNGs into the folder given on the command line. The output depends on nothing but this code.
#include <cstdio>
#include <string>

#include "picture.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: paint_pictures <output folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  struct Output {
    const char* name;
    paint::IndexedPicture (*paint)();
  };
  for (const Output& out : {Output{"title.png", paint::PaintTitle}, Output{"background.png", paint::PaintBackground}}) {
    std::string error;
    if (!paint::WriteIndexedPng(folder + "/" + out.name, out.paint(), error)) {
      std::fprintf(stderr, "paint_pictures: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
