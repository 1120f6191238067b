// What the view demonstrations share: their form with its view, and the run that reports, once the
// form is showing, where the view stands, for the screen tests to find it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "imaging/view/velbrinview.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/timers.h"

namespace qmdemo {

struct TViewDemoForm {
    plat::TForm* Form;
    velbrin::TVelbrinView* View;
};

// A form of 360 x 280 at (40, 30) holding a view of 330 x 250 on a dark background.
inline TViewDemoForm NewViewDemoForm(plat::TApplication& App, const std::string& Caption, bool ScrollBars) {
    auto* form = new plat::TForm(&App);
    form->SetCaption(Caption);
    form->SetBounds(40, 30, 360, 280);
    auto* view = new velbrin::TVelbrinView(form);
    view->SetParent(form);
    if (!ScrollBars) view->SetScrollBars(plat::ssNone);
    view->SetBounds(10, 10, 330, 250);
    view->SetBackGround(plat::RGB(30, 30, 30));
    return {form, view};
}

// Path written through a temporary file renamed, so that whoever waits for it never reads half of it.
inline void WriteAtomically(const std::string& Path, const std::string& Text) {
    std::ofstream(Path + ".tmp") << Text;
    std::filesystem::rename(Path + ".tmp", Path);
}

// Shows the form and runs the application, ticking every 50 ms: from the tenth tick, once the form
// is showing, Report is called, once; AfterReport, when given, on that tick and every one after. From
// that tick on, the number of ticks goes to the file the environment's QM_DEMO_TICK_FILE names, if
// any: a screen test that sees it grow knows the input it sent before has been handled. The
// application ends when QuitFile appears or after MaxTicks ticks.
inline void RunViewDemo(plat::TApplication& App, plat::TForm& Form, const std::string& QuitFile, int MaxTicks,
                        const std::function<void()>& Report, const std::function<void()>& AfterReport = {}) {
    App.SetMainForm(&Form);
    Form.Show();
    int ticks = 0;
    bool reported = false;
    const char* tickFile = std::getenv("QM_DEMO_TICK_FILE");
    auto* timer = new plat::TTimer(&App);
    timer->SetInterval(50);
    timer->SetOnTimer([&](plat::TObject*) {
        ++ticks;
        if (!reported && ticks >= 10 && Form.Showing()) {
            reported = true;
            if (tickFile) WriteAtomically(tickFile, std::to_string(ticks));
            Report();
        }
        if (reported && tickFile) WriteAtomically(tickFile, std::to_string(ticks));
        if (reported && AfterReport) AfterReport();
        if (std::filesystem::exists(QuitFile) || ticks > MaxTicks) App.Terminate();
    });
    App.Run();
}

}  // namespace qmdemo
