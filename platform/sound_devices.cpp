// Where the machine builds its sound hardware from the card settings: the motherboard's first
// DMA controller always, the Sound Blaster unless the card is `none` (then nothing decodes its
// ports and they read 0xFF).
#include <algorithm>

#include "platform/dma8237.hpp"
#include "platform/machine.hpp"
#include "platform/sound_blaster.hpp"

namespace pc {

void Machine::createSoundDevices() {
  dma_ = std::make_unique<Dma8237>(Dma8237::Config{memory_.get(), kMemorySize});
  registrations_.push_back(ports_.attach(dma_.get(), 0x00, 0x10));
  registrations_.push_back(ports_.attach(dma_.get(), 0x81, 3));  // pages of channels 2, 3, 1
  registrations_.push_back(ports_.attach(dma_.get(), 0x87, 1));  // page of channel 0
  fitCard();
}

void Machine::fitCard() {
  cardRegistration_.release();
  soundBlaster_.reset();
  dma_->reset();  // no DREQ line of a card taken out stays up
  if (config_.card.model == CardModel::none) return;
  SoundBlaster::Config card;
  card.card = config_.card;
  card.events = &events_;
  card.now = [this] { return now_; };
  card.dma = dma_.get();
  card.raiseIrq = [this](int line) { pic_.raise(line); };
  card.lowerIrq = [this](int line) { pic_.lower(line); };
  card.fetchInterval = std::max<Tick>(config_.soundRun, kMicrosecond);
  card.onAudio = [this](const std::uint8_t* samples, std::size_t bytes, int channels, int rate) {
    if (hooks.onAudio) hooks.onAudio(samples, bytes, channels, rate);
  };
  soundBlaster_ = std::make_unique<SoundBlaster>(std::move(card));
  cardRegistration_ = ports_.attach(soundBlaster_.get(), config_.card.port, 0x10);
}

void Machine::resetSoundDevices() {
  dma_->reset();
  if (soundBlaster_) soundBlaster_->reset();
}

}  // namespace pc
