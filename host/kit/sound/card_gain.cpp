/*
 * Reads the emulated card's current output gain for each side, or full gain when the machine has
 * no card.
 */
#include "host/kit/sound/card_gain.hpp"

#include "platform/machine.hpp"
#include "platform/sound_blaster.hpp"

namespace host {

StereoGain CardOutputGain(pc::Machine& machine) {
  const pc::SoundBlaster* card = machine.soundBlaster();
  if (!card) return {};
  const pc::SoundBlaster::Gain gain = card->outputGain();
  return {gain.left, gain.right};
}

}  // namespace host
