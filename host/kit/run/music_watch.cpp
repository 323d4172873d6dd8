#include "host/kit/run/music_watch.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/kit/run/music_problem.hpp"
#include "player/control.hpp"
#include "player/player_state.hpp"
#include "startup/velmor.hpp"

namespace host {

namespace {

struct MusicWatch {
  bool refused = false, started = false;
  std::uint32_t rowsSeen = 0;
  pc::Tick rowSeenAt = 0;
  std::optional<std::string> unheard;
};

constexpr pc::Tick kLookEvery = 100 * pc::kMillisecond;

// A row is computed after each block the card ends: none for so long means none will come.
void WatchRows(Captures& captures, const std::shared_ptr<MusicWatch>& watch) {
  pc::Machine& machine = captures.machine();
  const pc::Tick now = machine.now();
  if (PlaybackHalted) return;  // the music stopped: no block is due
  if (RowSteps != watch->rowsSeen) {
    watch->rowsSeen = RowSteps;
    watch->rowSeenAt = now;
  } else if (now - watch->rowSeenAt >= UnheardAfterMs * pc::kMillisecond) {
    watch->unheard = "no sound block has ended for " + std::to_string(UnheardAfterMs / 1000) +
                     " seconds: " + UnheardCardSettings(CardFittedText(captures.options().card));
    return;
  }
  machine.events().schedule(now + kLookEvery, [&captures, watch] { WatchRows(captures, watch); });
}

}  // namespace

void WatchIntroMusic(Captures& captures, std::function<void()> atMusicStart) {
  auto watch = std::make_shared<MusicWatch>();
  OnPlayerEvent = [&captures, watch, atMusicStart = std::move(atMusicStart)](PlayerEvent event) {
    if (event == PlayerEvent::moduleRefused) {
      watch->refused = true;
      return;
    }
    watch->started = true;
    // A recording is the music, not the card's detection before it.
    captures.soundStarts();
    if (atMusicStart) atMusicStart();
    const auto& card = captures.options().card;
    if (const auto why = CardUnheard(card.model != pc::CardModel::none)) {
      watch->unheard = *why + ": " + UnheardCardSettings(CardFittedText(card));
      return;
    }
    // Playback is under way once this returns: the first look comes a little later.
    watch->rowsSeen = RowSteps;
    watch->rowSeenAt = captures.machine().now();
    captures.machine().events().schedule(watch->rowSeenAt + kLookEvery,
                                         [&captures, watch] { WatchRows(captures, watch); });
  };
  captures.runCheck = [&captures, watch](int exitCode) -> std::optional<Captures::RunFailure> {
    if (watch->unheard) return Captures::RunFailure{*watch->unheard, "the card played nothing the player heard"};
    // Error 100 is the loader reading past the end of a file too short for a module.
    if (watch->refused || (exitCode == 100 && !watch->started))
      return Captures::RunFailure{MusicProblem(captures.options(), exitCode), "the intro could not load its music"};
    return std::nullopt;
  };
}

}  // namespace host
