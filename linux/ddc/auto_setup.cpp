// The auto setup's thread: the bus found, the monitor's capabilities read while the pattern
// settles, one write of 0x1E = 1, then 0x1E read back until it is 0. Each step that cannot go on
// says why and ends the thread; the pattern is never held up by it.
#include "auto_setup.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bus_choice.h"
#include "ddcutil_reports.h"
#include "helper_process.h"
#include "i2c_buses.h"

namespace {

using Clock = AutoSetup::Clock;
using Stage = AutoSetup::Stage;
using Arguments = std::vector<std::string>;

constexpr unsigned kAutoSetupFeature = 0x1E;
constexpr int kDetectLimitMilliseconds = 30000;  // detect probes every bus, some machines have many
constexpr int kRunLimitMilliseconds = 10000;     // any other run
constexpr int kFirstReadMilliseconds = 500;      // from the request to the first read back
constexpr int kReadPauseMilliseconds = 250;      // between reads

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

std::string UserName() {
    const passwd* user = getpwuid(getuid());
    return user ? user->pw_name : std::to_string(getuid());
}

// known: the bus is the monitor's, not one that may be.
void SayNoRight(AutoSetup& setup, int bus, bool known) {
    Say(setup, "no right to " + BusPath(bus) + (known ? ", which leads to " : ", which may lead to ") + NameOf(setup) +
                   ": " + BusRightsFix(UserName()));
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

std::string Quoted(const Arguments& command) {
    std::string quoted(1, '\'');
    quoted += CommandText(command);
    quoted += '\'';
    return quoted;
}

// Runs ddcutil with the arguments. False, having said why where it is not because the pattern
// ended, when it did not run to its end.
bool RunDdcutil(AutoSetup& setup, const Arguments& arguments, int limitMilliseconds, HelperRun& run) {
    const Arguments command = DdcutilCommand(arguments);
    run = RunHelper(command, limitMilliseconds, setup.cancel[0]);
    switch (run.outcome) {
    case HelperRun::Outcome::Exited:
        return true;
    case HelperRun::Outcome::Missing:
        Say(setup, "ddcutil is not installed, which speaks DDC/CI to the monitor: install the ddcutil package");
        break;
    case HelperRun::Outcome::TimedOut:
        Say(setup, Quoted(command) + " did not finish within " + std::to_string(limitMilliseconds / 1000) +
                       " s, and was ended");
        break;
    case HelperRun::Outcome::Cancelled:
        break;
    case HelperRun::Outcome::Failed:
        Say(setup, "cannot run ddcutil: " + run.reason);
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
    Say(setup, Quoted(DdcutilCommand(arguments)) + " failed: " + LastLine(run.out, run.err));
}

// The monitor's name for what is said: its EDID's, else its bus's where one is known.
void SetName(AutoSetup& setup, const EdidBytes& edid, int bus) {
    std::string name = MonitorName(edid);
    if (name.empty() && bus >= 0) name = "the monitor on " + BusPath(bus);
    const std::lock_guard<std::mutex> hold(setup.lock);
    if (!name.empty()) setup.name = name;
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
        SetName(setup, edid, choice.bus);
    }
    switch (choice.result) {
    case BusChoice::Result::One:
        return choice.bus;
    case BusChoice::Result::NoAnswer:
        SayNoAnswer(setup, choice.bus);
        return -1;
    case BusChoice::Result::Several:
        Say(setup, "cannot tell which bus leads to " + NameOf(setup) + ": " + BusPath(choice.bus) + " and " +
                       BusPath(choice.otherBus) + " both answer with its EDID; nothing written");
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

// The monitor's bus: the DDC channel the kernel names for its connector (the one under the
// pattern, else the one connector that holds its EDID), else found among ddcutil's buses by its
// EDID; -1 having said why there is none.
int FindBus(AutoSetup& setup, const ShownMonitor& monitor, EdidBytes& edid) {
    if (!monitor.unknown.empty()) {
        Say(setup, "cannot tell which monitor shows the pattern: " + monitor.unknown + "; nothing written");
        return -1;
    }
    ShownMonitor known = monitor;
    std::string connector = monitor.connectorFolder;
    if (!connector.empty() && known.edid.empty()) known.edid = ConnectorEdid(connector);
    if (connector.empty() && !known.edid.empty()) {
        const std::vector<std::string> holding = ConnectorFoldersWithEdid("/sys", known.edid);
        if (holding.size() == 1) connector = holding.front();
    }
    edid = known.edid;
    if (!edid.empty()) SetName(setup, edid, -1);
    if (edid.empty() && !known.model.empty()) {
        const std::lock_guard<std::mutex> hold(setup.lock);
        setup.name = "the monitor " + (known.make.empty() ? "" : known.make + " ") + known.model;
    }
    if (!connector.empty())
        if (const int bus = ConnectorDdcBus(connector); bus >= 0) return bus;
    if (known.edid.empty() && known.model.empty()) {
        Say(setup, "cannot tell which monitor shows the pattern: its connector gives no EDID; nothing written");
        return -1;
    }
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
        const HelperRun run = RunHelper(read, static_cast<int>(std::min<long long>(left, kRunLimitMilliseconds)),
                                        setup.cancel[0]);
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
    SetName(setup, edid, bus);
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
    if (!RunDdcutil(setup, capabilities, kRunLimitMilliseconds, run)) return;
    std::string listed;
    if (run.exitStatus != 0 || !ReadCapabilities(run.out, listed))
        return SayFailure(setup, capabilities, run, bus, true);
    if (!ListsFeature(listed, kAutoSetupFeature))
        return Say(setup, NameOf(setup) + " does not support it: its capabilities list no feature 1E (auto setup); "
                                          "use the Auto button of its own menu");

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
    if (pipe2(setup.cancel, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "tavrel: auto setup: cannot start: %s\n", std::strerror(errno));
        return;
    }
    setup.stage = Stage::Finding;
    setup.name = "the monitor";
    // The thread takes no signal: they stay the pattern's, which ends on them.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    setup.worker = std::thread(Adjust, std::ref(setup), monitor);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void NoteFrameShown(AutoSetup& setup) {
    if (!setup.wanted) return;
    {
        const std::lock_guard<std::mutex> hold(setup.lock);
        setup.shown = true;
        setup.shownAt = Clock::now();
    }
    setup.changed.notify_all();
}

void StopAutoSetup(AutoSetup& setup) {
    if (!setup.worker.joinable()) return;
    {
        const std::lock_guard<std::mutex> hold(setup.lock);
        setup.stopping = true;
        if (setup.stage == Stage::Finding)
            std::fprintf(stderr, "tavrel: auto setup: the pattern ended before %s was asked\n", setup.name.c_str());
        else if (setup.stage == Stage::Asked)
            std::fprintf(stderr, "tavrel: auto setup: the pattern ended while %s was adjusting\n", setup.name.c_str());
        setup.stage = Stage::Said;
    }
    setup.changed.notify_all();
    if (write(setup.cancel[1], "", 1) < 0) {}  // the thread ends at its next wait in any case
    setup.worker.join();
    close(setup.cancel[0]);
    close(setup.cancel[1]);
    setup.cancel[0] = setup.cancel[1] = -1;
}
