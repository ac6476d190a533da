// The words of the outcome's message box: why, in a sentence, then what to do.
#include "auto_adjust_message.h"

#include "auto_adjust.h"

namespace {

// Turns the final state of an automatic adjustment request into one warning box, or into nothing.
// SayAutoAdjustOutcome reads the state and the monitor count, AutoAdjustMessage builds the text
// from the pair of sentences that WordsFor picks, and a null first sentence stops the path before
// anything is shown. The state is final only after StopAutoAdjust, so that call has to come first.
constexpr char kTitle[] = "Tavrel Pattern";
constexpr int kMessageSize = 1024;  // wsprintfA's own limit
constexpr char kUseTheButton[] =
    "Press the Auto button on the monitor, or choose automatic adjustment in the monitor's own menu.";
constexpr char kTurnOnDdcCi[] =
    "Turn DDC/CI on in the monitor's menu and start Tavrel Pattern again, or press the Auto button on the "
    "monitor; an adapter or dock on the monitor's cable may not pass DDC/CI.";

struct Words {
    // Used as a wsprintfA format, so a literal percent sign here would have to be doubled;
    // whatToDo is only inserted as an argument and is copied as it stands.
    const char* why;  // %s: the monitor or monitors; %lu: the seconds the monitor had
    const char* whatToDo;
};

// Null words where there is nothing to say.
Words WordsFor(AutoAdjustState outcome) {
    switch (outcome) {
    case kAutoAdjustNotStarted:
        return {"Tavrel Pattern could not start asking the monitor to adjust itself.", kUseTheButton};
    case kAutoAdjustNoMonitorControl:
        return {"This version of Windows cannot ask a monitor to adjust itself; that takes Windows Vista or later.",
                kUseTheButton};
    case kAutoAdjustNoPhysicalMonitor:
        return {"Windows finds no monitor behind this screen that it can reach over DDC/CI, the connection through "
                "which a program asks a monitor to adjust itself.",
                kTurnOnDdcCi};
    case kAutoAdjustNoCapabilities:
        return {"%s answers over DDC/CI but does not say what it can do, so it was not asked to adjust itself.",
                kUseTheButton};
    case kAutoAdjustNoAutoSetup:
        return {"%s cannot be asked to adjust itself: it does not offer automatic adjustment over DDC/CI.",
                kUseTheButton};
    case kAutoAdjustNoAnswer:
        return {"%s does not answer over DDC/CI, the connection through which a program asks a monitor to adjust "
                "itself.",
                kTurnOnDdcCi};
    case kAutoAdjustStillBusy:
        return {"%s was asked to adjust itself but had not finished after %lu seconds.",
                "If the picture still looks wrong, press the Auto button on the monitor."};
    case kAutoAdjustEndedBeforeAsked:
        return {"The pattern was closed before the monitor was asked to adjust itself.",
                "Start Tavrel Pattern again the same way and leave the pattern on the screen until the monitor has "
                "adjusted itself, which takes a few seconds."};
    case kAutoAdjustEndedWhileAdjusting:
        return {"The pattern was closed while the monitor was still adjusting itself, so it may have adjusted to the "
                "wrong picture.",
                "Start Tavrel Pattern again the same way and leave the pattern on the screen until the monitor has "
                "finished."};
    // Preparing is also the state when the switch was not given, so it has to stay silent like
    // success.
    case kAutoAdjustPreparing:
    case kAutoAdjustAsked:
    case kAutoAdjustDone:
        break;
    }
    return {nullptr, nullptr};
}

// The box's text into text; false where there is nothing to say. several: more than one monitor
// shows the pattern (clone mode).
bool AutoAdjustMessage(AutoAdjustState outcome, bool several, char (&text)[kMessageSize]) {
    const Words words = WordsFor(outcome);
    if (!words.why) return false;
    char why[kMessageSize];
    // Both arguments are passed for every sentence, and those without placeholders ignore them.
    // They are consumed in order, so a sentence using %lu must have %s before it. For
    // kAutoAdjustStillBusy, 15000 / 1000 gives "The monitor was asked to adjust itself but had not
    // finished after 15 seconds."
    wsprintfA(why, words.why, several ? "One of the monitors that show the pattern" : "The monitor",
              static_cast<unsigned long>(kAdjustLimitMilliseconds / 1000));
    wsprintfA(text, "%s %s", why, words.whatToDo);
    return true;
}

}  // namespace

void SayAutoAdjustOutcome(void (*beforeShowing)()) {
    char text[kMessageSize];
    // Returning here leaves beforeShowing uncalled, so the caller's windows are untouched when
    // there is nothing to say. A count of 0 or 1 gives the singular wording.
    if (!AutoAdjustMessage(AutoAdjustOutcome(), g_nAutoAdjustMonitors > 1, text)) return;
    beforeShowing();
    // The box has no owner, so it does not depend on a window that beforeShowing may have
    // destroyed.
    MessageBoxA(nullptr, text, kTitle, MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}
