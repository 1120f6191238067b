// TVLTextControl: a small rich-text editor of memo objects. Its text is a byte buffer in the memo's
// code page (vlcharinfo.h); every character refers to a shared format record. It lays the text out
// with word wrap, four alignments, margins in percent of the box, line spacing and an optional
// fixed cell height, draws it at any zoom, keeps a caret and a selection and takes the keyboard,
// the mouse and the clipboard. PaintTo draws on any canvas, so a hidden instance can draw memos.
//
// Positions are character indexes: the caret lies before the character at CursorPos (0..TextLen);
// the selection is [SelStart, SelEnd), empty when SelEnd <= SelStart. Layout results (CharX,
// CharY, the measurement caches, the caret rectangle) hold until the next change of text or
// format; every change forgets them from the changed position on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/vector/vlcharinfo.h"
#include "platform/gdi/bitmap.h"
#include "platform/ui/controls.h"
#include "platform/ui/timers.h"

namespace velbrin {

enum TVLMemoShortCut : uint8_t;  // imaging/vector/velbrinvect.h

// The most characters a memo holds: typing and pasting beyond it insert nothing.
constexpr int32_t VLMemoMaxTextLen = 1 << 20;
// Font heights are drawn within +-this many pixels, whatever a record or the zoom asks for.
constexpr int32_t VLMemoMaxFontHeight = 2000;

class TVLTextControl : public plat::TCustomControl {
public:
    explicit TVLTextControl(plat::TComponent* AOwner);
    ~TVLTextControl() override;

    // ---- the buffers: a memo object hands its own in before Init and takes them back after.
    std::string Text;                       // no zero byte; line feed (10) separates paragraphs
    int32_t TextLen = 0;                    // set by Init and the editing operations
    std::vector<TVLCharInfoBytes> Formats;  // shared formats, reference counted
    std::vector<int32_t> FormatIndexes;     // per character, into Formats

    int32_t CursorPos = 0;
    int32_t SelStart = 0, SelEnd = 0;
    TVLCharInfoBytes TypingFormat{};      // given to typed and pasted characters
    bool InsertMode = true;               // false: typing replaces the character at the caret
    plat::TFont Font;                     // default font, and the only one while FontLocked
    plat::TBrush CharBrush;               // default background of characters
    plat::TBrush BackBrush;               // background of the whole box
    plat::TPen BorderPen;                 // border of the box
    TVLAlignment DefaultAlign = vljLeft;  // default alignment, and the only one while FontLocked
    double MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;  // percent
    int32_t LineSpace = 0;                                                    // extra pixels between lines
    int32_t FixedHeight = 0;    // not 0: the cell height of every character
    bool AutoSize = false;      // a shown control grows while the text does not fit
    bool DrawingAlpha = false;  // the canvas's pen, brush and font colours, the control's styles (alpha pass)
    bool CollectText = false;   // build CollectedText while drawing
    std::string CollectedText;  // drawn characters, a line feed at each line end
    uint8_t Charset = 0;        // the code page of Text (vlcharinfo.h): typed, pasted and drawn

    // Layout results, TextLen + 1 entries: positions relative to the box (-1 not laid out), and the
    // measured width, cell height and internal leading of each character (0 not measured).
    std::vector<int32_t> CharX, CharY;
    std::vector<uint16_t> WidthCache, HeightCache, LeadingCache;
    int32_t CaretX = 0, CaretY = 0, CaretHeight = 0;
    int32_t LastClickX = 0, LastClickY = 0;
    plat::TBitmap* BackPicture = nullptr;  // not owned: the picture behind the control

    // Raised after the mouse moved the caret.
    plat::TNotifyEvent OnCursorMoved;

    double Zoom() const { return FZoom; }
    // Values not above 0 are ignored.
    void SetZoom(double Value);
    bool FontLocked() const { return FFontLocked; }
    void SetFontLocked(bool Value);
    plat::TBitmap& OffBitmap() { return *FOffBitmap; }

    // Prepares the state for the current buffers: caret and selection 0, TextLen up to the first
    // zero byte. Missing character indexes become 0; without formats one is made from Font,
    // CharBrush and DefaultAlign for all characters; indexes outside Formats are set to 0.
    // TypingFormat is made from Font, CharBrush and DefaultAlign.
    void Init();
    // Lays the text out in the box (X, Y, Width x Height, unscaled) and draws it on Canvas at Zoom.
    // Nothing when Width or Height is not above 1.
    void PaintTo(plat::TPaintCanvas& Canvas, int32_t X, int32_t Y, int32_t Width, int32_t Height);
    // Forgets every measurement and position, and repaints a shown control at once.
    void Update();

    // ---- editing primitives
    // Inserts C (not 0) at the caret with TypingFormat and moves the caret past it.
    void AddChar(char C);
    // Deletes character I (nothing outside the text); answers I.
    int32_t DelChar(int32_t I);
    void ResetCache(int32_t Index, int32_t Length);
    int32_t FindCharInfo(const TVLCharInfoBytes& Info) const;
    void SaveCharInfo(int32_t I, const TVLCharInfoBytes& Info);
    // The format of character Min(Max(I, 0), TextLen - 1); Info unchanged for an empty text.
    void CopyCharInfoTo(int32_t I, TVLCharInfoBytes& Info) const;
    void RestoreCharInfo(int32_t I, plat::TPaintCanvas& Canvas) const;
    // Drops the formats whose count is 0 and that no character uses.
    void RemoveUnreferenced();

    // ---- caret and selection
    bool GoBackIdx(int32_t& Pos) const;
    bool GoForwardIdx(int32_t& Pos) const;
    void GoWordBackIdx(int32_t& Pos) const;
    void GoWordForwardIdx(int32_t& Pos) const;
    void MoveHome();
    void MoveEnd();
    void MoveUp();
    void MoveDown();
    // The caret to the client point (X, Y) of the last layout.
    void MoveTo(int32_t X, int32_t Y);
    void SStop(int32_t OldPos, plat::TShiftState Shift);
    void ResetSelection();
    void RemoveSelected();

    // ---- clipboard and formatting
    void CopyToClipboard();
    void PasteFromClipboard();
    void IncFontSize();
    void DecFontSize();
    void SwitchFontStyle(plat::TFontStyle Style);
    void SetXFont(const plat::TFont& AFont);
    void SetXBackColor(plat::TColor Color);
    void InsertAlign(TVLAlignment Align);
    void ClearBitmap();
    virtual void DoCursorMoved();

    // ---- input
    void KeyDown(uint16_t& Key, plat::TShiftState Shift) override;
    void KeyPress(char& Key) override;
    // Typed or composed text goes through the code page: text holding a character the code page
    // cannot hold is refused whole.
    void TextInput(const std::string& Utf8) override;
    // The text an input method composes is shown at the caret, underlined, until it is committed.
    void Preedit(const std::string& Utf8) override;
    const std::string& PreeditText() const { return FPreedit; }
    plat::TRect CaretRect() const override;
    // The caret blinks while the control has the focus: shown at once after the focus comes, a
    // change or a caret move, then hidden and shown in turn every CaretBlinkTime milliseconds.
    bool CaretShown() const { return FCaretOn && Focused(); }
    void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseMove(plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void DblClick() override;
    void WndProc(plat::TMessage& Message) override;
    void Paint() override;

private:
    struct TMeasure {
        int32_t Width, Height, Leading;
    };
    TMeasure Measure(int32_t I, plat::TPaintCanvas& Canvas);
    TVLCharInfoBytes MakeDefaultFormat() const;
    const TVLCharInfoBytes& FormatOf(int32_t I) const;
    // Inserts Chars at the caret as repeated AddChar would: with Infos (one per character) as
    // their formats, TypingFormat taking each in turn, or with TypingFormat when Infos is null.
    // Nothing when the text would grow past VLMemoMaxTextLen.
    void InsertChars(const std::string& Chars, const std::vector<TVLCharInfoBytes>* Infos);
    // Gives every selected character a changed copy of its format.
    template <typename F>
    void ChangeSelected(F Change);
    // After a caret move from OldPos: the typing format of the character before the caret, the
    // selection, a repaint.
    void CaretMoved(int32_t OldPos, plat::TShiftState Shift);
    void TypeChar(char C);
    // The command of a memo shortcut (Ctrl with its letter).
    void RunShortCut(TVLMemoShortCut Command);
    void GrowBy(int32_t Pixels);

    // The parts of PaintTo's layout. The text's box inside the margins, from the control's corner.
    struct TTextBox {
        int32_t Left, Top, Width, Height;
    };
    // A line's alignment: its shift, and for a justified line the stretch of its positions.
    struct TLineAlign {
        int32_t Offset = 0;
        double Factor = 1.0;
        bool Stretch = false;
    };
    // A character drawn at the end when zoomed: its box-relative position (baseline) and index.
    struct TGlyph {
        int32_t X, Baseline, Index;
    };
    // Measures the line from Start at LineTop, giving its characters their positions: the index
    // past its end (a space or line break is its last character). Measured is where the
    // measuring stopped.
    int32_t LineEnd(int32_t Start, const TTextBox& Box, int32_t LineTop, plat::TPaintCanvas& Canvas, int32_t& Measured);
    // The alignment of the line from Start to End, its last character's.
    TLineAlign AlignLine(int32_t Start, int32_t End, const TTextBox& Box) const;
    // Draws character I with its cell's left at DX and its baseline at BaseY, in the font height
    // Scale gives; selected characters inverted. GapFrom (< DX) is filled with its background first.
    void DrawGlyph(plat::TPaintCanvas& Canvas, int32_t I, int32_t DX, int32_t BaseY, double Scale, int32_t GapFrom);
    // The caret on the line from Start to End at LineTop, LineH high, when it is there.
    bool PlaceCaretOnLine(int32_t Start, int32_t End, const TTextBox& Box, int32_t LineTop, int32_t LineH);
    // The caret where the layout stopped at LineTop: an empty text, or past a character wider
    // than the box (Stopped).
    void PlaceCaretAfterLayout(const TTextBox& Box, int32_t LineTop, int32_t LastLineH, bool Stopped,
                               plat::TPaintCanvas& Canvas);
    // Draws the kept characters zoomed, at X, Y; the positions and the caret become zoomed ones.
    void DrawZoomed(plat::TPaintCanvas& Canvas, const std::vector<TGlyph>& Glyphs, int32_t X, int32_t Y);

    // Shows the caret and starts its blinking anew (stops it without the focus).
    void RestartBlink();

    double FZoom = 1.0;
    bool FFontLocked = false;
    bool FCaretOn = false;
    plat::TTimer* FBlink = nullptr;  // owned; made when the control first takes the focus
    std::string FPreedit;
    bool FPainting = false;  // a resize during the layout repaints later, not inside it
    std::unique_ptr<plat::TBitmap> FOffBitmap;
};

}  // namespace velbrin
