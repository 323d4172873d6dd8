// The mirkalon executable: the intro on the emulated PC. Its host watches the music as the intro
// starts it, to say after the intro's own lines why it could not be loaded, or that the card
// plays it unheard (the wrong -I, -D or -A), as velmor says it.
#include "host/front/launcher.hpp"
#include "host/kit/run/music_watch.hpp"
#include "player/control.hpp"

void MirkalonMain();

int main(int argc, char** argv) {
  const int code =
      host::Launch(argc, argv, MirkalonMain, [](host::Captures& captures) { host::WatchIntroMusic(captures); });
  OnPlayerEvent = nullptr;
  return code;
}
