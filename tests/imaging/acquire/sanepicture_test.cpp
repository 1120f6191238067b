// Stopping a SANE scan without cancelling the device's reader thread in the middle of its work.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sane/saneopts.h>
#include <sys/prctl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/devices/sane/sanedevice.h"
#include "platform/devices/sane/sanereaderthreads.h"
#include "tests/imaging/acquire/twaintestsupport.h"
#include "tests/support/runtimethreads.h"
#include "tests/support/threadedsuites.h"

namespace {

using plat::TSaneReaderThreads;

QM_THREADED_SUITE(SaneReaderThreads);

// Only a thread started between Before and After under the caller's name is waited for, and
// waiting ends once it has ended.
TEST(SaneReaderThreads, WaitsForTheThreadsStartedMeanwhile) {
    // A runtime's own thread, started along with the first thread of the process under the caller's
    // name, would be kept as the reader and never end.
    qmtest::StartRuntimeThreads();
    std::atomic<bool> Done{false}, Release{false};
    TSaneReaderThreads T;
    T.Before();
    std::thread Reader([&] {
        while (!Release) std::this_thread::yield();
        Done = true;
    });
    T.After();
    EXPECT_FALSE(T.Empty());
    Release = true;
    EXPECT_TRUE(T.WaitEnded());
    EXPECT_TRUE(Done);  // the thread's last step came before the answer
    Reader.join();

    // A thread that never ends is given up after the wait, and only once.
    std::atomic<bool> Stop{false};
    T.Before();
    std::thread Busy([&] {
        while (!Stop) std::this_thread::yield();
    });
    T.After();
    EXPECT_FALSE(T.WaitEnded(20));
    EXPECT_TRUE(T.Empty());
    Stop = true;
    Busy.join();

    // A thread another part of the program starts meanwhile carries its creator's other name and is
    // not the device's.
    std::atomic<bool> Spawn{false}, Spawned{false}, Go{false};
    std::thread Child;
    std::thread Other([&] {
        prctl(PR_SET_NAME, "another", 0, 0, 0);
        while (!Spawn) std::this_thread::yield();
        Child = std::thread([&] {
            while (!Go) std::this_thread::yield();
        });
        Spawned = true;
    });
    T.Before();
    Spawn = true;
    while (!Spawned) std::this_thread::yield();
    T.After();
    EXPECT_TRUE(T.Empty());
    Go = true;
    Other.join();
    Child.join();
}

QM_THREADED_SUITE(SanePicture);

// The test device's reader sleeps before each 64 KiB of a page and frees its buffer at the end. A
// page stopped when its rest could all be written already (it fits the frame's pipe) used to cancel
// the reader at the end of its work (its buffer lost, and had it been inside the allocator, the
// process hung). Now such a rest is drained and the reader ends by itself: nothing is lost. (A
// larger rest cannot be written yet: the reader is cancelled asleep, and a stop is not delayed.)
TEST(SanePicture, AStopLetsTheReaderOfASmallPageEndByItself) {
    twaintest::SaneConfigDir();
    std::unique_ptr<plat::TSaneDevice> D = plat::TSaneDevice::Open("test:0");
    ASSERT_NE(D, nullptr);
    // Set on the open device, not in its configuration: the test device keeps a configured value
    // for the rest of the process.
    ASSERT_TRUE(D->SetString("test-picture", "Solid black"));
    ASSERT_TRUE(D->SetNumber("read-delay", 1));
    ASSERT_TRUE(D->SetNumber("read-delay-duration", 2000));  // microseconds
    ASSERT_TRUE(D->SetColourMode(plat::TSaneColourMode::Gray));
    ASSERT_TRUE(D->SetNumber(SANE_NAME_SCAN_RESOLUTION, 100));  // two pieces of the 64 KiB buffer
    const auto InUse = [] { return mallinfo2().uordblks; };
    ASSERT_EQ(D->Picture().Start(), SANE_STATUS_GOOD);  // the first scan's allocations stay
    D->Picture().Cancel();
    const size_t Before = InUse();
    for (int Round = 0; Round < 4; ++Round) {
        ASSERT_EQ(D->Picture().Start(), SANE_STATUS_GOOD);
        const SANE_Parameters P = D->Picture().Parameters();
        const int64_t Bytes = int64_t(P.lines) * P.bytes_per_line;
        ASSERT_GT(Bytes, int64_t(64) << 10);
        // Read until the rest is a few KiB: the last piece may be written whole.
        int64_t Read = 0;
        SANE_Byte Buffer[4096];
        while (Bytes - Read > int64_t(8) << 10) {
            SANE_Int Len = 0;
            ASSERT_EQ(D->Picture().Read(Buffer, SANE_Int(sizeof(Buffer)), &Len), SANE_STATUS_GOOD);
            Read += Len;
        }
        D->Picture().Cancel();
    }
    // Under a sanitizer's allocator the C library's heap is not used, and not counted.
    if (mallinfo2().arena != 0) {
        EXPECT_LT(InUse(), Before + (size_t(64) << 10));
    }
    // The device may outlive this test in the session: the next tests find it as it was.
    EXPECT_TRUE(D->SetNumber("read-delay", 0));
    EXPECT_TRUE(D->SetString("test-picture", "Color pattern"));
}

QM_THREADED_SUITE(SaneSession);

// SANE stays started until the process ends. A device still held then, amid a scan, by an object
// that goes after the session's end (made before SANE started) is closed before SANE ends; its
// holder's going afterwards closes nothing, and the process ends normally.
TEST(SaneSession, ADeviceStillHeldWhenTheProcessEndsIsClosedBeforeSaneEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            twaintest::SaneConfigDir();
            static std::unique_ptr<plat::TSaneDevice> Held;
            Held = plat::TSaneDevice::Open("test:0");
            if (!Held || Held->Picture().Start() != SANE_STATUS_GOOD) std::_Exit(2);
            SANE_Byte Buffer[64];
            SANE_Int Len = 0;
            if (Held->Picture().Read(Buffer, SANE_Int(sizeof(Buffer)), &Len) != SANE_STATUS_GOOD) std::_Exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A program that lists once with the machine's own SANE configuration (Debian's dll.conf, every
// backend in it loaded at the listing), scans a page where a scanner is listed, writes a line with
// fprintf and returns from main, ends with status 0 and the line written, also with the scanner
// still connected as the process ends. The machine's configuration alone lists no scanner on most
// test machines; the test device is then added beside it (by a dll.d folder of its own, read with
// the machine's folders), so that a page is scanned and a device held. The program runs without a
// network (a namespace of its own, with only a loopback, and no bus to the machine's
// service-discovery daemon): the backends that search for network scanners reach nothing.
TEST(SaneSession, AProgramWithTheMachinesBackendsEndsCleanlyAndFlushesItsOutput) {
    // Run with this configuration folder ("" for none): SANE_CONFIG_DIR=... Under the sanitizers
    // the backends' own memory left at the end is not counted (their code is not instrumented, and
    // not this program's).
    const auto Isolated = [](const std::string& Config) {
        return "env -u SANE_CONFIG_DIR " + Config +
               " DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
               "detect_leaks=0\" timeout -s KILL 120 unshare -rn ";
    };
    if (qmtest::RunCommand(Isolated("") + "true") != 0)
        GTEST_SKIP() << "a process without a network cannot be made here (unshare -rn is refused)";
    qmtest::TempDir Dir;
    std::filesystem::create_directory(Dir.File("dll.d"));
    qmtest::WriteFileBytes(Dir.File("dll.d/quillmark-test"), {'t', 'e', 's', 't', '\n'});
    // A trailing separator adds SANE's own folders after this one.
    const std::string WithTestDevice = "SANE_CONFIG_DIR=" + qmtest::ShellQuoted(Dir.Path() + ":");
    struct TCase {
        const char* Name;  // also the key of the line written, in the test's record
        std::string Config;
        const char* Hold;
        bool MustScan;
    };
    for (const TCase& C :
         {TCase{"MachinesBackends", "", "", false}, TCase{"WithTheTestDevice", WithTestDevice, "", true},
          TCase{"WithTheTestDeviceHeldAtTheEnd", WithTestDevice, " hold", true}}) {
        SCOPED_TRACE(C.Name);
        const std::string Out = Dir.File("out.txt");
        std::remove(Out.c_str());
        const std::string Cmd =
            Isolated(C.Config) + qmtest::ShellQuoted(QM_SANE_EXIT_DEMO) + " " + qmtest::ShellQuoted(Out) + C.Hold;
        const int Status = qmtest::RunCommand(Cmd);
        EXPECT_EQ(Status, 0) << "(139: a crash at the end; 137: killed after 120 s)";
        const std::string Line = qmtest::TextOf(qmtest::ReadFileBytes(Out));
        RecordProperty(std::string(C.Name), Line);
        int Scanners = -1, Width = -1, Height = -1;
        ASSERT_EQ(std::sscanf(Line.c_str(), "scanners %d, page %d x %d\n", &Scanners, &Width, &Height), 3)
            << "written: \"" << Line << "\"";
        EXPECT_EQ(Line.back(), '\n');
        if (C.MustScan) {
            EXPECT_GE(Scanners, 2);
        }
        if (Scanners > 0) {
            EXPECT_GT(Width, 0);
            EXPECT_GT(Height, 0);
        }
    }
}

}  // namespace
