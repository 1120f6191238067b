/*
 * Collects figures of points and keeps FPoints as the running total of points over them, so a
 * change to a figure's size has to change both. A line extends the last figure if that is open and
 * ends exactly at From; otherwise it goes through MoveTo first.
 */
#include "platform/gdi/metafilepath.h"

namespace plat::metafile {

void TMetafilePath::MoveTo(const TPointF& P) {
    // A figure of a lone point holds nothing: it is replaced.
    if (!FFigures.empty() && !FFigures.back().Closed && FFigures.back().Points.size() == 1) {
        FFigures.back().Points[0] = P;
        return;
    }
    FFigures.push_back({{P}, false});
    ++FPoints;
}

void TMetafilePath::LineTo(const TPointF& From, const TPointF& P) {
    const bool continues = !FFigures.empty() && !FFigures.back().Closed && FFigures.back().Points.back().X == From.X &&
                           FFigures.back().Points.back().Y == From.Y;
    // Either branch of MoveTo leaves an open figure ending at From, so back() below is valid.
    if (!continues) MoveTo(From);
    FFigures.back().Points.push_back(P);
    ++FPoints;
}

void TMetafilePath::AddFigure(TPolygonF Points, bool Closed) {
    if (Points.empty()) return;
    FPoints += Points.size();
    FFigures.push_back({std::move(Points), Closed});
}

void TMetafilePath::CloseFigure() {
    if (!FFigures.empty() && FFigures.back().Points.size() > 1) FFigures.back().Closed = true;
}

std::vector<TPolygonF> TMetafilePath::Polygons() const {
    std::vector<TPolygonF> out;
    for (const TFigure& f : FFigures)
        if (f.Points.size() > 1) out.push_back(f.Points);
    return out;
}

}  // namespace plat::metafile
