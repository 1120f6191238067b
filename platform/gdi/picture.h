// The picture: a container for one graphic of a class registered for the file's extension, which
// it loads, saves, draws on a canvas and moves to and from the clipboard's data. The platform
// bitmap is a graphic of its own ("BMP"); other classes register themselves with the picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/dib.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

namespace plat {

class TGraphic;

// A graphic class: makes a new, empty object of the class. The function's address tells the
// class; each class has its own (MakeGraphic<T>).
using TGraphicClass = std::unique_ptr<TGraphic> (*)();
template <class T>
std::unique_ptr<TGraphic> MakeGraphic() {
    return std::make_unique<T>();
}

class TGraphic : public TObject {
public:
    // Copies Source's picture (a source may be converted first where the class needs it);
    // EConvertError for a source this class cannot take.
    virtual void Assign(TGraphic& Source);
    // Draws the whole picture stretched over Rect (right and bottom exclusive).
    virtual void Draw(TCanvas& Canvas, const TRect& Rect) = 0;
    virtual bool Empty() = 0;
    virtual int32_t Width() = 0;
    virtual int32_t Height() = 0;
    virtual void SetWidth(int32_t Value) = 0;
    virtual void SetHeight(int32_t Value) = 0;
    // The picture as a file of the class's format, from or to the stream's position.
    virtual void LoadFromStream(TStream& Stream) = 0;
    virtual void SaveToStream(TStream& Stream) = 0;
    // EFOpenError or EFCreateError when the file cannot be opened or created.
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName);
    // The clipboard's data of one format: a format the class cannot read is ignored; the saved
    // form names its format.
    virtual void LoadFromClipboardFormat(uint32_t Format, const std::vector<uint8_t>& Data) = 0;
    virtual void SaveToClipboardFormat(uint32_t& Format, std::vector<uint8_t>& Data) = 0;
    // The stored form: a 32-bit little-endian byte count N, then N bytes of the picture as
    // SaveToStream writes it. ReadData loads nothing for a count that is not positive or that the
    // stream cannot hold, and always leaves the stream behind the N bytes it announced (at its end
    // when it is shorter).
    virtual void WriteData(TStream& Stream);
    virtual void ReadData(TStream& Stream);

    // Raised after the picture changed.
    TNotifyEvent OnChange;
    void Changed() {
        if (OnChange) OnChange(this);
    }
};

// The platform bitmap as a graphic; its file format is BMP, its clipboard format CF_DIB (8).
class TBitmapGraphic : public TGraphic {
public:
    // A change the bitmap reports (SetModified) is the graphic's change.
    TBitmapGraphic();
    TBitmap& Bitmap() { return FBitmap; }
    void Assign(TGraphic& Source) override;
    void Draw(TCanvas& Canvas, const TRect& Rect) override;
    bool Empty() override { return FBitmap.Empty(); }
    int32_t Width() override { return FBitmap.Width(); }
    int32_t Height() override { return FBitmap.Height(); }
    void SetWidth(int32_t Value) override;
    void SetHeight(int32_t Value) override;
    // A BMP file of 1, 4, 8, 24 or 32 bits, uncompressed; EInvalidGraphic for anything else,
    // with the bitmap as it was.
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;
    void LoadFromClipboardFormat(uint32_t Format, const std::vector<uint8_t>& Data) override;
    void SaveToClipboardFormat(uint32_t& Format, std::vector<uint8_t>& Data) override;

private:
    TBitmap FBitmap;
};

// A packed DIB (information header, colour table, bottom-up rows) of a platform bitmap, and the
// bitmap of one (EInvalidGraphic for a header its bytes do not hold, a size above 2^28 pixels,
// compression, or bit counts other than 1, 4, 8, 24 and 32; Bitmap is then unchanged).
std::vector<uint8_t> BitmapToPackedDIB(const TBitmap& Bitmap);
void PackedDIBToBitmap(const uint8_t* Data, size_t Size, TBitmap& Bitmap);

struct TPictureFileFormat {
    std::string Extension;  // upper case, without the dot
    std::string Description;
    TGraphicClass Class = nullptr;
};

class TPicture : public TObject {
public:
    TPicture();
    ~TPicture() override;

    // The graphic (nullptr while empty); setting one takes it over.
    TGraphic* Graphic() { return FGraphic.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> Graphic);
    // The picture's platform bitmap: its graphic when that is a bitmap, else a new empty bitmap
    // graphic that replaces whatever the picture held.
    TBitmap& Bitmap();
    int32_t Width() { return FGraphic ? FGraphic->Width() : 0; }
    int32_t Height() { return FGraphic ? FGraphic->Height() : 0; }
    void Draw(TCanvas& Canvas, const TRect& Rect) {
        if (FGraphic) FGraphic->Draw(Canvas, Rect);
    }
    // By the extension: a graphic of the class registered for it loads the file. EInvalidGraphic
    // for an extension nothing is registered for, and whatever the class raises; the picture is
    // then unchanged.
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName);
    // A graphic of the class registered for Format takes the data; EInvalidGraphic for formats
    // nothing is registered for, and whatever the class raises (the picture then unchanged).
    void LoadFromClipboardFormat(uint32_t Format, const std::vector<uint8_t>& Data);
    // Nothing (Format 0, Data empty) while the picture is empty.
    void SaveToClipboardFormat(uint32_t& Format, std::vector<uint8_t>& Data);
    // Raised after the graphic changed or was replaced.
    TNotifyEvent OnChange;

    // The registry of graphic classes: RegisterFileFormat(Extension, ...) replaces an earlier
    // registration of that extension (dots and case do not matter).
    static void RegisterFileFormat(const std::string& Extension, const std::string& Description, TGraphicClass Class);
    static void RegisterClipboardFormat(uint32_t Format, TGraphicClass Class);
    // Removes every registration of the class.
    static void UnregisterGraphicClass(TGraphicClass Class);
    // nullptr when the extension (with or without its dot) is not registered.
    static TGraphicClass FileFormatClass(const std::string& Extension);
    static std::vector<TPictureFileFormat> FileFormats();
    // "Description (*.ext)|*.ext" entries, every registered extension, joined with "|".
    static std::string FileFilter();

private:
    void GraphicChanged(TObject* Sender);
    std::unique_ptr<TGraphic> FGraphic;
};

// A component showing a picture (the image control), as the non-visual components see it when
// they work on its picture's bitmap.
class TPictureHolder {
public:
    virtual ~TPictureHolder() = default;
    virtual TPicture& Picture() = 0;
    // The component, for free notifications.
    virtual TComponent* HolderComponent() = 0;
};

}  // namespace plat
