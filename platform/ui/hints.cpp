/*
 * Keeps each hint as the tool tip of the control's bridge widget, so setting and reading both go
 * through that widget. Showing a hint sends the bridge a help event, and the shown hint is found
 * again by searching the application's top-level windows, so no state is held here.
 */
#include "platform/ui/hints.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QScreen>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <QToolTip>
#include <algorithm>

#include "platform/ui/qtinternal.h"

namespace plat {

QString HintLines(const QString& Text, const QWidget& Near) {
    const QScreen* screen = Near.screen() ? Near.screen() : QGuiApplication::primaryScreen();
    const QFontMetrics metrics(QToolTip::font());
    // About eighty characters a line, and never wider than the screen with the hint's margins.
    int width = metrics.averageCharWidth() * 80;
    if (screen) width = std::min(width, screen->availableGeometry().width() - 4 * metrics.averageCharWidth());
    // Applied last, so ten characters win even over the screen limit. With an average width of 7
    // and a 400 pixel screen: 560, then 372, and the floor of 70 changes nothing.
    width = std::max(width, metrics.averageCharWidth() * 10);
    QStringList lines;
    for (const QString& paragraph : Text.split(QLatin1Char('\n'))) {
        if (metrics.horizontalAdvance(paragraph) <= width) {
            lines << paragraph;
            continue;
        }
        QTextLayout layout(paragraph, QToolTip::font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        // Each line needs its width before the next is created, because the next starts where this
        // one ends.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) line.setLineWidth(width);
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            // Drops the space a line was broken at. Paragraphs that fit keep their outer spaces.
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void SetControlHint(TWinControl& Control, const std::string& Hint) {
    BridgeOf(Control)->setToolTip(QString::fromStdString(Hint));
}

std::string ControlHint(TWinControl& Control) { return BridgeOf(Control)->toolTip().toStdString(); }

void ShowControlHint(TWinControl& Control, TPoint At) {
    QWidget* bridge = BridgeOf(Control);
    const QPoint local(At.X, At.Y);
    QHelpEvent event(QEvent::ToolTip, local, bridge->mapToGlobal(local));
    QApplication::sendEvent(bridge, &event);
}

TRect ShownHintBounds() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("QTipLabel")) {
            const QRect r = w->geometry();
            // Right and bottom lie one past the last pixel: left 10 and width 50 give 60.
            return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
        }
    return TRect{0, 0, 0, 0};
}

void HideHint() { QToolTip::hideText(); }

}  // namespace plat
