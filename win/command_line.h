// The program's one switch. Platform-free, so that the host tests check it.
#pragma once

// Whether the command line (the arguments after the program's name, as WinMain gets them) holds
// --auto-adjust or /auto-adjust, in any case, as a word of its own; every other word is ignored.
bool AsksForAutoAdjust(const char* commandLine);
