// The two pictures the executable carries, the title and the background. Each is a palette of
// 256 entries of 6-bit red, green and blue (768 bytes, entry 0 first) followed by 64000 pixel
// indices, 200 rows of 320 from the top; there is no header.
#pragma once
#include <cstdint>

constexpr std::uint32_t PaletteBytes = 768;
constexpr std::uint32_t PicturePixelBytes = 64000;
constexpr std::uint32_t PictureDataBytes = PaletteBytes + PicturePixelBytes;  // 64768

// The makers' emblem on black: pixels use entries 0..181, all 0 outside rows 53..144 and
// columns 73..244.
extern const std::uint8_t TitlePicture[PictureDataBytes];
// The scene's backdrop with the bars behind the scroller's cylinders: pixels use entries 0..85.
extern const std::uint8_t BackgroundPicture[PictureDataBytes];

inline const std::uint8_t* PicturePalette(const std::uint8_t* picture) { return picture; }
inline const std::uint8_t* PicturePixels(const std::uint8_t* picture) { return picture + PaletteBytes; }

// Sets all 256 DAC entries to the background palette in one video BIOS call.
void LoadPictureDac();
