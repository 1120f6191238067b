// The text painter of the metafile player: text outputs drawn with the toolkit's fonts straight into
// the pixels of the platform bitmap the metafile is played into.
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "platform/gdi/metafile.h"
#include "platform/ui/paintcanvas.h"

namespace plat {

namespace {

// Text-alignment flags of metafile records.
constexpr uint32_t TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24;

QColor ToQColor(uint32_t C) { return QColor(GetRValue(C), GetGValue(C), GetBValue(C)); }

void PaintMetafileText(TBitmap& Target, const TMetafileText& T) {
    const int32_t bits = Target.BitsPerPixel();
    if ((bits != 24 && bits != 32) || Target.Empty()) return;
    QImage image(Target.Bits(), Target.Width(), Target.Height(), Target.BytesPerLine(),
                 bits == 24 ? QImage::Format_BGR888 : QImage::Format_RGB32);
    QFont font(T.FaceName.empty() ? QString("Sans") : QString::fromStdString(T.FaceName));
    font.setPixelSize(std::max(1, int(std::lround(T.Height))));
    font.setWeight(QFont::Weight(std::clamp(T.Weight, 100, 900)));
    font.setItalic(T.Italic);
    font.setUnderline(T.Underline);
    font.setStrikeOut(T.StrikeOut);
    const QFontMetricsF metrics(font);
    const QString text = QString::fromUtf8(T.Text.data(), qsizetype(T.Text.size()));
    const double width = metrics.horizontalAdvance(text);
    // The text's cell relative to the reference point.
    double x = 0, y = 0;
    if ((T.Align & TA_CENTER) == TA_CENTER)
        x = -width / 2;
    else if (T.Align & TA_RIGHT)
        x = -width;
    if ((T.Align & TA_BASELINE) == TA_BASELINE)
        y = -metrics.ascent();
    else if (T.Align & TA_BOTTOM)
        y = -metrics.height();
    QPainter p(&image);
    p.setClipRect(QRect(T.Clip.Left, T.Clip.Top, T.Clip.Right - T.Clip.Left, T.Clip.Bottom - T.Clip.Top));
    p.translate(T.X, T.Y);
    p.rotate(-T.Angle);
    const QRectF cell(x, y, width, metrics.height());
    if (T.Opaque) p.fillRect(cell, ToQColor(T.BkColor));
    p.setFont(font);
    p.setPen(ToQColor(T.Color));
    p.drawText(QPointF(x, y + metrics.ascent()), text);
}

}  // namespace

void InstallMetafileTextPainter() { SetMetafileTextPainter(&PaintMetafileText); }

}  // namespace plat
