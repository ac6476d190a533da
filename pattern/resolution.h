// The resolution text shown under the caption: width, the letter x and height, e.g. 1024x768.
//
// The field is process-wide and rebuilt whole on every paint. It is padded with spaces to at
// least 9 characters, the width of two 4-digit numbers and the x, and the padding is drawn too.
// Wider screens are shown in full: the field holds two 10-digit numbers, the most a 32-bit
// size can have, so nothing is ever cut off or written past its end.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kResTextMinLength = 9;
constexpr std::size_t kResDigitsMax = 10;
constexpr std::size_t kResTextMaxLength = 2 * kResDigitsMax + 1;

using ResolutionField = char[kResTextMaxLength + 1];  // always NUL-terminated

extern ResolutionField g_ResField;
extern std::int8_t g_nResPos;  // where the next character goes

// Writes the decimal digits of value, most significant first, at g_nResPos and advances it.
// Writes no terminator.
void AppendDecimal(std::uint32_t value);

void FormatResolution(std::uint32_t W, std::uint32_t H);
