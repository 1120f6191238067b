// A form with the rich-text memo control holding formatted text, for grabbing on a real display:
//   qm_memo_demo READY_FILE QUIT_FILE TEXT_FILE
// Once the form has painted it writes to READY_FILE the screen position and size of the memo's
// client area ("X Y W H"); from then on it keeps the memo's text, as UTF-8, in TEXT_FILE, and quits
// when QUIT_FILE appears (after two minutes at the latest).
#include <cstdio>
#include <optional>
#include <string>

#include "imaging/controls/vltextcontrol.h"
#include "tests/demo/viewdemoform.h"

using namespace plat;
using namespace velbrin;

namespace {

// Gives the characters [From, To) the font.
void Format(TVLTextControl& M, int32_t From, int32_t To, const char* Face, int32_t Height, TFontStyles Style,
            TColor Color) {
    TFont f;
    f.Name = Face;
    f.Height = Height;
    f.Style = Style;
    f.Color = Color;
    M.SelStart = From;
    M.SelEnd = To;
    M.SetXFont(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: qm_memo_demo READY_FILE QUIT_FILE TEXT_FILE\n");
        return 2;
    }
    const std::string readyFile = argv[1], quitFile = argv[2], textFile = argv[3];
    TApplication app(argc, argv);
    auto* form = new TForm(&app);
    form->SetCaption("Memo");
    form->SetBounds(40, 30, 440, 320);
    auto* memo = new TVLTextControl(form);
    memo->SetParent(form);
    memo->SetBounds(10, 10, 420, 300);
    memo->Font.Name = "DejaVu Sans";
    memo->Font.Height = -15;
    memo->Font.Color = clBlack;
    memo->BackBrush.Color = RGB(255, 255, 240);
    memo->CharBrush.Color = RGB(255, 255, 240);
    memo->BorderPen.Color = RGB(80, 80, 160);
    memo->MarginLeft = memo->MarginRight = 3;
    memo->MarginTop = 2;
    const std::string title = "Harbour notes\n";
    const std::string body =
        "Boats leave at seven when the wind is calm; the red ones carry post, "
        "the blue ones carry fish and ice to the market across the bay.\n";
    const std::string last = "Signed: the harbour master";
    memo->Text = title + body + last;
    memo->Init();
    const auto t0 = 0, b0 = static_cast<int32_t>(title.size()), l0 = b0 + static_cast<int32_t>(body.size());
    Format(*memo, t0, b0 - 1, "DejaVu Serif", -26, {fsBold}, RGB(20, 40, 120));
    memo->CursorPos = t0;
    memo->InsertAlign(vljCenter);
    const int32_t red = b0 + static_cast<int32_t>(body.find("red"));
    Format(*memo, red, red + 3, "DejaVu Sans", -15, {fsBold}, RGB(200, 0, 0));
    const int32_t blue = b0 + static_cast<int32_t>(body.find("blue"));
    Format(*memo, blue, blue + 4, "DejaVu Sans", -15, {fsItalic, fsUnderline}, RGB(0, 0, 200));
    memo->SelStart = b0 + static_cast<int32_t>(body.find("market"));
    memo->SelEnd = memo->SelStart + 6;
    memo->SetXBackColor(RGB(255, 230, 120));
    memo->CursorPos = b0;
    memo->InsertAlign(vljJustify);
    Format(*memo, l0, memo->TextLen, "DejaVu Sans Mono", -13, {}, RGB(60, 60, 60));
    memo->CursorPos = l0;
    memo->InsertAlign(vljRight);
    memo->ResetSelection();
    memo->CursorPos = memo->TextLen;
    memo->CopyCharInfoTo(memo->TextLen - 1, memo->TypingFormat);

    std::optional<std::string> written;
    qmdemo::RunViewDemo(
        app, *form, quitFile, 2400,
        [&] {
            memo->SetFocus();
            const TPoint p = memo->ClientToScreen(TPoint{0, 0});
            qmdemo::WriteAtomically(readyFile, std::to_string(p.X) + " " + std::to_string(p.Y) + " " +
                                                   std::to_string(memo->ClientWidth()) + " " +
                                                   std::to_string(memo->ClientHeight()) + "\n");
        },
        [&] {
            const std::string typed = VLMemoTextToUtf8(memo->Text);
            if (typed != written) {
                qmdemo::WriteAtomically(textFile, typed);
                written = typed;
            }
        });
    return 0;
}
