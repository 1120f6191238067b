// A form with the layer's base controls, for looking at them on a real display:
//   qm_controls_demo READY_FILE QUIT_FILE
// Once the form has painted, it writes the screen position of its client area ("X Y") to
// READY_FILE; it quits when QUIT_FILE appears, or after two minutes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/timers.h"

using namespace plat;

namespace {

// A windowed control painting a frame, a hatched band and a caption.
class TSwatch : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    void Paint() override {
        TPaintCanvas& c = *Canvas();
        c.Brush.Color = RGB(0, 0, 200);
        c.FillRect(ClientRect());
        c.Pen.Color = RGB(255, 0, 0);
        c.Pen.Width = 3;
        c.Brush.Style = bsClear;
        c.Rectangle(2, 2, Width() - 2, Height() - 2);
        c.Pen.Width = 1;
        c.Brush.Style = bsDiagCross;
        c.Brush.Color = RGB(255, 255, 0);
        c.FillRect(TRect{10, Height() - 30, Width() - 10, Height() - 10});
        c.Brush.Style = bsClear;
        c.Font.Color = clWhite;
        c.Font.Height = -14;
        c.Font.Style = TFontStyles{fsBold};
        c.TextOut(12, 10, "Quillmark");
    }
};

// A graphic control: a green disc on yellow, painted on the form's pixels.
class TDisc : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    void Paint() override {
        TPaintCanvas& c = *Canvas();
        c.Brush.Color = RGB(255, 255, 0);
        c.Brush.Style = bsSolid;
        c.FillRect(TRect{0, 0, Width(), Height()});
        c.Brush.Color = RGB(0, 160, 0);
        c.Pen.Color = RGB(0, 0, 0);
        c.Ellipse(4, 4, Width() - 4, Height() - 4);
    }
};

// A windowed control with a vertical scroll bar, filled magenta.
class TScroller : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    void Paint() override {
        Canvas()->Brush.Color = RGB(255, 0, 255);
        Canvas()->FillRect(ClientRect());
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qm_controls_demo READY_FILE QUIT_FILE\n");
        return 2;
    }
    const std::string readyFile = argv[1], quitFile = argv[2];
    TApplication app(argc, argv);
    auto* form = new TForm(&app);
    form->SetCaption("Base controls");
    form->SetColor(RGB(240, 240, 240));
    form->SetBounds(40, 30, 320, 220);

    auto* swatch = new TSwatch(form);
    swatch->SetParent(form);
    swatch->SetBounds(10, 10, 160, 100);
    auto* disc = new TDisc(form);
    disc->SetParent(form);
    disc->SetBounds(190, 10, 80, 80);
    auto* scroller = new TScroller(form);
    scroller->SetParent(form);
    scroller->SetBounds(10, 120, 200, 80);
    scroller->ShowScrollBar(SB_VERT, true);
    scroller->SetScrollInfo(SB_VERT, TScrollInfo{0, 99, 20, 30});

    app.SetMainForm(form);
    form->Show();

    int ticks = 0;
    bool reported = false;
    const char* tickFile = std::getenv("QM_DEMO_TICK_FILE");
    auto* timer = new TTimer(&app);
    timer->SetInterval(50);
    timer->SetOnTimer([&](TObject*) {
        ++ticks;
        // From the report on, the ticks, for a screen test to know its input has been handled.
        if ((reported || (ticks >= 10 && form->Showing())) && tickFile) {
            std::ofstream(std::string(tickFile) + ".tmp") << ticks << "\n";
            std::filesystem::rename(std::string(tickFile) + ".tmp", tickFile);
        }
        if (!reported && ticks >= 10 && form->Showing()) {
            const TPoint p = form->ClientToScreen(TPoint{0, 0});
            std::ofstream(readyFile + ".tmp") << p.X << " " << p.Y << "\n";
            std::filesystem::rename(readyFile + ".tmp", readyFile);
            reported = true;
        }
        if (std::filesystem::exists(quitFile) || ticks > 2400) app.Terminate();
    });
    app.Run();
    return 0;
}
