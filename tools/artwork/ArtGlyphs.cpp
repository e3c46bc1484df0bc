/*
 * Draws the artwork's glyphs as plain QPainter calls, with shapes given as fractions of a box so
 * that one glyph fits different picture sizes. The function at() turns such fractions into painter
 * coordinates, and the small helpers stroke and fill put the painter into outline mode or solid
 * mode before a shape is drawn. Pen, brush and font are left changed when a glyph returns, so each
 * glyph sets what it needs first, and a glyph that mixes both modes depends on the order of its
 * calls. Line widths that are passed in are painter units and do not scale with the box.
 */
#include "ArtGlyphs.h"

#include <QFont>
#include <QPainterPath>
#include <QtMath>

namespace art {

// Fractions are not clamped, so values below 0 or above 1 give points outside the box. For a box
// with left 10 and width 20, x = 0.5 gives 10 + 0.5 * 20 = 20.
QPointF at(const QRectF &box, qreal x, qreal y)
{
    return QPointF(box.left() + x * box.width(), box.top() + y * box.height());
}

// The fraction is taken off each side, not off the total: 0.24 leaves 1 - 2 * 0.24 = 0.52 of the
// width and height. It has to stay below 0.5 for anything to remain.
QRectF inset(const QRectF &box, qreal fraction)
{
    const qreal dx = box.width() * fraction;
    const qreal dy = box.height() * fraction;
    return box.adjusted(dx, dy, -dx, -dy);
}

// Round caps reach half the width past the end points, so lines that meet at a point join without
// a notch.
QPen strokePen(const QColor &color, qreal width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

namespace {

// Clearing the brush matters as much as setting the pen: after an earlier fill, the rectangles and
// ellipses that follow would otherwise be painted solid.
void stroke(QPainter &p, const QColor &color, qreal width)
{
    p.setPen(strokePen(color, width));
    p.setBrush(Qt::NoBrush);
}

// Without a pen the shape keeps its exact size; a leftover pen would widen it by half a stroke on
// each side.
void fill(QPainter &p, const QColor &color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
}

// The points are fractions of the box. The line stays open unless the last point repeats the
// first.
void polyline(QPainter &p, const QRectF &box, std::initializer_list<QPointF> fractions)
{
    QPolygonF points;
    for (const QPointF &f : fractions)
        points << at(box, f.x(), f.y());
    p.drawPolyline(points);
}

} // namespace

void cross(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    p.drawLine(at(box, 0, 0), at(box, 1, 1));
    p.drawLine(at(box, 1, 0), at(box, 0, 1));
}

void plus(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    p.drawLine(at(box, 0.5, 0), at(box, 0.5, 1));
    p.drawLine(at(box, 0, 0.5), at(box, 1, 0.5));
}

void minus(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    p.drawLine(at(box, 0, 0.5), at(box, 1, 0.5));
}

void frameSquare(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    // The stroke is centred on the edge of the box, so half of its width falls outside. A caller
    // that needs the whole line inside must pass a smaller box.
    stroke(p, color, width);
    p.drawRoundedRect(box, width, width);
}

void restoreSquares(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    // The front square takes the lower left 72 percent of the box in both directions.
    const QRectF front(at(box, 0, 0.28), at(box, 0.72, 1));
    p.drawRoundedRect(front, width, width);
    // Only the visible part of the rear square is drawn. It leaves the front square's top edge at
    // (0.28, 0.28) and comes back to its right edge at (0.72, 0.72); nothing is filled, so a full
    // second square would show through the front one.
    polyline(p, box, {{0.28, 0.28}, {0.28, 0}, {1, 0}, {1, 0.72}, {0.72, 0.72}});
}

void cornersOut(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    // Length of each bracket arm as a fraction of the box; 1 - 2 * 0.36 = 0.28 of each side stays
    // open between two brackets.
    const qreal k = 0.36;
    polyline(p, box, {{0, k}, {0, 0}, {k, 0}});
    polyline(p, box, {{1 - k, 0}, {1, 0}, {1, k}});
    polyline(p, box, {{1, 1 - k}, {1, 1}, {1 - k, 1}});
    polyline(p, box, {{k, 1}, {0, 1}, {0, 1 - k}});
}

void cornersIn(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    const qreal k = 0.36;
    // The arms have the same length as in cornersOut, but the bend lies at (k, k) instead of in
    // the corner of the box, which turns each bracket towards the centre.
    polyline(p, box, {{0, k}, {k, k}, {k, 0}});
    polyline(p, box, {{1 - k, 0}, {1 - k, k}, {1, k}});
    polyline(p, box, {{1, 1 - k}, {1 - k, 1 - k}, {1 - k, 1}});
    polyline(p, box, {{k, 1}, {k, 1 - k}, {0, 1 - k}});
}

void hamburger(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    for (qreal y : {0.15, 0.5, 0.85})
        p.drawLine(at(box, 0, y), at(box, 1, y));
}

void chevronDown(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    polyline(p, box, {{0, 0.25}, {0.5, 0.75}, {1, 0.25}});
}

void doubleChevronRight(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    polyline(p, box, {{0.05, 0.1}, {0.4, 0.5}, {0.05, 0.9}});
    polyline(p, box, {{0.55, 0.1}, {0.9, 0.5}, {0.55, 0.9}});
}

void arrow(QPainter &p, const QRectF &box, const QColor &color, qreal width, bool right)
{
    stroke(p, color, width);
    // Length of the head as a fraction of the width, limited by both sides so that a long flat box
    // does not get a stretched head. A 100 x 20 box gives min(10, 40) / 100 = 0.1, that is 10
    // units; a 20 x 20 box gives min(10, 8) / 20 = 0.4. The width must not be zero.
    const qreal head = qMin(box.height() * 0.5, box.width() * 0.4) / box.width();
    if (right) {
        p.drawLine(at(box, 0, 0.5), at(box, 1, 0.5));
        polyline(p, box, {{1 - head, 0.1}, {1, 0.5}, {1 - head, 0.9}});
    } else {
        p.drawLine(at(box, 0, 0.5), at(box, 1, 0.5));
        polyline(p, box, {{head, 0.1}, {0, 0.5}, {head, 0.9}});
    }
}

void magnifier(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    p.drawEllipse(QRectF(at(box, 0, 0), at(box, 0.7, 0.7)));
    // The ring has its centre at 0.35 and a radius of 0.35, so its lower right point is near 0.35
    // + 0.35 * 0.71 = 0.60. The handle starts just beyond it and does not cross the lens.
    p.drawLine(at(box, 0.62, 0.62), at(box, 0.95, 0.95));
}

void gear(QPainter &p, const QRectF &box, const QColor &color)
{
    const QPointF c = box.center();
    // The radii come from the width alone, so the box should be square. A width of 100 gives 50
    // for the teeth, 37 for the gaps and 16 for the hole.
    const qreal outer = box.width() / 2;
    const qreal inner = outer * 0.74;
    const int teeth = 8;
    QPolygonF polygon;
    // Each tooth takes four points, two on the outer radius and two on the inner one, so eight
    // teeth make 32 points that are 11.25 degrees apart. The added half step of 5.625 degrees
    // shifts the whole ring evenly.
    for (int i = 0; i < teeth * 4; ++i) {
        const qreal angle = (i * 2 * M_PI) / (teeth * 4);
        const qreal r = (i % 4 < 2) ? outer : inner;
        polygon << QPointF(c.x() + r * qCos(angle + M_PI / (teeth * 4)), c.y() + r * qSin(angle + M_PI / (teeth * 4)));
    }
    QPainterPath path;
    path.addPolygon(polygon);
    // A polygon added to a path stays open until it is closed here; the ellipse after it becomes a
    // subpath of its own.
    path.closeSubpath();
    path.addEllipse(c, outer * 0.32, outer * 0.32);
    // With the odd-even rule the inner circle counts as outside, so the hub is left unpainted and
    // the background shows through.
    path.setFillRule(Qt::OddEvenFill);
    fill(p, color);
    p.drawPath(path);
}

namespace {

// Shared by folder and folderOutline so that both have the same silhouette. The tab runs along the
// top to 0.36 and slopes down to the body's edge at 0.14. Each rounded corner is a quadratic curve
// with its control point at the sharp corner it replaces.
QPainterPath folderPath(const QRectF &box)
{
    QPainterPath path;
    path.moveTo(at(box, 0, 0.1));
    path.quadTo(at(box, 0, 0), at(box, 0.08, 0));
    path.lineTo(at(box, 0.36, 0));
    path.lineTo(at(box, 0.46, 0.14));
    path.lineTo(at(box, 0.92, 0.14));
    path.quadTo(at(box, 1, 0.14), at(box, 1, 0.24));
    path.lineTo(at(box, 1, 0.9));
    path.quadTo(at(box, 1, 1), at(box, 0.92, 1));
    path.lineTo(at(box, 0.08, 1));
    path.quadTo(at(box, 0, 1), at(box, 0, 0.9));
    path.closeSubpath();
    return path;
}

} // namespace

void folder(QPainter &p, const QRectF &box, const QColor &color)
{
    fill(p, color);
    p.drawPath(folderPath(box));
    // A lighter front flap gives the folder some depth.
    QColor flap = color.lighter(118);
    fill(p, flap);
    QPainterPath front;
    // The flap starts at 0.3, below the tab and the upper edge, so a strip of the darker body
    // stays visible above it.
    front.addRoundedRect(QRectF(at(box, 0, 0.3), at(box, 1, 1)), box.height() * 0.1, box.height() * 0.1);
    p.drawPath(front);
}

void folderOutline(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    p.drawPath(folderPath(box));
    p.drawLine(at(box, 0, 0.32), at(box, 1, 0.32));
}

void trash(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    p.drawLine(at(box, 0.05, 0.18), at(box, 0.95, 0.18));
    polyline(p, box, {{0.36, 0.18}, {0.4, 0.02}, {0.6, 0.02}, {0.64, 0.18}});
    // The bin is left open at the top because both ends lie on the lid line at 0.18, which closes
    // the shape.
    polyline(p, box, {{0.15, 0.18}, {0.22, 0.98}, {0.78, 0.98}, {0.85, 0.18}});
    p.drawLine(at(box, 0.4, 0.38), at(box, 0.42, 0.78));
    p.drawLine(at(box, 0.6, 0.38), at(box, 0.58, 0.78));
}

void pencil(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    QPolygonF body;
    body << at(box, 0.7, 0.05) << at(box, 0.95, 0.3) << at(box, 0.3, 0.95) << at(box, 0.05, 0.95) << at(box, 0.05, 0.7);
    // Repeating the first point closes the outline, since drawPolyline does not connect the last
    // point to the first.
    body << body.first();
    p.drawPolyline(body);
    // Both ends lie exactly on the long edges of the shaft, where x + y is 0.75 and 1.25: 0.58 +
    // 0.17 and 0.83 + 0.42. Moving the body's corners means moving this line too.
    p.drawLine(at(box, 0.58, 0.17), at(box, 0.83, 0.42));
}

// Also used by compare. It leaves the painter without a pen, so a caller has to set its stroke
// again before it draws more lines.
void playTriangle(QPainter &p, const QRectF &box, const QColor &color)
{
    fill(p, color);
    QPolygonF triangle;
    triangle << at(box, 0.1, 0) << at(box, 1, 0.5) << at(box, 0.1, 1);
    p.drawPolygon(triangle);
}

void pauseBars(QPainter &p, const QRectF &box, const QColor &color)
{
    fill(p, color);
    // One radius from the width serves both directions, which keeps the corners circular in a tall
    // box. The bars are each 0.28 wide and lie symmetrically around 0.5.
    const qreal r = box.width() * 0.08;
    p.drawRoundedRect(QRectF(at(box, 0.1, 0), at(box, 0.38, 1)), r, r);
    p.drawRoundedRect(QRectF(at(box, 0.62, 0), at(box, 0.9, 1)), r, r);
}

void stopSquare(QPainter &p, const QRectF &box, const QColor &color)
{
    fill(p, color);
    p.drawRoundedRect(box, box.width() * 0.15, box.width() * 0.15);
}

void checkMark(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    polyline(p, box, {{0.05, 0.55}, {0.38, 0.85}, {0.95, 0.18}});
}

void exclamation(QPainter &p, const QRectF &box, const QColor &color)
{
    fill(p, color);
    // The bar and the dot both follow from this width. A corner radius of w / 2 gives the bar
    // round ends, and the dot is 1.2 * w across, slightly wider than the bar.
    const qreal w = box.width() * 0.22;
    const QPointF top = at(box, 0.5, 0);
    p.drawRoundedRect(QRectF(top.x() - w / 2, top.y(), w, box.height() * 0.62), w / 2, w / 2);
    p.drawEllipse(at(box, 0.5, 0.88), w * 0.6, w * 0.6);
}

void questionMark(QPainter &p, const QRectF &box, const QColor &color)
{
    // The line width comes from the box here, so the mark keeps its weight at different sizes.
    stroke(p, color, box.width() * 0.2);
    QPainterPath path;
    path.moveTo(at(box, 0.18, 0.28));
    // The control points lie above the box, but the curve does not reach them: its top is at 0.25
    // * 0.28 - 0.75 * 0.05 = 0.0325 of the height.
    path.cubicTo(at(box, 0.2, -0.05), at(box, 0.85, -0.05), at(box, 0.82, 0.28));
    path.cubicTo(at(box, 0.8, 0.48), at(box, 0.5, 0.45), at(box, 0.5, 0.66));
    p.drawPath(path);
    // Switching to solid mode drops the wide pen, which would otherwise enlarge the dot.
    fill(p, color);
    p.drawEllipse(at(box, 0.5, 0.92), box.width() * 0.12, box.width() * 0.12);
}

// The reverse arrangement of exclamation with the same proportions: the dot is on top and the bar
// runs from 0.35 to the bottom edge.
void infoMark(QPainter &p, const QRectF &box, const QColor &color)
{
    fill(p, color);
    const qreal w = box.width() * 0.22;
    p.drawEllipse(at(box, 0.5, 0.1), w * 0.6, w * 0.6);
    const QPointF top = at(box, 0.5, 0.35);
    p.drawRoundedRect(QRectF(top.x() - w / 2, top.y(), w, box.height() * 0.65), w / 2, w / 2);
}

void film(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    p.drawRoundedRect(box, width, width);
    p.drawLine(at(box, 0.25, 0), at(box, 0.25, 1));
    p.drawLine(at(box, 0.75, 0), at(box, 0.75, 1));
    p.drawLine(at(box, 0, 0.5), at(box, 0.25, 0.5));
    p.drawLine(at(box, 0.75, 0.5), at(box, 1, 0.5));
}

void picture(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    p.drawRoundedRect(box, width, width);
    polyline(p, box, {{0.08, 0.85}, {0.38, 0.48}, {0.6, 0.72}, {0.74, 0.58}, {0.92, 0.8}});
    // The ridge has to be drawn before this call, because fill removes the pen that polyline
    // needs.
    fill(p, color);
    p.drawEllipse(at(box, 0.72, 0.3), box.width() * 0.09, box.width() * 0.09);
}

void clock(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    p.drawEllipse(box);
    // Both hands are one line bent at (0.5, 0.52), so they share a rounded joint.
    polyline(p, box, {{0.5, 0.22}, {0.5, 0.52}, {0.72, 0.64}});
}

void resolution(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    p.drawRoundedRect(QRectF(at(box, 0, 0.05), at(box, 1, 0.78)), width, width);
    p.drawLine(at(box, 0.5, 0.78), at(box, 0.5, 0.95));
    p.drawLine(at(box, 0.25, 0.95), at(box, 0.75, 0.95));
}

void storage(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    const QRectF top(at(box, 0, 0), at(box, 1, 0.3));
    p.drawEllipse(top);
    // The walls start at 0.15 and end at 0.85, the middle heights of the top ellipse and of the
    // bottom arc's rectangle, where those curves are widest. The ends therefore meet without a
    // gap.
    p.drawLine(at(box, 0, 0.15), at(box, 0, 0.85));
    p.drawLine(at(box, 1, 0.15), at(box, 1, 0.85));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
    // Starting at 180 and sweeping 180 degrees draws just the lower half of the ellipse.
    p.drawArc(QRectF(at(box, 0, 0.7), at(box, 1, 1)), 180 * 16, 180 * 16);
    p.drawArc(QRectF(at(box, 0, 0.35), at(box, 1, 0.65)), 180 * 16, 180 * 16);
}

void link(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    // Each link is 0.6 of the box high, so a radius of 0.3 makes its ends half circles. The two
    // links overlap between 0.42 and 0.58.
    const qreal r = box.height() * 0.3;
    p.drawRoundedRect(QRectF(at(box, 0, 0.2), at(box, 0.58, 0.8)), r, r);
    p.drawRoundedRect(QRectF(at(box, 0.42, 0.2), at(box, 1, 0.8)), r, r);
}

void circularArrow(QPainter &p, const QRectF &box, const QColor &color, qreal width, qreal startDegrees)
{
    stroke(p, color, width);
    // The margin leaves room for the arrow head, which is wider than the line.
    const QRectF ring = inset(box, 0.08);
    const qreal span = 290;
    // The sweep of 290 degrees leaves a gap of 70. With a start of 90 the arc ends at 380 degrees,
    // which is the same as 20.
    p.drawArc(ring, int(startDegrees * 16), int(span * 16));
    // Arrow head at the end of the arc, pointing along it.
    const qreal end = qDegreesToRadians(startDegrees + span);
    const QPointF c = ring.center();
    const qreal rx = ring.width() / 2;
    const qreal ry = ring.height() / 2;
    // This is the end of the arc. The sine is subtracted because y grows downwards on the painter
    // while the arc's angles run counter-clockwise.
    const QPointF tip(c.x() + rx * qCos(end), c.y() - ry * qSin(end));
    const qreal head = box.width() * 0.28;
    const qreal tangent = end + M_PI / 2; // counter-clockwise direction in screen space
    const QPointF dir(qCos(tangent), -qSin(tangent));
    const QPointF normal(-dir.y(), dir.x());
    QPolygonF triangle;
    // The base is centred on the end of the arc and the point lies ahead of it. In a box 100 wide,
    // head is 28: the point is 16.8 units further along and the base is 28 wide.
    triangle << tip + dir * head * 0.6 << tip + normal * head * 0.5 << tip - normal * head * 0.5;
    fill(p, color);
    p.drawPolygon(triangle);
}

void compress(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    p.drawLine(at(box, 0.5, 0.05), at(box, 0.5, 0.95));
    polyline(p, box, {{0.02, 0.2}, {0.32, 0.5}, {0.02, 0.8}});
    polyline(p, box, {{0.98, 0.2}, {0.68, 0.5}, {0.98, 0.8}});
}

void compare(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    p.drawRoundedRect(QRectF(at(box, 0, 0.1), at(box, 0.44, 0.9)), width, width);
    p.drawRoundedRect(QRectF(at(box, 0.56, 0.1), at(box, 1, 0.9)), width, width);
    // The triangles come last because they switch the painter to solid mode, in which the frames
    // would lose their outline.
    playTriangle(p, QRectF(at(box, 0.14, 0.36), at(box, 0.32, 0.64)), color);
    playTriangle(p, QRectF(at(box, 0.7, 0.36), at(box, 0.88, 0.64)), color);
}

void sliders(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    const qreal knob = box.width() * 0.13;
    const qreal rows[] = {0.18, 0.5, 0.82};
    const qreal knobs[] = {0.68, 0.3, 0.58};
    // The row heights and knob positions are paired by index, so both arrays need three entries.
    // Line and knob use different modes, so the stroke is set anew in each round.
    for (int i = 0; i < 3; ++i) {
        stroke(p, color, width);
        p.drawLine(at(box, 0, rows[i]), at(box, 1, rows[i]));
        fill(p, color);
        p.drawEllipse(at(box, knobs[i], rows[i]), knob, knob);
    }
}

void document(QPainter &p, const QRectF &box, const QColor &fillColor, const QColor &line, qreal width)
{
    const qreal fold = 0.28;
    QPainterPath path;
    // Turns the fold's height into a fraction of the width so that the folded corner is as wide as
    // it is high. A 60 x 100 box has a fold 28 high, and 1 - 28 / 60 = 0.53 puts it 28 from the
    // right edge. Above a height of about 3.3 times the width, the fold would pass the start of
    // the top edge at 0.08.
    const qreal foldX = 1 - fold * box.height() / box.width();
    path.moveTo(at(box, 0.08, 0));
    path.lineTo(at(box, foldX, 0));
    path.lineTo(at(box, 1, fold));
    path.lineTo(at(box, 1, 0.94));
    path.quadTo(at(box, 1, 1), at(box, 0.94, 1));
    path.lineTo(at(box, 0.06, 1));
    path.quadTo(at(box, 0, 1), at(box, 0, 0.94));
    path.lineTo(at(box, 0, 0.06));
    path.quadTo(at(box, 0, 0), at(box, 0.08, 0));
    path.closeSubpath();
    // An invalid colour switches its part off, so a page can be only filled, only outlined or
    // both.
    p.setPen(line.isValid() ? strokePen(line, width) : Qt::NoPen);
    p.setBrush(fillColor.isValid() ? QBrush(fillColor) : Qt::NoBrush);
    p.drawPath(path);
    // The crease is only a line, so a page without an outline shows just the cut corner.
    if (line.isValid()) {
        stroke(p, line, width);
        QPolygonF corner;
        corner << at(box, foldX, 0) << at(box, foldX, fold) << at(box, 1, fold);
        p.drawPolyline(corner);
    }
}

void chip(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    p.drawRoundedRect(QRectF(at(box, 0.18, 0.18), at(box, 0.82, 0.82)), width, width);
    // Each round draws one pin on every side, ending at the body's edge at 0.18 or 0.82.
    for (qreal f : {0.38, 0.62}) {
        p.drawLine(at(box, f, 0), at(box, f, 0.18));
        p.drawLine(at(box, f, 0.82), at(box, f, 1));
        p.drawLine(at(box, 0, f), at(box, 0.18, f));
        p.drawLine(at(box, 0.82, f), at(box, 1, f));
    }
}

void upArrow(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    p.drawLine(at(box, 0.5, 0.05), at(box, 0.5, 0.95));
    polyline(p, box, {{0.15, 0.4}, {0.5, 0.05}, {0.85, 0.4}});
}

void device(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    stroke(p, color, width);
    p.drawRoundedRect(QRectF(at(box, 0, 0.45), at(box, 1, 1)), width, width);
    p.drawLine(at(box, 0.7, 0.45), at(box, 0.82, 0.05));
    fill(p, color);
    // The lamps follow the line width and not the box: a width of 2 gives a radius of 1.8.
    p.drawEllipse(at(box, 0.25, 0.72), width * 0.9, width * 0.9);
    p.drawEllipse(at(box, 0.45, 0.72), width * 0.9, width * 0.9);
}

void disc(QPainter &p, const QRectF &box, const QColor &color)
{
    fill(p, color);
    p.drawEllipse(box);
}

void roundedBox(QPainter &p, const QRectF &box, qreal radius, const QColor &fillColor, const QColor &line, qreal width)
{
    p.setPen(line.isValid() ? QPen(line, width) : Qt::NoPen);
    p.setBrush(fillColor.isValid() ? QBrush(fillColor) : Qt::NoBrush);
    // Moves the outline inwards by half its width so that it stays inside the box, unlike
    // frameSquare. With width 1, a box from 0 to 20 is drawn from 0.5 to 19.5 and the line covers
    // 0 to 1 at the left edge.
    const qreal half = line.isValid() ? width / 2 : 0;
    p.drawRoundedRect(box.adjusted(half, half, -half, -half), radius, radius);
}

void text(QPainter &p, const QRectF &box, const QString &content, int pixelSize, const QColor &color, bool bold,
          int flags)
{
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    // The size is in pixels, so it depends neither on the screen's resolution nor on the box; the
    // caller has to choose one that fits.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    p.setFont(font);
    p.setPen(color);
    p.drawText(box, flags, content);
}

void productMark(QPainter &p, const QRectF &box, bool white)
{
    const qreal side = qMin(box.width(), box.height());
    // The largest square that fits, centred in the box: in a 200 x 80 box it is 80 wide and starts
    // 60 from the left.
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    QLinearGradient gradient(square.topLeft(), square.bottomRight());
    gradient.setColorAt(0, QColor(0x00, 0xd2, 0xff));
    gradient.setColorAt(1, kDeepBlue);
    p.setPen(Qt::NoPen);
    if (white)
        p.setBrush(Qt::white);
    else
        p.setBrush(gradient);
    p.drawRoundedRect(square, side * 0.24, side * 0.24);

    const QRectF glyph = inset(square, 0.24);
    // The ink contrasts with the ground: deep blue on the white version, white on the gradient.
    const QColor ink = white ? kDeepBlue : QColor(Qt::white);
    const qreal w = side * 0.11;
    stroke(p, ink, w);
    p.drawLine(at(glyph, 0.12, 0.0), at(glyph, 0.12, 1.0));
    polyline(p, glyph, {{0.9, 0.0}, {0.42, 0.5}, {0.9, 1.0}});
    fill(p, ink);
    // The dot is drawn last because fill drops the pen that the strokes before it need.
    p.drawEllipse(at(glyph, 0.95, 0.5), w * 0.55, w * 0.55);
}

} // namespace art
