// The program image's data, as loading the image into memory leaves it. Each part of the
// program that keeps globals registers, with a static ImageSection beside their definition, a
// procedure that gives them their load-time values; the machine runs them all at power-on, so
// every run starts from the values the program was built with, however many ran before it.
#pragma once

namespace pc {

using LoadProcedure = void (*)();

// Registers `load` for every later power-on. Made once per section, during static
// initialisation.
class ImageSection {
 public:
  explicit ImageSection(LoadProcedure load);
  ImageSection(const ImageSection&) = delete;
  ImageSection& operator=(const ImageSection&) = delete;
};

// Puts every registered section back to its load-time values.
void LoadProgramImage();

}  // namespace pc
