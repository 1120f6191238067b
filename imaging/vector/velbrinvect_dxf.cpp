// Drawing-exchange (DXF) import: the LINE, CIRCLE and ARC entities of the ENTITIES section become
// objects, scaled uniformly so that the drawing's extents ($EXTMIN, $EXTMAX of the header) fit the
// picture, with the drawing's upward y axis turned downwards. The file is text in pairs of lines:
// a group code, then its value. Numbers are read with "." as the decimal separator whatever the
// process's locale says.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "imaging/vector/velbrinvect.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

constexpr size_t kMaxLine = 65536;
constexpr int32_t kMaxObjects = 1000000;  // a set larger than this is refused

// Lines of a stream, without their CR LF or LF; false at the end or for a line beyond kMaxLine.
class TLineReader {
public:
    explicit TLineReader(plat::TStream& S) : FStream(S) {}
    bool Next(std::string& Line) {
        Line.clear();
        for (;;) {
            if (FPos == FLen) {
                FLen = static_cast<size_t>(FStream.Read(FBuf, sizeof FBuf));
                FPos = 0;
                if (FLen == 0) {
                    if (Line.empty() && !FPartial) return false;
                    FPartial = false;
                    break;
                }
            }
            const char c = FBuf[FPos++];
            if (c == '\n') break;
            FPartial = true;
            Line.push_back(c);
            if (Line.size() > kMaxLine) {
                TooLong = true;
                return false;
            }
        }
        FPartial = false;
        if (!Line.empty() && Line.back() == '\r') Line.pop_back();
        return true;
    }
    bool TooLong = false;

private:
    plat::TStream& FStream;
    char FBuf[65536];
    size_t FPos = 0, FLen = 0;
    bool FPartial = false;
};

std::string_view Trim(std::string_view S) {
    while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
    while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
    return S;
}

bool ToInt(const std::string& Line, int& Out) {
    const std::string_view s = Trim(Line);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), Out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

bool ToDouble(const std::string& Line, double& Out) {
    std::string_view s = Trim(Line);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), Out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty() && std::isfinite(Out);
}

int32_t ToPixel(double V) { return static_cast<int32_t>(std::clamp(std::trunc(V), -2147483648.0, 2147483647.0)); }

struct TBadDXF {};

}  // namespace

bool TVelbrinVect::ImportDXF(const std::string& FileName) {
    try {
        plat::TFileStream f(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
        return ImportDXFStream(f);
    } catch (const plat::Exception& e) {
        FReason = e.Message();
        return false;
    }
}

bool TVelbrinVect::ImportDXFStream(plat::TStream& Stream) {
    static const char* const kSections[] = {"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS"};
    constexpr int kHeader = 1, kEntities = 5;
    const double W = ImageWidth, H = ImageHeight;
    double minX = 0, minY = 0, maxX = 1000, maxY = 1000;
    double s = 1, o = 0;
    auto rescale = [&] {
        // A span of zero or less (or not finite) does not limit the scale.
        const double sy = maxY - minY + 1, sx = maxX - minX + 1;
        double scale = HUGE_VAL;
        if (sy > 0 && std::isfinite(sy)) scale = std::min(scale, H / sy);
        if (sx > 0 && std::isfinite(sx)) scale = std::min(scale, W / sx);
        s = std::isfinite(scale) ? scale : 1.0;
        o = H - std::trunc(std::clamp((maxY - minY) * s, -2147483648.0, 2147483647.0));
    };
    rescale();

    TLineReader lines(Stream);
    std::string codeLine, value;
    // Reads one pair; false at the end of the file.
    auto pair = [&](int NotANumber, int& Code) {
        if (!lines.Next(codeLine) || !lines.Next(value)) return false;
        if (!ToInt(codeLine, Code)) Code = NotANumber;
        return true;
    };
    // Reads pairs until every wanted code was seen; the first value of each is stored.
    auto find = [&](std::initializer_list<std::pair<int, double*>> Wanted) {
        std::vector<bool> seen(Wanted.size(), false);
        size_t left = Wanted.size();
        int code;
        while (left > 0 && pair(-2, code)) {
            size_t i = 0;
            for (const auto& [c, target] : Wanted) {
                if (c == code && !seen[i]) {
                    if (!ToDouble(value, *target)) throw TBadDXF{};
                    seen[i] = true;
                    --left;
                    break;
                }
                ++i;
            }
        }
    };

    TVLVObject rec = FTemplate;
    rec.BitmapIdx = -1;
    rec.BeginShape = rec.EndShape = vlsNONE;
    rec.ShapeWidth = 10;
    rec.ShapeHeight = 20;
    rec.PenWidth = 1;
    rec.LabelPos = vllEnd;
    int section = 0;
    bool added = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, r = 0, a1 = 0, a2 = 0;
    auto mapX = [&](double X) { return ToPixel((X - minX) * s); };
    auto mapY = [&](double Y) { return ToPixel(H - std::trunc((Y - minY) * s) - o); };
    try {
        int code;
        while (pair(-1, code)) {
            if (code == 0 && value == "SECTION") {
                int c;
                if (!lines.Next(codeLine) || !lines.Next(value) || !ToInt(codeLine, c)) throw TBadDXF{};
                section = 0;
                if (c == 2)
                    for (int i = 0; i < 6; ++i)
                        if (value == kSections[i]) section = i + 1;
            } else if (code == 0 && section == kEntities) {
                if (value == "LINE") {
                    find({{10, &x1}, {20, &y1}});
                    find({{11, &x2}, {21, &y2}});
                    rec.Kind = vlkLINE;
                    rec.X1 = mapX(x1);
                    rec.Y1 = mapY(y1);
                    rec.X2 = mapX(x2);
                    rec.Y2 = mapY(y2);
                } else if (value == "CIRCLE" || value == "ARC") {
                    const bool arc = value == "ARC";
                    find({{10, &x1}, {20, &y1}, {40, &r}});
                    const double cx = x1 - minX, cy = y1 - minY, d = arc ? -r : r;
                    rec.Kind = arc ? vlkARC : vlkELLIPSE;
                    rec.X1 = ToPixel((cx - d) * s);
                    rec.Y1 = ToPixel(H - std::trunc((cy - d) * s) - o);
                    rec.X2 = ToPixel((cx + d) * s);
                    rec.Y2 = ToPixel(H - std::trunc((cy + d) * s) - o);
                    if (arc) {
                        find({{50, &a1}, {51, &a2}});
                        rec.ArcStartingAngle = 2 * std::numbers::pi - a1 * std::numbers::pi / 180;
                        rec.ArcEndingAngle = 2 * std::numbers::pi - a2 * std::numbers::pi / 180;
                    }
                } else {
                    continue;
                }
                if (ObjectCount() >= kMaxObjects) throw TBadDXF{};
                AddVObject(rec);
                added = true;
            } else if (code == 9 && section == kHeader) {
                if (value == "$EXTMIN") {
                    find({{10, &minX}, {20, &minY}});
                } else if (value == "$EXTMAX") {
                    find({{10, &maxX}, {20, &maxY}});
                    rescale();
                }
            }
        }
        if (lines.TooLong) throw TBadDXF{};
    } catch (const TBadDXF&) {
        FReason = lines.TooLong                  ? "a line of the DXF file is too long"
                  : ObjectCount() >= kMaxObjects ? "the DXF file holds too many entities"
                                                 : "a number of the DXF file is not readable";
        if (added) Repaint();
        return false;
    } catch (const plat::Exception& e) {
        FReason = e.Message();
        if (added) Repaint();
        return false;
    }
    FReason.clear();
    Repaint();
    return true;
}

}  // namespace velbrin
