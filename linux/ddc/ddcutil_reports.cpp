// ddcutil 1.4's reports, read line by line: what is kept of them is what a person reads too.
#include "ddcutil_reports.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Turns ddcutil's printed text into values by scanning it line by line and passing over lines it
// does not recognise. ReadDetectReport carries state from line to line, because a display's bus
// and EDID follow its heading. ReadCapabilities and ReadFeatureValue stop at the first line that
// fits. ClassifyFailure and LastLine take output and errors together, to sort a failure and to
// quote it.
bool StartsWith(const std::string& text, const char* start) {
    return text.compare(0, std::strlen(start), start) == 0;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The 16 bytes of a hex dump line, "+0010   01 21 01 04 ...   .!..."; false for any other line.
bool ReadDumpLine(const std::string& line, EdidBytes& bytes) {
    std::istringstream words(Trimmed(line));
    std::string offset;
    // The offset must be a plus sign and four more characters, so the column heads, whose first
    // word is "+0", fail here.
    if (!(words >> offset) || offset.size() != 5 || offset[0] != '+') return false;
    // Reading stops after sixteen words, which leaves the character column at the line's end
    // unread.
    for (int i = 0; i < 16; ++i) {
        std::string word;
        if (!(words >> word) || word.size() != 2) return false;
        char* end = nullptr;
        const unsigned long byte = std::strtoul(word.c_str(), &end, 16);
        if (*end) return false;
        bytes.push_back(static_cast<unsigned char>(byte));
    }
    return true;
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

std::vector<DetectedBus> ReadDetectReport(const std::string& out) {
    std::vector<DetectedBus> found;
    std::istringstream lines(out);
    std::string line;
    // Points at the last element of found, and is set again after each push_back, since growth may
    // move the elements.
    DetectedBus* display = nullptr;
    bool dumping = false;
    while (std::getline(lines, line)) {
        // A display's section starts at the line's start; ddcutil's own warnings do too, and end nothing.
        if (StartsWith(line, "Display ") || StartsWith(line, "Invalid display") ||
            StartsWith(line, "Phantom display")) {
            found.push_back({});
            display = &found.back();
            display->answers = StartsWith(line, "Display ");
            dumping = false;
            continue;
        }
        // Lines before the first heading belong to no display.
        if (!display) continue;
        const std::string text = Trimmed(line);
        int bus = -1;
        if (std::sscanf(text.c_str(), "I2C bus: /dev/i2c-%d", &bus) == 1) display->bus = bus;
        // The dump: a line of column heads ("+0   +4 ..."), then lines of 16 bytes.
        if (dumping && !StartsWith(text, "+0 ") && !ReadDumpLine(line, display->edid)) dumping = false;
        // Set after the dump test above, so that this heading is not itself tried as a dump line
        // and dumping ended at once.
        if (text == "EDID hex dump:") dumping = true;
    }
    // Sections are filtered at the end because the bus line comes after the heading; one that
    // named no bus is dropped.
    std::vector<DetectedBus> buses;
    for (const DetectedBus& candidate : found)
        if (candidate.bus >= 0) buses.push_back(candidate);
    return buses;
}

bool ReadCapabilities(const std::string& out, std::string& capabilities) {
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find("capabilities string:");
        if (colon == std::string::npos) continue;
        // The first line with the label decides: the result is true even when nothing follows it.
        capabilities = Trimmed(line.substr(colon + std::strlen("capabilities string:")));
        return true;
    }
    return false;
}

bool ReadFeatureValue(const std::string& out, unsigned code, unsigned& value) {
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string vcp, feature, type, current;
        if (!(words >> vcp >> feature >> type >> current) || vcp != "VCP") continue;
        char* end = nullptr;
        // The feature is hexadecimal without a prefix: "10" is code 16. The test of end refuses a
        // word with anything left over.
        if (std::strtoul(feature.c_str(), &end, 16) != code || *end) continue;
        // "VCP 1E SNC x01" skips the x and reads 01 in base 16, giving 1; "VCP 10 C 50 100" reads
        // 50 in base 10 and leaves the 100 aside. A non-continuous value without the x is passed
        // over.
        const bool hex = (type == "SNC" || type == "CNC") && current.size() > 1 && current[0] == 'x';
        if (!hex && type != "C") continue;
        const unsigned long read = std::strtoul(current.c_str() + (hex ? 1 : 0), &end, hex ? 16 : 10);
        if (*end) continue;
        value = static_cast<unsigned>(read);
        return true;
    }
    return false;
}

DdcutilFailure ClassifyFailure(const std::string& out, const std::string& err) {
    const std::string all = out + err;
    // Rights are looked at first, so a report that shows both kinds of trouble counts as NoRight.
    if (Contains(all, "EACCES") || Contains(all, "cannot be opened")) return DdcutilFailure::NoRight;
    if (Contains(all, "DDC communication failed") || Contains(all, "No monitor detected"))
        return DdcutilFailure::NoAnswer;
    return DdcutilFailure::Other;
}

std::string LastLine(const std::string& out, const std::string& err) {
    // Errors come first; the output is searched only when the errors hold nothing but blank lines.
    for (const std::string* text : {&err, &out}) {
        std::istringstream lines(*text);
        std::string line, last;
        while (std::getline(lines, line))
            if (!Trimmed(line).empty()) last = Trimmed(line);
        if (!last.empty()) return last;
    }
    return "";
}
