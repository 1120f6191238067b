/*
 * Shared drawing, layout and text helpers for the widgets. Pixel access goes through BitmapPixel
 * and SetBitmapPixel, whose bounds checks let the image list and the embossing code run over edges
 * without tests of their own. The image list stores colours and a coverage mask row by row, and
 * Covered is the gate for reading and drawing them. ScaleBy walks the control tree, and
 * WidgetsStartup turns the character pictures into screen cursors.
 */
#include "widgets/kvutils.h"

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/popupwindow.h"
#include "platform/ui/screen.h"

namespace velbrin {

using namespace plat;

uint32_t BitmapPixel(const TBitmap& Bitmap, int32_t X, int32_t Y) {
    // Outside the bitmap the answer is 0, which cannot be told from a black pixel.
    if (X < 0 || Y < 0 || X >= Bitmap.Width() || Y >= Bitmap.Height()) return 0;
    const uint8_t* row = Bitmap.ScanLine(Y);
    auto palette = [&Bitmap](int32_t Index) {
        const TPaletteEntry e = Bitmap.GetPaletteEntry(Index);
        return uint32_t(RGB(e.peRed, e.peGreen, e.peBlue));
    };
    switch (Bitmap.BitsPerPixel()) {
        // The leftmost pixel is in the highest bit: X = 10 reads byte 1 shifted right by 5.
        case 1: return palette((row[X / 8] >> (7 - X % 8)) & 1);
        // Two pixels share a byte, the even one in the high half: X = 5 takes the low half of byte
        // 2.
        case 4: return palette(X % 2 ? row[X / 2] & 0x0F : row[X / 2] >> 4);
        case 8: return palette(row[X]);
        case 32:
        case 24: {
            const uint8_t* p = row + ptrdiff_t(X) * (Bitmap.BitsPerPixel() / 8);
            // The bytes lie in the order blue, green, red, hence the reversed indexes.
            return uint32_t(RGB(p[2], p[1], p[0]));
        }
        default: return 0;
    }
}

void SetBitmapPixel(TBitmap& Bitmap, int32_t X, int32_t Y, uint32_t Rgb) {
    if (X < 0 || Y < 0 || X >= Bitmap.Width() || Y >= Bitmap.Height()) return;
    const int32_t bytes = Bitmap.BitsPerPixel() / 8;
    // Palette and 16-bit bitmaps are left unchanged. In a 32-bit bitmap the fourth byte keeps its
    // value.
    if (bytes != 3 && bytes != 4) return;
    uint8_t* p = Bitmap.ScanLine(Y) + ptrdiff_t(X) * bytes;
    p[0] = GetBValue(Rgb);
    p[1] = GetGValue(Rgb);
    p[2] = GetRValue(Rgb);
}

// --- image list ------------------------------------------------------------------------------

void TImageList::Store(TImage& Target, const TBitmap& Image, TColor MaskColor) const {
    const size_t n = size_t(FWidth) * size_t(FHeight);
    Target.Rgb.assign(n, 0);
    Target.Mask.assign(n, false);
    // BitmapPixel leaves the top byte 0, so 0xFFFFFFFF matches no pixel and clNone makes the whole
    // picture covered.
    const uint32_t mask = MaskColor == clNone ? 0xFFFFFFFFu : ColorToRGB(MaskColor);
    // A larger picture is cut to the list's size; a smaller one leaves the remainder uncovered.
    for (int32_t y = 0; y < FHeight && y < Image.Height(); ++y)
        for (int32_t x = 0; x < FWidth && x < Image.Width(); ++x) {
            const uint32_t c = BitmapPixel(Image, x, y);
            Target.Rgb[size_t(y) * FWidth + x] = c;
            Target.Mask[size_t(y) * FWidth + x] = c != mask;
        }
}

int32_t TImageList::AddMasked(const TBitmap& Image, TColor MaskColor) {
    FImages.emplace_back();
    Store(FImages.back(), Image, MaskColor);
    return Count() - 1;
}

void TImageList::ReplaceMasked(int32_t Index, const TBitmap& Image, TColor MaskColor) {
    if (Index < 0) return;
    // Index 5 in a list of two grows it to six; images 2 to 4 stay blank, with empty vectors.
    if (Index >= Count()) FImages.resize(size_t(Index) + 1);
    Store(FImages[size_t(Index)], Image, MaskColor);
}

bool TImageList::Covered(int32_t Index, int32_t X, int32_t Y) const {
    if (Index < 0 || Index >= Count() || X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return false;
    const TImage& im = FImages[size_t(Index)];
    // Blank images made by ReplaceMasked have no mask at all, so the emptiness test must come
    // before the indexing.
    return !im.Mask.empty() && im.Mask[size_t(Y) * FWidth + X];
}

uint32_t TImageList::Pixel(int32_t Index, int32_t X, int32_t Y) const {
    // An uncovered pixel gives 0, the same as a covered black one; callers that need the
    // difference ask Covered.
    if (!Covered(Index, X, Y)) return 0;
    return FImages[size_t(Index)].Rgb[size_t(Y) * FWidth + X];
}

void TImageList::Draw(TPaintCanvas& Canvas, int32_t X, int32_t Y, int32_t Index) const {
    for (int32_t y = 0; y < FHeight; ++y)
        for (int32_t x = 0; x < FWidth; ++x)
            if (Covered(Index, x, y)) Canvas.SetPixels(X + x, Y + y, static_cast<TColor>(Pixel(Index, x, y)));
}

// --- embossing -------------------------------------------------------------------------------

std::unique_ptr<TBitmap> DisabledBitmap(const TBitmap& Source, TColor MaskColor, TColor Face, bool WithHighlight,
                                        TColor Shadow, TColor Highlight) {
    const int32_t w = Source.Width(), h = Source.Height();
    // The monochrome mask: true (black) where the source is not the mask colour.
    const uint32_t maskRgb = ColorToRGB(MaskColor);
    // The shape is taken once from the source, so that both passes below paint exactly the same
    // pixels.
    std::vector<bool> ink(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) ink[size_t(y) * w + x] = BitmapPixel(Source, x, y) != maskRgb;
    auto result = std::make_unique<TBitmap>();
    // SetBitmapPixel writes only to 24 or 32-bit bitmaps, so the format must be set before
    // painting.
    result->SetPixelFormat(pf24bit);
    result->SetSize(w, h);
    const uint32_t face = ColorToRGB(Face), shadow = ColorToRGB(Shadow), highlight = ColorToRGB(Highlight);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) SetBitmapPixel(*result, x, y, face);
    auto paint = [&](int32_t Dx, int32_t Dy, uint32_t Colour) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (ink[size_t(y) * w + x]) SetBitmapPixel(*result, x + Dx, y + Dy, Colour);
    };
    // The highlight goes first and the shadow covers it where they overlap. For ink at (3,3) and
    // (4,4) the highlight lands on (4,4) and (5,5), and only (5,5) stays visible. Shifted pixels
    // beyond the edge are dropped by SetBitmapPixel.
    if (WithHighlight) paint(1, 1, highlight);
    paint(0, 0, shadow);
    return result;
}

std::unique_ptr<TBitmap> DisabledBitmap(const TBitmap& Source, TColor MaskColor) {
    return DisabledBitmap(Source, MaskColor, clBtnFace, true, clBtnShadow, clBtnHighlight);
}

void ImageListDisabledDraw(const TImageList& Images, TPaintCanvas& Canvas, int32_t X, int32_t Y, int32_t Index,
                           bool WithHighlight, TColor Shadow, TColor Highlight) {
    const TColor savedBrush = Canvas.Brush.Color;
    auto paint = [&](int32_t Dx, int32_t Dy, TColor Colour) {
        // No face colour is filled in here, so uncovered pixels keep what the canvas shows. The
        // highlight may reach one pixel past the image's right and bottom edges.
        for (int32_t y = 0; y < Images.Height(); ++y)
            for (int32_t x = 0; x < Images.Width(); ++x)
                if (Images.Covered(Index, x, y)) Canvas.SetPixels(X + x + Dx, Y + y + Dy, Colour);
    };
    if (WithHighlight) paint(1, 1, Highlight);
    paint(0, 0, Shadow);
    Canvas.Brush.Color = savedBrush;
}

// --- controls --------------------------------------------------------------------------------

void PaintParentBackground(TControl& Control, TPaintCanvas& Canvas) {
    TWinControl* parent = Control.Parent();
    if (!parent) return;
    // The parent's window pixels hold its background and the graphic controls painted before
    // this one.
    TBitmap pixels;
    parent->GetWindowPixels(pixels);
    // The negative offset brings the parent's pixel at (Left, Top) to the canvas origin.
    Canvas.Draw(-Control.Left(), -Control.Top(), pixels);
}

namespace {
// Byte offsets of the UTF-8 characters of Text (and its length at the end).
std::vector<size_t> CharStarts(const std::string& Text) {
    std::vector<size_t> starts;
    // Bytes of the form 10xxxxxx continue a character and are skipped. A one-byte letter followed
    // by a two-byte one gives 0, 1, 3; empty text gives just 0.
    for (size_t i = 0; i < Text.size(); ++i)
        if ((static_cast<unsigned char>(Text[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(Text.size());
    return starts;
}
}  // namespace

std::string ShortenText(const std::string& Text, const std::function<int32_t(const std::string&)>& Measure,
                        int32_t Width) {
    const std::vector<size_t> starts = CharStarts(Text);
    // The last entry is the text's length, so the number of characters is one less.
    const int32_t n = static_cast<int32_t>(starts.size()) - 1;
    std::string result = Text;
    for (int32_t i = 1; i <= n; ++i) {
        if (Measure(result) <= Width) break;
        // The first cut drops two characters, each later one drops one more: "Example" becomes
        // "Examp...", then "Exam...". Cutting at the character starts keeps UTF-8 sequences whole.
        // If nothing fits, the result is "..." even when that is wider than Width.
        result = Text.substr(0, starts[size_t(Max(0, n - i - 1))]) + "...";
    }
    return result;
}

std::string ShortenText(const std::string& Text, TPaintCanvas& Canvas, int32_t Width) {
    return ShortenText(
        Text, [&Canvas](const std::string& S) { return Canvas.TextWidth(S); }, Width);
}

TPoint ClientToClient(const TControl& Target, const TControl& Source, TPoint P) {
    // Going through the screen means the two controls need no common parent.
    return Target.ScreenToClient(Source.ClientToScreen(P));
}

namespace {
int32_t MulDiv(int32_t V, int32_t M, int32_t D) {
    // The 64-bit product cannot overflow. For a positive D, halves round away from zero: 5 * 3 / 2
    // gives 8, and -5 * 3 / 2 gives -8.
    const int64_t p = int64_t(V) * M;
    return static_cast<int32_t>(p >= 0 ? (p + D / 2) / D : (p - D / 2) / D);
}

void ScaleChildren(TWinControl& Control, int32_t M, int32_t D) {
    for (int32_t i = 0; i < Control.ControlCount(); ++i) {
        TControl* c = Control.Controls(i);
        c->SetBounds(MulDiv(c->Left(), M, D), MulDiv(c->Top(), M, D), MulDiv(c->Width(), M, D),
                     MulDiv(c->Height(), M, D));
        if (auto* w = dynamic_cast<TWinControl*>(c)) ScaleChildren(*w, M, D);
    }
    // Realigned only after the children have their new sizes, so that aligned ones are laid out
    // from the scaled values.
    Control.Realign();
}
}  // namespace

void ScaleBy(TWinControl& Control, int32_t M, int32_t D) {
    if (M == D || D == 0) return;
    // The control itself keeps its position and only its size is scaled: 100 x 50 by 120 / 96
    // becomes 125 x 63.
    Control.SetBounds(Control.Left(), Control.Top(), MulDiv(Control.Width(), M, D), MulDiv(Control.Height(), M, D));
    ScaleChildren(Control, M, D);
}

bool AppIsActive() { return ApplicationActive(); }

// --- text ------------------------------------------------------------------------------------

bool OnlyCharsOf(const std::string& Text, const std::string& Chars) {
    // Empty text passes with any set of characters.
    return Text.find_first_not_of(Chars) == std::string::npos;
}

std::string ReplaceAll(const std::string& Text, const std::string& Search, const std::string& Replacement) {
    // An empty search text would be found at the same place again and again, and the loop would
    // not end.
    if (Search.empty()) return Text;
    std::string result;
    size_t from = 0;
    // The search resumes behind each match and does not look into the replacement: "aaa" with "aa"
    // replaced by "b" gives "ba".
    for (size_t at; (at = Text.find(Search, from)) != std::string::npos; from = at + Search.size())
        result += Text.substr(from, at - from) + Replacement;
    return result + Text.substr(from);
}

// A negative count would turn into a huge size, so it yields an empty string.
std::string RepeatChar(char C, int32_t Count) { return Count > 0 ? std::string(size_t(Count), C) : std::string(); }

// --- module start ----------------------------------------------------------------------------

namespace {
// 16 x 16 pictures: '#' black, '.' white, blanks transparent.
const char* const kHandPicture[16] = {"     ##         ", "    #..#        ", "    #..#        ", "    #..#        ",
                                      "    #..###      ", "    #..#..###   ", "    #..#..#..## ", " ## #..#..#..#.#",
                                      "#..##........#.#", "#...#..........#", " #.............#", "  #............#",
                                      "  #...........# ", "   #..........# ", "    #........#  ", "    ##########  "};
const char* const kDragPicture[16] = {"                ", "                ", "                ", "     ## ## ##   ",
                                      "    #..#..#..## ", "    #..#..#..#.#", " ## #........#.#", "#..##..........#",
                                      "#...#..........#", " #.............#", "  #............#", "  #...........# ",
                                      "   #..........# ", "    #........#  ", "    ##########  ", "                "};

void RegisterCursor(TCursor Index, const char* const* Picture, int32_t HotX, int32_t HotY) {
    TBitmap image;
    image.SetPixelFormat(pf32bit);
    image.SetSize(16, 16);
    for (int32_t y = 0; y < 16; ++y) {
        uint8_t* row = image.ScanLine(y);
        for (int32_t x = 0; x < 16; ++x) {
            // Each picture needs 16 rows of 16 characters, as they are read without a length
            // check.
            const char c = Picture[y][x];
            const uint8_t v = c == '.' ? 255 : 0;
            uint8_t* p = row + ptrdiff_t(x) * 4;
            p[0] = p[1] = p[2] = v;
            // The fourth byte is the opacity: 0 for blanks, 255 for black and white cells.
            p[3] = c == ' ' ? 0 : 255;
        }
    }
    Screen().SetCursorImage(Index, image, HotX, HotY);
}
}  // namespace

void WidgetsStartup() {
    static bool started = false;
    // Without an application the flag stays unset, so a later call can still register the cursors.
    if (started || !Application) return;
    started = true;
    // The hot spot (5, 1) lies in the tip of the raised finger; the dragging hand uses the middle
    // of its picture.
    RegisterCursor(crHandCursor, kHandPicture, 5, 1);
    RegisterCursor(crDragCursor, kDragPicture, 8, 8);
}

}  // namespace velbrin
