// The first-paint stamp of the yardsticks of firstpaint_bench: with QM_FIRST_PAINT_STAMP naming a
// file, the first call writes there the monotonic clock in nanoseconds once the paint has gone to
// the window system (the next turn of the loop), and ends the program, as the program itself does
// under the same variable. Later calls do nothing.
#pragma once

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

inline void StampFirstPaint() {
    static bool done = false;
    if (done) return;
    done = true;
    const char* path = std::getenv("QM_FIRST_PAINT_STAMP");
    if (!path || !*path) return;
    QTimer::singleShot(0, [file = std::string(path)] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::ofstream(file) << int64_t(now.tv_sec) * 1000000000 + now.tv_nsec << "\n";
        QApplication::quit();
    });
}
