// libpng fed band by band: rows painted into a band buffer, each handed to libpng as it comes,
// the encoded bytes written out through a small buffer.
#include "png_writer.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "output_file.h"

namespace {

// A band of this many bytes at most, at least one row: 1 MiB holds 136 rows at 1920 pixels
// across and 4 at 65535.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;
constexpr std::size_t kOutputBufferBytes = std::size_t{1} << 16;

// zlib's default level with the Up filter alone: for this picture, whose rows repeat, smaller
// and three times faster than libpng's default of trying every filter on every row (figures in
// bench/README.md).
constexpr int kCompressionLevel = 6;
constexpr int kFilters = PNG_FILTER_UP;

struct PngWriteDone {
    void operator()(png_structp png) const { png_destroy_write_struct(&png, nullptr); }
};
struct PngInfoDone {
    png_structp png;
    void operator()(png_infop info) const { png_destroy_info_struct(png, &info); }
};

// Where libpng's bytes go, and what went wrong. Plain data: libpng's error path jumps over the
// frames that use it.
struct Output {
    int fd;
    unsigned char buffer[kOutputBufferBytes];
    std::size_t used;
    int writeError;          // errno of the write that failed, or 0
    char libpngError[160];  // libpng's message, or empty
};

bool WriteAll(Output& out, const unsigned char* data, std::size_t size) {
    out.writeError = WriteOutput(out.fd, data, size);
    return out.writeError == 0;
}

bool FlushOutput(Output& out) {
    const std::size_t used = out.used;
    out.used = 0;
    return WriteAll(out, out.buffer, used);
}

void OnWrite(png_structp png, png_bytep data, std::size_t size) {
    auto& out = *static_cast<Output*>(png_get_io_ptr(png));
    if (out.used + size > sizeof out.buffer && !FlushOutput(out)) png_error(png, "write failed");
    if (size > sizeof out.buffer) {
        if (!WriteAll(out, data, size)) png_error(png, "write failed");
        return;
    }
    std::memcpy(out.buffer + out.used, data, size);
    out.used += size;
}

void OnFlush(png_structp) {}  // the buffer goes out at the end, and when full

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
    auto& out = *static_cast<Output*>(png_get_error_ptr(png));
    std::snprintf(out.libpngError, sizeof out.libpngError, "libpng: %s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}  // a warning changes nothing in the file

std::uint32_t BandRows(const PngPicture& picture) {
    const std::size_t rows = kBandBytes / (std::size_t{picture.width} * sizeof(std::uint32_t));
    return static_cast<std::uint32_t>(std::clamp<std::size_t>(rows, 1, picture.height));
}

// Everything that libpng may abandon with png_error, which comes back here through longjmp:
// nothing in this frame or below it needs destroying.
bool EncodeRows(png_structp png, png_infop info, const PngPicture& picture, std::vector<png_text>& texts,
                std::uint32_t* band, std::uint32_t bandRows) {
    if (setjmp(png_jmpbuf(png))) return false;
    ConfigurePng(png, info, picture, texts);
    png_write_info(png, info);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (std::uint32_t first = 0; first < picture.height; first += bandRows) {
        const std::uint32_t rows = std::min(bandRows, picture.height - first);
        picture.paint(first, rows, band, picture.width);
        for (std::uint32_t row = 0; row < rows; ++row)
            png_write_row(png, reinterpret_cast<png_const_bytep>(band + std::size_t{row} * picture.width));
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

void ConfigurePng(png_structp png, png_infop info, const PngPicture& picture, std::vector<png_text>& texts) {
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The pattern's colours are sRGB values meant to reach the screen unchanged: relative
    // colorimetric keeps colours inside the gamut as they are. gAMA and cHRM say the same to
    // decoders that know no sRGB chunk.
    png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_RELATIVE);
    texts.clear();
    for (const PngText& text : picture.texts) {
        png_text chunk{};
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        chunk.key = const_cast<png_charp>(text.key.c_str());  // libpng copies, and writes nothing here
        chunk.text = const_cast<png_charp>(text.text.c_str());
        chunk.text_length = text.text.size();
        texts.push_back(chunk);
    }
    png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
    png_set_compression_level(png, kCompressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kFilters);
}

bool WritePng(int fd, const PngPicture& picture, std::string& error) {
    const auto output = std::make_unique<Output>();
    output->fd = fd;
    std::vector<png_text> texts;
    texts.reserve(picture.texts.size());  // so that ConfigurePng allocates nothing after the jump is set
    const std::uint32_t bandRows = BandRows(picture);
    std::vector<std::uint32_t> band(std::size_t{picture.width} * bandRows);

    const std::unique_ptr<png_struct, PngWriteDone> png(
        png_create_write_struct(PNG_LIBPNG_VER_STRING, output.get(), OnError, OnWarning));
    if (!png) {
        error = "libpng cannot start";
        return false;
    }
    const std::unique_ptr<png_info, PngInfoDone> info(png_create_info_struct(png.get()), PngInfoDone{png.get()});
    if (!info) {
        error = "libpng cannot start";
        return false;
    }
    png_set_write_fn(png.get(), output.get(), OnWrite, OnFlush);
    if (EncodeRows(png.get(), info.get(), picture, texts, band.data(), bandRows) && FlushOutput(*output)) return true;
    error = output->writeError != 0 ? std::strerror(output->writeError) : output->libpngError;
    return false;
}
