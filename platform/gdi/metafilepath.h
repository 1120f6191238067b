// The path a metafile builds between its begin-path and end-path records: figures of device
// points that the path records then fill, stroke or turn into the clip region (layer-internal).
#pragma once

#include <cstddef>
#include <vector>

#include "platform/gdi/shaperaster.h"

namespace plat::metafile {

class TMetafilePath {
public:
    struct TFigure {
        TPolygonF Points;
        bool Closed = false;
    };

    void Clear() { FFigures.clear(), FPoints = 0; }
    // A new figure starting at P.
    void MoveTo(const TPointF& P);
    // A line to P; From is the current position, where a figure starts when the last one is
    // closed or ends elsewhere.
    void LineTo(const TPointF& From, const TPointF& P);
    // A figure of its own (a polyline, a polygon, a shape).
    void AddFigure(TPolygonF Points, bool Closed);
    // Closes the last figure; the next line starts a new one.
    void CloseFigure();

    const std::vector<TFigure>& Figures() const { return FFigures; }
    // The figures as polygons to fill (each closed by the filling).
    std::vector<TPolygonF> Polygons() const;
    size_t PointCount() const { return FPoints; }

private:
    std::vector<TFigure> FFigures;
    size_t FPoints = 0;
};

}  // namespace plat::metafile
