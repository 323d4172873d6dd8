// One pass of the song stepped row by row on the player's own row handler, then put back.
#include "player/song_length.hpp"

#include "player/player_state.hpp"
#include "player/sequencer.hpp"

SongSpan MeasureSong(SongTimes* times) {
  // The row handler works on the player's globals: they are kept whole and put back after, so
  // nothing the card plays can tell the measure was taken.
  const PlayerState saved = PlayerImage;
  SongPosition = 0;
  SongRow = 0;
  SongEnded = false;
  LoopSong = false;
  EndCallback = nullptr;  // the end of the song must not reach playback's own end
  Channels.fill(ChannelState{});
  Voices.fill(Voice{});
  CurrentPattern.fill(0);
  CellRow = 1;
  StartSongTiming();

  SongPass pass;
  SongSpan span;
  for (;;) {
    const std::uint16_t left = SongPosition;  // a jump in the row before moves this
    AdvanceRow();
    if (SongEnded) break;
    const int position = left + (CellRow == 1 ? 1 : 0);
    if (pass.repeats(position, CellRow)) break;
    if (times) times->set(position, CellRow, span.frames);
    span.frames += SamplesPerBuffer;
    ++span.rows;
  }
  PlayerImage = saved;
  return span;
}
