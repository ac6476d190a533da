// The words of the outcome's message box.
#include "auto_adjust_message.h"

namespace {

constexpr char kTitle[] = "Tavrel Pattern";
constexpr char kUseTheButton[] =
    "Press the Auto button on the monitor, or choose automatic adjustment in the monitor's own menu.";
constexpr char kTurnOnDdcCi[] =
    "Turn DDC/CI on in the monitor's menu and start Tavrel Pattern again, or press the Auto button on the "
    "monitor; an adapter or dock on the monitor's cable may not pass DDC/CI.";
constexpr char kStartAgain[] = "Start Tavrel Pattern again the same way and leave the pattern on the screen until";

}  // namespace

bool AutoAdjustMessage(AutoAdjustState outcome, bool several, char (&text)[kAutoAdjustMessageSize]) {
    const char* monitor = several ? "One of the monitors that show the pattern" : "The monitor";
    switch (outcome) {
    case kAutoAdjustNotStarted:
        wsprintfA(text, "Tavrel Pattern could not start asking the monitor to adjust itself. %s", kUseTheButton);
        return true;
    case kAutoAdjustNoMonitorControl:
        wsprintfA(text, "This version of Windows cannot ask a monitor to adjust itself; that takes Windows Vista or "
                        "later. %s", kUseTheButton);
        return true;
    case kAutoAdjustNoPhysicalMonitor:
        wsprintfA(text, "Windows finds no monitor behind this screen that it can reach over DDC/CI, the connection "
                        "through which a program asks a monitor to adjust itself. %s", kTurnOnDdcCi);
        return true;
    case kAutoAdjustNoCapabilities:
        wsprintfA(text, "%s answers over DDC/CI but does not say what it can do, so it was not asked to adjust "
                        "itself. %s", monitor, kUseTheButton);
        return true;
    case kAutoAdjustNoAutoSetup:
        wsprintfA(text, "%s cannot be asked to adjust itself: it does not offer automatic adjustment over DDC/CI. %s",
                  monitor, kUseTheButton);
        return true;
    case kAutoAdjustNoAnswer:
        wsprintfA(text, "%s does not answer over DDC/CI, the connection through which a program asks a monitor to "
                        "adjust itself. %s", monitor, kTurnOnDdcCi);
        return true;
    case kAutoAdjustStillBusy:
        wsprintfA(text, "%s was asked to adjust itself but had not finished after %lu seconds. If the picture still "
                        "looks wrong, press the Auto button on the monitor.",
                  monitor, static_cast<unsigned long>(kAdjustLimitMilliseconds / 1000));
        return true;
    case kAutoAdjustEndedBeforeAsked:
        wsprintfA(text, "The pattern was closed before the monitor was asked to adjust itself. %s the monitor has "
                        "adjusted itself, which takes a few seconds.", kStartAgain);
        return true;
    case kAutoAdjustEndedWhileAdjusting:
        wsprintfA(text, "The pattern was closed while the monitor was still adjusting itself, so it may have "
                        "adjusted to the wrong picture. %s the monitor has finished.", kStartAgain);
        return true;
    case kAutoAdjustPreparing:
    case kAutoAdjustAsked:
    case kAutoAdjustDone:
        break;
    }
    return false;
}

void SayAutoAdjustOutcome(void (*beforeShowing)()) {
    char text[kAutoAdjustMessageSize];
    if (!AutoAdjustMessage(AutoAdjustOutcome(), g_nAutoAdjustMonitors > 1, text)) return;
    beforeShowing();
    MessageBoxA(nullptr, text, kTitle, MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}
