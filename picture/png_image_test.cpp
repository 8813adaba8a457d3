/*
 * Checks the PNG decoder by encoding small images in memory, decoding them and comparing the
 * pixels or the error value. Good images go through a table of PNG layouts; the bad ones are
 * mostly one valid 64x48 file with bytes cut off or altered. The file tests write into a temporary
 * folder and add what depends on the file itself: its size, its absence and its kind.
 */
#include "picture/png_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "common/testing/temp_front_end.h"
#include "picture/testing/png_writer.h"

namespace bramble::picture {
namespace {

using testing::EncodePng;
using testing::PngLayout;

// 4x2 pixels of distinct colours, each channel a different value.
Image Sample() {
  Image image{4, 2, {}};
  for (int i = 0; i < 8; ++i) {
    image.pixels.push_back({static_cast<std::uint8_t>(30 * i), static_cast<std::uint8_t>(200 - 20 * i),
                            static_cast<std::uint8_t>(7 + 31 * i)});
  }
  return image;
}

// Repeats red in each channel, as a grey PNG holds one value a pixel. The reds of Sample differ,
// so its eight greys stay distinct.
Image Grey(const Image& image) {
  Image grey = image;
  for (Rgb& pixel : grey.pixels) pixel = {pixel.r, pixel.r, pixel.r};
  return grey;
}

struct LayoutCase {
  const char* name;
  PngLayout layout;
  bool grey;
};

class DecodeLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DecodeLayout, ComesOutAsEightBitRgb) {
  const LayoutCase& c = GetParam();
  const Image expected = c.grey ? Grey(Sample()) : Sample();
  const DecodedImage decoded = DecodePng(EncodePng(expected, c.layout));
  ASSERT_TRUE(decoded.ok()) << DecodeErrorName(decoded.error) << ": " << decoded.message;
  EXPECT_EQ(decoded.image.width, 4);
  EXPECT_EQ(decoded.image.height, 2);
  EXPECT_EQ(decoded.image.pixels, expected.pixels);
}

// Alpha is 255 in these cases, which the decoder passes through unblended, so the layouts with
// alpha expect the same pixels as those without.
INSTANTIATE_TEST_SUITE_P(Layouts, DecodeLayout,
                         ::testing::Values(LayoutCase{"Rgb", {2, 8, false, 255}, false},
                                           LayoutCase{"Rgba", {6, 8, false, 255}, false},
                                           LayoutCase{"Rgb16", {2, 16, false, 255}, false},
                                           LayoutCase{"Rgba16", {6, 16, false, 255}, false},
                                           LayoutCase{"Palette", {3, 8, false, 255}, false},
                                           LayoutCase{"Interlaced", {2, 8, true, 255}, false},
                                           LayoutCase{"Grey", {0, 8, false, 255}, true},
                                           LayoutCase{"Grey16", {0, 16, false, 255}, true},
                                           LayoutCase{"GreyAlpha", {4, 8, false, 255}, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// At alpha 128 the decoder computes (c * 128 + 127) / 255: 200 gives 25727 / 255 = 100, 100 gives
// 50 and 51 gives 6655 / 255 = 26. The 51 tells rounding from truncation, since 6528 / 255 alone
// would give 25.
TEST(Decode, LaysAlphaOverBlack) {
  Image image{1, 1, {{200, 100, 51}}};
  const DecodedImage decoded = DecodePng(EncodePng(image, {6, 8, false, 128}));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.image.pixels[0], (Rgb{100, 50, 26}));
}

std::vector<std::uint8_t> Screenshot() { return EncodePng(testing::Quadrants(64, 48)); }

struct BadCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  DecodeError error;
};

std::vector<BadCase> BadFiles() {
  std::vector<BadCase> cases;
  const std::vector<std::uint8_t> good = Screenshot();
  cases.push_back({"Empty", {}, DecodeError::kNotPng});
  cases.push_back({"NotPng", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}, DecodeError::kNotPng});
  // Eight bytes pass the signature test but are too few for the early look at width and height, so
  // libpng starts and OnRead reports the end.
  cases.push_back({"SignatureOnly", {good.begin(), good.begin() + 8}, DecodeError::kCorrupt});
  cases.push_back({"TruncatedHeader", {good.begin(), good.begin() + 20}, DecodeError::kCorrupt});
  // The closing IEND chunk takes 12 bytes, so dropping 20 also cuts into the chunk before it.
  cases.push_back({"TruncatedImage",
                   {good.begin(), good.begin() + static_cast<long>(good.size() - 20)},
                   DecodeError::kCorrupt});
  std::vector<std::uint8_t> damaged = good;
  for (std::size_t i = 60; i < damaged.size() - 20; i += 7) damaged[i] ^= 0x5a;  // inside IDAT
  cases.push_back({"DamagedImageData", damaged, DecodeError::kCorrupt});
  std::vector<std::uint8_t> bad_header = good;
  // Width and height, at bytes 16 and 20, stay valid, so the early size check lets this through
  // and libpng refuses the header.
  bad_header[16 + 8] = 7;  // bit depth 7
  cases.push_back({"BadHeader", bad_header, DecodeError::kCorrupt});
  cases.push_back({"Wide", EncodePng(Image{4097, 1, std::vector<Rgb>(4097)}), DecodeError::kImageTooLarge});
  cases.push_back({"Tall", EncodePng(Image{1, 4097, std::vector<Rgb>(4097)}), DecodeError::kImageTooLarge});
  // A header that claims a huge image before a few bytes of data.
  std::vector<std::uint8_t> claims = good;
  // The width bytes 00 00 00 40 become 7f 00 00 40, over two billion. The header's checksum no
  // longer matches either, yet the answer is kImageTooLarge because the size is checked before
  // libpng sees the file.
  claims[16] = 0x7f;
  cases.push_back({"ClaimsHuge", claims, DecodeError::kImageTooLarge});
  return cases;
}

TEST(Decode, RefusesBadFilesWithAnErrorAndNothingOnStderr) {
  for (const BadCase& c : BadFiles()) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    const DecodedImage decoded = DecodePng(c.bytes);
    // The capture has to end within each pass: GoogleTest allows one stderr capture at a time.
    const std::string stderr_text = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(decoded.error, c.error) << decoded.message;
    EXPECT_TRUE(decoded.image.pixels.empty());
    EXPECT_EQ(stderr_text, "");
  }
}

TEST(Decode, KeepsToTheBudget) {
  // The limits are inclusive: exactly good.size() bytes pass and one fewer fails. Width goes back
  // to 64 before height drops to 47, so that only the height can refuse.
  const std::vector<std::uint8_t> good = Screenshot();
  DecodeLimits limits;
  limits.max_file_bytes = good.size() - 1;
  EXPECT_EQ(DecodePng(good, limits).error, DecodeError::kFileTooLarge);
  limits.max_file_bytes = good.size();
  EXPECT_TRUE(DecodePng(good, limits).ok());
  limits.max_width = 63;
  EXPECT_EQ(DecodePng(good, limits).error, DecodeError::kImageTooLarge);
  limits.max_width = 64;
  limits.max_height = 47;
  EXPECT_EQ(DecodePng(good, limits).error, DecodeError::kImageTooLarge);
}

TEST(DecodeFile, ReadsAFileWithinTheBudget) {
  bramble::testing::TempFrontEnd folder;
  testing::WriteBytes("shot.png", Screenshot());
  const DecodedImage decoded = DecodePngFile("shot.png");
  ASSERT_TRUE(decoded.ok()) << decoded.message;
  EXPECT_EQ(decoded.image.at(0, 0), (Rgb{255, 0, 0}));
  EXPECT_EQ(decoded.image.at(63, 47), (Rgb{255, 255, 255}));

  DecodeLimits limits;
  limits.max_file_bytes = 100;
  EXPECT_EQ(DecodePngFile("shot.png", limits).error, DecodeError::kFileTooLarge);
  const std::vector<std::uint8_t> whole = Screenshot();
  testing::WriteBytes("cut.png", {whole.begin(), whole.begin() + 100});
  EXPECT_EQ(DecodePngFile("cut.png").error, DecodeError::kCorrupt);
}

TEST(DecodeFile, RefusesWhatIsNotARegularFileAtOnce) {
  bramble::testing::TempFrontEnd folder;
  ASSERT_EQ(::mkfifo("fifo.png", 0600), 0);
  ::mkdir("folder.png", 0700);
  // A FIFO with no writer: opening it must not wait for one. Where it
  // does, the test lets it go by opening the other end.
  auto decoded = std::async(std::launch::async, [] { return DecodePngFile("fifo.png"); });
  // The future of std::async waits for its task when destroyed, so a stuck open would hang the
  // test program; releasing it turns that into a plain failure.
  if (decoded.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "waits for a writer";
    ::close(::open("fifo.png", O_WRONLY | O_NONBLOCK));
  }
  EXPECT_EQ(decoded.get().error, DecodeError::kCannotOpen);
  // A folder can be opened for reading, so it is the regular file check that refuses it; the
  // missing file fails at open itself.
  EXPECT_EQ(DecodePngFile("folder.png").error, DecodeError::kCannotOpen);
  EXPECT_EQ(DecodePngFile("missing.png").error, DecodeError::kCannotOpen);
}

}  // namespace
}  // namespace bramble::picture
