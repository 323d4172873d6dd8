// Writes the seed inputs of one fuzz target into a directory:
//   player        modules built with the test fixture builder: both layouts, four and eight
//                 channels, loops, every effect command, and the edge cases of the loader;
//   command_line  argument lists with every option, value form and substring case;
//   dsp_stream    port streams that do what a driver does with each model of card.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fuzz/dsp_stream.hpp"
#include "tests/support/module_builder.hpp"

using fuzzing::DspStream;
using testing_pc::Constant;
using testing_pc::ModuleBuilder;
using testing_pc::Ramp;
using testing_pc::Sample;

namespace {

using Seeds = std::map<std::string, std::vector<std::uint8_t>>;

ModuleBuilder EveryEffect(ModuleBuilder b) {
  b.instrument(1, Sample(Ramp(600), 64, 100, 400)).instrument(2, Sample(Constant(300, 0x40), 48));
  b.instrument(3, Sample(Ramp(30), 80, 10, 20)).instrument(4, Sample(Ramp(12), 64, 2, 10));
  const std::uint16_t periods[] = {856, 428, 214, 113, 1712, 30, 0};
  int row = 1;
  for (std::uint8_t command = 0; command < 16; ++command)
    for (std::uint8_t x : {0x00, 0x01, 0x0C, 0xC5, 0xFF}) {
      // Channel, period and instrument all follow from the row: with four channels, row 5 gives
      // channel 2, periods[5] = 30 and instrument 2. The remainders keep the channel within
      // 1..channels() and the instrument within the four defined above.
      b.cell(0, row, 1 + row % b.channels(), periods[row % 7], static_cast<std::uint8_t>(1 + row % 4), command, x);
      // Rows count from 1, so row 64 leads back to row 1.
      row = row % 64 + 1;
    }
  return b;
}

Seeds PlayerSeeds() {
  Seeds s;
  s["mk-effects.mod"] = EveryEffect(ModuleBuilder{}.order({0, 1, 0}).patternCount(2)).bytes();
  s["8chn-effects.mod"] = EveryEffect(ModuleBuilder{}.eightChannels().order({0, 0})).bytes();
  s["flt4.mod"] = EveryEffect(ModuleBuilder{}.signature("FLT4")).bytes();
  s["fifteen.mod"] = EveryEffect(ModuleBuilder{}.fifteenInstruments().order({0, 0, 0})).bytes();
  // 1023 is one byte short of a four-channel pattern (64 rows * 4 channels * 4 bytes = 1024).
  s["spare-1023.mod"] = ModuleBuilder{}.patternCount(3).spareBytes(1023, 0x11).instrument(1, Sample(Ramp(200))).bytes();
  // The order list names patterns 5 and 7 although the pattern count is 0.
  s["no-patterns.mod"] = ModuleBuilder{}.patternCount(0).instrument(1, Sample(Ramp(200))).order({5, 7}).bytes();
  s["song-length-0.mod"] = ModuleBuilder{}.songLength(0).cell(0, 1, 1, 428, 1).instrument(1, Sample(Ramp(100))).bytes();
  // The length byte of 255 exceeds the 128 orders, and the jump to 0x7F aims at the last of them,
  // 127.
  s["long-song.mod"] =
      ModuleBuilder{}.order(std::vector<std::uint8_t>(128, 0)).songLength(255).cell(0, 1, 2, 214, 1, 0xB, 0x7F).bytes();
  return s;
}

// Arguments joined by NUL bytes, the target's encoding.
std::vector<std::uint8_t> Arguments(std::initializer_list<std::string> args) {
  std::vector<std::uint8_t> bytes;
  bool first = true;
  for (const std::string& a : args) {
    // The separator goes only between arguments: the target starts a new argument at each NUL, so
    // a trailing one would add an empty argument.
    if (!first) bytes.push_back(0);
    first = false;
    bytes.insert(bytes.end(), a.begin(), a.end());
  }
  return bytes;
}

Seeds CommandLineSeeds() {
  Seeds s;
  s["irq"] = Arguments({"-I7"});
  s["dma"] = Arguments({"/d3"});
  s["port"] = Arguments({"-a240"});
  s["unnamed-port"] = Arguments({"-A300"});
  s["irq-without-value"] = Arguments({"-I"});
  s["irq-hex"] = Arguments({"-i$A"});
  s["help-inside"] = Arguments({"setup-h.mod"});
  s["help-question"] = Arguments({"-D1", "/?"});
  s["value-from-third"] = Arguments({"x-i5"});
  s["nosound"] = Arguments({"-nosound", "-NoSound", "nosound"});
  s["all-options"] = Arguments({"-I5", "-D1", "-A220", "-NOSOUND"});
  s["signed-blank-values"] = Arguments({"-I  +5", "-D-1", "-A 220", "-I$ff", "-D99999999999"});
  // The help text is the eleventh argument, one past the ten that count, so no help screen may
  // appear.
  s["eleven"] = Arguments({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "-h"});
  // A hex escape runs on over every hex digit after it, so the character following each one here
  // must not be 0-9 or a-f.
  s["code-page"] = Arguments({"-i\x82", "\xa4NOSOUND", "nos\x8fund"});
  return s;
}

// Resets the card and waits past its start-up, as the port scan does.
DspStream& Reset(DspStream& d) { return d.reset().wait(100).read(5).read(3); }
// A DSP byte the way DspWrite sends it: after the DSP stops being busy.
DspStream& Send(DspStream& d, std::initializer_list<std::uint8_t> bytes) {
  // Register index 4 is base + 0x0C, the write status. A stream cannot branch on what it reads, so
  // a fixed 6 microseconds stands in for polling.
  for (std::uint8_t b : bytes) d.read(4).dsp(b).wait(6);
  return d;
}

std::vector<std::uint8_t> Enquiries(int model) {
  DspStream d(model, 2, 1);
  Reset(d);
  // The version enquiry answers with two bytes, major then minor, hence two reads of the data port
  // (index 3).
  Send(d, {0xE1}).wait(20).read(5).read(3).wait(2).read(3);
  Send(d, {0xE0, 0x5A}).wait(20).read(3);
  Send(d, {0xE4, 0x33, 0xE8}).wait(20).read(3);
  Send(d, {0xD8}).wait(20).read(3).read(3);
  return d.bytes();
}

std::vector<std::uint8_t> SingleCycle(int model, bool acknowledge) {
  DspStream d(model, 2, 1);
  d.handler(acknowledge, true);
  Reset(d);
  Send(d, {0xD1, 0x40, 0xD3});
  for (int block = 0; block < 3; ++block) {
    d.dmaProgram(1, 0x20000 + 0x1000 * static_cast<std::uint32_t>(block), 1000, false);
    // The DSP takes the length minus one: 0x03E7 = 999 for 1000 bytes. Time constant 0xD3 means
    // 1000000 / (256 - 211) = 22222 Hz, so a block lasts 45 ms and the 60 ms of waiting outlast
    // it.
    Send(d, {0x14, 0xE7, 0x03}).wait(30000).wait(30000);
    // With the handler not acknowledging, this read of base + 0x0E does it before the next block
    // starts.
    if (!acknowledge) d.read(5).eoi();
  }
  return d.bytes();
}

std::vector<std::uint8_t> AutoInit(int model) {
  DspStream d(model, 1, 3);
  Reset(d);
  d.dmaProgram(3, 0x3FF00, 0x400, true);  // crosses a 64 KiB page: the address wraps in its page
  // The block of 0x01FF + 1 = 512 bytes is half the 1024-byte DMA buffer, so the card finishes two
  // blocks per pass of the controller.
  Send(d, {0x40, 0xA6, 0x48, 0xFF, 0x01, 0x1C}).wait(40000).wait(40000);
  Send(d, {0xDA}).wait(50000);
  return d.bytes();
}

std::vector<std::uint8_t> HighSpeed(int model) {
  DspStream d(model, 3, 0);
  Reset(d);
  d.dmaProgram(0, 0x50000, 4000, true);
  // 2000 bytes at 1000000 / 23 = 43478 Hz last about 46 ms, so the write after 30 ms falls inside
  // the block and the commands after 60 ms fall behind it.
  Send(d, {0x40, 0xE9, 0x48, 0xCF, 0x07, 0x91}).wait(30000);
  d.dsp(0x40).wait(10);  // ignored while the high-speed block runs
  d.wait(30000);
  Send(d, {0x48, 0xCF, 0x07, 0x90}).wait(60000).wait(60000);
  Reset(d).wait(100);
  return d.bytes();
}

std::vector<std::uint8_t> Sixteen(bool stereo) {
  DspStream d(3, 2, 1);
  Reset(d);
  // Value 0x02 in the interrupt select register means IRQ 5, the same line that irqIndex 2 picks
  // in CardIrqs.
  d.mixer(0x80, 0x02).mixerRead(0x80).mixerRead(0x81);
  d.dmaProgram(1, 0x60000, 2 * 2772, false);
  Send(d, {0x40, 0xD3, 0xC6, static_cast<std::uint8_t>(stereo ? 0x20 : 0x00), 0xD3, 0x15}).wait(60000);
  for (int block = 0; block < 3; ++block) {
    // The controller runs without auto-init, so the channel must be programmed afresh before 0x45
    // continues the card's transfer.
    d.dmaProgram(1, 0x62000, 2 * 2772, false);
    Send(d, {0x45}).wait(60000).wait(60000);
  }
  Send(d, {0xD0}).wait(5000).read(5);
  Send(d, {0xD4}).wait(20000);
  Send(d, {0xDA}).wait(60000);
  Send(d, {0xC4, 0x10, 0xFF, 0x00}).wait(10000);  // signed mono, auto-init
  Send(d, {0xD0});
  return d.bytes();
}

std::vector<std::uint8_t> ProStereo() {
  DspStream d(2, 2, 1);
  Reset(d);
  d.mixer(0x00, 0x00).mixer(0x0E, 0x22).mixer(0x22, 0xFF).mixer(0x04, 0xEE).mixerRead(0x0E);
  d.dmaProgram(1, 0x30000, 2 * 2772, false);
  // 5544 bytes at 43478 bytes a second take about 128 ms, just under the 130 ms waited. The wait
  // is split because its operand has 16 bits and ends at 65535.
  Send(d, {0xD1, 0x40, 0xE9, 0x48, 0xA7, 0x15, 0x91}).wait(65000).wait(65000);
  d.mixer(0x0E, 0x00);  // back to mono mid-stream: the frame flip-flop restarts
  d.dmaProgram(1, 0x30000, 1001, false);
  Send(d, {0x48, 0xE8, 0x03, 0x1C}).wait(65000);
  Send(d, {0xD0, 0xD3});
  return d.bytes();
}

std::vector<std::uint8_t> MixerSweep(int model) {
  DspStream d(model, 2, 1);
  Reset(d);
  for (int index = 0; index < 0x90; index += 2)
    d.mixer(static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index * 37)).read(1);
  d.mixer(0x00, 0x00).mixerRead(0x22).mixerRead(0x30);
  return d.bytes();
}

std::vector<std::uint8_t> MaskedAndDisabled() {
  DspStream d(3, 2, 1);
  Reset(d);
  d.cli().picMask(0xFF);
  d.dmaProgram(1, 0x40000, 500, false).dma(0x0A, 0x05);  // masked again before the card starts
  // 500 bytes at 8000 Hz need 62.5 ms, so the master clear, some 21 ms after the unmasking below,
  // still lands mid-transfer.
  Send(d, {0x40, 0x83, 0x14, 0xF3, 0x01}).wait(20000);
  d.dmaRead(0x08).dmaRead(0x03).dmaRead(0x03);
  d.dma(0x0A, 0x01).wait(20000);                 // unmasked: the waiting byte is taken now
  d.dma(0x08, 0x04).wait(1000).dma(0x08, 0x00);  // controller off and on
  d.dma(0x0D, 0x00).wait(1000);                  // master clear mid-transfer
  d.picMask(0x00).sti().wait(1000).eoi().handler(false, false).wait(1000);
  return d.bytes();
}

Seeds DspStreamSeeds() {
  Seeds s;
  // The position is the model number DspStream takes; 0 is unused, so its name stays empty.
  const char* models[] = {"", "sb", "pro", "sb16"};
  for (int model = 1; model <= 3; ++model) {
    const std::string m = models[model];
    s["enquiries-" + m] = Enquiries(model);
    s["single-cycle-" + m] = SingleCycle(model, true);
    s["single-cycle-no-ack-" + m] = SingleCycle(model, false);
    s["auto-init-" + m] = AutoInit(model);
    s["mixer-sweep-" + m] = MixerSweep(model);
  }
  s["high-speed-pro"] = HighSpeed(2);
  s["high-speed-sb"] = HighSpeed(1);
  s["sb16-mono"] = Sixteen(false);
  s["sb16-stereo"] = Sixteen(true);
  s["pro-stereo"] = ProStereo();
  s["masked-and-disabled"] = MaskedAndDisabled();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const std::map<std::string, std::function<Seeds()>> kinds = {
      {"player", PlayerSeeds}, {"command_line", CommandLineSeeds}, {"dsp_stream", DspStreamSeeds}};
  // The argument count is tested first, so argv[1] is read only when present; a known kind also
  // means that at() below cannot throw.
  if (argc != 3 || !kinds.count(argv[1])) {
    std::fprintf(stderr, "usage: %s player|command_line|dsp_stream <seed directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[2];
  std::filesystem::create_directories(dir);
  const Seeds seeds = kinds.at(argv[1])();
  for (const auto& [name, bytes] : seeds) ModuleBuilder::WriteBytes(dir / name, bytes);
  std::printf("%zu %s seeds in %s\n", seeds.size(), argv[1], dir.c_str());
  return 0;
}
