// Where the machine builds its sound hardware from the card settings.
#include "platform/machine.hpp"

namespace pc {

void Machine::createSoundDevices() {}
void Machine::resetSoundDevices() {}

}  // namespace pc
