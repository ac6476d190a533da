// The terminal the program was started from, as the key source that needs no rights: a person
// logged in on a text console may not read /dev/input, but the console's keys reach its terminal.
// While the pattern shows, the terminal takes keys one at a time with no echo and no signals
// (Ctrl+C is a key press like any other), and a virtual console also repeats no held key (so a key
// held from before ends the pattern only once pressed again), draws no text over the pattern and
// asks before switching to another console (Alt+F2), which then ends the pattern. All of it is
// put back when the owner goes, or by PutBackTakenTerminal; key repeat, whose state cannot be
// read, is turned back on.
#pragma once

#include <linux/vt.h>
#include <signal.h>
#include <termios.h>

#include <string>

struct ConsoleTerminal {
    int fd = -1;
    bool virtualConsole = false;
    termios saved{};
    bool taken = false;
    int savedMode = -1;  // KD_TEXT or KD_GRAPHICS, once set
    vt_mode savedSwitching{};
    bool switchingTaken = false;
    bool switchAsked = false;  // let the console switch once everything is put back
    ConsoleTerminal() = default;
    ConsoleTerminal(const ConsoleTerminal&) = delete;
    ConsoleTerminal& operator=(const ConsoleTerminal&) = delete;
    ~ConsoleTerminal();
};

// Opens the controlling terminal where this process is in its foreground and, for a virtual
// console, where it is the one on the screen, the one that gets the keys; false otherwise.
bool OpenConsoleTerminal(ConsoleTerminal& terminal);

// Takes the terminal as the comment above says; on failure says why in error.
bool TakeConsoleTerminal(ConsoleTerminal& terminal, std::string& error);

// Puts the terminal taken now back, where its owner has not yet; only what a signal handler may
// do, for a signal that ends the process at once.
void PutBackTakenTerminal();

// The signal a virtual console sends when asked to switch to another one.
constexpr int kConsoleSwitchSignal = SIGUSR1;

// Drops what was typed before the pattern showed.
void ForgetTypedKeys(const ConsoleTerminal& terminal);

// Whether a key that ends the pattern came (PrintScreen does not); gone is set when the terminal
// went away (hung up).
bool ReadTerminalKey(const ConsoleTerminal& terminal, bool& gone);
