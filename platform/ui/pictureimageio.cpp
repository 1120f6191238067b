#include "platform/ui/pictureimageio.h"

#include <QIODevice>
#include <QImage>
#include <QImageIOHandler>
#include <QtPlugin>
#include <exception>

#include "platform/gdi/picture.h"
#include "platform/rtl/streams.h"
#include "platform/ui/paintsurface.h"
#include "platform/ui/pictureimageioplugin.h"

Q_IMPORT_PLUGIN(TPictureImageIOPlugin)

namespace plat {

namespace {

// Files above this size are left to other readers rather than read whole into memory.
constexpr qint64 kMaxFileBytes = qint64(1) << 30;

// The class registered for a format, unless it is the platform's bitmap (Qt reads those itself).
TGraphicClass ReadableClass(const QByteArray& Format) {
    if (Format.isEmpty()) return nullptr;
    const TGraphicClass cls = TPicture::FileFormatClass(Format.toStdString());
    return cls == &MakeGraphic<TBitmapGraphic> ? nullptr : cls;
}

class TPictureImageIOHandler : public QImageIOHandler {
public:
    bool canRead() const override { return device() && ReadableClass(format()) != nullptr; }

    bool read(QImage* Image) override {
        const TGraphicClass cls = ReadableClass(format());
        if (!cls || !device() || device()->size() > kMaxFileBytes) return false;
        const QByteArray bytes = device()->readAll();
        try {
            TMemoryStream stream;
            stream.WriteBuffer(bytes.constData(), bytes.size());
            stream.SetPosition(0);
            std::unique_ptr<TGraphic> graphic = cls();
            graphic->LoadFromStream(stream);
            if (graphic->Width() <= 0 || graphic->Height() <= 0) return false;  // nothing could be read
            uint32_t clipFormat = 0;
            std::vector<uint8_t> dib;
            graphic->SaveToClipboardFormat(clipFormat, dib);
            if (clipFormat != CF_DIB) return false;
            TBitmap bitmap;
            PackedDIBToBitmap(dib.data(), dib.size(), bitmap);
            QImage out(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
            if (out.isNull()) return false;
            for (int32_t y = 0; y < bitmap.Height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
                for (int32_t x = 0; x < bitmap.Width(); ++x) row[x] = ReadBitmapPixel(bitmap, x, y);
            }
            *Image = out;
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
};

}  // namespace

QImageIOPlugin::Capabilities TPictureImageIOPlugin::capabilities(QIODevice* Device, const QByteArray& Format) const {
    if (!ReadableClass(Format)) return {};
    if (Device && !Device->isReadable()) return {};
    return CanRead;
}

QImageIOHandler* TPictureImageIOPlugin::create(QIODevice* Device, const QByteArray& Format) const {
    auto* handler = new TPictureImageIOHandler;  // Qt's reader owns it
    handler->setDevice(Device);
    handler->setFormat(Format);
    return handler;
}

void InstallPictureImageReader() {
    // The plug-in registers itself while the program starts (Q_IMPORT_PLUGIN above); calling this
    // keeps this file, and with it the plug-in, in the program.
}

}  // namespace plat
