// The mirkalon executable: the intro on the emulated PC.
#define SDL_MAIN_HANDLED
#include "host/run/launcher.hpp"

void MirkalonMain();

int main(int argc, char** argv) { return host::Launch(argc, argv, MirkalonMain); }
