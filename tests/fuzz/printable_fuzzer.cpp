// Printable over any bytes: nothing a terminal takes as a control is left (C0, DEL, C1), what is
// left is UTF-8, and the original reads back from it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pattern/printable.h"

namespace {

int HexDigit(char c) {
    return c <= '9' ? c - '0' : c - 'a' + 10;
}

// The length of the UTF-8 sequence at text[at] that Printable keeps, 0 where none is: its lead
// says the length, the rest are continuation bytes (Printable's own checks go further).
std::size_t Sequence(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string printed = Printable(text);
    std::string back;
    for (std::size_t at = 0; at < printed.size();) {
        const auto byte = static_cast<unsigned char>(printed[at]);
        if (byte < 0x20 || byte == 0x7F) __builtin_trap();
        if (byte == '\\') {
            if (at + 1 < printed.size() && printed[at + 1] == '\\') {
                back += '\\';
                at += 2;
            } else if (at + 3 < printed.size() && printed[at + 1] == 'x') {
                back += static_cast<char>(HexDigit(printed[at + 2]) << 4 | HexDigit(printed[at + 3]));
                at += 4;
            } else {
                __builtin_trap();  // a backslash that starts no escape
            }
            continue;
        }
        const std::size_t length = Sequence(printed, at);
        if (length == 0 || (byte == 0xC2 && static_cast<unsigned char>(printed[at + 1]) < 0xA0)) __builtin_trap();
        back.append(printed, at, length);
        at += length;
    }
    if (back != text) __builtin_trap();
    return 0;
}
