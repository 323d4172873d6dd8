#include "video/pictures.hpp"

#include "platform/interrupts.hpp"
#include "platform/memory.hpp"

void LoadPictureDac() {
  // The BIOS reads the table by address, so it must lie in the program's data; it is taken
  // here rather than kept between calls because the intro makes this call once.
  const pc::FarPtr table = pc::StaticData(PaletteBytes);
  pc::Move(PicturePalette(BackgroundPicture), table, PaletteBytes);
  pc::Registers r;
  r.ax = 0x1012;
  r.bx = 0;
  r.cx = 256;
  r.es = table.seg;
  r.dx = table.off;
  pc::Intr(0x10, r);
}
