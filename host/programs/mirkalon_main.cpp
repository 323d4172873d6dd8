// The mirkalon executable: the intro on the emulated PC.
#include "host/run/launcher.hpp"
#include "player/control.hpp"

void MirkalonMain();

int main(int argc, char** argv) {
  const int code = host::Launch(argc, argv, MirkalonMain, [](host::Captures& captures) {
    // A recording is the music, not the card's detection before it.
    OnPlaybackStart = [&captures] { captures.soundStarts(); };
  });
  OnPlaybackStart = nullptr;
  return code;
}
