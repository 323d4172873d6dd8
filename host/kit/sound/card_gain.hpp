// How loud the card's mixer chip makes what the DSP plays, per side: the gain the speakers apply
// on top of the samples themselves (the WAV records the samples, not the gain).
#pragma once

namespace pc {
class Machine;
}

namespace host {

struct StereoGain {
  float left = 1.0f;
  float right = 1.0f;
};

StereoGain CardOutputGain(pc::Machine& machine);

}  // namespace host
