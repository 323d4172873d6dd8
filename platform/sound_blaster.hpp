// Sound Blaster: not yet built (the sound card work brings it).
#pragma once
namespace pc {
class SoundBlaster {};
}  // namespace pc
