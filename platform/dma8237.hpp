// Intel 8237A DMA controller: not yet built (the sound card work brings it).
#pragma once
namespace pc {
class Dma8237 {};
}  // namespace pc
