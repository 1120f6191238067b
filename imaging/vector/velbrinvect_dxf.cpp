// Drawing-exchange (DXF) import: the LINE, CIRCLE and ARC entities of the ENTITIES section become
// objects, scaled uniformly so that the drawing's extents fit the picture, with the drawing's upward
// y axis turned downwards. The file is text in pairs of lines: a group code, then its value.
// Numbers are read with "." as the decimal separator whatever the process's locale says.
//
// The extents are those of the header ($EXTMIN, $EXTMAX) when it gives sound ones; a file without
// a header is mapped as if its extents were (0, 0)-(1000, 1000). A header whose extents are
// missing or were never computed (programs write 1e20 and -1e20 then: the minimum above the
// maximum) gives way to the extents of the imported entities themselves, a circle's or an arc's
// being its whole circle's box. The entities are therefore mapped once the file is read (or has
// failed), in the file's order.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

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

// A coordinate in pixels, cut to the range of int32_t; a value that is not a number (an infinite
// span times a scale of 0) becomes 0.
int32_t ToPixel(double V) {
    if (std::isnan(V)) return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(V), -2147483648.0, 2147483647.0));
}

struct TBadDXF {
    const char* Reason;
};

struct TExtents {
    double MinX, MinY, MaxX, MaxY;
};

// Extents at or beyond this magnitude were never computed: programs write 1e20 and -1e20 then.
constexpr double kUnsetExtent = 1e20;

bool SoundExtents(const TExtents& E) {
    for (const double v : {E.MinX, E.MinY, E.MaxX, E.MaxY})
        if (!(std::abs(v) < kUnsetExtent)) return false;
    return E.MinX <= E.MaxX && E.MinY <= E.MaxY;
}

// A LINE from (X1, Y1) to (X2, Y2), or a CIRCLE or ARC about (X1, Y1) of radius R from angle A1 to
// A2 (degrees), as the file gives it.
struct TDXFEntity {
    TVLVObjectKind Kind;
    double X1, Y1, X2, Y2, R, A1, A2;
};

TExtents EntityExtents(const std::vector<TDXFEntity>& Entities) {
    TExtents e{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    auto take = [&](double X, double Y) {
        e.MinX = std::min(e.MinX, X), e.MaxX = std::max(e.MaxX, X);
        e.MinY = std::min(e.MinY, Y), e.MaxY = std::max(e.MaxY, Y);
    };
    for (const TDXFEntity& d : Entities) {
        if (d.Kind == vlkLINE) {
            take(d.X1, d.Y1);
            take(d.X2, d.Y2);
        } else {
            const double r = std::abs(d.R);
            take(d.X1 - r, d.Y1 - r);
            take(d.X1 + r, d.Y1 + r);
        }
    }
    return e;
}

// The uniform scale S that fits extents E into W x H pixels and the vertical offset O that puts
// their bottom-left corner at the picture's top-left one.
struct TMapping {
    TExtents E;
    double S = 1, O = 0, H = 0;
    TMapping(const TExtents& Extents, double W, double Height) : E(Extents), H(Height) {
        // A span of zero or less (or not finite) does not limit the scale.
        const double sy = E.MaxY - E.MinY + 1, sx = E.MaxX - E.MinX + 1;
        double scale = HUGE_VAL;
        if (sy > 0 && std::isfinite(sy)) scale = std::min(scale, H / sy);
        if (sx > 0 && std::isfinite(sx)) scale = std::min(scale, W / sx);
        S = std::isfinite(scale) ? scale : 1.0;
        const double drawn = (E.MaxY - E.MinY) * S;
        O = H - (std::isnan(drawn) ? 0 : std::trunc(std::clamp(drawn, -2147483648.0, 2147483647.0)));
    }
    // Distances from the bottom-left corner, in drawing units, to pixels.
    int32_t X(double DX) const { return ToPixel(DX * S); }
    int32_t Y(double DY) const { return ToPixel(H - std::trunc(DY * S) - O); }
};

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

    TLineReader lines(Stream);
    std::string codeLine, value;
    // Reads one pair; false at the end of the file.
    auto pair = [&](int NotANumber, int& Code) {
        if (!lines.Next(codeLine) || !lines.Next(value)) return false;
        if (!ToInt(codeLine, Code)) Code = NotANumber;
        return true;
    };
    // Reads pairs until every wanted code was seen; the first value of each is stored. Answers
    // whether all were seen.
    auto find = [&](std::initializer_list<std::pair<int, double*>> Wanted) {
        std::vector<bool> seen(Wanted.size(), false);
        size_t left = Wanted.size();
        int code;
        while (left > 0 && pair(-2, code)) {
            size_t i = 0;
            for (const auto& [c, target] : Wanted) {
                if (c == code && !seen[i]) {
                    if (!ToDouble(value, *target)) throw TBadDXF{"a number of the DXF file is not readable"};
                    seen[i] = true;
                    --left;
                    break;
                }
                ++i;
            }
        }
        return left == 0;
    };

    std::vector<TDXFEntity> entities;
    TExtents header{0, 0, 1000, 1000};
    bool headerSection = false, headerMin = false, headerMax = false;
    int section = 0;
    std::optional<std::string> failure;
    try {
        // Values a pair does not give keep those of the entity before.
        TDXFEntity d{vlkLINE, 0, 0, 0, 0, 0, 0, 0};
        int code;
        while (pair(-1, code)) {
            if (code == 0 && value == "SECTION") {
                int c;
                if (!lines.Next(codeLine) || !lines.Next(value) || !ToInt(codeLine, c))
                    throw TBadDXF{"a number of the DXF file is not readable"};
                section = 0;
                if (c == 2)
                    for (int i = 0; i < 6; ++i)
                        if (value == kSections[i]) section = i + 1;
                headerSection = headerSection || section == kHeader;
            } else if (code == 0 && section == kEntities) {
                if (value == "LINE") {
                    find({{10, &d.X1}, {20, &d.Y1}});
                    find({{11, &d.X2}, {21, &d.Y2}});
                    d.Kind = vlkLINE;
                } else if (value == "CIRCLE" || value == "ARC") {
                    const bool arc = value == "ARC";
                    find({{10, &d.X1}, {20, &d.Y1}, {40, &d.R}});
                    d.Kind = arc ? vlkARC : vlkELLIPSE;
                    if (arc) find({{50, &d.A1}, {51, &d.A2}});
                } else {
                    continue;
                }
                if (int64_t(ObjectCount()) + int64_t(entities.size()) >= kMaxObjects)
                    throw TBadDXF{"the DXF file holds too many entities"};
                entities.push_back(d);
            } else if (code == 9 && section == kHeader) {
                if (value == "$EXTMIN") {
                    headerMin = find({{10, &header.MinX}, {20, &header.MinY}}) || headerMin;
                } else if (value == "$EXTMAX") {
                    headerMax = find({{10, &header.MaxX}, {20, &header.MaxY}}) || headerMax;
                }
            }
        }
        if (lines.TooLong) throw TBadDXF{"a line of the DXF file is too long"};
    } catch (const TBadDXF& e) {
        failure = lines.TooLong ? "a line of the DXF file is too long" : e.Reason;
    } catch (const plat::Exception& e) {
        failure = e.Message();
    }

    // What was read before a failure is imported all the same, on the picture as it is now.
    TakeImageSize();
    const bool soundHeader = !headerSection || (headerMin && headerMax && SoundExtents(header));
    const TMapping map(soundHeader ? header : EntityExtents(entities), ImageWidth, ImageHeight);
    TVLVObject rec = FTemplate;
    rec.BitmapIdx = -1;
    rec.BeginShape = rec.EndShape = vlsNONE;
    rec.ShapeWidth = 10;
    rec.ShapeHeight = 20;
    rec.PenWidth = 1;
    rec.LabelPos = vllEnd;
    for (const TDXFEntity& d : entities) {
        rec.Kind = d.Kind;
        const double cx = d.X1 - map.E.MinX, cy = d.Y1 - map.E.MinY;
        if (d.Kind == vlkLINE) {
            rec.X1 = map.X(cx);
            rec.Y1 = map.Y(cy);
            rec.X2 = map.X(d.X2 - map.E.MinX);
            rec.Y2 = map.Y(d.Y2 - map.E.MinY);
        } else {
            const double r = d.Kind == vlkARC ? -d.R : d.R;
            rec.X1 = map.X(cx - r);
            rec.Y1 = map.Y(cy - r);
            rec.X2 = map.X(cx + r);
            rec.Y2 = map.Y(cy + r);
            if (d.Kind == vlkARC) {
                rec.ArcStartingAngle = 2 * std::numbers::pi - d.A1 * std::numbers::pi / 180;
                rec.ArcEndingAngle = 2 * std::numbers::pi - d.A2 * std::numbers::pi / 180;
            }
        }
        AddVObject(rec);
    }
    if (failure) {
        FReason = *failure;
        if (!entities.empty()) Repaint();
        return false;
    }
    FReason.clear();
    Repaint();
    return true;
}

}  // namespace velbrin
