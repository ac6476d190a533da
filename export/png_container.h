// The PNG file around the image data. libpng writes the signature, the header and the chunks that
// say how to show the image (sRGB, gAMA, cHRM) and what it is (the texts), takes the image data,
// compressed already, as IDAT chunks, and ends the file. Everything goes out through a buffer.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct PngText {
    std::string key, text;
};

struct PngHeader {
    std::uint32_t width, height;  // 1 to 65535 each
    std::vector<PngText> texts;   // written as tEXt chunks, Latin-1
};

// The format every image is written in: 8-bit RGB, not interlaced, marked sRGB, with the texts.
// The caller has set libpng's error jump; texts holds what libpng is given, until it is done.
void ConfigurePng(png_structp png, png_infop info, const PngHeader& header, std::vector<png_text>& texts);

struct PngOutput;

// libpng's structures and the output, released together.
struct PngFile {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::unique_ptr<PngOutput> output;

    PngFile();
    PngFile(const PngFile&) = delete;
    PngFile& operator=(const PngFile&) = delete;
    ~PngFile();
};

// Writes everything before the image data to the descriptor.
bool BeginPng(PngFile& file, int fd, const PngHeader& header);

// Writes an IDAT chunk holding the next bytes of the image data's zlib stream.
bool WriteImageData(PngFile& file, const std::uint8_t* data, std::size_t size);

// Ends the file and writes out the buffer.
bool EndPng(PngFile& file);

// Why a call above failed: the system's reason when a write failed, else libpng's.
std::string PngFailure(const PngFile& file);
