// Shared pieces of the I/O component tests: a message target that queues what I/O threads post
// (the test's main thread drains it and hands each message to the view), a stand-in loader that
// follows the component's operation frame and thread hand-over, and a tiny picture file format
// for it: one width byte, one height byte, then the grey rows.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlview.h"
#include "imaging/io/velbrinio.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/testsupport.h"

namespace qmtest {

struct PostedMessage {
    uint32_t Msg;
    uintptr_t WParam;
    intptr_t LParam;
    std::thread::id Poster;
};

// Records every posted message; the main thread takes them out in order.
class QueueTarget : public velbrin::TVLMessageTarget {
public:
    void PostMessage(uint32_t Msg, uintptr_t WParam, intptr_t LParam) override {
        std::lock_guard<std::mutex> lock(FLock);
        FQueue.push_back({Msg, WParam, LParam, std::this_thread::get_id()});
        FChanged.notify_all();
    }
    // Waits until a message is queued and takes it.
    // The next message; false when none came within a minute (a thread that never reports).
    bool Take(PostedMessage& Message) {
        std::unique_lock<std::mutex> lock(FLock);
        if (!FChanged.wait_for(lock, std::chrono::minutes(1), [this] { return !FQueue.empty(); })) return false;
        Message = FQueue.front();
        FQueue.pop_front();
        return true;
    }
    bool Empty() {
        std::lock_guard<std::mutex> lock(FLock);
        return FQueue.empty();
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<PostedMessage> FQueue;
};

// The main thread's message loop: delivers posted messages to View until VLM_FINISHWORK has
// been delivered, and answers every message delivered.
inline std::vector<PostedMessage> DrainUntilFinish(QueueTarget& Target, velbrin::TVLView& View) {
    std::vector<PostedMessage> delivered;
    for (;;) {
        PostedMessage m;
        if (!Target.Take(m)) {
            ADD_FAILURE() << "no finish message arrived";
            return delivered;
        }
        delivered.push_back(m);
        View.DispatchVLMessage(m.Msg, m.WParam, m.LParam);
        if (m.Msg == velbrin::VLM_FINISHWORK) return delivered;
    }
}

// Bytes of a picture in the test format; pixel (x, y) is Seed + 7 * x + 13 * y (mod 256).
inline std::vector<uint8_t> TestPicture(uint8_t Width, uint8_t Height, uint8_t Seed = 1) {
    std::vector<uint8_t> data{Width, Height};
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) data.push_back(static_cast<uint8_t>(Seed + 7 * x + 13 * y));
    return data;
}

// A component with stand-in entry points built the way the real ones are: the asynchronous
// hand-over, the progress set-up, a reader that reports progress row by row and honours the
// abort flag, Update and DoFinishWork.
class TestIO : public velbrin::TVelbrinIO {
public:
    using TVelbrinIO::TVelbrinIO;
    // Its entry points run on its threads: they must have ended before this part goes.
    ~TestIO() override {
        if (BeforeDestroy) BeforeDestroy();
        WaitThreads(false);
    }

    // Loads a test-format file into the working bitmap (vl8g).
    void LoadFromFile(const std::string& FileName) override {
        if (RunsOnThread()) {
            velbrin::TVLIOThread::Create(
                this, IOThreads(),
                velbrin::TVLIOMethodType_LoadSaveFile([this](const std::string& Name) { LoadFromFile(Name); }),
                FileName);
            return;
        }
        (void)Load(FileName);
    }

    // The same load answering the number of rows read; -1 when handed to a thread.
    int32_t LoadFromFileCounted(const std::string& FileName) {
        if (RunsOnThread()) {
            velbrin::TVLIOThread::Create(this, IOThreads(),
                                         velbrin::TVLIOMethodType_LoadSaveFileRetInt(
                                             [this](const std::string& Name) { return LoadFromFileCounted(Name); }),
                                         FileName);
            return -1;
        }
        return Load(FileName);
    }

    bool WouldRunOnThread() { return RunsOnThread(); }

    // Called on the loading thread before each row is read, with the row number.
    std::function<void(int32_t Row)> BeforeRow;
    // Called first thing when the component is destroyed.
    std::function<void()> BeforeDestroy;

private:
    int32_t Load(const std::string& FileName) {
        velbrin::TProgressRec Progress;
        AbortRequested = true;
        Progress.AbortFlag = &AbortRequested;
        if (!MakeConsistentBitmap({})) return 0;
        plat::TFileStream stream(FileName, plat::fmOpenRead);  // a missing file raises
        AbortRequested = false;
        Progress.ProgressEvent = InternalProgress;
        Progress.Sender = this;
        const int32_t rows = ReadPicture(stream, Progress);
        Params().FileName = FileName;
        Update();
        DoFinishWork();
        return rows;
    }

    int32_t ReadPicture(plat::TStream& Stream, velbrin::TProgressRec& Progress) {
        uint8_t header[2];
        if (Stream.Read(header, 2) != 2 || header[0] == 0 || header[1] == 0) {
            Progress.Abort("header cut short");
            return 0;
        }
        const int32_t width = header[0], height = header[1];
        velbrin::TVLBitmap& bitmap = *GetVLBitmap();
        bitmap.Allocate(width, height, velbrin::vl8g);
        Params().Width = width;
        Params().Height = height;
        int32_t row = 0;
        for (; row < height; ++row) {
            if (Progress.Aborted()) break;
            if (BeforeRow) BeforeRow(row);
            if (Stream.Read(bitmap.GetScanLine(row), width) != width) {
                Progress.Abort("rows cut short");
                break;
            }
            if (Progress.ProgressEvent) Progress.ProgressEvent(Progress.Sender, (row + 1) * 100 / height);
        }
        return row;
    }
};

}  // namespace qmtest
