// The application object: owns the GUI toolkit's application, runs the message loop, and is
// where exceptions that escape a message handler end: they are shown in a message box (or given
// to OnException) and the loop goes on. Exactly one exists, made on the main thread first thing.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/classes.h"

namespace plat {

class TForm;

using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;

class TApplication : public TComponent {
public:
    // Makes the toolkit's application from the program's arguments (kept by reference as the
    // toolkit requires) and installs the painter canvas for platform bitmaps.
    TApplication(int& Argc, char** Argv);
    ~TApplication() override;

    // Called by the program first thing after making the application: number and date texts follow
    // the user's locale from now on (FormatSettings() = SystemFormatSettings()).
    void Initialize();

    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& Value);

    // The first form shown by Run; closing it ends Run.
    TForm* MainForm() const { return FMainForm; }
    void SetMainForm(TForm* Form) { FMainForm = Form; }

    // Shows the main form (when there is one) and runs the message loop until Terminate or the
    // main form is closed.
    void Run();
    void Terminate();
    bool Terminated() const { return FTerminated; }
    // Runs every message waiting now and returns.
    void ProcessMessages();

    // Called with the exception being handled (inside a catch): OnException when set, else
    // ShowException. Never throws.
    void HandleException(TObject* Sender);
    // Shows E's text in an error box titled with the application's title.
    void ShowException(const std::exception& E);
    TExceptionEvent OnException;

private:
    struct TToolkit;
    std::unique_ptr<TToolkit> FToolkit;
    std::string FTitle = "Quillmark";
    TForm* FMainForm = nullptr;
    bool FTerminated = false;
};

// The application object, nullptr before it is made and after it is freed.
extern TApplication* Application;

}  // namespace plat
