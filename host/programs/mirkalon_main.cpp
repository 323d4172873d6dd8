// The mirkalon executable: the intro on the emulated PC. Its host watches the music as the intro
// starts it, to say after the intro's own lines why it could not be loaded, or that the card
// plays it unheard (the wrong -I, -D or -A), as velmor says it.
#include <memory>
#include <optional>
#include <string>

#include "host/front/launcher.hpp"
#include "host/kit/run/music_problem.hpp"
#include "player/control.hpp"
#include "player/player_state.hpp"
#include "startup/velmor.hpp"

void MirkalonMain();

namespace {

struct MusicWatch {
  bool refused = false, started = false;
  std::uint32_t rowsSeen = 0;
  pc::Tick rowSeenAt = 0;
  std::optional<std::string> unheard;
};

constexpr pc::Tick kLookEvery = 100 * pc::kMillisecond;

// A row is computed after each block the card ends: none for so long means none will come.
void WatchRows(host::Captures& captures, const std::shared_ptr<MusicWatch>& watch) {
  pc::Machine& machine = captures.machine();
  const pc::Tick now = machine.now();
  if (PlaybackHalted) return;  // the music stopped: no block is due
  if (RowSteps != watch->rowsSeen) {
    watch->rowsSeen = RowSteps;
    watch->rowSeenAt = now;
  } else if (now - watch->rowSeenAt >= UnheardAfterMs * pc::kMillisecond) {
    watch->unheard = "no sound block has ended for " + std::to_string(UnheardAfterMs / 1000) +
                     " seconds: " + UnheardCardSettings(host::CardFittedText(captures.options().card));
    return;
  }
  machine.events().schedule(now + kLookEvery, [&captures, watch] { WatchRows(captures, watch); });
}

}  // namespace

int main(int argc, char** argv) {
  const int code = host::Launch(argc, argv, MirkalonMain, [](host::Captures& captures) {
    auto watch = std::make_shared<MusicWatch>();
    OnPlayerEvent = [&captures, watch](PlayerEvent event) {
      if (event == PlayerEvent::moduleRefused) {
        watch->refused = true;
        return;
      }
      watch->started = true;
      // A recording is the music, not the card's detection before it.
      captures.soundStarts();
      const auto& card = captures.options().card;
      if (const auto why = CardUnheard(card.model != pc::CardModel::none)) {
        watch->unheard = *why + ": " + UnheardCardSettings(host::CardFittedText(card));
        return;
      }
      // Playback is under way once this returns: the first look comes a little later.
      watch->rowsSeen = RowSteps;
      watch->rowSeenAt = captures.machine().now();
      captures.machine().events().schedule(watch->rowSeenAt + kLookEvery,
                                           [&captures, watch] { WatchRows(captures, watch); });
    };
    captures.runCheck = [&captures, watch](int exitCode) -> std::optional<host::Captures::RunFailure> {
      if (watch->unheard) return host::Captures::RunFailure{*watch->unheard, "the card played nothing the player heard"};
      // Error 100 is the loader reading past the end of a file too short for a module.
      if (watch->refused || (exitCode == 100 && !watch->started))
        return host::Captures::RunFailure{host::MusicProblem(captures.options(), exitCode),
                                          "the intro could not load its music"};
      return std::nullopt;
    };
  });
  OnPlayerEvent = nullptr;
  return code;
}
