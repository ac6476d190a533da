// Host tests of the auto setup's parts that need no monitor: ddcutil's reports read, the bus chosen
// by EDID, the console's connector read from a sysfs tree made here, and helpers run and ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "linux/ddc/bus_choice.h"
#include "linux/ddc/ddcutil_reports.h"
#include "linux/ddc/helper_process.h"
#include "linux/ddc/i2c_buses.h"

namespace {

// An EDID base block with the maker's id, product code, serial number and, unless empty, a name.
EdidBytes MakeEdid(const char* maker, unsigned product, std::uint32_t serial, const std::string& name) {
    // The whole base block starts as zeros, and whatever is not set below stays zero, the checksum
    // byte included. The descriptor for the name relies on this: its first three bytes must be
    // zero to mark it as text and not a timing.
    EdidBytes edid(128, 0);
    const unsigned char header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), edid.begin());
    // Each letter becomes five bits, A being 1, so the maker must be three capital letters. "TAV"
    // gives 20, 1 and 22: 20 << 10 | 1 << 5 | 22 is 0x5036, stored high byte first as 50 36.
    const unsigned id = static_cast<unsigned>((maker[0] - 'A' + 1) << 10 | (maker[1] - 'A' + 1) << 5 |
                                              (maker[2] - 'A' + 1));
    edid[8] = static_cast<unsigned char>(id >> 8);
    edid[9] = static_cast<unsigned char>(id);
    // Unlike the maker's id, the product code and the serial number go low byte first: 0x1001 is
    // stored as 01 10, and serial 11 as 0B 00 00 00.
    edid[10] = static_cast<unsigned char>(product);
    edid[11] = static_cast<unsigned char>(product >> 8);
    for (int i = 0; i < 4; ++i) edid[12 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(serial >> (8 * i));
    if (!name.empty()) {
        const std::size_t at = 72;  // the second descriptor
        // Tag 0xFC marks the descriptor as the monitor's name. It starts at byte 72, so the tag is
        // at 75 and the text fills bytes 77 to 89.
        edid[at + 3] = 0xFC;
        // A name ends with a newline and is then padded with spaces to 13 characters. "Tavrel
        // Alike" has 12, so its newline just fits; a name of 13 or more is cut and goes without
        // one.
        std::string text = (name + "\n").substr(0, 13);
        text.resize(13, ' ');
        std::copy(text.begin(), text.end(), edid.begin() + at + 5);
    }
    return edid;
}

// This one and the next differ in product code, serial number and name, so a match by any of these
// can tell them apart; only the maker is shared.
const EdidBytes kOne = MakeEdid("TAV", 0x1001, 11, "Tavrel One");
const EdidBytes kTwo = MakeEdid("TAV", 0x1002, 12, "Tavrel Two");
const EdidBytes kAlike = MakeEdid("TAV", 0x1003, 0, "Tavrel Alike");  // two of a model without serial numbers

// A display's section of `ddcutil detect --verbose` as ddcutil 1.4.1 prints it, cut short.
std::string DetectSection(const char* head, int bus, const EdidBytes& edid, const char* tail) {
    // The directory error stands in the middle of the section on purpose: the reader has to pass
    // over lines it does not know and still find the bus above and the dump below. Whether the
    // display answers shows only in the head and the tail.
    std::string text = std::string(head) + "\n   I2C bus:  /dev/i2c-" + std::to_string(bus) + "\n" +
                       "Unable to open directory /sys/class/drm: No such file or directory\n"
                       "   EDID synopsis:\n      Model:                Tavrel\n   EDID hex dump:\n"
                       "              +0          +4          +8          +c            0   4   8   c   \n";
    char line[128];
    // Each row takes 16 bytes without checking the end, so the EDID's size must be a multiple of
    // 16. A base block gives eight rows, +0000 to +0070.
    for (std::size_t row = 0; row < edid.size(); row += 16) {
        int used = std::snprintf(line, sizeof line, "      +%04zx  ", row);
        // The count returned by each snprintf moves the write position on. A full row is 13
        // characters of offset and 16 times 3 of bytes, 61 in all, well within the buffer.
        for (std::size_t i = 0; i < 16; ++i)
            used += std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), " %02x", edid[row + i]);
        // The column of dots stands for the dump's text side; a reader that took it for data would
        // spoil the EDID compared in the test.
        text += std::string(line) + "   ................\n";
    }
    return text + tail + "\n\n";
}

TEST(DetectReport, EachDisplayWithItsBusEdidAndAnswer) {
    // The display that fails to communicate comes first and must still be listed with its bus and
    // EDID, since ChooseBus needs it to tell a monitor that does not answer from one that is not
    // there.
    const std::string report = DetectSection("Invalid display", 3, kOne, "   DDC communication failed") +
                               DetectSection("Display 1", 5, kTwo, "   VCP version:         2.1");
    const std::vector<DetectedBus> buses = ReadDetectReport(report);
    ASSERT_EQ(buses.size(), 2u);
    EXPECT_EQ(buses[0].bus, 3);
    EXPECT_FALSE(buses[0].answers);
    EXPECT_EQ(buses[0].edid, kOne);
    EXPECT_EQ(buses[1].bus, 5);
    EXPECT_TRUE(buses[1].answers);
    EXPECT_EQ(buses[1].edid, kTwo);
    EXPECT_TRUE(ReadDetectReport("No displays found.\n").empty());
}

TEST(Capabilities, TheStringAsDdcutilPrintsIt) {
    std::string read;
    EXPECT_TRUE(ReadCapabilities("Unparsed capabilities string: (vcp(1E))\n", read));
    EXPECT_EQ(read, "(vcp(1E))");
    // Only the return value is checked here; the string still holds what the earlier call read.
    EXPECT_FALSE(ReadCapabilities("DDC communication failed for monitor on bus /dev/i2c-3\n", read));
}

TEST(FeatureValue, ReadFromTerseReports) {
    // The rows fix the forms taken: "SNC" with a hexadecimal byte after an x, and "C" with the
    // current value before the maximum, so "C 0 1" reads as 0. The feature's code may be in either
    // case, but "01" without its x is refused.
    const struct {
        const char* out;
        bool read;
        unsigned value;
    } cases[] = {
        {"VCP 1E SNC x01\n", true, 1},
        {"VCP 1E SNC x00\n", true, 0},
        {"VCP 1e C 0 1\n", true, 0},
        {"VCP 10 C 50 100\n", false, 0},  // another feature
        {"VCP 1E ERR\n", false, 0},
        {"VCP 1E SNC 01\n", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        // No row expects 99, so a call that reports success without setting the value fails the
        // comparison below.
        unsigned value = 99;
        EXPECT_EQ(ReadFeatureValue(c.out, 0x1E, value), c.read) << c.out;
        if (c.read) {
            EXPECT_EQ(value, c.value) << c.out;
        }
    }
}

TEST(Failure, ClassifiedFromWhatDdcutilSays) {
    // The output alone speaks of a missing monitor; the error text with EACCES has to win, because
    // the missing right is the cause and the other only follows from it.
    EXPECT_EQ(ClassifyFailure("No monitor detected on bus /dev/i2c-5\n",
                              "Device /dev/i2c-5 is not readable and writable.  Error = EACCES(13): Permission denied\n"),
              DdcutilFailure::NoRight);
    EXPECT_EQ(ClassifyFailure("DDC communication failed for monitor on bus /dev/i2c-3\n", ""), DdcutilFailure::NoAnswer);
    EXPECT_EQ(ClassifyFailure("Bus /dev/i2c-7 not found\n", ""), DdcutilFailure::Other);
    // Blank lines at the end are passed over, and with no error text the line comes from the
    // output.
    EXPECT_EQ(LastLine("first\nlast\n\n", ""), "last");
    // Where both streams have text the errors come first, and a line of spaces counts as blank.
    EXPECT_EQ(LastLine("out\n", "err\n  \n"), "err");
}

TEST(Edid, Identity) {
    EdidIdentity identity;
    // The fields below mean nothing if the read fails, so the test stops here in that case.
    ASSERT_TRUE(ReadEdidIdentity(kOne, identity));
    EXPECT_EQ(identity.maker, "TAV");
    EXPECT_EQ(identity.product, 0x1001u);
    EXPECT_EQ(identity.serial, 11u);
    EXPECT_EQ(identity.name, "Tavrel One");
    EXPECT_EQ(MonitorName(kOne), "Tavrel One");
    // Without a name descriptor the name is made from the maker's id and the product code in
    // hexadecimal.
    EXPECT_EQ(MonitorName(MakeEdid("DEL", 0xA0B1, 0, "")), "DEL A0B1");
    // Half a base block, without the header either, gives an empty name.
    EXPECT_EQ(MonitorName(EdidBytes(64, 0xFF)), "");
    EdidBytes extended = kOne;
    extended.resize(256, 0x55);  // an extension block changes nothing of the base block
    EXPECT_TRUE(SameEdid(kOne, extended));
    EXPECT_FALSE(SameEdid(kOne, kTwo));
}

DetectedBus Bus(int number, const EdidBytes& edid, bool answers) {
    return {number, edid, answers};
}

TEST(BusChoice, OnlyTheBusThatGivesTheMonitorsEdidAndAnswers) {
    ShownMonitor one;
    // Only the EDID is set, so the choice rests on it alone and the names play no part.
    one.edid = kOne;
    using Result = BusChoice::Result;
    const struct {
        const char* name;
        std::vector<DetectedBus> buses;
        Result result;
        // A bus is given even where the choice fails, the first with the monitor's EDID: with
        // buses 4 and 5 alike it is 4, though only 5 may answer. It is -1 only where no bus
        // matches.
        int bus;
    } cases[] = {
        {"its own bus among others", {Bus(3, kTwo, true), Bus(4, kOne, true)}, Result::One, 4},
        {"no bus gives its EDID", {Bus(3, kTwo, true)}, Result::None, -1},
        {"it does not answer", {Bus(4, kOne, false)}, Result::NoAnswer, 4},
        {"two that answer", {Bus(4, kOne, true), Bus(5, kOne, true)}, Result::Several, 4},
        // A monitor with DDC/CI off gives its EDID all the same: the other bus is not its for that.
        {"two, the first does not answer", {Bus(4, kOne, false), Bus(5, kOne, true)}, Result::Several, 4},
        {"two, the second does not answer", {Bus(4, kOne, true), Bus(5, kOne, false)}, Result::Several, 4},
    };
    for (const auto& c : cases) {
        const BusChoice choice = ChooseBus(one, c.buses);
        EXPECT_EQ(choice.result, c.result) << c.name;
        EXPECT_EQ(choice.bus, c.bus) << c.name;
    }
}

TEST(BusChoice, ByTheCompositorsNames) {
    // The rows below are matched against bus 3 with product 0x1002 and serial 12, and bus 4 with
    // product 0x1001 and serial 11. Decimal 4097 is 0x1001, so it leads to bus 4; "1002" leads to
    // bus 3 only when read as hexadecimal.
    const std::vector<DetectedBus> buses = {Bus(3, kTwo, true), Bus(4, kOne, true)};
    const struct {
        const char* make;
        const char* model;
        const char* serial;
        int bus;  // -1: none
    } cases[] = {
        {"TAV", "Tavrel One", "", 4},
        {"Tavrel Displays Ltd", "Tavrel One", "11", 4},  // a make that is no PNP id is not compared
        {"TAV", "4097", "", 4},                           // the product code for a model
        {"TAV", "1002", "", 3},                           // in hexadecimal
        {"TAV", "0x1002", "", 3},                         // with its prefix
        {"DEL", "Tavrel One", "", -1},
        {"TAV", "Tavrel One", "12", -1},
        {"TAV", "", "", -1},
    };
    for (const auto& c : cases) {
        // The EDID stays empty, which leaves the names to decide. An empty serial number is not
        // held against a bus, but a wrong one is: "12" with the name of the monitor on bus 4
        // matches neither.
        ShownMonitor monitor;
        monitor.make = c.make;
        monitor.model = c.model;
        monitor.serial = c.serial;
        EXPECT_EQ(ChooseBus(monitor, buses).bus, c.bus) << c.make << " " << c.model << " " << c.serial;
    }
}

// A sysfs tree of two cards' connectors, as the kernel lays it out.
class Sysfs : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the X's, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tavrel-sysfs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        const std::filesystem::path drm = root / "class" / "drm";
        std::filesystem::create_directories(drm);
        // The link targets are never created, so the links dangle; the bus number has to come from
        // the last part of the link's own text, "i2c-5" giving 5, and not from following it.
        Connector("card0-HDMI-A-1", kOne, "../../devices/pci0000:00/0000:00:02.0/i2c-5");
        Connector("card0-DP-1", kTwo, "");
        Connector("card1-HDMI-A-1", {}, "../../devices/pci0000:00/0000:01:00.0/i2c-12");
        Connector("card1-eDP-1", {}, "../../devices/pci0000:00/0000:01:00.0/not-a-bus");
        // This connector and the next hold the same EDID but only this one has a link, which lets
        // the tests tell a bus found by link from one that an EDID leaves open.
        Connector("card1-DP-3", kAlike, "../../devices/pci0000:00/0000:01:00.0/i2c-13");
        Connector("card1-DP-4", kAlike, "");
    }
    // Symbolic links are removed themselves and not followed, so nothing outside the temporary
    // tree is touched.
    void TearDown() override { std::filesystem::remove_all(root); }

    void Connector(const std::string& name, const EdidBytes& edid, const std::string& ddc) {
        const std::filesystem::path folder = root / "class" / "drm" / name;
        std::filesystem::create_directories(folder);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test reads it. An empty EDID leaves an empty file, which stands for
        // a connector with nothing connected.
        std::ofstream(folder / "edid", std::ios::binary).write(reinterpret_cast<const char*>(edid.data()),
                                                             static_cast<std::streamsize>(edid.size()));
        if (!ddc.empty()) std::filesystem::create_directory_symlink(ddc, folder / "ddc");
    }

    std::string Folder(const char* card, const char* connector) { return ConnectorFolder(root, card, connector); }

    std::filesystem::path root;
};

TEST_F(Sysfs, TheConnectorsBusByItsDdcLink) {
    EXPECT_EQ(ConnectorDdcBus(Folder("card0", "HDMI-A-1")), 5);
    EXPECT_EQ(ConnectorDdcBus(Folder("card1", "HDMI-A-1")), 12);
    EXPECT_EQ(ConnectorDdcBus(Folder("card0", "DP-1")), -1);   // no link: found by its EDID
    EXPECT_EQ(ConnectorDdcBus(Folder("card1", "eDP-1")), -1);  // a link to something else
    EXPECT_EQ(ConnectorDdcBus(Folder("card2", "VGA-1")), -1);  // no such connector
}

TEST_F(Sysfs, TheConnectorsEdidToFindItsBusBy) {
    EXPECT_EQ(ConnectorEdid(Folder("card0", "DP-1")), kTwo);
    EXPECT_TRUE(ConnectorEdid(Folder("card1", "HDMI-A-1")).empty());  // nothing connected
    ShownMonitor monitor;
    monitor.edid = ConnectorEdid(Folder("card0", "DP-1"));
    // This is the way round a missing link: the EDID read from the connector's folder is looked
    // for among the detected buses, and the second monitor's is on bus 7.
    EXPECT_EQ(ChooseBus(monitor, {Bus(5, kOne, true), Bus(7, kTwo, true)}).bus, 7);
}

TEST_F(Sysfs, ConnectorsByTheirEdid) {
    EXPECT_EQ(ConnectorFoldersWithEdid(root, kOne), std::vector<std::string>{Folder("card0", "HDMI-A-1")});
    EXPECT_EQ(ConnectorFoldersWithEdid(root, kTwo), std::vector<std::string>{Folder("card0", "DP-1")});
    EXPECT_TRUE(ConnectorFoldersWithEdid(root, {}).empty());  // an empty EDID is no monitor's
}

TEST_F(Sysfs, ConnectorsByName) {
    EXPECT_EQ(ConnectorFoldersNamed(root, "HDMI-A-1"),
              (std::vector<std::string>{Folder("card0", "HDMI-A-1"), Folder("card1", "HDMI-A-1")}));
    // The name must match in full after the card's prefix: "card1-eDP-1" also ends in "DP-1" and
    // must not be found.
    EXPECT_EQ(ConnectorFoldersNamed(root, "DP-1"), std::vector<std::string>{Folder("card0", "DP-1")});
    EXPECT_TRUE(ConnectorFoldersNamed(root, "DP").empty());
    EXPECT_TRUE(ConnectorFoldersNamed(root, "").empty());
}

TEST_F(Sysfs, TheBusTheKernelTiesToTheMonitor) {
    const struct {
        const char* name;
        // A null card leaves the monitor's connector folder empty, so the tie has to be found
        // through the EDID instead.
        const char* card;       // with connector: the one the front end knows (the console's)
        const char* connector;
        EdidBytes edid;         // else the one the front end knows (X11's)
        const char* alike;      // the front end's
        int bus;
        // Stays empty where the link settles the bus: DP-3 gives 13 although DP-4 holds the same
        // EDID. DP-4 has no link, so its bus is -1 and both connectors are named.
        const char* saysAlike;  // what is said of it then
    } cases[] = {
        {"its connector's link", "card0", "HDMI-A-1", {}, "", 5, ""},
        {"its connector without one", "card0", "DP-1", {}, "", -1, ""},
        {"its link, where another connector holds its EDID too", "card1", "DP-3", {}, "", 13, ""},
        {"another connector holds its EDID too", "card1", "DP-4", {}, "", -1,
         "connectors 'card1-DP-3' and 'card1-DP-4' hold the same EDID"},
        {"the one connector that holds its EDID", nullptr, nullptr, kOne, "", 5, ""},
        {"an output alike: its EDID leads to no connector", nullptr, nullptr, kOne, "another output", -1,
         "another output"},
        {"two connectors hold its EDID", nullptr, nullptr, kAlike, "", -1,
         "connectors 'card1-DP-3' and 'card1-DP-4' hold the same EDID"},
        {"no connector holds its EDID", nullptr, nullptr, MakeEdid("TAV", 0x1009, 9, ""), "", -1, ""},
    };
    for (const auto& c : cases) {
        ShownMonitor monitor;
        if (c.card) monitor.connectorFolder = Folder(c.card, c.connector);
        monitor.edid = c.edid;
        monitor.alike = c.alike;
        const ConnectorTie tie = TieToConnector(root, monitor);
        EXPECT_EQ(tie.bus, c.bus) << c.name;
        EXPECT_EQ(tie.alike, c.saysAlike) << c.name;
        // The rows with a connector give no EDID of their own, so the tie must have read it from
        // the connector's folder; a caller can then search the buses by it even when the bus is
        // -1.
        EXPECT_FALSE(tie.edid.empty()) << c.name;
    }
}

TEST_F(Sysfs, AConnectorByAnOutputsNameOnlyWhereItHoldsTheMonitorNamed) {
    const struct {
        const char* name;
        const char* output, *make, *model;
        // Empty where no connector may be taken. HDMI-A-1 exists on both cards, so it is refused
        // even though card0's holds the very monitor named.
        std::string folder;
    } cases[] = {
        {"its monitor", "DP-1", "TAV", "Tavrel Two", Folder("card0", "DP-1")},
        {"another monitor (a nested or remote session)", "DP-1", "TAV", "Tavrel One", ""},
        {"no model", "DP-1", "", "", ""},
        {"connectors of that name on two cards", "HDMI-A-1", "TAV", "Tavrel One", ""},
        {"no such connector", "X11-0", "TAV", "Tavrel One", ""},
    };
    for (const auto& c : cases) {
        ShownMonitor monitor;
        monitor.make = c.make;
        monitor.model = c.model;
        EXPECT_EQ(ConnectorOfNames(root, c.output, monitor), c.folder) << c.name;
    }
}

TEST(DeviceBuses, NumberedInOrder) {
    char pattern[] = "/tmp/tavrel-dev-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dev = pattern;
    // Made out of order and with near misses: sorting as text would put i2c-10 before i2c-2, and
    // "i2c-3a" must be dropped whole, not read as 3.
    for (const char* name : {"i2c-10", "i2c-2", "i2c-x", "i2c-3a", "tty1"}) std::ofstream(dev / name).put('\n');
    EXPECT_EQ(DeviceBuses(dev), (std::vector<int>{2, 10}));
    std::filesystem::remove_all(dev);
}

TEST(Helper, OutputErrorsAndStatus) {
    // The read in the script returns at once only if the helper's standard input is at its end;
    // with an input left open it would wait until the time limit and never reach exit 3.
    const HelperRun run = RunHelper({"sh", "-c", "echo out; echo err >&2; read line; exit 3"}, 10000, nullptr);
    EXPECT_EQ(run.outcome, HelperRun::Outcome::Exited);
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(run.out, "out\n");
    EXPECT_EQ(run.err, "err\n");
}

TEST(Helper, NothingOfThisProcessIsOpenInIt) {
    // Without O_CLOEXEC this descriptor would pass through an ordinary fork and exec, so the
    // helper's list shows whether RunHelper keeps it out.
    const int kept = open("/dev/null", O_RDONLY);  // not closed on exec
    ASSERT_GE(kept, 0);
    const HelperRun run = RunHelper({"sh", "-c", "ls /proc/$$/fd"}, 10000, nullptr);  // the shell's own
    close(kept);
    EXPECT_EQ(run.out, "0\n1\n2\n");
}

TEST(Helper, MissingProgram) {
    EXPECT_EQ(RunHelper({"tavrel-no-such-program"}, 10000, nullptr).outcome, HelperRun::Outcome::Missing);
    const HelperRun folder = RunHelper({"/"}, 10000, nullptr);  // there, but no program
    EXPECT_EQ(folder.outcome, HelperRun::Outcome::Failed);
    // The reason names the program and the system's error. A path that exists but cannot be run is
    // thus told apart from a program that is missing.
    EXPECT_EQ(folder.reason, "/: Permission denied");
}

// Whether the process is gone (or a zombie, ended and not yet reaped by whoever took it over)
// within two seconds.
bool Gone(const std::string& pid) {
    // 200 tries with 10 ms between them make the two seconds.
    for (int tries = 0; tries < 200; ++tries) {
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        // The state letter follows the program's name in parentheses, and the name may hold
        // parentheses itself, so the last one is sought: in "42 (sleep) Z 1" two characters past
        // it is the Z. A file that cannot be read means the process has gone.
        if (!std::getline(stat, line) || line.substr(line.rfind(')') + 2, 1) == "Z") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Helper, EndedWithWhatItStartedWhenItRunsTooLongOrOnRequest) {
    // One that takes no SIGTERM, and a child of it that holds its output open.
    const std::vector<std::string> stubborn = {"sh", "-c", "trap '' TERM; sleep 30 & echo $!; exec sleep 30"};
    // An ignored signal stays ignored across fork and exec, so neither sleep ends on SIGTERM and
    // only SIGKILL can stop them. The first line of output is the background child's process id,
    // which is what Gone is asked about.
    const HelperRun timed = RunHelper(stubborn, 300, nullptr);
    EXPECT_EQ(timed.outcome, HelperRun::Outcome::TimedOut);
    EXPECT_TRUE(Gone(timed.out.substr(0, timed.out.find('\n')))) << "its child outlived it";

    HelperCancel cancel;
    std::string error;
    ASSERT_TRUE(OpenHelperCancel(cancel, error)) << error;
    // The thread uses the cancel object by reference and must be joined before this test returns.
    // Put no ASSERT between here and the join: it would return early and destroy a running thread,
    // which ends the whole program.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        CancelHelpers(cancel);
    });
    // The limit is far beyond the 300 ms after which the thread cancels, so the outcome can only
    // come from the cancelling.
    const HelperRun cancelled = RunHelper(stubborn, 10000, &cancel);
    canceller.join();
    EXPECT_EQ(cancelled.outcome, HelperRun::Outcome::Cancelled);
    EXPECT_TRUE(Gone(cancelled.out.substr(0, cancelled.out.find('\n')))) << "its child outlived it";
}

TEST(Helper, NothingItStartedOutlivesItsExit) {
    // The background sleep holds none of the helper's pipes, so the run ends normally with the
    // shell; only an explicit ending of what is left can stop the sleep within the two seconds.
    const HelperRun run = RunHelper({"sh", "-c", "sleep 30 </dev/null >/dev/null 2>&1 & echo $!"}, 10000, nullptr);
    EXPECT_EQ(run.outcome, HelperRun::Outcome::Exited);
    EXPECT_TRUE(Gone(run.out.substr(0, run.out.find('\n'))));
}

TEST(Helper, NothingStartsOnceCancelled) {
    const std::filesystem::path made = std::filesystem::temp_directory_path() / "tavrel-helper-started";
    // The file has a fixed name, and one left by an earlier run would look like a helper that had
    // started.
    std::filesystem::remove(made);
    HelperCancel cancel;
    std::string error;
    ASSERT_TRUE(OpenHelperCancel(cancel, error)) << error;
    // Cancelling comes before the run, so the request has to last: a run begun later with the same
    // object must see it too.
    CancelHelpers(cancel);
    // Had it started, it would have had the time that SIGTERM leaves one that takes it not.
    const HelperRun run = RunHelper({"sh", "-c", "trap '' TERM; touch " + made.string()}, 10000, &cancel);
    EXPECT_EQ(run.outcome, HelperRun::Outcome::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(made)) << "started after the runs were cancelled";
}

TEST(Helper, OutputKeptUpToItsLimit) {
    // Without end, on both pipes: ended at the limit, as soon as it is passed.
    const auto start = std::chrono::steady_clock::now();
    const HelperRun run = RunHelper({"sh", "-c", "yes >&2 & exec yes"}, 10000, nullptr);
    EXPECT_EQ(run.outcome, HelperRun::Outcome::TooMuch);
    // The limit covers both streams together, and what is kept adds up to exactly that, however
    // the two shared it.
    EXPECT_EQ(run.out.size() + run.err.size(), kHelperOutputLimit);
    // Well below the time limit of ten seconds, so a run that went on reading until it timed out
    // would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
