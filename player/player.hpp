// The song side of the player in one include: module and loader, row step and scheduler,
// effects and pitch tables, mixer, and the player's globals.
#pragma once
#include "player/effects.hpp"
#include "player/mixer.hpp"
#include "player/module.hpp"
#include "player/player_state.hpp"
#include "player/sequencer.hpp"
