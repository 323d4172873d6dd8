// The host's watch on the intro's music, for every front end that runs the intro (the native
// program and the page): after the intro's own lines it says why the music could not be loaded,
// or that the card plays it unheard (the wrong -I, -D or -A), as velmor says it, and the run's
// captures then count as failed. Its own library (host_music_watch), as it reads the player's
// state, which the run kit does not link.
#pragma once
#include <functional>

#include "host/kit/run/captures.hpp"

namespace host {

// Sets OnPlayerEvent and `captures.runCheck` for a run of the intro; the captures record the
// sound from the music's start, and `atMusicStart` (the front end's own) is called then. The
// front end clears OnPlayerEvent when the run is over: until then `captures` must live.
void WatchIntroMusic(Captures& captures, std::function<void()> atMusicStart = {});

}  // namespace host
