// The lock's name for an X display: every way of reaching one local server gives one name, so that
// a second start finds the pattern that shows there however DISPLAY is spelt; and a second start
// racing the first's.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

#include "linux/instance_lock.h"

namespace {

// The X server each test takes the lock for: its own, as ctest runs the tests side by side.
std::string Server() {
    return std::string("instance lock test ") + testing::UnitTest::GetInstance()->current_test_info()->name();
}

// A socket bound to the name the lock takes for Server()'s display 0, as the holder has it between
// its bind and its listen; -1 where the name is taken.
int BindLockName() {
    const std::string name = "tavrel-pattern uid=" + std::to_string(getuid()) + " display=0 server=" + Server();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

TEST(InstanceLock, TheNameTheTestsBind) {
    {
        LockSocket lock;
        ASSERT_EQ(AcquireInstanceLock(Server(), 0, lock), LockResult::Acquired);
        EXPECT_EQ(BindLockName(), -1) << "the lock holds another name than the tests bind";
    }
    const int given = BindLockName();
    EXPECT_GE(given, 0) << "the lock's name is not given back";
    close(given);
}

// A start the moment another has bound the name and not yet listened is refused its connection:
// it waits for the holder to listen, and finds it.
TEST(InstanceLock, AStartBetweenTheHoldersBindAndListenFindsIt) {
    const int holder = BindLockName();
    ASSERT_GE(holder, 0);
    std::thread listening([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        listen(holder, SOMAXCONN);
    });
    LockSocket second;
    EXPECT_EQ(AcquireInstanceLock(Server(), 0, second), LockResult::HeldByAnother);
    listening.join();
    close(holder);
}

// A name bound by a holder that never listens (stopped between the two) keeps the pattern away
// only for that wait.
TEST(InstanceLock, ANameThatNeverListensIsGivenUp) {
    const int holder = BindLockName();
    ASSERT_GE(holder, 0);
    LockSocket second;
    EXPECT_EQ(AcquireInstanceLock(Server(), 0, second), LockResult::Unavailable);
    close(holder);
}

TEST(XServerName, OneNamePerServer) {
    const struct {
        const char* display;
        const char* server;
    } cases[] = {
        {":0", ":0"},
        {":0.1", ":0"},                // a screen of it
        {"unix:0", ":0"},              // its Unix socket, spelt out
        {"localhost:0", ":0"},         // over TCP on this machine
        {"127.0.0.1:0.0", ":0"},
        {"unix/:12", ":12"},           // with a protocol
        {"tcp/localhost:12.0", ":12"},
        {"remote:0", "remote:0"},      // another machine's server stays its own
        {"remote:0.1", "remote:0"},
        {"tcp/remote:3", "remote:3"},
        {"", ""},                      // no display at all: SDL says so before a lock is wanted
    };
    for (const auto& c : cases) EXPECT_EQ(XServerName(c.display), c.server) << c.display;
}

}  // namespace
