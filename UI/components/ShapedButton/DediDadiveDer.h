#pragma once

// Polygon geometry of the shaped button: point lists, turning, a region
// traced into outlines and back, the inset of outlines for the bevel, the
// split of a bevel band into lit and shaded faces, and thinning. Nothing
// here draws. Free functions over lists the caller owns and the callee
// resizes; no state, so any thread may call them.
//
// An outline set is three lists kept side by side: all points of all
// outlines one after the other, the number of points of each outline, and
// the nesting depth of each outline (0 an outer boundary, 1 a hole, 2 an
// island in a hole ...; odd depth means hole). Outlines are closed: the last
// point joins the first. Traced outlines run clockwise on the screen.
//
// Coordinates are pixels, y growing downward; a region's rectangles end one
// past their last pixel (x() + width(), not QRect::right()). Angles are
// whole tenths of a degree, positive turning counter-clockwise on the
// screen. round() is to nearest with ties to even.

#include <QPoint>
#include <QRegion>

#include <optional>
#include <vector>

using Tpoints = std::vector<QPoint>;
using Tintegers = std::vector<int>;

// Traced outlines between the steps of the region conversion: each point
// with the 1-based number of the outline it belongs to.
struct TRgnpoints
{
    Tpoints Points;
    Tintegers Numbers;
};

// Turns every point about (0, 0), in place.
void RotatePoints(Tpoints& points, int angle);
// Turns every point about (centreX, centreY), in place: R(p) + (c - R(c)),
// the two parts rounded separately, so the centre itself may land one
// pixel off per axis.
void RotatePointsAround(Tpoints& points, int centreX, int centreY, int angle);

// The outline set of a region; an empty region leaves the lists as they
// were. The region is read in its own banded rectangle order.
void RegionToPolygons(const QRegion& region, Tpoints& points, Tintegers& counts, Tintegers& depths);
// Outlines of even depth are added, odd ones taken away, depth by depth
// from 0 up (each an even-odd polygon); an empty outline set gives none.
std::optional<QRegion> PolygonsToRegion(const Tpoints& points, const Tintegers& counts,
                                        const Tintegers& depths);

// Moves every vertex toward the filled side of its outline by distance
// along its bisector (twice the distance at a vertex sharper than 60
// degrees), then merges moves that cross, in place.
void InsetPolygons(Tpoints& points, const Tintegers& counts, const Tintegers& depths, int distance);

// The band between an outline set (outer) and its inset copy (inner, the
// same layout) as quadrilaterals outer_i, inner_i, inner_next, outer_next:
// on a clockwise outer boundary the top and left ones are lit, the right
// and bottom ones shaded. Each out set gets a count of 4 per quadrilateral
// and their number.
struct TBevelFaces
{
    Tpoints LitPoints;
    Tintegers LitCounts;
    int LitNumber = 0;
    Tpoints ShadedPoints;
    Tintegers ShadedCounts;
    int ShadedNumber = 0;
};
void BuildBevelFaces(const Tpoints& outer, const Tpoints& inner, const Tintegers& counts,
                     const Tintegers& depths, TBevelFaces& faces);

// Drops points no farther than distance from the last kept one (the
// closing edge is not tested); an outline left with fewer than 3 points is
// removed with its depth, in place.
void ThinPolygons(Tpoints& points, Tintegers& counts, Tintegers& depths, int distance);

void CopyPoints(const Tpoints& source, Tpoints& target);

// Even-odd tests. A point on a crossing counts as outside.
bool IsPointInOutline(const Tpoints& outline, const QPoint& point);
bool IsInsidePolygon(const Tpoints& polygon, double x, double y);
