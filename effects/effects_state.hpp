// The visual effects' globals in one record, with the values the program image gives them:
// every global of effects/ is a field here, and the names the code uses refer to the fields, so
// a new global cannot miss the reset that every power-on makes (platform/program_image.hpp).
#pragma once
#include <array>
#include <cstdint>

#include "effects/ball_scene.hpp"
#include "effects/scroller.hpp"
#include "effects/trig_tables.hpp"
#include "platform/memory.hpp"

struct EffectsState {
  BallSceneRecord BallScene;  // the single scene, zero at program start
  SinCosRecord SinCosTable;

  // Character c's 8 rows start at FontTable + 8c, top row first, bit 7 the leftmost pixel.
  pc::FarPtr FontTable;
  // The text, indices 1 to 852 (entry 0 unused): character j of line i + 1 at 71i + j.
  std::array<std::uint8_t, ScrollTextLength + 1> ScrollText{};
  // Scroll state, zero at program start and never reset by the show.
  std::int16_t ScrollPhase = 0;  // 0..19
  std::int16_t ScrollShift = 0;  // the bottom line's offset within one character cell
  std::uint16_t TextPos = 0;     // added to every index into ScrollText

  // The per-frame step by which the scroller, the angle speeds and the morph length advance.
  // The main block sets it to 1 before the show; nothing changes it afterwards.
  std::uint8_t FrameStep = 1;

  bool operator==(const EffectsState&) const = default;
};

// The visual effects' part of the program image.
extern EffectsState EffectsImage;

inline constexpr auto& BallScene = EffectsImage.BallScene;
inline constexpr auto& SinCosTable = EffectsImage.SinCosTable;
inline constexpr auto& FontTable = EffectsImage.FontTable;
inline constexpr auto& ScrollText = EffectsImage.ScrollText;
inline constexpr auto& ScrollPhase = EffectsImage.ScrollPhase;
inline constexpr auto& ScrollShift = EffectsImage.ScrollShift;
inline constexpr auto& TextPos = EffectsImage.TextPos;
inline constexpr auto& FrameStep = EffectsImage.FrameStep;
