// Acting on a modal dialog from inside its event loop.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

namespace plattest {

// Once the event loop runs (the dialog about to be shown is modal by then), Act on the active
// modal dialog.
inline void WhenShown(const std::function<void(QDialog&)>& Act) {
    QTimer::singleShot(0, [Act] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        Act(*d);
    });
}

}  // namespace plattest
