/*
 * Declares the palette and the drawing functions from which pictures are put together. The
 * functions keep no state of their own: the caller passes an active painter, a box in that
 * painter's coordinates and the colours, and can layer several glyphs by calling them one after
 * another. The painter's pen and brush are not restored afterwards, and text also changes its
 * font, so callers that depend on those settings must save them.
 */
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

// Flat glyphs for the program's artwork. Each draws into the box it is given, scaled to it.
namespace art {

// Constants at namespace scope are local to each source that includes this header, so they can be
// defined here without clashing at link time.
const QColor kBlue(0x40, 0x9e, 0xff);
const QColor kTitleBlue(0x3b, 0x86, 0xe3);
const QColor kDeepBlue(0x00, 0x72, 0xff);
const QColor kGrey(0x90, 0x93, 0x99);
const QColor kDarkGrey(0x60, 0x62, 0x66);
const QColor kSlate(0x52, 0x82, 0xa0);
const QColor kRed(0xf5, 0x6c, 0x6c);
const QColor kGreen(0x2b, 0xbf, 0x84);
const QColor kAmber(0xfa, 0xad, 0x14);

// The point at fractions (x, y) of the box.
QPointF at(const QRectF &box, qreal x, qreal y);
// Useful for giving a glyph a margin inside a larger box.
QRectF inset(const QRectF &box, qreal fraction);
// A solid pen with round ends and joins, for callers that draw their own lines in the same style
// as the glyphs.
QPen strokePen(const QColor &color, qreal width);

// Here and below, width is the thickness of the line in painter units. It has to be chosen to suit
// the box, because it is not scaled with it.
void cross(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void plus(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void minus(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void frameSquare(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void restoreSquares(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void cornersOut(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void cornersIn(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void hamburger(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void chevronDown(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void doubleChevronRight(QPainter &p, const QRectF &box, const QColor &color, qreal width);
// The parameter right selects the end that carries the head; the shaft is the same either way.
void arrow(QPainter &p, const QRectF &box, const QColor &color, qreal width, bool right);
void magnifier(QPainter &p, const QRectF &box, const QColor &color, qreal width);
// Glyphs without a width parameter are solid or work out their own line width from the box.
void gear(QPainter &p, const QRectF &box, const QColor &color);
void folder(QPainter &p, const QRectF &box, const QColor &color);
void folderOutline(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void trash(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void pencil(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void playTriangle(QPainter &p, const QRectF &box, const QColor &color);
void pauseBars(QPainter &p, const QRectF &box, const QColor &color);
void stopSquare(QPainter &p, const QRectF &box, const QColor &color);
void checkMark(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void exclamation(QPainter &p, const QRectF &box, const QColor &color);
void questionMark(QPainter &p, const QRectF &box, const QColor &color);
void infoMark(QPainter &p, const QRectF &box, const QColor &color);
void film(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void picture(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void clock(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void resolution(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void storage(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void link(QPainter &p, const QRectF &box, const QColor &color, qreal width);
// startDegrees is where the arc begins, counted counter-clockwise from three o'clock, so the
// default of 90 starts at the top. The head sits at the other end.
void circularArrow(QPainter &p, const QRectF &box, const QColor &color, qreal width, qreal startDegrees = 90);
void compress(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void compare(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void sliders(QPainter &p, const QRectF &box, const QColor &color, qreal width);
// Pass an invalid QColor for fill or line to leave that part out.
void document(QPainter &p, const QRectF &box, const QColor &fill, const QColor &line, qreal width);
void chip(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void upArrow(QPainter &p, const QRectF &box, const QColor &color, qreal width);
void device(QPainter &p, const QRectF &box, const QColor &color, qreal width);

// Fills the whole box, so the shape is a circle only when the box is square.
void disc(QPainter &p, const QRectF &box, const QColor &color);
// The radius is in painter units. By default there is no outline, because a default QColor is
// invalid, and width then has no effect.
void roundedBox(QPainter &p, const QRectF &box, qreal radius, const QColor &fill, const QColor &line = QColor(),
                qreal width = 1);
// Text centred in the box, in the bundled CJK font.
void text(QPainter &p, const QRectF &box, const QString &text, int pixelSize, const QColor &color, bool bold = false,
          int flags = Qt::AlignCenter);
// The product mark: a blue rounded square with a white "K" pressed together by two chevrons.
void productMark(QPainter &p, const QRectF &box, bool white);

} // namespace art
