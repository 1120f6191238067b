/*
 * Checks that debug text reaches the receiver installed last, from other threads too, and standard
 * error when none is set; each test keeps the receiver SetDebugOutputProc hands back and
 * reinstalls it at the end, because the setting outlives the test.
 */
#include "platform/rtl/debugoutput.h"
#include "tests/support/threadedsuites.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace plat {
namespace {

QM_THREADED_SUITE(DebugOutput);

TEST(DebugOutput, GoesToTheReceiverUntilItIsReplaced) {
    std::vector<std::string> first, second;
    const TDebugOutputProc original = SetDebugOutputProc([&](const std::string& Text) { first.push_back(Text); });
    OutputDebugString("one");
    // Joined at once, so this push into first is finished before the receiver changes and the
    // expected order is fixed.
    std::thread([] { OutputDebugString("from a thread"); }).join();
    const TDebugOutputProc previous = SetDebugOutputProc([&](const std::string& Text) { second.push_back(Text); });
    OutputDebugString("two");
    EXPECT_TRUE(static_cast<bool>(previous));
    SetDebugOutputProc(original);
    EXPECT_EQ(first, (std::vector<std::string>{"one", "from a thread"}));
    EXPECT_EQ(second, std::vector<std::string>{"two"});
}

TEST(DebugOutput, WithoutAReceiverItWritesToStandardError) {
    const TDebugOutputProc original = SetDebugOutputProc(nullptr);
    ::testing::internal::CaptureStderr();
    OutputDebugString("to stderr");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to stderr\n");
    SetDebugOutputProc(original);
}

}  // namespace
}  // namespace plat
