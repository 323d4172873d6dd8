// The start-up's globals in one record, with the values the program image gives them: every
// global of startup/ is a field here, and the names the code uses refer to the fields, so a new
// global cannot miss the reset that every power-on makes (platform/program_image.hpp).
#pragma once
#include <string>

#include "platform/memory.hpp"

struct StartupState {
  std::string DataFileName;     // the data file that holds the music
  pc::FarPtr BackgroundBuffer;  // the background picture, restored into each frame

  bool operator==(const StartupState&) const = default;
};

// The start-up's part of the program image.
extern StartupState StartupImage;

inline constexpr auto& DataFileName = StartupImage.DataFileName;
inline constexpr auto& BackgroundBuffer = StartupImage.BackgroundBuffer;
