// The auto setup's thread: the bus found, the monitor's capabilities read while the pattern
// settles, one write of 0x1E = 1, then 0x1E read back until it is 0. Each step that cannot go on
// says why and ends the thread; the pattern is never held up by it. Whatever the monitor or
// ddcutil says is printed only through Printable.
#include "auto_setup.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bus_choice.h"
#include "ddcutil_reports.h"
#include "i2c_buses.h"
#include "linux/thread_signals.h"
#include "pattern/printable.h"
#include "pattern/vcp_capabilities.h"

namespace {

using Clock = AutoSetup::Clock;
using Stage = AutoSetup::Stage;
using Arguments = std::vector<std::string>;

constexpr unsigned kAutoSetupFeature = 0x1E;
constexpr int kDetectLimitMilliseconds = 30000;  // detect probes every bus, some machines have many
// The capabilities come in fragments of 32 bytes, some 0.15 s apart: 1 KiB in some 5 s.
constexpr int kCapabilitiesLimitMilliseconds = 30000;
constexpr int kRunLimitMilliseconds = 10000;     // any other run
constexpr int kFirstReadMilliseconds = 500;      // from the request to the first read back
constexpr int kReadPauseMilliseconds = 250;      // between reads
constexpr char kUseAutoButton[] = "; nothing written: use the Auto button of the monitor's own menu";

// Says the outcome, unless one was said already.
void Say(AutoSetup& setup, const std::string& what) {
    const std::lock_guard<std::mutex> hold(setup.lock);
    if (setup.stage == Stage::Said) return;
    setup.stage = Stage::Said;
    std::fprintf(stderr, "tavrel: auto setup: %s\n", what.c_str());
}

std::string NameOf(AutoSetup& setup) {
    const std::lock_guard<std::mutex> hold(setup.lock);
    return setup.name;
}

void SetName(AutoSetup& setup, const std::string& name) {
    const std::lock_guard<std::mutex> hold(setup.lock);
    setup.name = name;
}

std::string UserName() {
    const passwd* user = getpwuid(getuid());
    return user ? user->pw_name : std::to_string(getuid());
}

// known: the bus is the monitor's, not one that may be.
void SayNoRight(AutoSetup& setup, int bus, bool known) {
    Say(setup, "no right to " + BusPath(bus) + (known ? ", which leads to " : ", which may lead to ") + NameOf(setup) +
                   ": " + BusRightsFix(Printable(UserName())));
}

void SayNoDevices(AutoSetup& setup) {
    Say(setup, "no I2C bus to reach the monitor by: load the kernel's i2c-dev module (sudo modprobe i2c-dev)");
}

void SayNoAnswer(AutoSetup& setup, int bus) {
    Say(setup, NameOf(setup) + " gives no answer over DDC/CI on " + BusPath(bus) +
                   ": turn DDC/CI on in its menu; a dock or adapter on its cable may not pass it");
}

Arguments DdcutilCommand(const Arguments& arguments) {
    Arguments command = {"ddcutil"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// Runs ddcutil with the arguments, unless the pattern has ended. False, having said why where it
// is not because the pattern ended, when it did not run to its end.
bool RunDdcutil(AutoSetup& setup, const Arguments& arguments, int limitMilliseconds, HelperRun& run) {
    const Arguments command = DdcutilCommand(arguments);
    run = RunHelper(command, limitMilliseconds, &setup.cancel);
    switch (run.outcome) {
    case HelperRun::Outcome::Exited:
        return true;
    case HelperRun::Outcome::Missing:
        Say(setup, "ddcutil is not installed, which speaks DDC/CI to the monitor: install the ddcutil package");
        break;
    case HelperRun::Outcome::TimedOut:
        Say(setup, Quoted(CommandText(command)) + " did not finish within " + std::to_string(limitMilliseconds / 1000) +
                       " s, and was ended");
        break;
    case HelperRun::Outcome::TooMuch:
        Say(setup, Quoted(CommandText(command)) + " printed more than " + std::to_string(kHelperOutputLimit / 1024) +
                       " KiB, and was ended");
        break;
    case HelperRun::Outcome::Cancelled:
        break;
    case HelperRun::Outcome::Failed:
        Say(setup, "cannot run ddcutil: " + Printable(run.reason));
        break;
    }
    return false;
}

// known: as for SayNoRight.
void SayFailure(AutoSetup& setup, const Arguments& arguments, const HelperRun& run, int bus, bool known) {
    switch (ClassifyFailure(run.out, run.err)) {
    case DdcutilFailure::NoRight:
        return SayNoRight(setup, bus, known);
    case DdcutilFailure::NoAnswer:
        return SayNoAnswer(setup, bus);
    case DdcutilFailure::Other:
        break;
    }
    Say(setup, Quoted(CommandText(DdcutilCommand(arguments))) + " failed: " + Printable(LastLine(run.out, run.err)));
}

// The monitor's name for what is said: its EDID's, else its bus's where one is known.
void NameByEdid(AutoSetup& setup, const EdidBytes& edid, int bus) {
    const std::string name = MonitorName(edid);
    if (!name.empty())
        SetName(setup, "the monitor " + Quoted(name));
    else if (bus >= 0)
        SetName(setup, "the monitor on " + BusPath(bus));
}

// The bus among those ddcutil finds whose EDID is the monitor's; -1 having said why there is none.
int DetectBus(AutoSetup& setup, const ShownMonitor& monitor, EdidBytes& edid) {
    const std::vector<int> devices = DeviceBuses("/dev");
    if (devices.empty()) return SayNoDevices(setup), -1;
    const Arguments detect = {"detect", "--verbose"};
    HelperRun run;
    if (!RunDdcutil(setup, detect, kDetectLimitMilliseconds, run)) return -1;
    if (run.exitStatus != 0) {
        SayFailure(setup, detect, run, devices.front(), false);
        return -1;
    }
    const BusChoice choice = ChooseBus(monitor, ReadDetectReport(run.out));
    if (choice.bus >= 0) {
        edid = choice.edid;
        NameByEdid(setup, edid, choice.bus);
    }
    switch (choice.result) {
    case BusChoice::Result::One:
        return choice.bus;
    case BusChoice::Result::NoAnswer:
        SayNoAnswer(setup, choice.bus);
        return -1;
    case BusChoice::Result::Several:
        Say(setup, "cannot tell which bus leads to " + NameOf(setup) + ": " + BusPath(choice.bus) + " and " +
                       BusPath(choice.otherBus) + " both give its EDID" + kUseAutoButton);
        return -1;
    case BusChoice::Result::None:
        break;
    }
    for (const int bus : devices)
        if (BusAccessOf(bus) == BusAccess::Forbidden) return SayNoRight(setup, bus, false), -1;
    Say(setup,
        "no I2C bus gives the EDID of " + NameOf(setup) + ": a dock or adapter on its cable may not pass DDC/CI");
    return -1;
}

// The monitor's bus: the one the kernel ties to its connector, else found among ddcutil's buses
// by its EDID or names, where they tell it from every other monitor; -1 having said why there is
// none.
int FindBus(AutoSetup& setup, const ShownMonitor& monitor, EdidBytes& edid) {
    if (!monitor.unknown.empty()) {
        Say(setup, "cannot tell which monitor shows the pattern: " + monitor.unknown + kUseAutoButton);
        return -1;
    }
    const ConnectorTie tie = TieToConnector("/sys", monitor);
    edid = tie.edid;
    if (!edid.empty())
        NameByEdid(setup, edid, -1);
    else if (!monitor.model.empty())
        SetName(setup, "the monitor " + Quoted((monitor.make.empty() ? "" : monitor.make + " ") + monitor.model));
    if (tie.bus >= 0) return tie.bus;
    if (edid.empty() && monitor.model.empty()) {
        const std::string connector = tie.connector.substr(tie.connector.rfind('/') + 1);
        Say(setup, "cannot tell which monitor shows the pattern: " +
                       (connector.empty() ? std::string("it") : "its connector " + Quoted(connector)) +
                       " gives no EDID" + kUseAutoButton);
        return -1;
    }
    if (!tie.alike.empty()) {
        Say(setup, "cannot tell which monitor shows the pattern: " + tie.alike + kUseAutoButton);
        return -1;
    }
    ShownMonitor known = monitor;
    known.edid = edid;
    return DetectBus(setup, known, edid);
}

// Waits until the pattern has stood still for the settling time, and marks the monitor asked;
// false once the pattern ends first.
bool WaitForStillPattern(AutoSetup& setup) {
    std::unique_lock<std::mutex> hold(setup.lock);
    const auto settle = std::chrono::milliseconds(kSettleMilliseconds);
    while (!setup.stopping) {
        if (setup.shown && Clock::now() >= setup.shownAt + settle) {
            setup.stage = Stage::Asked;
            return true;
        }
        if (setup.shown)
            setup.changed.wait_until(hold, setup.shownAt + settle);
        else
            setup.changed.wait(hold);
    }
    return false;
}

// False once the pattern ends first.
bool Pause(AutoSetup& setup, int milliseconds) {
    std::unique_lock<std::mutex> hold(setup.lock);
    return !setup.changed.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] { return setup.stopping; });
}

// Reads 0x1E back until the monitor says 0, its auto setup done, or its time is up. A read that
// fails is tried again: a monitor may not answer while it adjusts.
void WaitForDone(AutoSetup& setup, int bus) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kAdjustLimitMilliseconds);
    if (!Pause(setup, kFirstReadMilliseconds)) return;
    const Arguments read = DdcutilCommand({"--bus", std::to_string(bus), "getvcp", "1E", "--terse"});
    while (Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const HelperRun run =
            RunHelper(read, static_cast<int>(std::min<long long>(left, kRunLimitMilliseconds)), &setup.cancel);
        unsigned value = 0;
        if (run.outcome == HelperRun::Outcome::Cancelled) return;
        if (run.outcome == HelperRun::Outcome::Exited && run.exitStatus == 0 &&
            ReadFeatureValue(run.out, kAutoSetupFeature, value) && value == 0) {
            Say(setup, "done by " + NameOf(setup) + " (" + BusPath(bus) + ")");
            return;
        }
        if (!Pause(setup, kReadPauseMilliseconds)) return;
    }
    Say(setup, NameOf(setup) + " was asked, but did not say within " + std::to_string(kAdjustLimitMilliseconds / 1000) +
                   " s that it was done");
}

void Adjust(AutoSetup& setup, const ShownMonitor& monitor) {
    EdidBytes edid;
    const int bus = FindBus(setup, monitor, edid);
    if (bus < 0) return;
    NameByEdid(setup, edid, bus);
    switch (BusAccessOf(bus)) {
    case BusAccess::Usable:
        break;
    case BusAccess::Missing:  // named by its connector, with no i2c-dev to give it a device
        return SayNoDevices(setup);
    case BusAccess::Forbidden:
        return SayNoRight(setup, bus, true);
    }

    const std::string busNumber = std::to_string(bus);
    const Arguments capabilities = {"--bus", busNumber, "capabilities", "--terse"};
    HelperRun run;
    if (!RunDdcutil(setup, capabilities, kCapabilitiesLimitMilliseconds, run)) return;
    std::string listed;
    if (run.exitStatus != 0 || !ReadCapabilities(run.out, listed))
        return SayFailure(setup, capabilities, run, bus, true);
    if (!ListsVcpCode(listed.c_str(), kAutoSetupFeature))
        return Say(setup, NameOf(setup) + " does not support it: its capabilities list no feature 1E (auto setup); "
                                          "use the Auto button of its own menu");

    // A stop that comes from here on keeps the write from starting (RunHelper looks first).
    if (!WaitForStillPattern(setup)) return;
    const Arguments write = {"--bus", busNumber, "--noverify", "setvcp", "1E", "1"};
    if (!RunDdcutil(setup, write, kRunLimitMilliseconds, run)) return;
    if (run.exitStatus != 0) return SayFailure(setup, write, run, bus, true);
    WaitForDone(setup, bus);
}

}  // namespace

AutoSetup::~AutoSetup() {
    StopAutoSetup(*this);
}

void StartAutoSetup(AutoSetup& setup, const ShownMonitor& monitor) {
    if (!setup.wanted || setup.worker.joinable()) return;
    std::string error;
    if (!OpenHelperCancel(setup.cancel, error)) {
        std::fprintf(stderr, "tavrel: auto setup: cannot start: %s\n", error.c_str());
        return;
    }
    setup.stage = Stage::Finding;
    setup.name = "the monitor";
    sigset_t before;
    BlockOutsideSignals(before);
    setup.worker = std::thread(Adjust, std::ref(setup), monitor);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void NoteFrameShown(AutoSetup& setup) {
    if (!setup.wanted) return;
    {
        const std::lock_guard<std::mutex> hold(setup.lock);
        setup.shown = setup.everShown = true;
        setup.shownAt = Clock::now();
    }
    setup.changed.notify_all();
}

void NoteFrameGone(AutoSetup& setup) {
    if (!setup.wanted) return;
    const std::lock_guard<std::mutex> hold(setup.lock);
    setup.shown = false;
}

void StopAutoSetup(AutoSetup& setup) {
    if (!setup.worker.joinable()) return;
    {
        const std::lock_guard<std::mutex> hold(setup.lock);
        setup.stopping = true;
        // A program that ends before its pattern showed says why itself.
        if (setup.everShown && setup.stage == Stage::Finding)
            std::fprintf(stderr, "tavrel: auto setup: the pattern ended before %s was asked\n", setup.name.c_str());
        else if (setup.stage == Stage::Asked)
            std::fprintf(stderr, "tavrel: auto setup: the pattern ended while %s was adjusting\n", setup.name.c_str());
        setup.stage = Stage::Said;
    }
    setup.changed.notify_all();
    CancelHelpers(setup.cancel);
    setup.worker.join();
}
