#include "host/kit/picture/picture_file.hpp"

#include <numeric>

namespace host {

PixelAspect AspectOn4x3(int width, int height) {
  // A pixel is (3 / height) tall and (4 / width) wide; pHYs counts pixels per unit instead.
  const std::uint32_t x = 3u * static_cast<std::uint32_t>(width), y = 4u * static_cast<std::uint32_t>(height);
  const std::uint32_t g = std::gcd(x, y);
  return {x / g, y / g};
}

}  // namespace host
