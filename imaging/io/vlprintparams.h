// The settings of the print dialogs: margins, the place and size of the picture on the page and
// the gamma correction, kept by the I/O component and saved as 58 bytes or reached by key.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/classes.h"
#include "platform/rtl/streams.h"

namespace velbrin {

enum TIOPrintPreviewPosition : uint8_t {
    ppTopLeft,
    ppTop,
    ppTopRight,
    ppLeft,
    ppCenter,
    ppRight,
    ppBottomLeft,
    ppBottom,
    ppBottomRight
};
enum TIOPrintPreviewSize : uint8_t { psNormal, psFitToPage, psStretchToPage, psSpecifiedSize };

// Where and how large the print methods put the picture.
enum TVLVerticalPos : uint8_t { vlvpTOP, vlvpCENTER, vlvpBOTTOM };
enum TVLHorizontalPos : uint8_t { vlhpLEFT, vlhpCENTER, vlhpRIGHT };
// vlsNORMAL: the picture's own physical size; vlsFITTOPAGE: the largest size that keeps its
// proportions; vlsFITTOPAGESTRETCH: the whole area inside the margins; vlsSPECIFIEDSIZE: a given
// width and height.
enum TVLSize : uint8_t { vlsNORMAL, vlsFITTOPAGE, vlsFITTOPAGESTRETCH, vlsSPECIFIEDSIZE };
// The single-picture print dialog, or the print-preview window.
enum TVLDialogType : uint8_t { vldtDialog, vldtMaxi };

class TIOPrintPreviewParams : public plat::TObject {
public:
    // Inches.
    double MarginTop = 1.0;
    double MarginLeft = 1.0;
    double MarginRight = 1.0;
    double MarginBottom = 1.0;
    TIOPrintPreviewPosition Position = ppCenter;
    TIOPrintPreviewSize Size = psFitToPage;
    double Width = -1.0;  // inches, for psSpecifiedSize
    double Height = -1.0;
    double Gamma = 1.0;

    // The 58 bytes at the stream's position: the four margins, Position, Size, Width, Height and
    // Gamma, doubles as 64-bit little-endian floating point, the two enumerations one byte each.
    static constexpr int32_t StreamSize = 58;
    void SaveToStream(plat::TStream& Stream) const;
    // Fields the stream ends before keep their values; a byte that names no enumeration value
    // leaves that field as it was.
    void LoadFromStream(plat::TStream& Stream);
    // plat::EFCreateError / EFOpenError when the file cannot be created or opened.
    void SaveToFile(const std::string& FileName) const;
    void LoadFromFile(const std::string& FileName);

    // Keys MARGINTOP, MARGINLEFT, MARGINRIGHT, MARGINBOTTOM, POSITION, SIZE, WIDTH, HEIGHT and
    // GAMMA, whatever their case, once control characters are removed. An unknown key answers ""
    // and sets nothing; a value that is not a number sets 0.
    std::string GetProperty(const std::string& Key) const;
    void SetProperty(const std::string& Key, const std::string& Value);
};

}  // namespace velbrin
