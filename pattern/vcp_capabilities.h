// Reading a monitor's MCCS capabilities string, as both programs get it: the Windows one from
// dxva2.dll, the Linux one from ddcutil.
#pragma once

// Whether the string's vcp(...) list holds the feature code. The values in parentheses after a
// code are not codes; some monitors write their codes without spaces between them.
bool ListsVcpCode(const char* capabilities, unsigned code);
