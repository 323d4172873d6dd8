#include "host/card_gain.hpp"

#include "platform/machine.hpp"
#include "platform/sound_blaster.hpp"

namespace host {

StereoGain CardOutputGain(pc::Machine& machine) {
  // TODO(card): read the mixer's output gain from pc::SoundBlaster once it exposes it; until
  // then every card plays at unity gain. This is the only place the speakers ask for it.
  (void)machine.soundBlaster();
  return {};
}

}  // namespace host
