/*
 * Checks the outline geometry against hand-worked lists and by round trips. Regions built from
 * edge rectangles are traced into an outline set and turned back, and the result must equal the
 * region they came from. The other tests feed point lists straight into turning, insetting, bevel
 * splitting, thinning and the point tests. Random data comes from one fixed seed, and no state
 * passes from one test to the next.
 */
#include "DediDadiveDer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{
// Adding merges rectangles that touch or overlap, so the order in which they are listed does not
// change the region.
QRegion RegionOf(std::initializer_list<QRect> rects)
{
    QRegion region;
    for (const QRect& r : rects)
        region += r;
    return region;
}

// Rectangles given by their edges, right and bottom one past the last pixel.
QRect Edges(int left, int top, int right, int bottom)
{
    // QRect takes a width and a height, so Edges(3, 4, 13, 10) is 10 by 6 pixels and its
    // QRect::right() is 12, not 13.
    return QRect(left, top, right - left, bottom - top);
}

struct TOutlineSet
{
    Tpoints Points;
    Tintegers Counts;
    Tintegers Depths;
};

// Starts from empty lists on each call. That matters because tracing an empty region leaves its
// lists as they were.
TOutlineSet Traced(const QRegion& region)
{
    TOutlineSet set;
    RegionToPolygons(region, set.Points, set.Counts, set.Depths);
    return set;
}
} // namespace

TEST(ShapedButtonGeometry, RegionsTraceIntoClockwiseOutlinesWithTheirDepthsAndBack)
{
    // The lists are compared whole, so the starting corner and the order of the outlines are part
    // of the expectation. Holes are listed clockwise too: the depth, not the direction, tells a
    // hole from a boundary. In the corner case (5, 5) stands twice in one outline of 8 points,
    // because the two squares are traced as a single boundary.
    const struct
    {
        const char* Name;
        QRegion Region;
        Tpoints Points;
        Tintegers Counts;
        Tintegers Depths;
    } cases[] = {
        {"rectangle",
         RegionOf({Edges(3, 4, 13, 10)}),
         {{3, 4}, {13, 4}, {13, 10}, {3, 10}},
         {4},
         {0}},
        {"square frame",
         RegionOf(
             {Edges(0, 0, 20, 5), Edges(0, 5, 5, 15), Edges(15, 5, 20, 15), Edges(0, 15, 20, 20)}),
         {{0, 0}, {20, 0}, {20, 20}, {0, 20}, {5, 5}, {15, 5}, {15, 15}, {5, 15}},
         {4, 4},
         {0, 1}},
        {"squares touching at a corner",
         RegionOf({Edges(0, 0, 5, 5), Edges(5, 5, 10, 10)}),
         {{0, 0}, {5, 0}, {5, 5}, {10, 5}, {10, 10}, {5, 10}, {5, 5}, {0, 5}},
         {8},
         {0}},
        {"island in a hole",
         RegionOf({Edges(0, 0, 30, 5), Edges(0, 5, 5, 25), Edges(25, 5, 30, 25),
                   Edges(0, 25, 30, 30), Edges(12, 12, 18, 18)}),
         {{0, 0},
          {30, 0},
          {30, 30},
          {0, 30},
          {5, 5},
          {25, 5},
          {25, 25},
          {5, 25},
          {12, 12},
          {18, 12},
          {18, 18},
          {12, 18}},
         {4, 4, 4},
         {0, 1, 2}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const TOutlineSet set = Traced(c.Region);
        EXPECT_EQ(set.Points, c.Points);
        EXPECT_EQ(set.Counts, c.Counts);
        EXPECT_EQ(set.Depths, c.Depths);
        const std::optional<QRegion> back = PolygonsToRegion(set.Points, set.Counts, set.Depths);
        // Stops the test before the empty optional would be dereferenced in the comparison below.
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.Region);
    }
}

TEST(ShapedButtonGeometry, AnEmptyRegionLeavesTheListsAndNoOutlinesGiveNoRegion)
{
    // The lists start with values that no trace would produce together, so a list that was cleared
    // or appended to would show up.
    Tpoints points{{1, 2}};
    Tintegers counts{1};
    Tintegers depths{7};
    RegionToPolygons(QRegion(), points, counts, depths);
    EXPECT_EQ(points, (Tpoints{{1, 2}}));
    EXPECT_EQ(counts, Tintegers{1});
    EXPECT_EQ(depths, Tintegers{7});
    EXPECT_FALSE(PolygonsToRegion({}, {}, {}).has_value());
}

TEST(ShapedButtonGeometry, OnePixelStaircasesAreSimplifiedIntoSlantedEdges)
{
    // A diagonal staircase of 1-pixel steps: its inner corners go.
    QRegion stairs;
    // Row i is i + 1 pixels wide. Traced corner by corner, the ten steps would give 22 points: two
    // per row and the two left corners. A count below 10 therefore proves that the steps were
    // merged.
    for (int i = 0; i < 10; ++i)
        stairs += QRect(0, i, i + 1, 1);
    const TOutlineSet set = Traced(stairs);
    ASSERT_EQ(set.Counts.size(), 1u);
    EXPECT_LT(set.Counts[0], 10);
    EXPECT_EQ(set.Depths, Tintegers{0});
}

// Unions of random rectangles with edges on a 2-pixel raster (a staircase
// of one-pixel steps is simplified on purpose, see above) come back as the
// same region, holes and islands included.
TEST(ShapedButtonGeometry, RandomUnionsOfRectanglesSurviveTheRoundTrip)
{
    // A fixed seed gives the same rectangles on each run with one standard library, so the round
    // number printed on failure is enough to repeat it.
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> cell(0, 31);
    std::uniform_int_distribution<int> howMany(1, 9);
    int withHoles = 0;
    for (int round = 0; round < 300; ++round)
    {
        QRegion region;
        const int n = howMany(random);
        for (int i = 0; i < n; ++i)
        {
            const int x0 = cell(random), x1 = cell(random), y0 = cell(random), y1 = cell(random);
            // Cells are doubled so that edges stay even: cells 5 and 3 give the span 6 to 12, and
            // equal cells still give 2 pixels. The rectangles at i = 3 and i = 6 are shrunk by 2
            // on each side and subtracted, which keeps the cut on the same raster.
            const QRect r = Edges(2 * std::min(x0, x1), 2 * std::min(y0, y1),
                                  2 * std::max(x0, x1) + 2, 2 * std::max(y0, y1) + 2);
            // Some rectangles cut holes.
            if (i > 1 && i % 3 == 0)
                region -= r.adjusted(2, 2, -2, -2);
            else
                region += r;
        }
        // An empty region would trace to no outlines and come back as no region, which the
        // assertion below would report as a failure.
        if (region.isEmpty())
            continue;
        const TOutlineSet set = Traced(region);
        // Odd depth means a hole, so the remainder adds 1 for a hole and 0 for a boundary or an
        // island. The check after the loop makes sure the random data produced holes at all.
        for (int depth : set.Depths)
            withHoles += depth % 2;
        const std::optional<QRegion> back = PolygonsToRegion(set.Points, set.Counts, set.Depths);
        ASSERT_TRUE(back.has_value()) << "round " << round;
        ASSERT_EQ(*back, region) << "round " << round;
    }
    EXPECT_GT(withHoles, 0);
}

TEST(ShapedButtonGeometry, TurningIsCounterClockwiseOnTheScreen)
{
    // Angles are tenths of a degree and y grows downward, so a quarter turn of 900 takes (10, 0)
    // up to (0, -10). About the centre (20, 10), the point (30, 10) has the offset (10, 0), which
    // becomes (0, -10) and lands on (20, 0).
    const struct
    {
        QPoint Point;
        QPoint Centre;
        int Angle;
        QPoint Expected;
    } cases[] = {
        {{10, 0}, {0, 0}, 900, {0, -10}},  {{0, -10}, {0, 0}, 900, {-10, 0}},
        {{10, 0}, {0, 0}, 1800, {-10, 0}}, {{10, 0}, {0, 0}, -900, {0, 10}},
        {{7, -3}, {0, 0}, 0, {7, -3}},     {{0, 0}, {0, 0}, 450, {0, 0}},
        {{10, 0}, {10, 0}, 900, {10, 0}},  {{30, 10}, {20, 10}, 900, {20, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.Angle));
        Tpoints points{c.Point};
        if (c.Centre == QPoint(0, 0))
            RotatePoints(points, c.Angle);
        else
            RotatePointsAround(points, c.Centre.x(), c.Centre.y(), c.Angle);
        EXPECT_EQ(points.front(), c.Expected);
    }
    // The centre itself, up to one pixel per axis from the separate rounding.
    for (int angle : {0, 1, 300, 451, 900, 1333, 1800, -700})
    {
        Tpoints centre{{23, 17}};
        RotatePointsAround(centre, 23, 17, angle);
        EXPECT_LE(std::abs(centre.front().x() - 23), 1) << angle;
        EXPECT_LE(std::abs(centre.front().y() - 17), 1) << angle;
    }
}

TEST(ShapedButtonGeometry, InsetMovesVerticesTowardTheFilledSideAndCapsSharpMitres)
{
    const struct
    {
        const char* Name;
        Tpoints Outline;
        int Depth;
        int Distance;
        Tpoints Expected;
    } cases[] = {
        {"clockwise square",
         {{0, 0}, {20, 0}, {20, 20}, {0, 20}},
         0,
         2,
         {{2, 2}, {18, 2}, {18, 18}, {2, 18}}},
        // A hole grows.
        {"hole", {{5, 5}, {15, 5}, {15, 15}, {5, 15}}, 1, 2, {{3, 3}, {17, 3}, {17, 17}, {3, 17}}},
        {"distance 0",
         {{0, 0}, {20, 0}, {20, 20}, {0, 20}},
         0,
         0,
         {{0, 0}, {20, 0}, {20, 20}, {0, 20}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Tpoints points = c.Outline;
        InsetPolygons(points, {static_cast<int>(points.size())}, {c.Depth}, c.Distance);
        EXPECT_EQ(points, c.Expected);
    }
    // The tip of a 28-degree wedge moves twice the distance, not the mitre.
    Tpoints wedge{{0, 0}, {40, 10}, {0, 20}};
    // Half the tip angle is about 14 degrees, so a full mitre for distance 2 would move the tip by
    // roughly 8 pixels. The cap of twice the distance gives 4, from x = 40 to 36.
    InsetPolygons(wedge, {3}, {0}, 2);
    EXPECT_EQ(wedge[1], QPoint(36, 10));
    // A degenerate outline stays where it is.
    Tpoints dot{{4, 4}, {4, 4}, {4, 4}};
    // All three points coincide, so no edge has a direction to move along.
    InsetPolygons(dot, {3}, {0}, 2);
    EXPECT_EQ(dot, (Tpoints{{4, 4}, {4, 4}, {4, 4}}));
}

TEST(ShapedButtonGeometry, BevelFacesLightTheTopAndLeftOfAnOutlineAndTheOppositeOfAHole)
{
    // The boundary moves in to 2..18 and the hole grows to 4..16, so the two bands do not meet.
    // Each of the two squares contributes two lit and two shaded faces.
    const Tpoints outer{{0, 0}, {20, 0}, {20, 20}, {0, 20}, {6, 6}, {14, 6}, {14, 14}, {6, 14}};
    Tpoints inner = outer;
    InsetPolygons(inner, {4, 4}, {0, 1}, 2);
    TBevelFaces faces;
    BuildBevelFaces(outer, inner, {4, 4}, {0, 1}, faces);
    // Outer boundary: top and left lit; the hole: its top and left edges are
    // in the shade, its bottom and right in the light.
    EXPECT_EQ(faces.LitNumber, 4);
    EXPECT_EQ(faces.ShadedNumber, 4);
    EXPECT_EQ(faces.LitCounts, (Tintegers{4, 4, 4, 4}));
    // Four faces of four points make 16, and face k starts at index 4k. Index 3 is therefore the
    // outer end of the first edge. The size is asserted first because the lines below index into
    // the list.
    ASSERT_EQ(faces.LitPoints.size(), 16u);
    EXPECT_EQ(faces.LitPoints[0], QPoint(0, 0)); // top band of the boundary
    EXPECT_EQ(faces.LitPoints[3], QPoint(20, 0));
    EXPECT_EQ(faces.LitPoints[4], QPoint(0, 20)); // left band of the boundary
    EXPECT_EQ(faces.LitPoints[8], QPoint(14, 6)); // the hole's right band
    EXPECT_EQ(faces.ShadedPoints[0], QPoint(20, 0));
    EXPECT_EQ(faces.ShadedPoints[8], QPoint(6, 6)); // the hole's top band
}

TEST(ShapedButtonGeometry, ThinningDropsClosePointsAndOutlinesLeftTooSmall)
{
    Tpoints points{{0, 0},   {1, 0},   {10, 0}, {10, 1}, {10, 10}, {0, 10}, // kept 4 of 6
                   {50, 50}, {51, 50}, {51, 51}};                           // left with 1
    Tintegers counts{6, 3};
    Tintegers depths{0, 1};
    // In the first outline (1, 0) and (10, 1) lie 1 pixel from the last kept point and go. In the
    // second, (51, 51) is measured from (50, 50), not from the dropped (51, 50): about 1.4, still
    // within 2, so one point remains and the outline is removed with its depth.
    ThinPolygons(points, counts, depths, 2);
    EXPECT_EQ(points, (Tpoints{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    EXPECT_EQ(counts, Tintegers{4});
    EXPECT_EQ(depths, Tintegers{0});

    Tpoints copy;
    CopyPoints(points, copy);
    EXPECT_EQ(copy, points);
}

TEST(ShapedButtonGeometry, PointTestsFollowTheEvenOddRule)
{
    const Tpoints frame{{0, 0}, {20, 0}, {20, 20}, {0, 20}};
    // The square without its upper right quarter, so a ray along a row can meet edges that the
    // plain frame does not have.
    const Tpoints notch{{0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 20}, {0, 20}};
    const struct
    {
        const Tpoints* Outline;
        QPoint Point;
        bool Inside;
    } cases[] = {
        {&frame, {5, 5}, true},   {&frame, {25, 5}, false},
        {&frame, {-1, 5}, false}, {&frame, {0, 5}, false}, // on a crossing
        {&frame, {5, 0}, false}, // the top edge's row: no edge leaves across it
        {&notch, {15, 5}, false}, {&notch, {5, 5}, true},
        {&notch, {15, 15}, true}, {&notch, {5, 10}, true}, // the row of the notch's floor
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.Point.x()) + "," + std::to_string(c.Point.y()));
        EXPECT_EQ(IsPointInOutline(*c.Outline, c.Point), c.Inside);
    }
    // The floating-point test takes positions between pixels, here just inside and just outside
    // the edges. The empty polygon has no edge to cross and so contains nothing.
    EXPECT_TRUE(IsInsidePolygon(frame, 0.5, 0.5));
    EXPECT_TRUE(IsInsidePolygon(frame, 19.9, 19.9));
    EXPECT_FALSE(IsInsidePolygon(frame, 20.1, 10));
    EXPECT_FALSE(IsInsidePolygon(notch, 15, 5));
    EXPECT_FALSE(IsInsidePolygon({}, 1, 1));
}
