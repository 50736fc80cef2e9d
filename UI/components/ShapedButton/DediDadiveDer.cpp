/*
 * Turns a pixel region into closed polygon outlines and back, and reshapes outlines by rotating,
 * insetting, thinning and splitting their rims into lit and shaded faces. Outlines share one
 * layout: a flat point list, a point count per outline and a nesting depth per outline, where an
 * odd depth marks a hole. Coming from a region, rectangle corners are classified, linked into
 * loops, smoothed and then nested, each stage building on the order the previous one left.
 * Insetting keeps the number and order of the points, so the bevel step can pair outer and inner
 * points by index.
 */
#include "DediDadiveDer.h"

#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace
{
using Real = long double;
constexpr Real Pi = std::numbers::pi_v<long double>;

int RoundEven(Real value)
{
    // The default rounding mode: to nearest, ties to even.
    return static_cast<int>(std::nearbyint(value));
}

int NextIndex(int i, int n)
{
    // Outlines are closed loops without a repeated end point, so with n = 4 index 3 is followed by
    // 0.
    return i + 1 >= n ? 0 : i + 1;
}

int PrevIndex(int i, int n)
{
    return i - 1 < 0 ? n - 1 : i - 1;
}

// Polar form of a point with the y axis flipped for the angle.
struct TPolar
{
    Real Distance;
    // In radians, with the rotation passed to Polar already added.
    Real Phi;
};

// The angle is in tenths of a degree, as 1800 units make Pi: 900 adds a quarter turn,
// counterclockwise on screen.
TPolar Polar(const QPoint& p, int angle)
{
    // Widened before squaring: in 32 bits the square would overflow from 46341 on.
    const std::int64_t x = p.x();
    const std::int64_t y = p.y();
    const Real d = std::sqrt(static_cast<Real>(x * x + y * y));
    const Real t = angle * Pi / 1800;
    Real phi;
    // Points on the vertical axis get an exact quarter turn. Screen y grows downwards, so a
    // negative y points up and gives Pi / 2; the origin takes that branch too, with distance 0.
    if (x != 0)
        phi = std::atan2(static_cast<Real>(-y), static_cast<Real>(x)) + t;
    else
        phi = y <= 0 ? t + Pi / 2 : t - Pi / 2;
    return {d, phi};
}

// ---- region to outlines ----

struct TVertex
{
    QPoint Position;
    // 1 to 4 is a convex corner: top left, top right, bottom right, bottom left of the filled
    // area. The negative is the concave counterpart, where the quadrant that type would fill is
    // the only empty one: 1 fills only the lower right, -1 leaves only the lower right empty.
    int Type;
};

struct TRect
{
    int Left, Top, Right, Bottom;
};

// Right and Bottom are exclusive, unlike QRect::right() and bottom(), so touching rectangles share
// coordinates and their corners can be matched by equality.
std::vector<TRect> RegionRects(const QRegion& region)
{
    std::vector<TRect> rects;
    rects.reserve(static_cast<size_t>(region.rectCount()));
    for (const QRect& r : region)
        rects.push_back({r.x(), r.y(), r.x() + r.width(), r.y() + r.height()});
    return rects;
}

// Handles a corner that no other rectangle's corner shares. It stays convex unless it lies on
// another rectangle's edge; a top left corner on a right edge has fill on its left and lower
// right, so only the upper right is empty and the type is -4.
int SingleCornerType(const QPoint& p, int code, const std::vector<TRect>& rects)
{
    int type = code;
    const int x = p.x();
    const int y = p.y();
    for (const TRect& k : rects)
    {
        // The strict bounds leave out the ends of the edge, so a rectangle never matches its own
        // corners.
        const bool onRight = x == k.Right && k.Top < y && y < k.Bottom;
        const bool onLeft = x == k.Left && k.Top < y && y < k.Bottom;
        const bool onBottom = y == k.Bottom && k.Left < x && x < k.Right;
        const bool onTop = y == k.Top && k.Left < x && x < k.Right;
        switch (code)
        {
        case 1:
            if (onRight)
                type = -4;
            if (onBottom)
                type = -2;
            break;
        case 2:
            if (onLeft)
                type = -3;
            if (onBottom)
                type = -1;
            break;
        case 3:
            if (onLeft)
                type = -2;
            if (onTop)
                type = -4;
            break;
        case 4:
            if (onRight)
                type = -1;
            if (onTop)
                type = -3;
            break;
        }
    }
    return type;
}

// Adds up, for each position, how many rectangle corners meet there and the sum of their codes 1
// to 4. As the rectangles of a region don't overlap, count and sum tell which quadrants are
// filled. Vertices come out in order of first appearance, which later decides where each outline
// starts.
std::vector<TVertex> ClassifyRegionCorners(const std::vector<TRect>& rects)
{
    struct TEntry
    {
        QPoint Position;
        int Count = 0;
        int Sum = 0;
    };
    std::vector<TEntry> entries;
    // Corners meet only at equal positions; a sorted index finds them.
    std::vector<std::pair<std::int64_t, size_t>> index;
    // Packs y into the high and x into the low 32 bits. The unsigned cast keeps a negative x from
    // spreading its sign into the y half, so different points get different keys.
    const auto key = [](const QPoint& p)
    { return (static_cast<std::int64_t>(p.y()) << 32) ^ static_cast<std::uint32_t>(p.x()); };
    std::vector<std::pair<QPoint, int>> corners;
    corners.reserve(rects.size() * 4);
    for (const TRect& r : rects)
    {
        corners.push_back({QPoint(r.Left, r.Top), 1});
        corners.push_back({QPoint(r.Right, r.Top), 2});
        corners.push_back({QPoint(r.Right, r.Bottom), 3});
        corners.push_back({QPoint(r.Left, r.Bottom), 4});
    }
    for (const auto& [position, code] : corners)
    {
        const std::int64_t k = key(position);
        // Zero is the smallest second member, so the search lands on the entry with this key if
        // there is one, and otherwise on the place to insert it.
        auto at = std::lower_bound(index.begin(), index.end(), std::make_pair(k, size_t{0}));
        if (at != index.end() && at->first == k)
        {
            entries[at->second].Count += 1;
            entries[at->second].Sum += code;
            continue;
        }
        index.insert(at, {k, entries.size()});
        entries.push_back({position, 1, code});
    }

    std::vector<TVertex> vertices;
    for (const TEntry& e : entries)
    {
        switch (e.Count)
        {
        case 1:
            vertices.push_back({e.Position, SingleCornerType(e.Position, e.Sum, rects)});
            break;
        // Two corners side by side form a straight edge and give no vertex. Only the diagonal
        // pairs 2 + 4 and 1 + 3 do: two filled quadrants touch at a point, which is entered twice,
        // once for each empty quadrant.
        case 2:
            if (e.Sum == 6)
            {
                vertices.push_back({e.Position, -3});
                vertices.push_back({e.Position, -1});
            }
            else if (e.Sum == 4)
            {
                vertices.push_back({e.Position, -4});
                vertices.push_back({e.Position, -2});
            }
            break;
        case 3:
        {
            // The codes add up to 10, so the absent one is 10 minus the sum: 1 + 2 + 3 = 6 leaves
            // 4 empty, hence -4.
            const int type = e.Sum == 6 ? -4 : e.Sum == 9 ? -1 : e.Sum == 8 ? -2 : -3;
            vertices.push_back({e.Position, type});
            break;
        }
        // Four corners fill every quadrant, so the point lies inside the region.
        default:
            break;
        }
    }
    return vertices;
}

enum TMove
{
    mvRight,
    mvDown,
    mvLeft,
    mvUp
};

// The direction to leave a vertex in, and the two types that can end that edge.
struct TStep
{
    TMove Move;
    int Next1;
    int Next2;
};

// A vertex has two edges, and the toggle picks which one to leave by. From a top left corner,
// toggle 0 goes right, to a top right corner or to a -3 where the outline turns up. The type must
// not be 0 and the toggle must be 0 or 1, as neither is checked.
TStep StepOf(int type, int toggle)
{
    // Rows: types 1..4 then -1..-4; columns: toggle 0, toggle 1.
    static const TStep table[8][2] = {
        {{mvRight, 2, -3}, {mvDown, 4, -3}}, {{mvDown, 3, -4}, {mvLeft, 1, -4}},
        {{mvLeft, 4, -1}, {mvUp, 2, -1}},    {{mvUp, 1, -2}, {mvRight, 3, -2}},
        {{mvRight, 3, -2}, {mvDown, 3, -4}}, {{mvDown, 4, -3}, {mvLeft, 4, -1}},
        {{mvLeft, 1, -4}, {mvUp, 1, -2}},    {{mvUp, 2, -1}, {mvRight, 2, -3}}};
    // Type 1 gives row 0 and 4 gives row 3; -1 gives row 4 and -4 gives row 7.
    const int row = type > 0 ? type - 1 : 3 - type;
    return table[row][toggle];
}

int FindFirstUnvisited(const std::vector<bool>& visited)
{
    for (size_t i = 0; i < visited.size(); ++i)
        if (!visited[i])
            return static_cast<int>(i);
    return -1;
}

// Picks the nearest vertex that lies in the step's direction and has one of its two types, or
// returns -1. The scan can begin at start because everything before it is already visited. The
// twin of a doubled vertex is at distance 0, but its type is not among those the step accepts, so
// the walk can't hop onto it.
int FindNextOutlineVertex(const std::vector<TVertex>& vertices, const std::vector<bool>& visited,
                          int start, int current, const TStep& step)
{
    const QPoint from = vertices[static_cast<size_t>(current)].Position;
    int best = -1;
    std::int64_t bestDistance = 0;
    for (int i = start; i < static_cast<int>(vertices.size()); ++i)
    {
        const TVertex& v = vertices[static_cast<size_t>(i)];
        // The start stays eligible although visited, so that the outline can close.
        const bool candidate = (!visited[static_cast<size_t>(i)] && i != current) || i == start;
        if (!candidate || (v.Type != step.Next1 && v.Type != step.Next2))
            continue;
        std::int64_t distance = -1;
        switch (step.Move)
        {
        case mvRight:
            if (v.Position.y() == from.y() && v.Position.x() >= from.x())
                distance = std::int64_t{v.Position.x()} - from.x();
            break;
        case mvLeft:
            if (v.Position.y() == from.y() && v.Position.x() <= from.x())
                distance = std::int64_t{from.x()} - v.Position.x();
            break;
        case mvDown:
            if (v.Position.x() == from.x() && v.Position.y() >= from.y())
                distance = std::int64_t{v.Position.y()} - from.y();
            break;
        case mvUp:
            if (v.Position.x() == from.x() && v.Position.y() <= from.y())
                distance = std::int64_t{from.y()} - v.Position.y();
            break;
        }
        if (distance >= 0 && (best < 0 || distance < bestDistance))
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Walks from the first unvisited vertex until the walk returns to it or finds no successor, then
// begins the next outline. Each round visits at least its start, so the outer loop ends. Numbers
// holds the outline number of each point, counted from 1.
TRgnpoints TraceOutlines(const std::vector<TVertex>& vertices)
{
    TRgnpoints traced;
    std::vector<bool> visited(vertices.size(), false);
    int number = 0;
    for (int start = FindFirstUnvisited(visited); start >= 0; start = FindFirstUnvisited(visited))
    {
        ++number;
        int toggle = 0;
        int previousType = vertices[static_cast<size_t>(start)].Type;
        int current = start;
        // Every step takes an unvisited vertex, so an outline has at most
        // as many points as there are vertices.
        for (size_t taken = 0; taken < vertices.size(); ++taken)
        {
            visited[static_cast<size_t>(current)] = true;
            traced.Points.push_back(vertices[static_cast<size_t>(current)].Position);
            traced.Numbers.push_back(number);
            const int type = vertices[static_cast<size_t>(current)].Type;
            // Between convex and concave the table's columns swap their sense of rotation. Moving
            // right from type 1 to a -3, toggle 0 would lead back left; flipped to 1 it goes up,
            // along the other edge.
            if (type * previousType < 0)
                toggle ^= 1;
            const int next =
                FindNextOutlineVertex(vertices, visited, start, current, StepOf(type, toggle));
            // The start is not appended again, so the closing edge from last to first is implied.
            if (next < 0 || next == start)
                break;
            previousType = type;
            current = next;
        }
    }
    return traced;
}

// Relies on the points of an outline being adjacent and on numbers starting above 0: the first
// point then differs from the initial 0 and opens a count before back() is used.
Tintegers CountOutlinePoints(const TRgnpoints& traced)
{
    Tintegers counts;
    int number = 0;
    for (int n : traced.Numbers)
    {
        if (n != number)
        {
            counts.push_back(0);
            number = n;
        }
        ++counts.back();
    }
    return counts;
}

Real Distance(const QPoint& a, const QPoint& b)
{
    const Real dx = Real(a.x()) - b.x();
    const Real dy = Real(a.y()) - b.y();
    return std::sqrt(dx * dx + dy * dy);
}

// Removes the vertices that lie within 1/sqrt(2) of the line through their
// neighbours: a one-pixel staircase becomes a slanted edge, a vertex
// doubled at a diagonal touch point stays.
void SimplifyOutlines(TRgnpoints& traced, Tintegers& counts)
{
    // The corner of a one-pixel step lies exactly 1/sqrt(2), about 0.7071, from its chord; the
    // small addition keeps rounding from sparing it.
    const Real limit = 1 / std::sqrt(Real(2)) + 1e-12L;
    TRgnpoints kept;
    Tintegers keptCounts;
    size_t first = 0;
    for (size_t outline = 0; outline < counts.size(); ++outline)
    {
        const int n = counts[outline];
        // 0: kept; otherwise the pass that removed the vertex.
        std::vector<int> removedIn(static_cast<size_t>(n), 0);
        int left = n;
        bool removedLastPass = true;
        // The limit of four is tested only between passes, so one pass may remove several vertices
        // and end below it.
        for (int pass = 1; left > 4 && removedLastPass; ++pass)
        {
            removedLastPass = false;
            const auto gone = [&](int i)
            {
                // Vertices removed in the current pass still serve as neighbours, so the result of
                // a pass does not depend on where it begins, and a whole staircase goes in one
                // pass.
                const int r = removedIn[static_cast<size_t>(i)];
                return r != 0 && r < pass;
            };
            for (int i = 0; i < n; ++i)
            {
                if (removedIn[static_cast<size_t>(i)] != 0)
                    continue;
                int prev = PrevIndex(i, n);
                while (prev != i && gone(prev))
                    prev = PrevIndex(prev, n);
                int next = NextIndex(i, n);
                while (next != i && gone(next))
                    next = NextIndex(next, n);
                // Fewer than three distinct vertices are left to form a triangle, so this pass
                // ends.
                if (prev == next || prev == i || next == i)
                    break;
                const QPoint& p = traced.Points[first + static_cast<size_t>(i)];
                const QPoint& pp = traced.Points[first + static_cast<size_t>(prev)];
                const QPoint& pn = traced.Points[first + static_cast<size_t>(next)];
                const Real a = Distance(pp, p);
                const Real b = Distance(p, pn);
                const Real c = Distance(pp, pn);
                const Real s = (a + b + c) / 2;
                const Real product = s * (s - a) * (s - b) * (s - c);
                // Heron's formula; for points on a line rounding can make the product slightly
                // negative, and the root would be NaN.
                const Real area = product > 0 ? std::sqrt(product) : 0;
                // The height of the triangle over the chord. For a flat triangle or a tiny chord
                // the chord length stands in: a doubled vertex has its distance to the other
                // neighbour and stays, while a spike whose neighbours coincide gets 0 and goes.
                const Real h = (area <= 0.1L || c <= 0.1L) ? c : 2 * area / c;
                if (h <= limit)
                {
                    removedIn[static_cast<size_t>(i)] = pass;
                    --left;
                    removedLastPass = true;
                }
            }
        }
        const int number = static_cast<int>(keptCounts.size()) + 1;
        int count = 0;
        for (int i = 0; i < n; ++i)
            if (removedIn[static_cast<size_t>(i)] == 0)
            {
                kept.Points.push_back(traced.Points[first + static_cast<size_t>(i)]);
                kept.Numbers.push_back(number);
                ++count;
            }
        // Pushed even when 0, so that counts keep one entry per outline.
        keptCounts.push_back(count);
        first += static_cast<size_t>(n);
    }
    traced = std::move(kept);
    counts = std::move(keptCounts);
}

// The depth is the number of other outlines that contain the first vertex: 0 for an outer outline,
// 1 for a hole in it, 2 for an island in the hole. One vertex is enough as long as outlines don't
// cross. The points must cover the sum of the counts.
Tintegers ComputeNestingDepths(const Tpoints& points, const Tintegers& counts)
{
    std::vector<Tpoints> outlines;
    size_t first = 0;
    for (int n : counts)
    {
        outlines.emplace_back(points.begin() + static_cast<std::ptrdiff_t>(first),
                              points.begin() + static_cast<std::ptrdiff_t>(first + size_t(n)));
        first += static_cast<size_t>(n);
    }
    Tintegers depths(counts.size(), 0);
    for (size_t i = 0; i < outlines.size(); ++i)
    {
        if (outlines[i].empty())
            continue;
        for (size_t j = 0; j < outlines.size(); ++j)
            if (j != i && IsPointInOutline(outlines[j], outlines[i].front()))
                ++depths[i];
    }
    return depths;
}

// ---- inset ----

Real DirectionTo(const QPoint& from, const QPoint& to)
{
    // Angles have y pointing up, as in Polar, so a point straight below gives -Pi / 2.
    if (to.x() == from.x() && to.y() > from.y())
        return -Pi / 2;
    if (to.x() == from.x() && to.y() < from.y())
        return Pi / 2;
    return std::atan2(-(Real(to.y()) - from.y()), Real(to.x()) - from.x());
}

struct TMoved
{
    QPoint Position;
    int Priority;
};

// Where the two move segments cross, when it lies strictly inside both in
// x: the moves would tangle.
bool MovesCross(const QPoint& a0, const QPoint& a1, const QPoint& b0, const QPoint& b1)
{
    const Real ax = Real(a1.x()) - a0.x(), ay = Real(a1.y()) - a0.y();
    const Real bx = Real(b1.x()) - b0.x(), by = Real(b1.y()) - b0.y();
    const Real denominator = ax * by - ay * bx;
    if (denominator == 0)
        return false;
    // The crossing lies at fraction t of the first move.
    const Real t = ((Real(b0.x()) - a0.x()) * by - (Real(b0.y()) - a0.y()) * bx) / denominator;
    const int x = RoundEven(a0.x() + t * ax);
    // The ends don't count, so two vertices already merged onto the same target no longer cross.
    const auto strictlyBetween = [x](int e0, int e1)
    { return std::min(e0, e1) < x && x < std::max(e0, e1); };
    return strictlyBetween(a0.x(), a1.x()) && strictlyBetween(b0.x(), b1.x());
}

// Moves each vertex along the bisector of its two edges, so that the edges shift by distance, then
// merges moves that cross. A positive distance shrinks the filled area: outer outlines contract
// and holes widen. The number of points never changes, even where vertices merge.
void InsetOutline(Tpoints& outline, bool hole, int distance)
{
    const int n = static_cast<int>(outline.size());
    if (n == 0)
        return;
    std::vector<TMoved> moved(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const QPoint p = outline[static_cast<size_t>(i)];
        moved[static_cast<size_t>(i)] = {p, 0};
        int prev = PrevIndex(i, n);
        // Skips copies of the same position, as a zero-length edge has no direction.
        while (prev != i && outline[static_cast<size_t>(prev)] == p)
            prev = PrevIndex(prev, n);
        int next = NextIndex(i, n);
        while (next != i && outline[static_cast<size_t>(next)] == p)
            next = NextIndex(next, n);
        if (prev == i || next == i || prev == next)
            continue;
        const Real a1 = DirectionTo(p, outline[static_cast<size_t>(prev)]);
        const Real a2 = DirectionTo(p, outline[static_cast<size_t>(next)]);
        // Half the sum of the directions is the bisector or its opposite; the probe below settles
        // which. Half the difference is half the angle between the edges.
        const Real d = (a1 + a2) / 2;
        const Real f = (a1 - a2) / 2;
        // 0 on a straight edge, 707 at a right angle, and towards 1000 as the edges close up.
        moved[static_cast<size_t>(i)].Priority = std::abs(RoundEven(1000 * std::cos(f)));
        const Real sinF = std::abs(std::sin(f));
        // Both edges run the same way, so the quotients below would explode; the vertex stays put.
        if (sinF < 0.001L)
            continue;
        // Far enough along the bisector to be 0.011 away from both edge lines.
        const Real probe = 0.011L / sinF;
        const bool inside =
            IsInsidePolygon(outline, static_cast<double>(p.x() + std::cos(d) * probe),
                            static_cast<double>(p.y() - std::sin(d) * probe));
        // The fill is inside an outer outline but outside a hole's outline.
        const bool toward = inside != hole;
        // For a right angle and distance 2 this is 2 / 0.7071 = 2.83, a step of 2 in x and 2 in y.
        // Below a sine of 0.5 the length is capped at twice the distance, which joins on smoothly
        // and keeps narrow corners from shooting away.
        const Real m = sinF >= 0.5L ? distance / sinF : 2 * Real(distance);
        const QPoint step(RoundEven(std::cos(d) * m), RoundEven(-std::sin(d) * m));
        moved[static_cast<size_t>(i)].Position = toward ? p + step : p - step;
    }
    // Untangling: a vertex whose move crosses its successor's gives way to
    // the one with the higher priority (the blunter vertex).
    for (int pass = 0; pass <= n; ++pass)
    {
        bool takenOver = false;
        for (int i = 0; i < n; ++i)
        {
            const int j = NextIndex(i, n);
            TMoved& current = moved[static_cast<size_t>(i)];
            TMoved& next = moved[static_cast<size_t>(j)];
            if (!MovesCross(outline[static_cast<size_t>(i)], current.Position,
                            outline[static_cast<size_t>(j)], next.Position))
                continue;
            // A forward copy is seen later in the same sweep, but a backward one may make the
            // previous vertex cross, so only that asks for another pass.
            if (next.Priority < current.Priority)
                next = current;
            else
            {
                current = next;
                takenOver = true;
            }
        }
        if (!takenOver)
            break;
    }
    // Written back only now, because the directions and the inside tests need the original
    // outline.
    for (int i = 0; i < n; ++i)
        outline[static_cast<size_t>(i)] = moved[static_cast<size_t>(i)].Position;
}

// Keeps the first point and then each point farther than distance from the last one kept: with
// distance 2, after (0,0) the point (2,0) is dropped and (3,0) kept.
Tpoints ThinPolygon(const QPoint* points, int n, int distance)
{
    Tpoints kept;
    if (n <= 0)
        return kept;
    kept.push_back(points[0]);
    for (int i = 1; i < n; ++i)
        if (Distance(points[i], kept.back()) > distance)
            kept.push_back(points[i]);
    // Fewer than three points enclose nothing, so the outline vanishes.
    if (kept.size() < 3)
        kept.clear();
    return kept;
}

// Even-odd crossing counts on both sides of a point; inside when both are
// odd.
struct TCrossings
{
    int Left = 0;
    int Right = 0;
    void Add(Real pointX, Real crossingX)
    {
        // A crossing exactly at the point counts for neither side. In a square from 0 to 10, (5,5)
        // has one on each side and is inside; (0,5) has only the right one and is not.
        if (pointX < crossingX)
            ++Right;
        else if (pointX > crossingX)
            ++Left;
    }
    bool Inside() const { return (Left % 2) == 1 && (Right % 2) == 1; }
};
} // namespace

// Rotates about the origin and rounds each point, so repeated small turns add up rounding errors.
// With angle 900, (10,0) becomes (0,-10).
void RotatePoints(Tpoints& points, int angle)
{
    for (QPoint& p : points)
    {
        const TPolar polar = Polar(p, angle);
        if (RoundEven(polar.Distance) == 0)
            continue;
        p = QPoint(RoundEven(polar.Distance * std::cos(polar.Phi)),
                   -RoundEven(polar.Distance * std::sin(polar.Phi)));
    }
}

// Rotates about the origin, then shifts all points by the way the centre itself was displaced. For
// centre (10,0) and angle 900 the centre lands on (0,-10), so the shift is (10,10).
void RotatePointsAround(Tpoints& points, int centreX, int centreY, int angle)
{
    RotatePoints(points, angle);
    const QPoint centre(centreX, centreY);
    const TPolar polar = Polar(centre, angle);
    // A centre at the origin isn't displaced, and the rotation is already complete.
    if (RoundEven(polar.Distance) == 0)
        return;
    const QPoint offset(RoundEven(centreX - polar.Distance * std::cos(polar.Phi)),
                        RoundEven(centreY + polar.Distance * std::sin(polar.Phi)));
    for (QPoint& p : points)
        p += offset;
}

// An empty region leaves all three outputs as they were, so a caller reusing them must clear them
// first.
void RegionToPolygons(const QRegion& region, Tpoints& points, Tintegers& counts, Tintegers& depths)
{
    const std::vector<TRect> rects = RegionRects(region);
    if (rects.empty())
        return;
    TRgnpoints traced = TraceOutlines(ClassifyRegionCorners(rects));
    Tintegers tracedCounts = CountOutlinePoints(traced);
    SimplifyOutlines(traced, tracedCounts);
    // Must come before the points are moved out below.
    depths = ComputeNestingDepths(traced.Points, tracedCounts);
    points = std::move(traced.Points);
    counts = std::move(tracedCounts);
}

// Returns nullopt when there are no counts or no outline fits into the points. Missing depths
// count as 0 and negative counts as no points.
std::optional<QRegion> PolygonsToRegion(const Tpoints& points, const Tintegers& counts,
                                        const Tintegers& depths)
{
    if (counts.empty())
        return std::nullopt;
    std::vector<size_t> firsts;
    size_t first = 0;
    int deepest = 0;
    for (size_t i = 0; i < counts.size(); ++i)
    {
        firsts.push_back(first);
        first += static_cast<size_t>(std::max(0, counts[i]));
        if (i < depths.size())
            deepest = std::max(deepest, depths[i]);
    }
    std::optional<QRegion> result;
    // Goes from the outside in, as order matters: the square is added, then its hole cut, then the
    // island in the hole added. Cutting the hole last would erase the island.
    for (int level = 0; level <= deepest; ++level)
        for (size_t i = 0; i < counts.size(); ++i)
        {
            const int depth = i < depths.size() ? depths[i] : 0;
            if (depth != level)
                continue;
            QPolygon polygon;
            const size_t n = static_cast<size_t>(std::max(0, counts[i]));
            if (firsts[i] + n > points.size())
                continue;
            polygon.reserve(static_cast<qsizetype>(n));
            for (size_t k = 0; k < n; ++k)
                polygon.append(points[firsts[i] + k]);
            const QRegion outline(polygon, Qt::OddEvenFill);
            if (!result)
                result = outline;
            else if (depth % 2 == 1)
                *result -= outline;
            else
                *result += outline;
        }
    return result;
}

// Works on one outline at a time and writes it back in place. It stops at the first outline that
// runs past the points; those before it are already inset.
void InsetPolygons(Tpoints& points, const Tintegers& counts, const Tintegers& depths, int distance)
{
    size_t first = 0;
    for (size_t i = 0; i < counts.size(); ++i)
    {
        const size_t n = static_cast<size_t>(std::max(0, counts[i]));
        if (first + n > points.size())
            return;
        Tpoints outline(points.begin() + static_cast<std::ptrdiff_t>(first),
                        points.begin() + static_cast<std::ptrdiff_t>(first + n));
        const bool hole = i < depths.size() && depths[i] % 2 != 0;
        InsetOutline(outline, hole, distance);
        std::copy(outline.begin(), outline.end(),
                  points.begin() + static_cast<std::ptrdiff_t>(first));
        first += n;
    }
}

// Makes one quadrilateral per edge between the outer and the inner outline. Both lists must share
// the layout given by counts. The faces are cleared first, and if a list is too short those of the
// earlier outlines remain.
void BuildBevelFaces(const Tpoints& outer, const Tpoints& inner, const Tintegers& counts,
                     const Tintegers& depths, TBevelFaces& faces)
{
    faces = TBevelFaces();
    size_t first = 0;
    for (size_t o = 0; o < counts.size(); ++o)
    {
        const int n = std::max(0, counts[o]);
        if (first + size_t(n) > outer.size() || first + size_t(n) > inner.size())
            return;
        const bool hole = o < depths.size() && depths[o] % 2 != 0;
        for (int i = 0; i < n; ++i)
        {
            const size_t a = first + static_cast<size_t>(i);
            const size_t b = first + static_cast<size_t>(NextIndex(i, n));
            const int dx = outer[b].x() - outer[a].x();
            const int dy = outer[b].y() - outer[a].y();
            // For an outer outline running clockwise on screen, the top edge (dx 10, dy 0) and the
            // left edge (dx 0, dy -10) are lit, right and bottom shaded. A hole running the same
            // way gets the reverse, since its rim faces the other way.
            const bool lit = hole ? !(dx >= 0 && dy < dx) : dy < dx;
            Tpoints& target = lit ? faces.LitPoints : faces.ShadedPoints;
            target.insert(target.end(), {outer[a], inner[a], inner[b], outer[b]});
            (lit ? faces.LitCounts : faces.ShadedCounts).push_back(4);
            ++(lit ? faces.LitNumber : faces.ShadedNumber);
        }
        first += static_cast<size_t>(n);
    }
}

// Outlines that thin away lose their count and depth too, so the lists stay parallel. Survivors
// keep their old depth, even when an outline around them is gone. An outline running past the
// points ends the loop, and it and the rest are dropped.
void ThinPolygons(Tpoints& points, Tintegers& counts, Tintegers& depths, int distance)
{
    Tpoints keptPoints;
    Tintegers keptCounts;
    Tintegers keptDepths;
    size_t first = 0;
    for (size_t i = 0; i < counts.size(); ++i)
    {
        const int n = std::max(0, counts[i]);
        if (first + size_t(n) > points.size())
            break;
        const Tpoints thin = ThinPolygon(points.data() + first, n, distance);
        first += static_cast<size_t>(n);
        if (thin.size() < 2)
            continue;
        keptPoints.insert(keptPoints.end(), thin.begin(), thin.end());
        keptCounts.push_back(static_cast<int>(thin.size()));
        keptDepths.push_back(i < depths.size() ? depths[i] : 0);
    }
    points = std::move(keptPoints);
    counts = std::move(keptCounts);
    depths = std::move(keptDepths);
}

void CopyPoints(const Tpoints& source, Tpoints& target)
{
    target = source;
}

// Points on the outline count as outside. Repeated neighbouring points and a repeated closing
// point are dropped first, and fewer than three remaining points contain nothing.
bool IsPointInOutline(const Tpoints& outline, const QPoint& point)
{
    Tpoints p;
    p.reserve(outline.size());
    for (const QPoint& q : outline)
        if (p.empty() || p.back() != q)
            p.push_back(q);
    while (p.size() > 1 && p.front() == p.back())
        p.pop_back();
    const int n = static_cast<int>(p.size());
    if (n < 3)
        return false;
    const int X = point.x();
    const int Y = point.y();
    TCrossings crossings;
    for (int i = 0; i < n; ++i)
    {
        const int j0 = NextIndex(i, n);
        const QPoint& pi = p[static_cast<size_t>(i)];
        const QPoint& pj = p[static_cast<size_t>(j0)];
        // Half open: an edge counts at its starting row but not at its end row, so a vertex on the
        // row is handled once, by the edge that leaves it. Horizontal edges never match, which
        // also rules out a division by zero below.
        const bool spans = (pi.y() <= Y && Y < pj.y()) || (pj.y() < Y && Y <= pi.y());
        if (!spans)
            continue;
        const Real x =
            pi.x() + (Real(pj.x()) - pi.x()) * (Real(Y) - pi.y()) / (Real(pj.y()) - pi.y());
        if (pi.y() == Y)
        {
            // The row passes through vertex i: it crosses only when the
            // outline comes from one side of the row and leaves to the other.
            int k = PrevIndex(i, n);
            int j = j0;
            while (k != j && p[static_cast<size_t>(k)].y() == Y)
                k = PrevIndex(k, n);
            while (j != k && p[static_cast<size_t>(j)].y() == Y)
                j = NextIndex(j, n);
            const int yk = p[static_cast<size_t>(k)].y();
            const int yj = p[static_cast<size_t>(j)].y();
            if (!((yk < Y && yj > Y) || (yk > Y && yj < Y)))
                continue;
        }
        crossings.Add(X, x);
    }
    return crossings.Inside();
}

// Same two-sided count for fractional positions, as the inset probe needs. Each edge runs from the
// previous vertex to vertex i and counts its starting row but not its end row; horizontal edges
// are left out, so the divisor isn't 0.
bool IsInsidePolygon(const Tpoints& polygon, double x, double y)
{
    const int n = static_cast<int>(polygon.size());
    TCrossings crossings;
    for (int i = 0; i < n; ++i)
    {
        const QPoint& pi = polygon[static_cast<size_t>(i)];
        const QPoint& pj = polygon[static_cast<size_t>(PrevIndex(i, n))];
        if ((pj.y() <= y && y < pi.y()) || (pi.y() < y && y <= pj.y()))
        {
            const Real cx =
                (Real(y) - pj.y()) * (Real(pi.x()) - pj.x()) / (Real(pi.y()) - pj.y()) + pj.x();
            crossings.Add(x, cx);
        }
    }
    return crossings.Inside();
}
