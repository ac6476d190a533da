// --auto-adjust: every physical monitor behind the display that the pattern covers is asked over
// DDC/CI, through dxva2.dll, to run its auto setup (VCP feature 0x1E) once the pattern has been
// painted and has stood still for the settling time, then read back until it says it is done. The
// calls block for tens of milliseconds to seconds, so they run on a thread of their own; the
// pattern window only says when it shows and when it has painted. Without the switch none of this
// runs: no thread, no dxva2.dll.
#pragma once

#include <windows.h>

// How long the pattern stands unchanged before the monitors are asked: they measure the picture
// they show, so it must be the final one. The Linux program waits as long.
constexpr DWORD kSettleMilliseconds = 1000;
// How long the monitors have, from the request, to say that they are done; the Linux program's.
constexpr DWORD kAdjustLimitMilliseconds = 15000;

enum AutoAdjustState : LONG {
    kAutoAdjustPreparing,  // under way, no monitor asked yet
    kAutoAdjustAsked,      // under way, the monitors asked
    // What came of it, each final:
    kAutoAdjustDone,
    kAutoAdjustNotStarted,         // no thread for it
    kAutoAdjustNoMonitorControl,   // no dxva2.dll, or no MonitorFromWindow
    kAutoAdjustNoPhysicalMonitor,  // dxva2 gives no physical monitor for the display
    kAutoAdjustNoCapabilities,     // the monitor answers, but gives no capabilities string
    kAutoAdjustNoAutoSetup,        // its capabilities list no 0x1E
    kAutoAdjustNoAnswer,           // the monitor does not answer over DDC/CI
    kAutoAdjustStillBusy,          // asked, and not done within kAdjustLimitMilliseconds
    kAutoAdjustEndedBeforeAsked,   // the pattern ended first
    kAutoAdjustEndedWhileAdjusting,
};

// How many physical monitors the request found behind the pattern's display.
extern volatile LONG g_nAutoAdjustMonitors;

// Starts the request beside the making of the pattern window: dxva2.dll is loaded meanwhile.
void StartAutoAdjust();

// The pattern window covers its display now: the monitors behind it are found and read. Nothing
// when no request runs, as for the two below.
void NoteAutoAdjustWindow(HWND hDlg);

// A paint of the pattern has just finished: the settling time starts again.
void NoteAutoAdjustPainted();

// Once the pattern has ended: tells the thread to stop and waits for it a bounded time. No monitor
// is asked once this is called; the thread destroys the monitors' handles on its way out.
void StopAutoAdjust();

// After StopAutoAdjust: the final state; without --auto-adjust, kAutoAdjustPreparing.
AutoAdjustState AutoAdjustOutcome();
