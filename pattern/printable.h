// Text that came from outside the program (a monitor's EDID, a compositor's names, a helper's
// words, file names), made safe to print: nothing in it can reach a terminal as a control.
#pragma once

#include <string>

// The text with every control character (C0, DEL and C1), every byte that is not part of valid
// UTF-8, and the backslash written as an escape: \x1b, \xc2\x9b, \xff, \\. Printable UTF-8 stays
// as it is, and the original can be read back from the result.
std::string Printable(const std::string& text);

// The text made printable, between single quotes: a name in a message.
std::string Quoted(const std::string& text);
