/*
 * Turns raw RGBA pixels into PNG bytes in memory with libspng, answering with an empty vector for
 * an unusable image or a failed encode.
 */
#include "core/icons/png.hpp"

#include <memory>

#include <spng.h>

namespace hourloom {

std::vector<std::uint8_t> encode_png(const RgbaImage& image) {
  // Widened to size_t before multiplying, so the product is not cut to 32 bits; a 2 by 3 image
  // must bring exactly 24 bytes.
  const std::size_t expected = std::size_t{image.width} * image.height * 4;
  if (image.width == 0 || image.height == 0 || image.pixels.size() != expected) return {};

  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) return {};
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);

  spng_ihdr header{};
  header.width = image.width;
  header.height = image.height;
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx.get(), &header);

  if (spng_encode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
    return {};
  std::size_t size = 0;
  int error = 0;
  // The library hands ownership of this malloc'ed buffer to the caller, so it is released with
  // free, after its bytes are copied out.
  std::unique_ptr<std::uint8_t, decltype(&free)> buffer(static_cast<std::uint8_t*>(spng_get_png_buffer(ctx.get(), &size, &error)), free);
  if (!buffer || error != 0) return {};
  return {buffer.get(), buffer.get() + size};
}

}  // namespace hourloom
