// --auto-adjust: the monitor that shows the pattern asked over DDC/CI, through ddcutil, to run its
// auto setup (VCP feature 0x1E) once the pattern has stood still on it, then read back until it
// says it is done. It runs beside the pattern, in a thread of its own, and says its outcome in one
// line on standard error; it writes no other feature, and nothing at all without --auto-adjust.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "helper_process.h"
#include "shown_monitor.h"

// How long the pattern stands unchanged on the screen before the monitor is asked: the monitor
// measures the picture it shows, so it must be the final one.
constexpr int kSettleMilliseconds = 1000;
// How long the monitor has, from the request, to say that its auto setup is done.
constexpr int kAdjustLimitMilliseconds = 15000;

struct AutoSetup {
    using Clock = std::chrono::steady_clock;
    enum class Stage { Idle, Finding, Asked, Said };

    bool wanted = false;  // --auto-adjust
    std::thread worker;
    HelperCancel cancel;  // ends a ddcutil run at once, and keeps any more from starting
    std::mutex lock;      // guards what follows
    std::condition_variable changed;
    Stage stage = Stage::Idle;
    bool stopping = false;
    bool shown = false;          // the pattern is on the screen
    bool everShown = false;      // it was, at least once
    Clock::time_point shownAt;   // since when it has not changed
    std::string name;            // the monitor's as messages name it ("the monitor 'DELL U2415'"), once known

    AutoSetup() = default;
    AutoSetup(const AutoSetup&) = delete;
    AutoSetup& operator=(const AutoSetup&) = delete;
    ~AutoSetup();
};

// Starts finding the monitor's bus while the pattern comes up; nothing when it is not wanted.
void StartAutoSetup(AutoSetup& setup, const ShownMonitor& monitor);

// The pattern was painted on the screen just now: the settling time starts again.
void NoteFrameShown(AutoSetup& setup);

// The pattern's display went away for a moment: the settling time waits for it to be painted
// again.
void NoteFrameGone(AutoSetup& setup);

// Before the pattern goes: ends whatever ddcutil runs, says the outcome if it was not said yet
// (the pattern ended first; nothing where it never showed), and waits for the thread. Nothing is
// started once called.
void StopAutoSetup(AutoSetup& setup);
