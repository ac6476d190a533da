// The export's encoder before pieces, kept as the tests' oracle and the benchmark's yardstick:
// libpng fed every row, painted a band at a time, at zlib's level 6 with the Up filter alone.
#pragma once

#include <string>

#include "export/png_container.h"
#include "export/row_encoder.h"

bool WritePngRows(int fd, const PngHeader& header, const AreaPainter& paint, std::string& error);
