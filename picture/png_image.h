// A PNG file as plain 8-bit RGB pixels, read with libpng within a budget: a
// file too large, an image too large, a file that is not a PNG or is damaged
// is an error value, never a crash, an exception or a message on stderr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bramble::picture {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Row by row from the top left.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
  const Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

enum class DecodeError {
  kNone,
  kCannotOpen,     // missing, unreadable, or not a regular file
  kFileTooLarge,   // more bytes than the budget
  kImageTooLarge,  // wider or taller than the budget
  kNotPng,         // no PNG signature
  kCorrupt,        // libpng refused it: damaged, truncated, unsupported
  kOutOfMemory,
};

// A short English name of the error, for a log or a details line.
std::string_view DecodeErrorName(DecodeError error);

struct DecodeLimits {
  std::size_t max_file_bytes = 8u << 20;
  int max_width = 4096;
  int max_height = 4096;
};

struct DecodedImage {
  DecodeError error = DecodeError::kNone;
  std::string message;  // libpng's own words where it refused the file
  Image image;          // empty unless error == kNone
  bool ok() const { return error == DecodeError::kNone; }
};

// Any PNG libpng reads: palette, grey, 16-bit and interlaced images come out
// as 8-bit RGB, and an alpha channel is laid over black.
DecodedImage DecodePng(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});

// Reads the file first, within the budget: only a regular file, opened so
// that a FIFO or a device cannot hold the caller up.
DecodedImage DecodePngFile(const std::string& path, const DecodeLimits& limits = {});

}  // namespace bramble::picture
