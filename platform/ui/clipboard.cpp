/*
 * Offers data on the clipboard under numbered formats and translates these to and from Qt's MIME
 * types. Private numbers come from one mutex-guarded list of names, and the name decides the media
 * type. SetData gathers formats and publishes them together, so a new content starts with Clear.
 * Pictures turn from packed DIB to BMP file and back by adding or removing the 14-byte file
 * header.
 */
#include "platform/ui/clipboard.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <cstring>
#include <mutex>

#include "platform/rtl/sysutils.h"
#include "platform/ui/qtinternal.h"

namespace plat {

namespace {

constexpr uint32_t kFirstPrivateFormat = 0xC000;

// Names are only ever appended: a number is its name's position, so removing or reordering entries
// would change the meaning of numbers already handed out.
struct TFormatRegistry {
    std::mutex Lock;
    std::vector<std::string> Names;  // index + kFirstPrivateFormat is the number
};

TFormatRegistry& Registry() {
    static TFormatRegistry r;
    return r;
}

// Reads byte by byte, so neither alignment nor the host's byte order matters: 28 00 00 00 (hex)
// gives 40. The last byte is widened before the shift to keep it out of the sign bit of an int.
uint32_t Le32(const uint8_t* P) { return P[0] | P[1] << 8 | P[2] << 16 | static_cast<uint32_t>(P[3]) << 24; }
void PutLe32(uint8_t* P, uint32_t V) {
    for (int i = 0; i < 4; ++i) P[i] = static_cast<uint8_t>(V >> (8 * i));
}

}  // namespace

// A BMP file made of a packed DIB: the file header is prepended. Empty when the DIB's header does
// not describe a size that fits in the data.
QByteArray BmpFileOfDib(const std::vector<uint8_t>& Dib) {
    // The fixed fields read below end at byte 36, so these two checks keep every read inside the
    // data.
    if (Dib.size() < 40) return {};
    const uint32_t headerSize = Le32(Dib.data());
    if (headerSize < 40 || headerSize > Dib.size()) return {};
    const uint16_t bitCount = static_cast<uint16_t>(Dib[14] | Dib[15] << 8);
    const uint32_t compression = Le32(Dib.data() + 16);
    uint64_t colours = Le32(Dib.data() + 32);
    // A count of zero means a full table at depths up to 8 bits. With a 40-byte header and 8 bits,
    // that is 256 entries and pixels starting at 14 + 40 + 1024 = 1078.
    if (colours == 0 && bitCount <= 8) colours = uint64_t(1) << bitCount;
    uint64_t offset = 14 + uint64_t(headerSize) + colours * 4;
    if (compression == 3 && headerSize == 40) offset += 12;  // the three masks follow the header
    if (offset > 14 + Dib.size()) return {};
    QByteArray file(14, '\0');
    file[0] = 'B';
    file[1] = 'M';
    // The file's size goes at byte 2 and the start of the pixels at byte 10; the bytes between
    // stay zero.
    PutLe32(reinterpret_cast<uint8_t*>(file.data()) + 2, static_cast<uint32_t>(14 + Dib.size()));
    PutLe32(reinterpret_cast<uint8_t*>(file.data()) + 10, static_cast<uint32_t>(offset));
    file.append(reinterpret_cast<const char*>(Dib.data()), static_cast<qsizetype>(Dib.size()));
    return file;
}

namespace {

bool IsRegistered(uint32_t Format) { return !ClipboardFormatName(Format).empty(); }

// "type/subtype" of letters, digits and the punctuation media types allow.
bool IsMediaType(const std::string& Name) {
    const size_t slash = Name.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == Name.size() || Name.size() > 127) return false;
    for (size_t i = 0; i < Name.size(); ++i) {
        const char c = Name[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::strchr("!#$&-^_.+", c) != nullptr;
        // Only the first slash is let through, so "image/x/y" is no media type.
        if (!plain && !(c == '/' && i == slash)) return false;
    }
    return true;
}

// A media type is lower-cased, "Image/PNG" becoming "image/png". Another name is percent-encoded
// behind the layer's prefix: "My Data" ends in "My%20Data".
QString MimeOfPrivate(uint32_t Format) {
    const std::string name = ClipboardFormatName(Format);
    if (IsMediaType(name)) return QString::fromLatin1(name.c_str()).toLower();
    return QStringLiteral("application/x-plat-clipboard-") +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(name)));
}

// The media types a format travels under, the one written first; empty for formats that go as
// a picture or as text.
QStringList MimesOf(uint32_t Format) {
    switch (Format) {
        case CF_ENHMETAFILE: return {QStringLiteral("image/emf"), QStringLiteral("image/x-emf")};
        case CF_METAFILEPICT: return {QStringLiteral("image/wmf"), QStringLiteral("image/x-wmf")};
        default: return IsRegistered(Format) ? QStringList{MimeOfPrivate(Format)} : QStringList{};
    }
}

// The first of Mimes that Mime holds; empty when none.
QString OfferedMime(const QMimeData& Mime, const QStringList& Mimes) {
    for (const QString& m : Mimes)
        if (Mime.hasFormat(m)) return m;
    return {};
}

// The desktop's clipboard: CF_DIB goes as a picture, private formats as their own types.
class TDesktopClipboard : public TClipboard {
public:
    void Clear() override {
        // Without this the next SetData would publish the old formats again.
        FPending.clear();
        if (auto* c = Board()) c->clear();
    }
    // setMimeData replaces the whole content, so each call builds a new object from all the
    // formats gathered since Clear; sending just the new one would drop the others. Without an
    // application object the data is only kept, and goes out with a later call that finds one.
    void SetData(uint32_t Format, const std::vector<uint8_t>& Data) override {
        FPending[Format] = Data;
        QClipboard* c = Board();
        if (!c) return;
        auto* mime = new QMimeData;
        for (const auto& [format, bytes] : FPending) {
            if (format == CF_DIB) {
                QImage image;
                // A DIB that does not load is left out, while the other formats still go.
                if (image.loadFromData(BmpFileOfDib(bytes), "BMP")) mime->setImageData(image);
            } else if (format == CF_TEXT) {
                const auto* p = reinterpret_cast<const char*>(bytes.data());
                // The text ends at the first zero byte, or at the end of the data when there is
                // none.
                const auto* end = static_cast<const char*>(std::memchr(p, 0, bytes.size()));
                mime->setText(QString::fromUtf8(p, end ? end - p : static_cast<qsizetype>(bytes.size())));
            } else {
                const QByteArray data(reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<qsizetype>(bytes.size()));
                for (const QString& m : MimesOf(format)) mime->setData(m, data);
            }
        }
        // The clipboard takes ownership of the object.
        c->setMimeData(mime);
    }
    bool HasFormat(uint32_t Format) override {
        const QMimeData* mime = Board() ? Board()->mimeData() : nullptr;
        if (!mime) return false;
        if (Format == CF_DIB) return mime->hasImage();
        if (Format == CF_TEXT) return mime->hasText();
        return !OfferedMime(*mime, MimesOf(Format)).isEmpty();
    }
    bool GetData(uint32_t Format, std::vector<uint8_t>& Data) override {
        Data.clear();
        if (!HasFormat(Format)) return false;
        // HasFormat answered true, so the board and its data are there.
        const QMimeData* mime = Board()->mimeData();
        QByteArray bytes;
        if (Format == CF_DIB) {
            const QImage image = qvariant_cast<QImage>(mime->imageData());
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            if (image.isNull() || !image.save(&buffer, "BMP") || bytes.size() <= 14) return false;
            bytes.remove(0, 14);  // the file header
        } else if (Format == CF_TEXT) {
            bytes = mime->text().toUtf8();
            // CF_TEXT carries its terminator: "ab" gives three bytes, an empty text one.
            bytes.append('\0');
        } else {
            bytes = mime->data(OfferedMime(*mime, MimesOf(Format)));
        }
        Data.assign(bytes.begin(), bytes.end());
        return true;
    }

private:
    // QApplication::clipboard needs an application object; null tells the callers to do without
    // the desktop.
    static QClipboard* Board() { return QApplication::instance() ? QApplication::clipboard() : nullptr; }
    std::map<uint32_t, std::vector<uint8_t>> FPending;
};

// Answers a reference so that SetClipboard can assign through it; null stands for the desktop's
// clipboard.
TClipboard*& Current() {
    static TClipboard* current = nullptr;
    return current;
}

}  // namespace

// The search and the append share one lock, so two threads registering the same name get the same
// number. The first name gets 0xC000, the next new one 0xC001.
uint32_t RegisterClipboardFormat(const std::string& Name) {
    if (Name.empty()) return 0;
    TFormatRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    for (size_t i = 0; i < r.Names.size(); ++i)
        if (SameText(r.Names[i], Name)) return kFirstPrivateFormat + static_cast<uint32_t>(i);
    r.Names.push_back(Name);
    return kFirstPrivateFormat + static_cast<uint32_t>(r.Names.size() - 1);
}

std::string ClipboardFormatName(uint32_t Format) {
    TFormatRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    if (Format < kFirstPrivateFormat || Format - kFirstPrivateFormat >= r.Names.size()) return "";
    // The name is copied while the lock is held, since a later registration may move the strings.
    return r.Names[Format - kFirstPrivateFormat];
}

TClipboard& Clipboard() {
    static TDesktopClipboard desktop;
    return Current() ? *Current() : desktop;
}

// The answer is null when the desktop's was in use, and passing it back restores that.
TClipboard* SetClipboard(TClipboard* Replacement) {
    TClipboard* previous = Current();
    Current() = Replacement;
    return previous;
}

}  // namespace plat
