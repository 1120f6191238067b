// Suites for the thread guard's own tests (tests/support/threadguard.cpp): tests/CMakeLists.txt runs
// this program once per case with a filter and expects the guard to fail the unmarked ones, naming
// them, and to pass the marked ones in every form gtest names a suite.
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/threadedsuites.h"

namespace {

void RunAThread() {
    std::thread Worker([] {});
    Worker.join();
}

// Not marked: the suite starts a thread before its tests, or after them.
class UnmarkedSuiteSetUp : public testing::Test {
protected:
    static void SetUpTestSuite() { RunAThread(); }
};
TEST_F(UnmarkedSuiteSetUp, RunsNothingItself) { SUCCEED(); }

class UnmarkedSuiteTearDown : public testing::Test {
protected:
    static void TearDownTestSuite() { RunAThread(); }
};
TEST_F(UnmarkedSuiteTearDown, RunsNothingItself) { SUCCEED(); }

// Not marked: a test starts a thread.
TEST(UnmarkedTest, StartsAThread) { RunAThread(); }

// Marked, in each form of suite gtest names differently.
QM_THREADED_SUITE(MarkedSuiteSetUp);
class MarkedSuiteSetUp : public testing::Test {
protected:
    static void SetUpTestSuite() { RunAThread(); }
};
TEST_F(MarkedSuiteSetUp, StartsAThread) { RunAThread(); }

QM_THREADED_SUITE(MarkedTyped);  // "MarkedTyped/0", "MarkedTyped/1"
template <typename T>
class MarkedTyped : public testing::Test {
protected:
    static void SetUpTestSuite() { RunAThread(); }
};
using TTwoTypes = testing::Types<int, char>;
TYPED_TEST_SUITE(MarkedTyped, TTwoTypes);
TYPED_TEST(MarkedTyped, StartsAThread) { RunAThread(); }

QM_THREADED_SUITE(MarkedTypedP);  // "Probe/MarkedTypedP/0", "Probe/MarkedTypedP/1"
template <typename T>
class MarkedTypedP : public testing::Test {};
TYPED_TEST_SUITE_P(MarkedTypedP);
TYPED_TEST_P(MarkedTypedP, StartsAThread) { RunAThread(); }
REGISTER_TYPED_TEST_SUITE_P(MarkedTypedP, StartsAThread);
INSTANTIATE_TYPED_TEST_SUITE_P(Probe, MarkedTypedP, TTwoTypes);

QM_THREADED_SUITE(MarkedValue);  // "Probe/MarkedValue"
class MarkedValue : public testing::TestWithParam<int> {};
TEST_P(MarkedValue, StartsAThread) { RunAThread(); }
INSTANTIATE_TEST_SUITE_P(Probe, MarkedValue, testing::Values(1, 2));

}  // namespace
