/*
 * Turns a symbol value into filled and stroked shapes on the caller's painter, all in one ink and
 * in the coordinates of a 24 by 24 box with y growing downwards. A group of small builders returns
 * paths without touching the painter, and PaintSymbol picks the shapes for a symbol and hands them
 * to Fill, Stroke, ArrowHead or Slash. Nothing is kept between calls. Shapes are laid over each
 * other in the order written, and that order matters wherever a part is erased in Clear mode to
 * open a gap, which needs a target with an alpha channel.
 */
#include "ArtSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <initializer_list>

namespace
{
void Fill(QPainter& p, const QPainterPath& path, const QColor& ink)
{
    p.fillPath(path, ink);
}

// The round caps and joins reach half the width beyond the given points, so coordinates near the
// edge must leave room: a line ending at y 21 with width 2 paints down to 22.
void Stroke(QPainter& p, const QPainterPath& path, const QColor& ink, double width)
{
    p.strokePath(path, QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// Makes an open polyline. The first point has to be a move, since a new path would otherwise start
// with a line from (0, 0). An empty list gives an empty path.
QPainterPath Line(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points)
    {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    return path;
}

QPainterPath Polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    // A fill closes the outline by itself, but a stroke does not: without this the Note symbol
    // would lack its left edge, from (5, 21.5) back to (5, 2.5).
    path.closeSubpath();
    return path;
}

QPainterPath Ellipse(double cx, double cy, double rx, double ry)
{
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), rx, ry);
    return path;
}

QPainterPath Rounded(double x, double y, double w, double h, double r)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

// Angles are in degrees, 0 at three o'clock, counter-clockwise for a positive span and clockwise
// for a negative one. The box bounds the whole ellipse, not just the part drawn.
QPainterPath Arc(const QRectF& box, double start, double span)
{
    QPainterPath path;
    // Without this move, arcTo would join the path's start at (0, 0) to the arc with a straight
    // line.
    path.arcMoveTo(box, start);
    path.arcTo(box, start, span);
    return path;
}

// A path turned by degrees and scaled about the box's centre, then moved.
QPainterPath Placed(const QPainterPath& path, double degrees, double scale = 1.0, QPointF offset = {})
{
    // The calls act on a point in reverse order: the box's centre goes to the origin, then scale,
    // turn and the move back. The offset is therefore neither turned nor scaled: with {0, 5} the
    // centre (12, 12) lands on (12, 17). Positive degrees turn clockwise on screen because y grows
    // downwards.
    QTransform t;
    t.translate(12 + offset.x(), 12 + offset.y());
    t.rotate(degrees);
    t.scale(scale, scale);
    t.translate(-12, -12);
    return t.map(path);
}

// The receiver standing upright: earpiece at the top, mouthpiece at the
// bottom, both facing right, the handle on the left.
QPainterPath UprightHandset()
{
    // Overlapping parts filled by winding, not united: a union would flatten
    // the curves at the design box's coarse scale (the logo is played back
    // much larger).
    QPainterPath path = Rounded(9, 1.5, 7.5, 6, 2.5);
    path.addPath(Rounded(9, 16.5, 7.5, 6, 2.5));
    path.addPath(Rounded(6.5, 3.5, 5, 17, 2.5));
    // Under the default odd-even rule the areas where the handle overlaps the two ends would
    // become holes.
    path.setFillRule(Qt::WindingFill);
    return path;
}

// As on every telephone key: earpiece up left, mouthpiece down right.
QPainterPath HandsetPath()
{
    return Placed(UprightHandset(), -45, 0.95);
}

// Lying, earpiece and mouthpiece facing down: the hang-up sign.
QPainterPath HandsetDownPath()
{
    return Placed(UprightHandset(), 90, 0.9, {0, 2});
}

// Proportions are laid out for a size of 24 and scaled by s. The shoulders are the upper part of a
// circle, cut off flat. At size 24 the head spans 1.4 to 10.6 below top and the shoulders 12.5 to
// 22, so a gap of 1.9 separates them.
QPainterPath PersonPath(double cx, double top, double size)
{
    const double s = size / 24.0;
    QPainterPath path = Ellipse(cx, top + 6 * s, 4.6 * s, 4.6 * s);
    QPainterPath body;
    body.addEllipse(QRectF(cx - 8 * s, top + 12.5 * s, 16 * s, 16 * s));
    QPainterPath cut;
    cut.addRect(QRectF(cx - 9 * s, top + 12.5 * s, 18 * s, 9.5 * s));
    return path.united(body.intersected(cut));
}

// The parts overlap slightly on purpose, so that their union is one outline: the rim ends at y 18
// and the clapper already starts at 17.8.
QPainterPath BellPath()
{
    QPainterPath path = Ellipse(12, 9, 6, 6);
    path = path.united(Polygon({{6, 9}, {18, 9}, {19.5, 16}, {4.5, 16}}));
    path = path.united(Rounded(3, 15, 18, 3, 1.5));
    path = path.united(Ellipse(12, 20, 2.2, 2.2));
    return path;
}

QPainterPath MicrophonePath()
{
    return Rounded(8.5, 2, 7, 12, 3.5);
}

// The from point gives just the direction; length is that of the two slanted sides, which open 32
// degrees to either side of the axis. At 6.5 the head is about 5.5 deep, so a shaft should end
// closer to the tip than that.
void ArrowHead(QPainter& p, QPointF tip, QPointF from, const QColor& ink, double length = 6.5)
{
    const QLineF back(tip, from);
    QLineF left = back;
    left.setLength(length);
    left.setAngle(back.angle() + 32);
    QLineF right = back;
    right.setLength(length);
    right.setAngle(back.angle() - 32);
    Fill(p, Polygon({tip, left.p2(), right.p2()}), ink);
}

// A stroke that leaves a gap of the paper's colour: the slash across a
// bell or a microphone.
void Slash(QPainter& p, const QColor& ink)
{
    const QPainterPath slash = Line({{4, 3}, {20, 21}});
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    Stroke(p, slash, Qt::transparent, 5.5);
    // Restoring brings back the former composition mode; still in Clear mode, the next stroke
    // would erase instead of paint.
    p.restore();
    Stroke(p, slash, ink, 2.5);
}
} // namespace

void PaintSymbol(QPainter& p, TSymbol symbol, const QColor& ink)
{
    // There is no default branch, so a compiler can warn when a new enumerator has no drawing. A
    // value without a case paints nothing.
    switch (symbol)
    {
    case TSymbol::None:
        break;
    case TSymbol::Handset:
        Fill(p, HandsetPath(), ink);
        break;
    case TSymbol::HandsetDown:
        Fill(p, HandsetDownPath(), ink);
        break;
    case TSymbol::HandsetMissed:
        // Shrunk and lowered, the handset fills y 13.15 to 20.15 and leaves the upper half to the
        // bouncing arrow.
        Fill(p, Placed(UprightHandset(), 90, 0.7, {0, 5}), ink);
        Stroke(p, Line({{4, 4}, {10, 10}, {18, 3}}), ink, 2.2);
        ArrowHead(p, {19.5, 2}, {14, 6.5}, ink);
        break;
    case TSymbol::Pause:
        Fill(p, Rounded(5, 3.5, 5, 17, 1.5), ink);
        Fill(p, Rounded(14, 3.5, 5, 17, 1.5), ink);
        break;
    case TSymbol::Play:
        Fill(p, Polygon({{6, 3}, {20, 12}, {6, 21}}), ink);
        break;
    case TSymbol::Transfer:
        Fill(p, Placed(UprightHandset(), -45, 0.7, {-3.5, -3.5}), ink);
        Stroke(p, Line({{9, 18}, {19, 18}}), ink, 2.6);
        ArrowHead(p, {22, 18}, {12, 18}, ink);
        break;
    case TSymbol::Park:
        Fill(p, Placed(UprightHandset(), 90, 0.75, {0, -2}), ink);
        Stroke(p, Line({{3, 15.5}, {3, 20}, {21, 20}, {21, 15.5}}), ink, 2.4);
        break;
    case TSymbol::Conference:
        // The order makes the front person stand out: the two at the back first, then a cleared
        // outline around the front one, then its fill. Half of the 2.5 wide clearing falls inside
        // the figure and is painted again, the outer 1.25 stays as the gap.
        Fill(p, PersonPath(5.5, 6, 13), ink);
        Fill(p, PersonPath(18.5, 6, 13), ink);
        p.save();
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        Stroke(p, PersonPath(12, 3, 18), Qt::transparent, 2.5);
        p.restore();
        Fill(p, PersonPath(12, 3, 18), ink);
        break;
    case TSymbol::Person:
        Fill(p, PersonPath(12, 1.5, 22), ink);
        break;
    case TSymbol::Camera:
        Fill(p, Rounded(1.5, 6.5, 14, 11, 2.5), ink);
        Fill(p, Polygon({{15, 12}, {22.5, 7}, {22.5, 17}}), ink);
        break;
    case TSymbol::Balloon:
        Fill(p, Rounded(2, 3, 20, 13.5, 5), ink);
        Fill(p, Polygon({{6, 14}, {5, 21.5}, {12, 15}}), ink);
        break;
    case TSymbol::Balloons:
        Stroke(p, Rounded(9, 2, 13, 9.5, 3.5), ink, 2);
        p.save();
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        // The cleared shape is the front balloon grown by 1 on all sides, corner radius included,
        // so the gap to the balloon behind has an even width.
        Fill(p, Rounded(1, 8, 15.5, 11.5, 4.5), Qt::transparent);
        p.restore();
        Fill(p, Rounded(2, 9, 13.5, 9.5, 3.5), ink);
        Fill(p, Polygon({{5, 17}, {4, 22}, {10, 18}}), ink);
        break;
    case TSymbol::Envelope:
        Stroke(p, Rounded(2.5, 5, 19, 14, 1.5), ink, 2.2);
        Stroke(p, Line({{3.5, 6.5}, {12, 13}, {20.5, 6.5}}), ink, 2.2);
        break;
    case TSymbol::Voicemail:
        Stroke(p, Ellipse(6.5, 12.5, 4, 4), ink, 2.6);
        Stroke(p, Ellipse(17.5, 12.5, 4, 4), ink, 2.6);
        Stroke(p, Line({{6.5, 16.5}, {17.5, 16.5}}), ink, 2.6);
        break;
    case TSymbol::Book:
        Stroke(p, Rounded(5, 2.5, 15, 19, 1.5), ink, 2);
        Fill(p, Rounded(3, 2.5, 4, 19, 1), ink);
        Fill(p, PersonPath(13, 6, 11), ink);
        break;
    case TSymbol::Clock:
        Stroke(p, Ellipse(12, 12, 9, 9), ink, 2.2);
        Stroke(p, Line({{12, 6}, {12, 12}, {16.5, 14.5}}), ink, 2.2);
        break;
    case TSymbol::Check:
        Stroke(p, Line({{4.5, 12.5}, {9.5, 17.5}, {19.5, 6}}), ink, 3.4);
        break;
    case TSymbol::Minus:
        Fill(p, Rounded(3.5, 9.5, 17, 5, 1.5), ink);
        break;
    case TSymbol::Cross:
        Stroke(p, Line({{6, 6}, {18, 18}}), ink, 3.4);
        Stroke(p, Line({{18, 6}, {6, 18}}), ink, 3.4);
        break;
    case TSymbol::Exclamation:
        Fill(p, Polygon({{9.5, 2.5}, {14.5, 2.5}, {13.3, 15}, {10.7, 15}}), ink);
        Fill(p, Ellipse(12, 19.5, 2.5, 2.5), ink);
        break;
    case TSymbol::Lock:
        // The half ellipse ends at its centre height, y 8.5, where the two straight legs take
        // over; these run down to 11, below the top of the body at 10, so no seam shows.
        Stroke(p, Arc(QRectF(7.5, 3, 9, 11), 0, 180), ink, 2.6);
        Stroke(p, Line({{7.5, 8.5}, {7.5, 11}}), ink, 2.6);
        Stroke(p, Line({{16.5, 8.5}, {16.5, 11}}), ink, 2.6);
        Fill(p, Rounded(4.5, 10, 15, 11.5, 2), ink);
        break;
    case TSymbol::Note:
        Stroke(p, Polygon({{5, 2.5}, {15, 2.5}, {19, 6.5}, {19, 21.5}, {5, 21.5}}), ink, 2);
        Stroke(p, Line({{8.5, 10}, {15.5, 10}}), ink, 1.8);
        Stroke(p, Line({{8.5, 14}, {15.5, 14}}), ink, 1.8);
        Stroke(p, Line({{8.5, 18}, {13, 18}}), ink, 1.8);
        break;
    case TSymbol::Gear:
    {
        // Built as one path, since the hole has to be subtracted from disc and teeth together.
        // Each tooth starts as an upright bar from y 1.5 to 6.5 that sinks into the disc, whose
        // top is at 5, and is turned about the same centre in steps of 45 degrees.
        QPainterPath gear = Ellipse(12, 12, 7, 7);
        for (int tooth = 0; tooth < 8; ++tooth)
            gear = gear.united(Placed(Rounded(10, 1.5, 4, 5, 1), tooth * 45.0));
        gear = gear.subtracted(Ellipse(12, 12, 3, 3));
        Fill(p, gear, ink);
        break;
    }
    case TSymbol::Speaker:
        Fill(p, Polygon({{2.5, 9}, {7, 9}, {12.5, 3.5}, {12.5, 20.5}, {7, 15}, {2.5, 15}}), ink);
        // Starting at -50 and spanning 100 degrees centres both sound waves on three o'clock,
        // facing away from the cone.
        Stroke(p, Arc(QRectF(9, 8, 7, 8), -50, 100), ink, 2);
        Stroke(p, Arc(QRectF(8, 4, 13, 16), -50, 100), ink, 2);
        break;
    case TSymbol::Cutlery:
        Stroke(p, Line({{6, 3}, {6, 8.5}}), ink, 1.6);
        Stroke(p, Line({{10, 3}, {10, 8.5}}), ink, 1.6);
        // From 180 over 180 degrees runs through the bottom: it joins the lower ends of the two
        // tines, (6, 8.5) and (10, 8.5).
        Stroke(p, Arc(QRectF(6, 5, 4, 7), 180, 180), ink, 1.8);
        Stroke(p, Line({{8, 11}, {8, 21}}), ink, 2.6);
        Fill(p, Polygon({{15, 3}, {18.5, 2.5}, {18.5, 13}, {15, 13}}), ink);
        Stroke(p, Line({{17, 12}, {17, 21}}), ink, 2.6);
        break;
    case TSymbol::BackArrow:
        // Runs clockwise from the upper left over the top and the right side to the bottom, since
        // 150 - 240 is -90; the head sits near the start.
        Stroke(p, Arc(QRectF(4, 5, 16, 15), 150, -240), ink, 2.6);
        ArrowHead(p, {3.5, 7}, {6, 13}, ink);
        break;
    case TSymbol::Ring:
        Stroke(p, Ellipse(12, 12, 8, 8), ink, 3);
        break;
    case TSymbol::Hourglass:
        Fill(p, Rounded(4.5, 2, 15, 2.5, 1), ink);
        Fill(p, Rounded(4.5, 19.5, 15, 2.5, 1), ink);
        Fill(p, Polygon({{6.5, 4}, {17.5, 4}, {13.2, 12}, {17.5, 20}, {6.5, 20}, {10.8, 12}}), ink);
        break;
    case TSymbol::Headset:
        Stroke(p, Arc(QRectF(4.5, 3, 15, 16), 0, 180), ink, 2.4);
        Fill(p, Rounded(2.5, 10, 5, 8, 2), ink);
        Fill(p, Rounded(16.5, 10, 5, 8, 2), ink);
        Stroke(p, Line({{19, 18}, {18, 21}, {12.5, 21.5}}), ink, 1.8);
        break;
    case TSymbol::Question:
        // The hook runs clockwise from 160 to -70 degrees and ends just right of the centre, where
        // the short stem takes over.
        Stroke(p, Arc(QRectF(6.5, 2.5, 11, 10), 160, -230), ink, 3);
        Stroke(p, Line({{12, 12.5}, {12, 14.5}}), ink, 3);
        Fill(p, Ellipse(12, 19.5, 2.3, 2.3), ink);
        break;
    case TSymbol::Keypad:
        // Centres fall on x 5.5, 12, 18.5 and y 4, 10, 16. The tenth dot is a little smaller to
        // keep clear of the last row: that row ends at 18.3, the dot starts at 19.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                Fill(p, Ellipse(5.5 + col * 6.5, 4 + row * 6, 2.3, 2.3), ink);
        Fill(p, Ellipse(12, 21, 2, 2), ink);
        break;
    case TSymbol::Key:
        Stroke(p, Rounded(3, 4, 18, 16, 3.5), ink, 2.2);
        Stroke(p, Line({{8, 15.5}, {16, 15.5}}), ink, 2);
        break;
    case TSymbol::KeyLamp:
        Stroke(p, Rounded(3, 9, 18, 12, 3.5), ink, 2.2);
        Stroke(p, Line({{8, 16.5}, {16, 16.5}}), ink, 2);
        Fill(p, Ellipse(12, 4, 2.6, 2.6), ink);
        Stroke(p, Line({{5.5, 2}, {7.5, 4}}), ink, 1.5);
        Stroke(p, Line({{18.5, 2}, {16.5, 4}}), ink, 1.5);
        break;
    case TSymbol::Bell:
        Fill(p, BellPath(), ink);
        break;
    case TSymbol::BellOff:
        Fill(p, BellPath(), ink);
        Slash(p, ink);
        break;
    case TSymbol::Microphone:
    case TSymbol::MicrophoneOff:
        Fill(p, MicrophonePath(), ink);
        Stroke(p, Arc(QRectF(5.5, 5, 13, 12.5), 180, 180), ink, 2);
        Stroke(p, Line({{12, 17.5}, {12, 21}}), ink, 2);
        Stroke(p, Line({{8, 21.5}, {16, 21.5}}), ink, 2);
        // The slash comes last, or its cleared band would be painted over by the stand.
        if (symbol == TSymbol::MicrophoneOff)
            Slash(p, ink);
        break;
    case TSymbol::ArrowOut:
        // The shaft stops about 9.9 from the tip and the head is about 10.2 deep, so they overlap.
        // ArrowIn mirrors the same measures.
        Stroke(p, Line({{4, 20}, {14, 10}}), ink, 3.8);
        ArrowHead(p, {21, 3}, {12, 12}, ink, 12);
        break;
    case TSymbol::ArrowIn:
        Stroke(p, Line({{20, 4}, {10, 14}}), ink, 3.8);
        ArrowHead(p, {3, 21}, {12, 12}, ink, 12);
        break;
    case TSymbol::ArrowMissed:
        Stroke(p, Line({{2.5, 6}, {10, 15.5}, {16, 9.5}}), ink, 3.6);
        ArrowHead(p, {21.5, 4}, {15, 10.5}, ink, 10);
        break;
    case TSymbol::Device:
    {
        // The six keys are subtracted from the body before it is filled, so the background shows
        // through them without any clearing.
        QPainterPath body = Polygon({{5, 10}, {19, 10}, {21.5, 21}, {2.5, 21}});
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col)
                body = body.subtracted(Ellipse(8 + col * 4, 14 + row * 3.5, 1.2, 1.2));
        Fill(p, body, ink);
        Fill(p, Rounded(2, 3, 20, 4.5, 2.2), ink);
        Stroke(p, Line({{5, 6}, {5, 9.5}}), ink, 2.2);
        Stroke(p, Line({{19, 6}, {19, 9.5}}), ink, 2.2);
        break;
    }
    case TSymbol::Rule:
        Stroke(p, Line({{2.5, 12}, {10, 12}, {17, 5.5}}), ink, 2.4);
        Stroke(p, Line({{10, 12}, {17, 18.5}}), ink, 2.4);
        ArrowHead(p, {21, 2}, {13, 9}, ink);
        ArrowHead(p, {21, 22}, {13, 15}, ink);
        break;
    case TSymbol::Callback:
        // Runs counter-clockwise from 100 to 390 degrees, which is 30, and leaves 70 degrees open
        // at the upper right; the head sits near the start.
        Stroke(p, Arc(QRectF(2.5, 2.5, 19, 19), 100, 290), ink, 2.2);
        ArrowHead(p, {8.5, 2.2}, {14, 3.5}, ink);
        Fill(p, Placed(UprightHandset(), -45, 0.5), ink);
        break;
    case TSymbol::Unplugged:
        Fill(p, Rounded(1.5, 8, 7, 8, 2), ink);
        Stroke(p, Line({{8, 10}, {11, 10}}), ink, 1.8);
        Stroke(p, Line({{8, 14}, {11, 14}}), ink, 1.8);
        Fill(p, Rounded(15.5, 8, 7, 8, 2), ink);
        Stroke(p, Line({{12.5, 4}, {13.5, 7}}), ink, 1.6);
        Stroke(p, Line({{12, 20}, {13, 17}}), ink, 1.6);
        break;
    case TSymbol::Logo:
        Fill(p, HandsetPath(), ink);
        // Both quarter arcs share the centre (16, 8), with radii 7 and 3.5; changing one box alone
        // would break the rings apart.
        Stroke(p, Arc(QRectF(9, 1, 14, 14), 0, 90), ink, 1.8);
        Stroke(p, Arc(QRectF(12.5, 4.5, 7, 7), 0, 90), ink, 1.8);
        break;
    }
}
