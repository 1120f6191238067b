/*
 * Sets up the GUI toolkit and the platform's hooks into it, runs the event loop and catches what
 * handlers throw. The constructor creates the toolkit first, publishes the global pointer and then
 * installs the hooks; the destructor undoes this while the toolkit is still alive. Exceptions go
 * from notify to HandleException, which passes them to OnException or a message box.
 */
#include "platform/ui/application.h"

#include <QApplication>

#include "platform/gdi/metafile.h"
#include "platform/ui/acquiregui.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/fileiconsqt.h"
#include "platform/ui/focusframestyle.h"
#include "platform/ui/forms.h"
#include "platform/ui/paintcanvas.h"
#include "platform/ui/pictureimageio.h"
#include "platform/ui/qtinternal.h"
#include "platform/ui/systemlocale.h"

namespace plat {

TApplication* Application = nullptr;

namespace {

// No exception may cross the toolkit's event loop: every event is delivered inside a catch that
// hands the exception to the application object.
class TGuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    // HandleException must be called from inside this catch, because it picks up the exception in
    // flight. The event then counts as not handled.
    bool notify(QObject* Receiver, QEvent* Event) override {
        try {
            return QApplication::notify(Receiver, Event);
        } catch (...) {
            if (Application) Application->HandleException(Application);
            return false;
        }
    }
};

}  // namespace

struct TApplication::TToolkit {
    TGuardedApplication App;
    TToolkit(int& Argc, char** Argv) : App(Argc, Argv) {}
};

TApplication::TApplication(int& Argc, char** Argv) : TComponent(nullptr) {
    if (Application) throw EInvalidOperation("The application object exists already");
    FToolkit = std::make_unique<TToolkit>(Argc, Argv);
    QApplication::setApplicationName(QString::fromStdString(FTitle));
    // Closing the last window must not make the toolkit quit by itself; Run decides through
    // FTerminated when the loop ends.
    QApplication::setQuitOnLastWindowClosed(false);
    Application = this;
    StartMessageDispatch();
    InstallPaintCanvasForBitmaps();
    InstallMetafileTextPainter();
    InstallPictureImageReader();
    InstallAcquireHost();
    InstallClearFocusFrames();
    UseDesktopIconTheme();
}

TApplication::~TApplication() {
    // Owned forms go while the toolkit still exists.
    while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
    RemoveAcquireHost();
    StopMessageDispatch();
    SetBitmapCanvasMaker(nullptr);
    SetMetafileTextPainter(nullptr);
    // FToolkit is destroyed after this body, so an exception during its teardown finds no
    // application object and is dropped by notify.
    Application = nullptr;
}

void TApplication::Initialize() { FormatSettings() = SystemFormatSettings(); }

void TApplication::SetTitle(const std::string& Value) {
    FTitle = Value;
    QApplication::setApplicationName(QString::fromStdString(Value));
}

void TApplication::Run() {
    if (FMainForm) FMainForm->Show();
    while (!FTerminated) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Checked after each round of events, so hiding the main form ends the loop just as
        // closing it does. Without a main form only Terminate ends it.
        if (FMainForm && !FMainForm->Visible()) FTerminated = true;
    }
}

void TApplication::Terminate() {
    FTerminated = true;
    // Run may be blocked waiting for events; this one wakes it so that it sees the flag.
    QApplication::instance()->postEvent(QApplication::instance(), new QEvent(QEvent::User));
}

void TApplication::ProcessMessages() { QApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::HandleException(TObject* Sender) {
    if (!std::current_exception()) return;
    try {
        // The inner try rethrows the current exception to learn its type; the outer one swallows
        // whatever the handler or the message box throws.
        try {
            throw;
        } catch (const std::exception& e) {
            if (OnException)
                OnException(Sender, e);
            else
                ShowException(e);
        } catch (...) {
            const Exception e("Unknown error");
            if (OnException)
                OnException(Sender, e);
            else
                ShowException(e);
        }
    } catch (...) {
        // A failing handler must not take the loop down either.
    }
}

void TApplication::ShowException(const std::exception& E) { MessageBox(E.what(), FTitle, MB_OK | MB_ICONERROR); }

}  // namespace plat
