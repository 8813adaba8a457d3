#include "picture/png_image.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/unique_fd.h"

namespace bramble::picture {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// What libpng's callbacks share with the decoder. libpng leaves an error by
// longjmp, so everything it can jump over is plain data: the frames between
// a setjmp below and libpng's callbacks hold no object with a destructor.
struct ReadContext {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t offset = 0;
  char message[160] = {};
};

void OnError(png_structp png, png_const_charp message) {
  auto* context = static_cast<ReadContext*>(png_get_error_ptr(png));
  std::snprintf(context->message, sizeof context->message, "%s", message);
  // Never back into libpng, whose own handler would print to stderr.
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep out, png_size_t length) {
  auto* context = static_cast<ReadContext*>(png_get_io_ptr(png));
  if (context->size - context->offset < length) png_error(png, "the file ends inside the image");
  std::memcpy(out, context->data + context->offset, length);
  context->offset += length;
}

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
         std::uint32_t{bytes[3]};
}

// The header, with every transform to 8-bit RGBA set. Only plain data in
// this frame: libpng's longjmp lands here.
bool ReadHeader(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);  // no effect where there is alpha
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

// The pixels into `rows`, made ready by the caller. As above, plain data only.
bool ReadRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

DecodedImage Failed(DecodeError error, std::string message = {}) {
  DecodedImage result;
  result.error = error;
  result.message = std::move(message);
  return result;
}

class ReadStruct {
 public:
  explicit ReadStruct(ReadContext& context)
      : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning)) {
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~ReadStruct() {
    if (png_ != nullptr) png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
  }
  ReadStruct(const ReadStruct&) = delete;
  ReadStruct& operator=(const ReadStruct&) = delete;
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

DecodedImage Decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  if (bytes.size() > limits.max_file_bytes) return Failed(DecodeError::kFileTooLarge);
  if (bytes.size() < sizeof kSignature || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0) {
    return Failed(DecodeError::kNotPng);
  }
  // The size is refused before libpng allocates anything for it. IHDR comes
  // first in every PNG; libpng's own limits below hold whatever follows.
  if (bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
    const std::uint32_t width = BigEndian32(bytes.data() + 16);
    const std::uint32_t height = BigEndian32(bytes.data() + 20);
    if (width > static_cast<std::uint32_t>(limits.max_width) ||
        height > static_cast<std::uint32_t>(limits.max_height)) {
      return Failed(DecodeError::kImageTooLarge);
    }
  }

  ReadContext context;
  context.data = bytes.data();
  context.size = bytes.size();
  ReadStruct read(context);
  if (read.png() == nullptr || read.info() == nullptr) return Failed(DecodeError::kOutOfMemory);
  png_set_read_fn(read.png(), &context, OnRead);
  png_set_user_limits(read.png(), static_cast<png_uint_32>(limits.max_width),
                      static_cast<png_uint_32>(limits.max_height));
  png_set_chunk_malloc_max(read.png(), limits.max_file_bytes);
  if (!ReadHeader(read.png(), read.info())) return Failed(DecodeError::kCorrupt, context.message);

  const png_uint_32 width = png_get_image_width(read.png(), read.info());
  const png_uint_32 height = png_get_image_height(read.png(), read.info());
  const std::size_t row_bytes = png_get_rowbytes(read.png(), read.info());
  if (width == 0 || height == 0 || width > static_cast<png_uint_32>(limits.max_width) ||
      height > static_cast<png_uint_32>(limits.max_height)) {
    return Failed(DecodeError::kImageTooLarge);
  }
  if (png_get_bit_depth(read.png(), read.info()) != 8 || png_get_channels(read.png(), read.info()) != 4 ||
      row_bytes != std::size_t{width} * 4) {
    return Failed(DecodeError::kCorrupt, "unexpected pixel layout");
  }

  DecodedImage result;
  try {
    std::vector<std::uint8_t> rgba(row_bytes * height);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = rgba.data() + row_bytes * y;
    if (!ReadRows(read.png(), rows.data())) return Failed(DecodeError::kCorrupt, context.message);

    result.image.width = static_cast<int>(width);
    result.image.height = static_cast<int>(height);
    result.image.pixels.resize(std::size_t{width} * height);
    const std::uint8_t* in = rgba.data();
    for (Rgb& pixel : result.image.pixels) {
      const unsigned alpha = in[3];
      // Laid over black, rounded.
      auto over = [alpha](std::uint8_t c) { return static_cast<std::uint8_t>((c * alpha + 127) / 255); };
      pixel = alpha == 255 ? Rgb{in[0], in[1], in[2]} : Rgb{over(in[0]), over(in[1]), over(in[2])};
      in += 4;
    }
  } catch (const std::bad_alloc&) {
    return Failed(DecodeError::kOutOfMemory);
  }
  return result;
}

}  // namespace

std::string_view DecodeErrorName(DecodeError error) {
  switch (error) {
    case DecodeError::kNone:
      return "no error";
    case DecodeError::kCannotOpen:
      return "cannot open the file";
    case DecodeError::kFileTooLarge:
      return "the file is too large";
    case DecodeError::kImageTooLarge:
      return "the image is too large";
    case DecodeError::kNotPng:
      return "not a PNG file";
    case DecodeError::kCorrupt:
      return "a damaged PNG file";
    case DecodeError::kOutOfMemory:
      return "out of memory";
  }
  return "unknown error";
}

DecodedImage DecodePng(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  return Decode(bytes, limits);
}

DecodedImage DecodePngFile(const std::string& path, const DecodeLimits& limits) {
  // O_NONBLOCK: a FIFO in place of the picture must not hold the menu up.
  const UniqueFd owner(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  const int fd = owner.get();
  if (fd < 0) return Failed(DecodeError::kCannotOpen, std::strerror(errno));
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return Failed(DecodeError::kCannotOpen);
  if (static_cast<std::uintmax_t>(status.st_size) > limits.max_file_bytes) {
    return Failed(DecodeError::kFileTooLarge);
  }
  // The size fstat gave and no more: a file still being written reads as
  // truncated now, and its next size and time make a new cache key.
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(status.st_size));
  } catch (const std::bad_alloc&) {
    return Failed(DecodeError::kOutOfMemory);
  }
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Failed(DecodeError::kCannotOpen, std::strerror(errno));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return Decode(bytes, limits);
}

}  // namespace bramble::picture
