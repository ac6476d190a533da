// The lock's name for an X display: every way of reaching one local server gives one name, so that
// a second start finds the pattern that shows there however DISPLAY is spelt.
#include <gtest/gtest.h>

#include "linux/instance_lock.h"

namespace {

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
