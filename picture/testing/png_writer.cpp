/*
 * Encodes images as PNG bytes in memory through libpng, writes bytes to disk and draws synthetic
 * test pictures. EncodePng first turns every pixel into rows of samples, since a palette is
 * complete only after the last pixel, and then lets Write send the header, rows and end chunk. The
 * output reaches a local vector through the OnWrite callback. Failures come out as
 * std::runtime_error.
 */
#include "picture/testing/png_writer.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <fstream>
#include <stdexcept>

namespace bramble::picture::testing {
namespace {

// libpng hands over the encoded bytes in pieces. The io pointer is the vector that EncodePng
// registered, so it must stay alive until the last write call.
void OnWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Nothing is buffered here, but a null callback would select libpng's default flush, which takes
// the io pointer for a FILE.
void OnFlush(png_structp) {}

// Plain data only in this frame: libpng leaves an error by longjmp.
bool Write(png_structp png, png_infop info, png_bytepp rows) {
  // setjmp gives 0 on the direct call. An error in one of the calls below jumps back here with a
  // nonzero value, and the caller gets false.
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_info(png, info);
  // Takes full rows for an interlaced image too: libpng picks the pixels of each Adam7 pass
  // itself.
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const Image& image, const PngLayout& layout) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // info is also null when png is, so one test covers both creations.
  if (info == nullptr) throw std::runtime_error("libpng: no write struct");

  std::vector<std::uint8_t> out;
  png_set_write_fn(png, &out, OnWrite, OnFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
               layout.bit_depth, layout.colour_type,
               layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);

  std::vector<png_color> palette;
  // Gives the index of a colour, adding it at its first appearance, so indices follow the order in
  // which pixels are visited. The linear search is bounded by the 256 entries an 8-bit index can
  // name.
  auto palette_index = [&palette](Rgb pixel) {
    for (std::size_t i = 0; i < palette.size(); ++i) {
      if (palette[i].red == pixel.r && palette[i].green == pixel.g && palette[i].blue == pixel.b) return i;
    }
    palette.push_back({pixel.r, pixel.g, pixel.b});
    if (palette.size() > 256) throw std::runtime_error("more than 256 colours for a palette");
    return palette.size() - 1;
  };

  const bool grey =
      layout.colour_type == PNG_COLOR_TYPE_GRAY || layout.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA;
  const int samples = layout.colour_type == PNG_COLOR_TYPE_RGB          ? 3
                      : layout.colour_type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                      : layout.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                        : 1;
  const int bytes_per_sample = layout.bit_depth == 16 ? 2 : 1;
  std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    std::vector<std::uint8_t>& row = rows[static_cast<std::size_t>(y)];
    // One row has width * samples * bytes_per_sample bytes: 10 pixels of 16-bit RGBA take 10 * 4 *
    // 2 = 80.
    row.assign(static_cast<std::size_t>(image.width * samples * bytes_per_sample), 0);
    for (int x = 0; x < image.width; ++x) {
      const Rgb pixel = image.at(x, y);
      // Only the first `samples` values are used, so for grey the alpha has to stand second: grey
      // with alpha writes {r, alpha}, RGBA writes {r, g, b, alpha}.
      const std::uint8_t values[4] = {pixel.r, grey ? layout.alpha : pixel.g, pixel.b, layout.alpha};
      if (layout.colour_type == PNG_COLOR_TYPE_PALETTE) {
        row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(palette_index(pixel));
        continue;
      }
      for (int s = 0; s < samples; ++s) {
        const std::size_t at = static_cast<std::size_t>((x * samples + s) * bytes_per_sample);
        row[at] = values[s];
        if (bytes_per_sample == 2) row[at + 1] = values[s];  // v * 257: the same value in 16 bits
      }
    }
  }
  if (layout.colour_type == PNG_COLOR_TYPE_PALETTE) {
    // Must come before Write, whose png_write_info puts the palette chunk ahead of the image data.
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  }
  std::vector<png_bytep> row_pointers;
  // The pointers lead into the vectors of `rows`, which must not be resized or destroyed before
  // Write returns.
  for (auto& row : rows) row_pointers.push_back(row.data());
  const bool written = Write(png, info, row_pointers.data());
  // Freed before the result is looked at, so that the throw below does not leak the structs.
  png_destroy_write_struct(&png, &info);
  if (!written) throw std::runtime_error("libpng could not write the image");
  return out;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state as well, so this check reports it too.
  if (!file) throw std::runtime_error("cannot write " + path);
}

void WritePng(const std::string& path, const Image& image, const PngLayout& layout) {
  WriteBytes(path, EncodePng(image, layout));
}

Image Quadrants(int width, int height) {
  Image image{width, height, {}};
  image.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // With an odd size the right and lower parts get the extra pixel: a width of 5 gives columns
      // 0 and 1 left, 2 to 4 right.
      const bool right = x >= width / 2;
      const bool lower = y >= height / 2;
      image.pixels[static_cast<std::size_t>(y) * width + x] =
          lower ? (right ? Rgb{255, 255, 255} : Rgb{0, 0, 255}) : (right ? Rgb{0, 255, 0} : Rgb{255, 0, 0});
    }
  }
  return image;
}

Image TiledScreen(int width, int height) {
  static constexpr Rgb kColours[] = {{84, 85, 237}, {0, 0, 0},      {255, 255, 255}, {252, 85, 84},
                                     {33, 200, 66}, {212, 193, 84}, {66, 235, 245},  {204, 91, 227}};
  Image image{width, height, {}};
  image.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned tile = static_cast<unsigned>((x / 8) * 7 + (y / 8) * 13);
      const bool ink = ((x * 5 + y * 3) & 7) < 3;
      // Every third tile number is plain background. Elsewhere ink takes one of entries 1 to 7 and
      // the rest of the tile one of all eight. At x = 8, y = 0 the tile is 7 and the pixel is ink:
      // entry 1 + 7 % 7 = 1. At x = 9 it is not: entry (7 / 3) % 8 = 2.
      const Rgb colour = tile % 3 == 0 ? kColours[0] : kColours[ink ? 1 + tile % 7 : (tile / 3) % 8];
      image.pixels[static_cast<std::size_t>(y) * width + x] = colour;
    }
  }
  return image;
}

}  // namespace bramble::picture::testing
