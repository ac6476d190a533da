// libpng writing the chunks, each call in a frame of its own that libpng's error path may jump
// back to, with nothing above it that needs destroying; the bytes gathered in a buffer and
// written out as it fills.
#include "png_container.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "output_file.h"

namespace {

constexpr std::size_t kOutputBufferBytes = std::size_t{1} << 16;

}  // namespace

// Where libpng's bytes go, and what went wrong. Plain data: libpng's error path jumps over the
// frames that use it.
struct PngOutput {
    int fd;
    unsigned char buffer[kOutputBufferBytes];
    std::size_t used;
    int writeError;         // errno of the write that failed, or 0
    char libpngError[160];  // libpng's message, or empty
};

namespace {

bool WriteAll(PngOutput& out, const unsigned char* data, std::size_t size) {
    out.writeError = WriteOutput(out.fd, data, size);
    return out.writeError == 0;
}

bool FlushOutput(PngOutput& out) {
    const std::size_t used = out.used;
    out.used = 0;
    return WriteAll(out, out.buffer, used);
}

void OnWrite(png_structp png, png_bytep data, std::size_t size) {
    auto& out = *static_cast<PngOutput*>(png_get_io_ptr(png));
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
    auto& out = *static_cast<PngOutput*>(png_get_error_ptr(png));
    std::snprintf(out.libpngError, sizeof out.libpngError, "libpng: %s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}  // a warning changes nothing in the file

bool WriteHead(png_structp png, png_infop info, const PngHeader& header, std::vector<png_text>& texts) {
    if (setjmp(png_jmpbuf(png))) return false;
    ConfigurePng(png, info, header, texts);
    png_write_info(png, info);
    return true;
}

bool WriteChunk(png_structp png, const char* type, const std::uint8_t* data, std::size_t size) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_chunk(png, reinterpret_cast<png_const_bytep>(type), data, size);
    return true;
}

}  // namespace

void ConfigurePng(png_structp png, png_infop info, const PngHeader& header, std::vector<png_text>& texts) {
    png_set_IHDR(png, info, header.width, header.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The pattern's colours are sRGB values meant to reach the screen unchanged: relative
    // colorimetric keeps colours inside the gamut as they are. gAMA and cHRM say the same to
    // decoders that know no sRGB chunk.
    png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_RELATIVE);
    texts.clear();
    for (const PngText& text : header.texts) {
        png_text chunk{};
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        chunk.key = const_cast<png_charp>(text.key.c_str());  // libpng copies, and writes nothing here
        chunk.text = const_cast<png_charp>(text.text.c_str());
        chunk.text_length = text.text.size();
        texts.push_back(chunk);
    }
    png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
}

PngFile::PngFile() : output(std::make_unique<PngOutput>()) {}

PngFile::~PngFile() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
}

bool BeginPng(PngFile& file, int fd, const PngHeader& header) {
    PngOutput& out = *file.output;
    out = {};
    out.fd = fd;
    std::snprintf(out.libpngError, sizeof out.libpngError, "libpng cannot start");
    file.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, OnError, OnWarning);
    if (!file.png) return false;
    file.info = png_create_info_struct(file.png);
    if (!file.info) return false;
    out.libpngError[0] = '\0';
    png_set_write_fn(file.png, &out, OnWrite, OnFlush);
    std::vector<png_text> texts;
    texts.reserve(header.texts.size());  // so that ConfigurePng allocates nothing after the jump is set
    return WriteHead(file.png, file.info, header, texts);
}

bool WriteImageData(PngFile& file, const std::uint8_t* data, std::size_t size) {
    return WriteChunk(file.png, "IDAT", data, size);
}

bool EndPng(PngFile& file) {
    return WriteChunk(file.png, "IEND", nullptr, 0) && FlushOutput(*file.output);
}

std::string PngFailure(const PngFile& file) {
    return file.output->writeError != 0 ? std::strerror(file.output->writeError) : file.output->libpngError;
}
