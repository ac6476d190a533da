// A picture written as a PNG file: libpng's chunks around the image data encoded from its rows.
#pragma once

#include <string>

#include "png_container.h"
#include "row_encoder.h"

// Writes the picture to the descriptor; on failure says why in error: the system's reason when a
// write failed, else zlib's or libpng's.
bool WritePng(int fd, const PngHeader& header, const PictureRows& rows, std::string& error);
