// The check that every test starting a thread of ours is in a suite marked QM_THREADED_SUITE
// (threadedsuites.h), compiled into every test program. Outside the sanitizer builds (whose
// run-times intercept thread creation themselves) pthread_create is interposed here: it counts the
// threads whose start routine is ours (in this program, where our libraries are linked) or the C++
// run-time's (std::thread), so threads the toolkit or the media framework start for their own ends
// do not count. A listener compares the count before and after each test, and before and after each
// suite; at the end the program names the tests and suites that started threads in unmarked suites
// and exits with status 1.
// QM_LIST_THREADED_SUITES=1 prints the marked suites at exit ("threaded-suite: <name>").
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/support/threadedsuites.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QM_THREAD_GUARD 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QM_THREAD_GUARD 0
#endif
#endif
#ifndef QM_THREAD_GUARD
#define QM_THREAD_GUARD 1
#endif

namespace qmtest {

namespace {

// Never destroyed: the exit handlers below read it after static objects are gone.
std::set<std::string>& Marked() {
    static auto* Suites = new std::set<std::string>;
    return *Suites;
}

std::atomic<int> gOurThreads{0};

}  // namespace

bool MarkThreadedSuite(const char* Suite) {
    Marked().insert(Suite);
    return true;
}

// gtest names an instantiated value-parameterised suite "Prefix/Suite", a typed suite "Suite/0" (or
// "Suite/<type name>" with a name generator) and an instantiated typed suite "Prefix/Suite/0": the
// suite is marked when its name or one of its parts is.
bool IsThreadedSuite(const char* Suite) {
    const std::string Name(Suite);
    if (Marked().count(Name) != 0) return true;
    for (std::size_t Start = 0; Start <= Name.size();) {
        const std::size_t End = std::min(Name.find('/', Start), Name.size());
        if (Marked().count(Name.substr(Start, End - Start)) != 0) return true;
        Start = End + 1;
    }
    return false;
}

}  // namespace qmtest

#if QM_THREAD_GUARD
namespace {

// A start routine in this program or in the C++ run-time.
bool OurStartRoutine(void* (*Routine)(void*)) {
    static void* const Program = [] {
        Dl_info Own{};
        return dladdr(reinterpret_cast<void*>(&OurStartRoutine), &Own) != 0 ? Own.dli_fbase : nullptr;
    }();
    Dl_info Start{};
    if (Program == nullptr || dladdr(reinterpret_cast<void*>(Routine), &Start) == 0) return false;
    return Start.dli_fbase == Program || (Start.dli_fname && std::strstr(Start.dli_fname, "libstdc++"));
}

}  // namespace

extern "C" int pthread_create(pthread_t* Thread, const pthread_attr_t* Attr, void* (*Routine)(void*),
                              void* Arg) noexcept {
    using TCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto Real = reinterpret_cast<TCreate>(dlsym(RTLD_NEXT, "pthread_create"));
    if (OurStartRoutine(Routine)) qmtest::gOurThreads.fetch_add(1);
    return Real(Thread, Attr, Routine, Arg);
}
#endif

namespace {

std::vector<std::string>& Unmarked() {
    static auto* Tests = new std::vector<std::string>;
    return *Tests;
}

// Counts the threads started during each test, and those a suite starts around its tests
// (SetUpTestSuite, TearDownTestSuite, or a test's thread that starts after the test ended).
class TThreadGuard : public testing::EmptyTestEventListener {
    int FSuiteAtStart = 0;
    int FInSuiteTests = 0;
    int FAtStart = 0;
    void OnTestSuiteStart(const testing::TestSuite&) override {
        FSuiteAtStart = qmtest::gOurThreads.load();
        FInSuiteTests = 0;
    }
    void OnTestStart(const testing::TestInfo&) override { FAtStart = qmtest::gOurThreads.load(); }
    void OnTestEnd(const testing::TestInfo& Test) override {
        const int Started = qmtest::gOurThreads.load() - FAtStart;
        FInSuiteTests += Started;
        if (Started > 0 && !qmtest::IsThreadedSuite(Test.test_suite_name()))
            Unmarked().push_back(std::string(Test.test_suite_name()) + "." + Test.name() + " started " +
                                 std::to_string(Started) + " thread(s)");
    }
    void OnTestSuiteEnd(const testing::TestSuite& Suite) override {
        const int Started = qmtest::gOurThreads.load() - FSuiteAtStart - FInSuiteTests;
        if (Started > 0 && !qmtest::IsThreadedSuite(Suite.name()))
            Unmarked().push_back(std::string(Suite.name()) + " started " + std::to_string(Started) +
                                 " thread(s) outside its tests (SetUpTestSuite or TearDownTestSuite)");
    }
    void OnTestProgramEnd(const testing::UnitTest&) override {
        if (Unmarked().empty()) return;
        // After the other listeners' ends (the result files are written), the program fails.
        std::atexit([] {
            std::fprintf(stderr, "\nTests that start threads in a suite not marked threaded:\n");
            for (const std::string& T : Unmarked()) std::fprintf(stderr, "  %s\n", T.c_str());
            std::fprintf(stderr,
                         "Mark each suite with QM_THREADED_SUITE(<suite>) beside its tests "
                         "(tests/support/threadedsuites.h), so that `make test-tsan` runs it.\n");
            std::fflush(nullptr);
            std::_Exit(1);
        });
    }
};

[[maybe_unused]] const bool gInstalled = [] {
    if (QM_THREAD_GUARD) testing::UnitTest::GetInstance()->listeners().Append(new TThreadGuard);
    if (std::getenv("QM_LIST_THREADED_SUITES"))
        std::atexit([] {
            for (const std::string& S : qmtest::Marked()) std::printf("threaded-suite: %s\n", S.c_str());
            std::fflush(stdout);
        });
    return true;
}();

}  // namespace
