// A test suite whose tests run code on more than one thread says so beside its tests, once:
//   QM_THREADED_SUITE(WiaCamera);
// `make test-tsan` runs the marked suites under ThreadSanitizer, building the test programs that
// hold them (scripts/threaded-tests.sh finds the marks in the programs' sources). In the other
// builds a test that starts a thread of ours (std::thread or pthread_create, in the test or in the
// code it runs) in a suite not marked fails its program (tests/support/threadguard.cpp): a threaded
// suite cannot be left out of the ThreadSanitizer run.
#pragma once

namespace qmtest {

// Marks Suite (a parameterised suite by its name without the instantiation's prefix).
bool MarkThreadedSuite(const char* Suite);
bool IsThreadedSuite(const char* Suite);

}  // namespace qmtest

#define QM_THREADED_SUITE(Suite) \
    [[maybe_unused]] static const bool QmThreadedSuite_##Suite = ::qmtest::MarkThreadedSuite(#Suite)
