// Memo objects and the memo control: the control's settings from an object, the drawing of a
// memo's text through a temporary control, and the hand-over of an object's buffers to the
// control that edits it in place and back. A view drawing and editing vector objects calls these.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/controls/vltextcontrol.h"
#include "imaging/vector/vlvobject.h"

namespace velbrin {

// The formatting at the caret of the memo being edited, as applications read and set it.
struct TVLMemoEditCharInfo {
    plat::TFont Font;
    TVLAlignment Alignment = vljLeft;
};

// Gives the control the object's look: default font from its LOGFONT (face, styles, unscaled
// height) in PenColor, character brush BrushColor with MemoCharsBrushStyle, default alignment
// TextAlign, background BrushColor with BrushStyle, border MemoBorderColor with MemoBorderStyle,
// font locking, auto size, line space, fixed height, the four margins and Zoom.
void VLMemoControlFromObject(TVLTextControl& Memo, const TVLVObject& Obj, double Zoom);

// Draws the text of memo Obj with its top-left corner at client point (X, Y), laid out in the
// object's own size (X2 - X1 + 1 by Y2 - Y1 + 1 bitmap pixels) and drawn at Zoom. The object is
// not changed: the temporary control works on copies of its buffers. FormattedText, when given,
// receives the text as laid out, a line feed at each line end. Charset: the text's code page.
void VLDrawMemoText(plat::TPaintCanvas& Canvas, const TVLVObject& Obj, int32_t X, int32_t Y, double Zoom,
                    bool DrawingAlpha, std::string* FormattedText = nullptr, uint8_t Charset = 0);

// Starts editing Obj in Memo: the control takes the object's text, character indexes and formats
// (the object keeps none of them meanwhile) and is initialised.
void VLMemoBeginEdit(TVLTextControl& Memo, TVLVObject& Obj);
// Ends it: formats no character uses are dropped, and the object takes back the text, formats
// and indexes (one index per character and one more, as objects keep them).
void VLMemoEndEdit(TVLTextControl& Memo, TVLVObject& Obj);

// The typing format of the memo being edited; and applying a font and, when it differs, an
// alignment to its selection and typing format.
TVLMemoEditCharInfo VLMemoEditingGetCharInfo(const TVLTextControl& Memo);
void VLMemoEditingSetCharInfo(TVLTextControl& Memo, const TVLMemoEditCharInfo& Info);

}  // namespace velbrin
