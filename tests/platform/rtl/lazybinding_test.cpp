// A library bound at its first use: every name found at once, a variable copied, and a library
// that is missing or lacks a name refused with the reason, the same answer every time.
#include "platform/rtl/lazybinding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/rtl/sysutils.h"

namespace plat {
namespace {

// The program's name as it was started (its first argument).
std::string StartedAs() {
    std::ifstream In("/proc/self/cmdline");
    std::string First;
    std::getline(In, First, '\0');
    return First;
}

TEST(LazyBinding, FindsEveryNameAndCopiesTheVariables) {
    const char* const Names[] = {"getpid", "getppid"};
    // A variable the C library sets as it starts and this program does not name itself (a
    // variable the program names is copied into the program at start, and the library's own
    // then stays unset).
    const char* Invocation = nullptr;
    const TLazyBinding::TVariable Variables[] = {{"program_invocation_name", &Invocation, sizeof(Invocation)}};
    TLazyBinding Binding("the C library", {"libc.so.6"}, Names, std::size(Names), Variables, std::size(Variables));

    EXPECT_EQ(Invocation, nullptr);  // nothing is loaded or copied before the first use
    const auto GetPid = reinterpret_cast<pid_t (*)()>(Binding.Address(0));
    EXPECT_EQ(GetPid(), getpid());
    EXPECT_EQ(reinterpret_cast<pid_t (*)()>(Binding.Address(1))(), getppid());
    ASSERT_NE(Invocation, nullptr);
    EXPECT_EQ(Invocation, StartedAs());
    std::string Error = "untouched";
    EXPECT_TRUE(Binding.Bind(&Error));
    EXPECT_EQ(Error, "untouched");
}

TEST(LazyBinding, AMissingLibraryOrNameIsRefusedWithItsReason) {
    struct TCase {
        const char* File;
        const char* Name;
        const char* Reason;
    } const Cases[] = {
        {"libquillmark-no-such-library.so.0", "getpid", "the device library is not available: "},
        {"libc.so.6", "quillmark_no_such_function", "has no quillmark_no_such_function (too old?)"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.File);
        const char* const Names[] = {"getpid", C.Name};
        TLazyBinding Binding("the device library", {C.File}, Names, std::size(Names));
        std::string First;
        EXPECT_FALSE(Binding.Bind(&First));
        EXPECT_NE(First.find(C.Reason), std::string::npos) << First;
        std::string Second;
        EXPECT_FALSE(Binding.Bind(&Second));
        EXPECT_EQ(Second, First);
        try {
            Binding.Address(0);
            ADD_FAILURE() << "a call of an unbound library went through";
        } catch (const EInvalidOperation& E) {
            EXPECT_EQ(E.Message(), First);
        }
    }
}

}  // namespace
}  // namespace plat
