/*
 * Turns an image into a grid of terminal cells, each holding an upper and a lower colour.
 * ScaleToCells first has FitToArea choose the picture's size in cells, then Resample shrinks or
 * enlarges the image to one pixel per column and two per row, and each vertical pair of pixels
 * becomes a cell. Resample works in two passes, across and then down, with weights from MakeTaps
 * and the shared Transfer tables to average in linear light.
 */
#include "picture/cell_grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace bramble::picture {
namespace {

// sRGB to linear light and back, by table.
struct Transfer {
  std::array<float, 256> to_linear{};
  static constexpr int kSteps = 4096;
  std::array<std::uint8_t, kSteps> to_srgb{};
  Transfer() {
    for (int value = 0; value < 256; ++value) {
      const double c = value / 255.0;
      to_linear[static_cast<std::size_t>(value)] =
          static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    // Step 0 stands for linear 0 and step 4095 for linear 1, so both ends convert exactly to 0 and
    // 255.
    for (std::size_t step = 0; step < to_srgb.size(); ++step) {
      const double l = static_cast<double>(step) / (kSteps - 1);
      const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
      to_srgb[step] = static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
    }
  }
  std::uint8_t ToSrgb(float linear) const {
    // Rounding in the float sums can carry a value slightly past 1; the clamp keeps the index
    // within the table.
    const float clamped = std::clamp(linear, 0.0f, 1.0f);
    return to_srgb[static_cast<std::size_t>(std::lround(clamped * (kSteps - 1)))];
  }
};

// Built on the first call and then shared, so the pow calls are paid for once.
const Transfer& TransferTables() {
  static const Transfer tables;
  return tables;
}

// The source pixels each destination pixel of one axis covers, and how much
// of each: the destination pixel spans [i, i + 1) * source / destination.
struct Taps {
  std::vector<int> first;  // per destination pixel
  std::vector<int> count;
  std::vector<std::size_t> start;  // into weights
  std::vector<float> weights;      // summing to 1 per destination pixel
};

// For 3 source pixels onto 2, the scale is 1.5: destination 0 spans 0 to 1.5 and takes pixels 0
// and 1 with weights 2/3 and 1/3; destination 1 takes pixels 1 and 2 with 1/3 and 2/3. When
// enlarging, a destination pixel may lie wholly inside one source pixel and has a single tap of
// weight 1.
Taps MakeTaps(int source, int destination) {
  Taps taps;
  const double scale = static_cast<double>(source) / destination;
  for (int i = 0; i < destination; ++i) {
    const double from = i * scale;
    const double to = std::min<double>(source, (i + 1) * scale);
    const int first = std::min(source - 1, static_cast<int>(std::floor(from)));
    // A span ending exactly on a pixel's edge leaves out the pixel that starts there, and there is
    // at least one tap even so.
    const int last = std::max(first, std::min(source - 1, static_cast<int>(std::ceil(to)) - 1));
    taps.first.push_back(first);
    taps.count.push_back(last - first + 1);
    taps.start.push_back(taps.weights.size());
    for (int j = first; j <= last; ++j) {
      const double covered = std::min<double>(to, j + 1) - std::max<double>(from, j);
      // Dividing by the span's own width makes the weights sum to 1, so a flat colour keeps its
      // brightness.
      taps.weights.push_back(static_cast<float>(std::max(0.0, covered) / (to - from)));
    }
  }
  return taps;
}

}  // namespace

const Cell* CellGrid::At(int column, int row) const {
  const int x = column - left;
  const int y = row - top;
  if (x < 0 || y < 0 || x >= picture_columns || y >= picture_rows) return nullptr;
  return &cells[static_cast<std::size_t>(y) * picture_columns + x];
}

// A 256 x 192 image in 80 x 24 cells: the scale is the smaller of 80/256 and 48/192, 0.25, giving
// 64 columns and 24 rows.
PictureSize FitToArea(int image_width, int image_height, int columns, int rows) {
  if (image_width <= 0 || image_height <= 0 || columns <= 0 || rows <= 0) return {};
  // Pixels are square in the area of columns x (2 * rows) half cells.
  const double scale = std::min(static_cast<double>(columns) / image_width, 2.0 * rows / image_height);
  PictureSize size;
  // The lower bound of 1 keeps a very wide or very tall image from rounding away to nothing.
  size.columns = std::clamp(static_cast<int>(std::lround(image_width * scale)), 1, columns);
  size.rows = std::clamp(static_cast<int>(std::lround(image_height * scale / 2)), 1, rows);
  return size;
}

// Both images must have at least one pixel each way; ScaleToCells ensures it by returning early on
// an empty fit.
Image Resample(const Image& image, int width, int height) {
  const Transfer& transfer = TransferTables();
  const Taps across = MakeTaps(image.width, width);
  const Taps down = MakeTaps(image.height, height);

  // Across each source row first, in linear light.
  std::vector<float> rows(static_cast<std::size_t>(width) * image.height * 3);
  // This pass keeps the source's height and changes only the width, so `rows` holds three floats
  // for each of width x image.height pixels.
  for (int y = 0; y < image.height; ++y) {
    const Rgb* source = &image.pixels[static_cast<std::size_t>(y) * image.width];
    float* out = &rows[static_cast<std::size_t>(y) * width * 3];
    for (int x = 0; x < width; ++x) {
      float r = 0, g = 0, b = 0;
      const float* weight = &across.weights[across.start[x]];
      const Rgb* pixel = source + across.first[x];
      for (int tap = 0; tap < across.count[x]; ++tap) {
        r += weight[tap] * transfer.to_linear[pixel[tap].r];
        g += weight[tap] * transfer.to_linear[pixel[tap].g];
        b += weight[tap] * transfer.to_linear[pixel[tap].b];
      }
      out[3 * x] = r;
      out[3 * x + 1] = g;
      out[3 * x + 2] = b;
    }
  }
  // Then down the columns.
  Image result;
  result.width = width;
  result.height = height;
  result.pixels.resize(static_cast<std::size_t>(width) * height);
  std::vector<float> sum(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    const float* weight = &down.weights[down.start[y]];
    // Whole rows are added at a time, and colours go back to sRGB only once the sum is complete,
    // so rounding to bytes happens once.
    for (int tap = 0; tap < down.count[y]; ++tap) {
      const float* in = &rows[static_cast<std::size_t>(down.first[y] + tap) * width * 3];
      for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += weight[tap] * in[i];
    }
    Rgb* out = &result.pixels[static_cast<std::size_t>(y) * width];
    for (int x = 0; x < width; ++x) {
      out[x] = {transfer.ToSrgb(sum[3 * x]), transfer.ToSrgb(sum[3 * x + 1]),
                transfer.ToSrgb(sum[3 * x + 2])};
    }
  }
  return result;
}

CellGrid ScaleToCells(const Image& image, int columns, int rows, ColourMode mode) {
  CellGrid grid;
  grid.mode = mode;
  grid.columns = std::max(0, columns);
  grid.rows = std::max(0, rows);
  const PictureSize size = FitToArea(image.width, image.height, columns, rows);
  // The grid keeps its area but has no picture, so At gives nullptr everywhere.
  if (size.columns == 0) return grid;
  grid.picture_columns = size.columns;
  grid.picture_rows = size.rows;
  // When the spare space is odd, the extra column or row falls on the right or at the bottom.
  grid.left = (columns - size.columns) / 2;
  grid.top = (rows - size.rows) / 2;

  const Image scaled = Resample(image, size.columns, size.rows * 2);
  grid.cells.resize(static_cast<std::size_t>(size.columns) * size.rows);
  for (int row = 0; row < size.rows; ++row) {
    for (int column = 0; column < size.columns; ++column) {
      grid.cells[static_cast<std::size_t>(row) * size.columns + column] = {
          ToTerminal(scaled.at(column, 2 * row), mode), ToTerminal(scaled.at(column, 2 * row + 1), mode)};
    }
  }
  return grid;
}

}  // namespace bramble::picture
