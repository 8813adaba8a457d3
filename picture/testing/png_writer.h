// PNG files for tests and benchmarks, written with libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture/png_image.h"

namespace bramble::picture::testing {

struct PngLayout {
  int colour_type = 2;  // PNG_COLOR_TYPE_RGB; 6 RGBA, 0 grey, 3 palette
  int bit_depth = 8;
  bool interlaced = false;
  std::uint8_t alpha = 255;  // of every pixel, where the layout has alpha
};

// The image as a PNG file's bytes. Grey keeps the red channel; a palette
// holds the image's distinct colours (at most 256).
std::vector<std::uint8_t> EncodePng(const Image& image, const PngLayout& layout = {});
void WritePng(const std::string& path, const Image& image, const PngLayout& layout = {});
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// A width x height image in four quadrants: red, green above; blue, white below.
Image Quadrants(int width, int height);

// An image like an MSX screen: 8x8 tiles of a few colours on a background,
// at the given size.
Image TiledScreen(int width, int height);

}  // namespace bramble::picture::testing
