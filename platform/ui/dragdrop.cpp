/*
 * Runs one drag at a time out of a control and answers what the drop target did. DoDragDrop hands
 * the data to an installed hook, or else packs them with MimeDataOf and blocks in the toolkit's
 * drag loop. Both ways raise the same running flag, which turns a nested drag away and which
 * DragRunning and CancelDrag read.
 */
#include "platform/ui/dragdrop.h"

#include <QApplication>
#include <QDrag>
#include <QImage>
#include <QList>
#include <QUrl>
#include <utility>

#include "platform/ui/controls.h"
#include "platform/ui/dragdropqt.h"
#include "platform/ui/qtinternal.h"

namespace plat {

namespace {

bool gRunning = false;
TDragHook& Hook() {
    static TDragHook hook;
    return hook;
}

// Clears the running mark on every way out.
struct TRunningMark {
    TRunningMark() { gRunning = true; }
    ~TRunningMark() { gRunning = false; }
    TRunningMark(const TRunningMark&) = delete;
    TRunningMark& operator=(const TRunningMark&) = delete;
};

TDragAction ActionOf(Qt::DropAction Action) {
    switch (Action) {
        case Qt::CopyAction: return daCopy;
        case Qt::MoveAction: return daMove;
        case Qt::LinkAction: return daLink;
        default: return daNone;
    }
}

}  // namespace

std::unique_ptr<QMimeData> MimeDataOf(const TDragData& Data) {
    auto mime = std::make_unique<QMimeData>();
    if (!Data.FileNames.empty()) {
        QList<QUrl> urls;
        for (const std::string& name : Data.FileNames)
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(name)));
        mime->setUrls(urls);
    }
    if (!Data.Dib.empty()) {
        QImage image;
        // A DIB the BMP reader rejects is left out, while the file URLs are still offered.
        if (image.loadFromData(BmpFileOfDib(Data.Dib), "BMP")) mime->setImageData(image);
    }
    return mime;
}

TDragAction DoDragDrop(TWinControl& Source, const TDragData& Data) {
    if (gRunning || Data.Empty()) return daNone;
    if (Hook()) {
        const TRunningMark mark;
        return Hook()(Source, Data);
    }
    TWidgetBridge* widget = BridgeOf(Source);
    if (!widget || !QApplication::instance()) return daNone;
    const TRunningMark mark;
    auto* drag = new QDrag(widget);  // the widget frees it
    // The drag takes ownership of the mime data, hence the release.
    drag->setMimeData(MimeDataOf(Data).release());
    // A link needs a file to point to, so a picture alone can only be copied.
    const Qt::DropActions offered = Data.FileNames.empty() ? Qt::CopyAction : Qt::CopyAction | Qt::LinkAction;
    return ActionOf(drag->exec(offered, Qt::CopyAction));
}

bool DragRunning() { return gRunning; }

void CancelDrag() {
    // With a hook installed there is no toolkit drag to end, so the call does nothing.
    if (gRunning && !Hook()) QDrag::cancel();
}

int32_t DragThreshold() { return QApplication::instance() ? QApplication::startDragDistance() : 10; }

TDragHook SetDragHook(TDragHook Hook_) {
    TDragHook previous = std::move(Hook());
    Hook() = std::move(Hook_);
    return previous;
}

}  // namespace plat
