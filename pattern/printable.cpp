// Escaping as `ls --quoting-style=escape` does, by bytes: a character is kept only where its
// whole UTF-8 sequence is valid and it is no control.
#include "printable.h"

#include <cstddef>

namespace {

// The length of the valid UTF-8 sequence at text[at] (1 to 4), or 0 where none starts there:
// no overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t SequenceLength(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    return length;
}

// C1 controls, U+0080 to U+009F: C2 80 to C2 9F.
bool IsC1(const std::string& text, std::size_t at) {
    return static_cast<unsigned char>(text[at]) == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

void AppendEscaped(std::string& out, unsigned char byte) {
    constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

}  // namespace

std::string Printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        std::size_t length = SequenceLength(text, at);
        if (byte == '\\') {
            out += "\\\\";
        } else if (length == 1 && byte >= 0x20 && byte != 0x7F) {
            out += text[at];
        } else if (length > 1 && !(length == 2 && IsC1(text, at))) {
            out.append(text, at, length);
        } else {
            length = length ? length : 1;  // a C1 control's two bytes, or the one byte that is not UTF-8
            for (std::size_t i = 0; i < length; ++i) AppendEscaped(out, static_cast<unsigned char>(text[at + i]));
        }
        at += length ? length : 1;
    }
    return out;
}

std::string Quoted(const std::string& text) {
    std::string quoted(1, '\'');
    quoted += Printable(text);
    quoted += '\'';
    return quoted;
}
