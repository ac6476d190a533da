// The fixed-width resolution text.
#include "resolution.h"

#include <cstring>

// Builds the resolution text in one shared buffer, with digits going to a shared position, so two
// threads must not format at once.
ResolutionField g_ResField = "         ";
std::int8_t g_nResPos = 0;

void AppendDecimal(std::uint32_t value) {
    char digits[kResDigitsMax];
    std::uint8_t count = 0;
    // Runs at least once, so 0 gives one digit.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);

    // Whatever the caller did with the position, the terminator stays.
    while (count > 0 && g_nResPos >= 0 && static_cast<std::size_t>(g_nResPos) < kResTextMaxLength)
        g_ResField[g_nResPos++] = digits[--count];
}

void FormatResolution(std::uint32_t W, std::uint32_t H) {
    std::memset(g_ResField, 0, sizeof g_ResField);
    // 800x600 overwrites seven of these spaces and keeps two.
    std::memset(g_ResField, ' ', kResTextMinLength);
    g_nResPos = 0;
    AppendDecimal(W);
    g_ResField[g_nResPos++] = 'x';
    AppendDecimal(H);
}
