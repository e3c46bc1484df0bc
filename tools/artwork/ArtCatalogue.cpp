/*
 * Builds the list of pictures the artwork tool works from, pairing resource paths and pixel sizes
 * with code that can draw them. Small factory functions turn colours, sizes and glyphs into paint
 * lambdas that keep their own copies of those parameters, so building the list draws nothing. The
 * page functions append their entries to one shared vector, and ArtCatalogue::items() calls them
 * in a fixed order and returns the result. Still pictures carry a paint function, animations a
 * frame function with a frame count. Several painters leave pen, brush, clip or composition mode
 * changed, so one picture's painter state must not leak into the next.
 */
#include "ArtCatalogue.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include "ArtGlyphs.h"

using namespace art;

namespace {

using Paint = std::function<void(QPainter &, const QRectF &)>;
using Glyph = std::function<void(QPainter &, const QRectF &, const QColor &, qreal)>;

// Each prefix ends in a slash because file names are appended to it directly. Spaces and upper or
// lower case are part of a resource path, so "Home page" and "Home Page" are different folders.
const QString kHome = QStringLiteral(":/Home page/Resources/Home Page/");
const QString kVideo = QStringLiteral(":/Video page/Resources/Video page/");
const QString kCommon = QStringLiteral(":/Common/Resources/Common/");
const QString kPhoto = QStringLiteral(":/PhotoPage/Resources/PhotoPage/");
const QString kConnect = QStringLiteral(":/connect/Resources/connectpage/");

// Black at 166 of 255, about 65 % opaque, so the background shows through the dark title-bar
// glyphs a little.
const QColor kDarkGlyph(0, 0, 0, 166);
const QColor kLightGrey(0xc0, 0xc4, 0xcc);
const QColor kBorderGrey(0xdc, 0xdf, 0xe6);
const QColor kCaptionBlue(0x71, 0x98, 0xc6);

// Works from the middle of the box and does no clamping, so a size larger than the box sticks out
// evenly on both sides. A 14 x 11 glyph in a 30 x 30 picture lands at (8, 9.5).
QRectF centred(const QRectF &box, qreal w, qreal h)
{
    return QRectF(box.center().x() - w / 2, box.center().y() - h / 2, w, h);
}

// Adapts a glyph without a stroke width to the common Glyph signature by dropping the fourth
// argument. Whatever width a caller passes is ignored, which is why many calls with filled()
// simply give 0.
Glyph filled(void (*f)(QPainter &, const QRectF &, const QColor &))
{
    return [f](QPainter &p, const QRectF &b, const QColor &c, qreal) { f(p, b, c); };
}

// Fits only functions with exactly these four parameters. Glyphs that take a further argument,
// such as arrow with its direction flag, are wrapped in a lambda where they are used.
Glyph stroked(void (*f)(QPainter &, const QRectF &, const QColor &, qreal))
{
    return [f](QPainter &p, const QRectF &b, const QColor &c, qreal w) { f(p, b, c, w); };
}

// A glyph centred in the picture, optionally on a rounded hover plate.
Paint glyphOn(Glyph glyph, QSizeF glyphSize, QColor color, qreal width, QColor plate = QColor(), qreal plateInset = 0)
{
    // Captures by value because the lambda outlives this call; capturing by reference would leave
    // it pointing at dead parameters.
    return [=](QPainter &p, const QRectF &r) {
        // The default QColor() is invalid and means "no plate". The inset shrinks the plate only:
        // an inset of 3 in a 30 x 30 picture gives a 24 x 24 plate, while the glyph stays centred
        // in the whole picture.
        if (plate.isValid())
            roundedBox(p, r.adjusted(plateInset, plateInset, -plateInset, -plateInset), 4, plate);
        glyph(p, centred(r, glyphSize.width(), glyphSize.height()), color, width);
    };
}

// A glyph on a disc that fills the picture.
Paint glyphOnDisc(Glyph glyph, qreal glyphFraction, QColor discColor, QColor color, qreal width)
{
    // Both sides of the glyph box come from the width, so the box is square even if the picture is
    // not. A fraction of 0.36 on a 36 pixel picture gives a box of about 13 x 13.
    return [=](QPainter &p, const QRectF &r) {
        disc(p, r, discColor);
        glyph(p, centred(r, r.width() * glyphFraction, r.height() * glyphFraction), color, width);
    };
}

// Appends without looking for an earlier entry with the same path, so callers must keep the paths
// distinct. The animation fields of the item keep their defaults.
void add(QVector<ArtItem> &items, const QString &path, QSize size, Paint paint)
{
    ArtItem item;
    item.path = path;
    item.size = size;
    item.paint = std::move(paint);
    items << item;
}

// A looping animation of twelve frames.
void addAnimation(QVector<ArtItem> &items, const QString &path, QSize size,
                  void (*paintFrame)(QPainter &, const QRectF &, int))
{
    // Sets paintFrame and leaves paint untouched, the reverse of add(). Code that consumes the
    // list has to tell the two kinds of item apart.
    ArtItem item;
    item.path = path;
    item.size = size;
    // Both frame painters are built around this number: spinnerFrame moves its bright dot by one
    // of 12 positions per frame and autoFrame turns by 30 degrees, so 12 frames make one full
    // turn. Changing it here alone would make the loop jump.
    item.frames = 12;
    item.paintFrame = paintFrame;
    items << item;
}

// Normal and hover picture of a title-bar button of 30 x 30.
void titleButtons(QVector<ArtItem> &items, const QString &plain, const QString &hover, Glyph glyph, QSizeF glyphSize,
                  bool light, bool closing)
{
    // The light flag picks the ink of the normal picture, and also the hover style unless closing
    // is set.
    const QColor ink = light ? QColor(Qt::white) : kDarkGlyph;
    add(items, plain, {30, 30}, glyphOn(glyph, glyphSize, ink, 1.6));
    // Tested before light, so a close button turns white on red in either colour scheme. The other
    // hovers use a faint white plate with white ink, or a faint blue plate with blue ink.
    if (closing)
        add(items, hover, {30, 30}, glyphOn(glyph, glyphSize, Qt::white, 1.6, kRed, 3));
    else if (light)
        add(items, hover, {30, 30}, glyphOn(glyph, glyphSize, Qt::white, 1.6, QColor(255, 255, 255, 56), 3));
    else
        add(items, hover, {30, 30}, glyphOn(glyph, glyphSize, kBlue, 1.6, QColor(64, 158, 255, 30), 3));
}

// Buttons of 20 x 20 in a blue title strip: white glyph, hover on a light plate (red for close).
void dialogButton(QVector<ArtItem> &items, const QString &plain, const QString &hover, Glyph glyph, bool closing)
{
    add(items, plain, {20, 20}, glyphOn(glyph, {9, 9}, Qt::white, 1.4));
    // An empty hover path means the button has only its normal picture. The closing flag then has
    // no effect, as it is read only for the hover plate.
    if (!hover.isEmpty())
        add(items, hover, {20, 20},
            glyphOn(glyph, {9, 9}, Qt::white, 1.4, closing ? kRed : QColor(255, 255, 255, 56), 0));
}

// Both gradient ends lie on the left edge, so the colour changes from top to bottom and is
// constant along each row.
void background(QPainter &p, const QRectF &r, const QColor &top, const QColor &bottom)
{
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    p.fillRect(r, gradient);
}

void glow(QPainter &p, const QPointF &centre, qreal radius, const QColor &color)
{
    QRadialGradient gradient(centre, radius);
    gradient.setColorAt(0, color);
    // The outer stop is the same colour with alpha 0. The glow therefore fades out exactly at the
    // radius where the ellipse ends, and no rim shows.
    QColor clear = color;
    clear.setAlpha(0);
    gradient.setColorAt(1, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(centre, radius, radius);
}

void homeBackground(QPainter &p, const QRectF &r)
{
    // The opaque gradient has to come first, as it would cover the translucent glows and the wave.
    // The glow radii follow the picture height: 800 * 0.55 gives 440 pixels for the first one.
    background(p, r, QColor(0xdd, 0xe9, 0xff), QColor(0xf7, 0xfa, 0xff));
    glow(p, at(r, 0.86, 0.08), r.height() * 0.55, QColor(64, 158, 255, 70));
    glow(p, at(r, 0.08, 0.96), r.height() * 0.5, QColor(0, 210, 255, 45));
    QPainterPath wave;
    wave.moveTo(at(r, 0, 0.8));
    wave.cubicTo(at(r, 0.3, 0.68), at(r, 0.6, 0.95), at(r, 1, 0.78));
    wave.lineTo(at(r, 1, 1));
    wave.lineTo(at(r, 0, 1));
    wave.closeSubpath();
    p.setPen(Qt::NoPen);
    // glow() leaves its radial gradient set as the brush, so the brush must be replaced before the
    // wave is filled.
    p.setBrush(QColor(64, 158, 255, 18));
    p.drawPath(wave);
}

// Same layering as homeBackground, but with one weaker glow and no wave. At a height of 900 the
// glow radius is 450.
void pageBackground(QPainter &p, const QRectF &r)
{
    background(p, r, QColor(0xe6, 0xee, 0xfa), QColor(0xf1, 0xf5, 0xfc));
    glow(p, at(r, 0.95, 0.0), r.height() * 0.5, QColor(64, 158, 255, 40));
}

// A home tile: a tinted card with its illustration at the top right; the form draws the texts.
Paint homeTile(QColor tint, QColor accent, Glyph illustration, QSizeF glyphSize)
{
    return [=](QPainter &p, const QRectF &r) {
        QLinearGradient gradient(r.topLeft(), r.bottomRight());
        gradient.setColorAt(0, tint);
        gradient.setColorAt(1, Qt::white);
        QPainterPath card;
        // The border pen is 2 wide and straddles the path, so an inset of 1 puts its outer edge on
        // the picture's edge instead of cutting it off.
        card.addRoundedRect(r.adjusted(1, 1, -1, -1), 18, 18);
        p.setPen(QPen(QColor(255, 255, 255, 230), 2));
        p.setBrush(gradient);
        p.drawPath(card);
        // The large halo below runs past the top and right edges, and the clip cuts it to the
        // rounded card. The clip is still set when the lambda returns.
        p.setClipPath(card);
        QColor halo = accent;
        halo.setAlpha(28);
        // Fixed offsets count from the right edge and from y = 0, so the rectangle is expected to
        // start at the origin. With a tile 316 wide this disc spans x 166 to 356 and y -40 to 150.
        disc(p, QRectF(r.width() - 150, -40, 190, 190), halo);
        // The smaller halo lies on top of the larger one, so the two alphas add up to a darker
        // centre behind the illustration.
        halo.setAlpha(40);
        disc(p, QRectF(r.width() - 112, 22, 96, 96), halo);
        // Uses the same box as the small halo, which keeps the illustration in its middle. For a
        // width of 316 the box is centred at (252, 70), so a 62 x 48 glyph starts at (221, 46).
        illustration(p, centred(QRectF(r.width() - 112, 22, 96, 96), glyphSize.width(), glyphSize.height()), accent, 5);
    };
}

Paint selectButton(const QString &caption, bool hover, bool checkedIcon)
{
    return [=](QPainter &p, const QRectF &r) {
        const QColor ink = hover ? QColor(Qt::white) : kBlue;
        roundedBox(p, r, 4, hover ? kBlue : QColor(Qt::white), kBlue, 1);
        // Estimates the width as one 14 pixel square per character, which suits the full-width
        // Chinese captions. Narrow Latin letters would be overestimated and the content would sit
        // too far left.
        const qreal textWidth = caption.size() * 14;
        // Centres the 14 pixel box, a gap of 6 and the caption as one group. Two characters in a
        // 102 wide button give (102 - 48) / 2 = 27; four characters give (102 - 76) / 2 = 13.
        const qreal left = (r.width() - (14 + 6 + textWidth)) / 2;
        // The fixed top of 11 centres the box in a button 36 high, as (36 - 14) / 2 = 11. Another
        // height needs another value.
        const QRectF box(left, 11, 14, 14);
        roundedBox(p, box, 3, Qt::transparent, ink, 1.3);
        // The set flag selects the minus sign, used for the button that clears the selection; the
        // button that selects everything gets the tick.
        if (checkedIcon)
            minus(p, centred(box, 7, 7), ink, 1.6);
        else
            checkMark(p, centred(box, 8, 7), ink, 1.6);
        // Starts 20 after the box, which is its width of 14 plus the gap of 6. The 2 extra pixels
        // are slack, because the caption width is only an estimate.
        text(p, QRectF(left + 20, 0, textWidth + 2, r.height()), caption, 14, ink, false, Qt::AlignVCenter);
    };
}

Paint deleteButton(bool hover)
{
    return [=](QPainter &p, const QRectF &r) {
        roundedBox(p, r, 4, hover ? QColor(0xe0, 0x3b, 0x3b) : QColor(0xff, 0x4d, 0x4f));
        // Unlike selectButton, the layout is fixed for a picture of 76 x 36. The bin covers x 17
        // to 29, a gap of 6 follows, and the caption has 30 pixels from 35 on, enough for two
        // characters of 14.
        trash(p, QRectF(17, 11, 12, 14), Qt::white, 1.4);
        text(p, QRectF(35, 0, 30, r.height()), QStringLiteral("删除"), 14, Qt::white, false, Qt::AlignVCenter);
    };
}

// A compression preset card of 81 x 131; the chosen card is blue with a tick.
Paint modeCard(const QString &caption, const QString &note, Glyph glyph, bool chosen)
{
    return [=](QPainter &p, const QRectF &r) {
        roundedBox(p, r, 8, chosen ? QColor(0xec, 0xf5, 0xff) : QColor(Qt::white), chosen ? kBlue : kBorderGrey,
                   chosen ? 2 : 1);
        // Centred across the card, with fixed vertical positions below: badge from 20 to 64,
        // caption from 74 to 94, note from 96 to 112. The rows do not adapt to another card
        // height.
        const QRectF badge(r.center().x() - 22, 20, 44, 44);
        disc(p, badge, chosen ? kBlue : QColor(0xec, 0xf5, 0xff));
        glyph(p, centred(badge, 22, 22), chosen ? QColor(Qt::white) : kBlue, 2);
        text(p, QRectF(0, 74, r.width(), 20), caption, 14, chosen ? kBlue : QColor(0x30, 0x31, 0x33), true);
        text(p, QRectF(0, 96, r.width(), 16), note, 10, chosen ? kBlue : kGrey);
        if (chosen) {
            // Spans y 6 to 20 and so ends just where the badge begins. On a card 81 wide it covers
            // x 61 to 75.
            const QRectF tick(r.width() - 20, 6, 14, 14);
            disc(p, tick, kBlue);
            checkMark(p, centred(tick, 8, 6), Qt::white, 1.5);
        }
    };
}

// The big picture of a drop area: a file (or folder) with a plus badge.
Paint dropPicture(bool isFolder, Glyph content)
{
    return [=](QPainter &p, const QRectF &r) {
        QRectF body;
        // The content glyph must not be called in this branch: the folder picture passes an empty
        // Glyph, and calling an empty std::function throws.
        if (isFolder) {
            body = QRectF(6, 10, r.width() - 22, r.height() - 24);
            folder(p, body, QColor(0x6f, 0xb2, 0xff));
        } else {
            // The body stops short of the right and bottom edges so that the plus badge can
            // overlap its corner. In a 90 x 102 picture the body ends at (76, 90) and the badge
            // starts at (56, 68).
            body = QRectF(6, 4, r.width() - 20, r.height() - 16);
            document(p, body, QColor(0xea, 0xf3, 0xff), kBlue, 2.5);
            content(p, centred(body, body.width() * 0.4, body.width() * 0.4), kBlue, 3);
        }
        const QRectF badge(r.width() - 34, r.height() - 34, 32, 32);
        disc(p, badge, Qt::white);
        // Leaves a ring of 3 pixels of the white disc visible, which separates the blue badge from
        // the blue drawing under it.
        disc(p, badge.adjusted(3, 3, -3, -3), kBlue);
        plus(p, centred(badge, 12, 12), Qt::white, 2.5);
    };
}

Paint stepIcon(Glyph glyph, QSizeF glyphSize)
{
    return [=](QPainter &p, const QRectF &r) {
        disc(p, r.adjusted(1, 1, -1, -1), kBlue);
        glyph(p, centred(r, glyphSize.width(), glyphSize.height()), Qt::white, 1.6);
    };
}

Paint switchPicture(bool on)
{
    return [=](QPainter &p, const QRectF &r) {
        roundedBox(p, r, r.height() / 2, on ? kBlue : kBorderGrey);
        // The knob keeps a margin of 2 on all sides. In a 42 x 24 picture it is 20 across and sits
        // at x = 2 when off and at 42 - 20 - 2 = 20 when on.
        const qreal knob = r.height() - 4;
        const QRectF knobBox(on ? r.width() - knob - 2 : 2, 2, knob, knob);
        disc(p, knobBox, Qt::white);
    };
}

Paint pill(const QColor &color)
{
    // A corner radius of half the height turns both ends into half circles, for example 15 for a
    // pill of 120 x 30.
    return [=](QPainter &p, const QRectF &r) { roundedBox(p, r, r.height() / 2, color); };
}

Paint productName(const QColor &color)
{
    // The word mark spans the whole picture, so the edition label beside it follows without a gap.
    return [=](QPainter &p, const QRectF &r) {
        const QString word = QStringLiteral("Korvane");
        // If this family is not installed, Qt substitutes another one. The spacing is computed
        // from the measured width, so it adapts to the substitute.
        QFont font(QStringLiteral("WenQuanYi Micro Hei"));
        font.setPixelSize(32);
        font.setBold(true);
        font.setHintingPreference(QFont::PreferNoHinting);
        const QRectF box = r.adjusted(2, 0, -2, 0);
        // Must be measured before the letter spacing is set, since the spacing would otherwise
        // count towards the natural width.
        const qreal natural = QFontMetricsF(font).horizontalAdvance(word);
        // Spreads the spare width over the gaps between letters, one fewer than there are letters.
        // With a box of 145, a natural width of 121 and 7 letters, each gap grows by 24 / 6 = 4.
        // The lower bound of 0 keeps letters from being pushed together when the word is already
        // too wide; it then runs past the box.
        font.setLetterSpacing(QFont::AbsoluteSpacing, qMax<qreal>(0, (box.width() - natural) / (word.size() - 1)));
        p.setFont(font);
        p.setPen(color);
        // Left alignment matters because Qt also adds the spacing after the last letter. Centring
        // would count that invisible space and shift the word to the left.
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, word);
    };
}

Paint leftMenuIcon(Glyph glyph, QSizeF glyphSize)
{
    return [=](QPainter &p, const QRectF &r) {
        QLinearGradient gradient(r.topLeft(), r.bottomRight());
        gradient.setColorAt(0, QColor(0x5f, 0xb4, 0xff));
        gradient.setColorAt(1, QColor(0x2f, 0x7d, 0xf6));
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        // Both the gradient and the radius of 12 are applied to the full rectangle; no pen is set,
        // so no inset is needed as in homeTile.
        p.drawRoundedRect(r, 12, 12);
        glyph(p, centred(r, glyphSize.width(), glyphSize.height()), Qt::white, 2.4);
    };
}

void videoGlyph(QPainter &p, const QRectF &b, const QColor &c, qreal w)
{
    p.setPen(strokePen(c, w));
    // Clears whatever brush the plate, tile or disc drawn before has left behind; otherwise the
    // frame would be filled with it.
    p.setBrush(Qt::NoBrush);
    // The corner radius grows with the stroke, so the shape keeps its character at different
    // weights: 7.5 for the width of 5 on a home tile, 3.6 for 2.4 on a menu icon.
    p.drawRoundedRect(b, w * 1.5, w * 1.5);
    playTriangle(p, centred(b, b.width() * 0.3, b.height() * 0.42), c);
}

// The colour is the caller's, whatever the name suggests: white on the menu icon, blue on the
// small buttons, the accent colour on the home tile. The stroke width is ignored.
void folderWhite(QPainter &p, const QRectF &b, const QColor &c, qreal)
{
    folder(p, b, c);
}

// Brings its own two colours and stroke width, so the colour and width handed over by glyphOn have
// no effect.
void folderCompressGlyph(QPainter &p, const QRectF &b, const QColor &, qreal)
{
    folder(p, b, QColor(0x5a, 0xa9, 0xff));
    // Shifts the mark down by 12 % of the height. In a 100 x 84 box that is a 30 x 26 mark about
    // 10 pixels below the centre.
    compress(p, centred(b.translated(0, b.height() * 0.12), b.width() * 0.3, b.width() * 0.26), Qt::white, 4);
}

void spinnerFrame(QPainter &p, const QRectF &r, int frame)
{
    const int dots = 12;
    const QPointF c = r.center();
    const qreal radius = r.width() * 0.36;
    // This is the radius of a dot, doubled below for its box. At 56 x 56 the dots have a radius of
    // 3.64 on a ring of 20.16.
    const qreal dot = r.width() * 0.065;
    for (int i = 0; i < dots; ++i) {
        // Counts how many steps a dot lies behind the brightest one. Adding dots before the modulo
        // keeps the value from going negative: frame 0 and dot 1 give 11, not -1.
        const int age = (frame - i + dots) % dots;
        QColor color = kBlue;
        // Each step back costs 20 of alpha: 255 at age 0, 55 at age 10. Age 11 would give 35 and
        // is raised to 40, so no dot vanishes.
        color.setAlpha(qMax(40, 255 - age * 20));
        // Subtracting a quarter turn puts dot 0 at the top. As y grows downwards on screen, rising
        // indices run clockwise, and so does the bright dot from frame to frame.
        const qreal angle = i * 2 * M_PI / dots - M_PI / 2;
        disc(p, QRectF(c.x() + radius * qCos(angle) - dot, c.y() + radius * qSin(angle) - dot, 2 * dot, 2 * dot),
             color);
    }
}

void autoFrame(QPainter &p, const QRectF &r, int frame)
{
    // The angle falls by 30 per frame, from 90 in frame 0 to -240 in frame 11. One more step would
    // be -270, the same direction as 90, so the loop closes without a jump.
    circularArrow(p, inset(r, 0.14), Qt::white, r.width() * 0.09, 90 - frame * 30);
}

void addHomePage(QVector<ArtItem> &items)
{
    const QString h = kHome;
    add(items, h + QStringLiteral("首页.png"), {1200, 800}, homeBackground);
    add(items, h + QStringLiteral("logo 1.png"), {60, 42},
        [](QPainter &p, const QRectF &r) { productMark(p, r, false); });
    add(items, h + QStringLiteral("logo.png"), {80, 80},
        [](QPainter &p, const QRectF &r) { productMark(p, r, false); });
    add(items, h + QStringLiteral("产品名.png"), {149, 33}, productName(QColor(0x1d, 0x2b, 0x4f)));

    // In this group the file names with a 1 get dark ink and those with a 2 get white ink, through
    // the light flag.
    titleButtons(items, h + QStringLiteral("菜单1.png"), h + QStringLiteral("菜单1hover.png"), stroked(hamburger),
                 {14, 11}, false, false);
    titleButtons(items, h + QStringLiteral("最小化1.png"), h + QStringLiteral("最小化1hover.png"), stroked(minus),
                 {12, 12}, false, false);
    titleButtons(items, h + QStringLiteral("最小化2.png"), h + QStringLiteral("最小化2hover.png"), stroked(minus),
                 {12, 12}, true, false);
    titleButtons(items, h + QStringLiteral("全屏1.png"), h + QStringLiteral("全屏1hover.png"), stroked(frameSquare),
                 {12, 12}, false, false);
    titleButtons(items, h + QStringLiteral("全屏2.png"), h + QStringLiteral("全屏2hover.png"), stroked(frameSquare),
                 {12, 12}, true, false);
    titleButtons(items, h + QStringLiteral("退出全屏1.png"), h + QStringLiteral("退出全屏1hover.png"),
                 stroked(restoreSquares), {12, 12}, false, false);
    titleButtons(items, h + QStringLiteral("退出全屏2.png"), h + QStringLiteral("退出全屏2hover.png"),
                 stroked(restoreSquares), {12, 12}, true, false);
    titleButtons(items, h + QStringLiteral("关闭1.png"), h + QStringLiteral("关闭1hover.png"), stroked(cross), {11, 11},
                 false, true);

    // This name differs only by a space from the 30 x 30 close button above. They are separate
    // resources, so the space must stay.
    add(items, h + QStringLiteral("关闭 1.png"), {14, 14}, glyphOn(stroked(cross), {8, 8}, Qt::white, 1.6));
    // The hover swaps the scheme to a coloured cross on a white disc, and the cross shrinks from 8
    // to 14 * 0.43, about 6, to fit inside it.
    add(items, h + QStringLiteral("关闭-hover.png"), {14, 14},
        glyphOnDisc(stroked(cross), 0.43, Qt::white, kTitleBlue, 1.6));

    add(items, h + QStringLiteral("视频压缩 1.png"), {316, 264},
        homeTile(QColor(0xf1, 0xe6, 0xff), QColor(0x8e, 0x44, 0xd6), videoGlyph, {62, 48}));
    add(items, h + QStringLiteral("图片压缩 1.png"), {316, 264},
        homeTile(QColor(0xe3, 0xf6, 0xe8), QColor(0x27, 0xae, 0x60), stroked(picture), {62, 48}));
    add(items, h + QStringLiteral("文件夹整理 1.png"), {316, 264},
        homeTile(QColor(0xe4, 0xe8, 0xff), QColor(0x4a, 0x5b, 0xdc), folderWhite, {62, 50}));

    add(items, h + QStringLiteral("失败.png"), {17, 16}, [](QPainter &p, const QRectF &r) {
        // The picture is 17 wide but 16 high, so the disc gets its own square box. glyphOnDisc
        // would hand the full, uneven rectangle to the disc.
        const QRectF d = centred(r, 16, 16);
        disc(p, d, kRed);
        cross(p, centred(d, 6, 6), Qt::white, 1.6);
    });
    add(items, h + QStringLiteral("提示.png"), {14, 14}, glyphOnDisc(filled(questionMark), 0.5, kBlue, Qt::white, 0));
    add(items, h + QStringLiteral("菜单bg.png"), {101, 151},
        [](QPainter &p, const QRectF &r) { roundedBox(p, r, 8, Qt::white, QColor(0, 0, 0, 24), 1); });

    // One row yields two pictures: the name is the file stem for both the normal and the "-hover"
    // file, so a new menu entry needs only one more row.
    struct MenuEntry
    {
        QString name;
        Glyph glyph;
        QSizeF size;
    };
    const QVector<MenuEntry> entries = {
        {QStringLiteral("连接设备"), stroked(link), {14, 8}},
        {QStringLiteral("软件升级"),
         [](QPainter &p, const QRectF &b, const QColor &c, qreal w) {
             p.setPen(strokePen(c, w));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(b);
             upArrow(p, centred(b, b.width() * 0.45, b.height() * 0.5), c, w);
         },
         {13, 13}},
        {QStringLiteral("固件升级"), stroked(chip), {13, 13}},
        {QStringLiteral("通用设置"), filled(gear), {14, 14}},
        {QStringLiteral("关于"),
         [](QPainter &p, const QRectF &b, const QColor &c, qreal w) {
             p.setPen(strokePen(c, w));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(b);
             infoMark(p, centred(b, b.width() * 0.3, b.height() * 0.55), c);
         },
         {13, 13}},
    };
    // Both pictures share shape and size and differ only in ink, black at 60 % or blue. The width
    // of 1.3 does not reach the gear, as filled() drops it.
    for (const MenuEntry &entry : entries) {
        add(items, h + entry.name + QStringLiteral(".png"), {16, 16},
            glyphOn(entry.glyph, entry.size, QColor(0, 0, 0, 153), 1.3));
        add(items, h + entry.name + QStringLiteral("-hover.png"), {16, 16},
            glyphOn(entry.glyph, entry.size, kBlue, 1.3));
    }

    add(items, h + QStringLiteral("设备未连接.png"), {120, 30}, pill(QColor(0xf2, 0x76, 0x6b)));
    add(items, h + QStringLiteral("设备已连接.png"), {120, 30}, pill(kGreen));
    add(items, h + QStringLiteral("设备连接.png"), {18, 14}, glyphOn(stroked(link), {15, 8}, Qt::white, 1.6));
    add(items, h + QStringLiteral("下拉.png"), {24, 24}, glyphOn(stroked(chevronDown), {9, 6}, kGrey, 1.5));
    add(items, h + QStringLiteral("下拉-hover.png"), {24, 24}, glyphOn(stroked(chevronDown), {9, 6}, kBlue, 1.5));
}

// Runs once for the home prefix and once for the video prefix, so the same six file names exist in
// both folders with identical drawings. A change here affects both pages.
void addSelectionButtons(QVector<ArtItem> &items, const QString &folder)
{
    add(items, folder + QStringLiteral("btn全选nor.png"), {102, 36},
        selectButton(QStringLiteral("全选"), false, false));
    add(items, folder + QStringLiteral("btn全选hover.png"), {102, 36},
        selectButton(QStringLiteral("全选"), true, false));
    add(items, folder + QStringLiteral("btn取消全选nor.png"), {102, 36},
        selectButton(QStringLiteral("取消全选"), false, true));
    add(items, folder + QStringLiteral("btn取消全选hover.png"), {102, 36},
        selectButton(QStringLiteral("取消全选"), true, true));
    add(items, folder + QStringLiteral("btn删除nor.png"), {76, 36}, deleteButton(false));
    add(items, folder + QStringLiteral("btn删除hover.png"), {76, 36}, deleteButton(true));
}

void addVideoPage(QVector<ArtItem> &items)
{
    const QString v = kVideo;
    add(items, v + QStringLiteral("内页1500bg.png"), {1500, 900}, pageBackground);
    add(items, v + QStringLiteral("logo白.png"), {60, 42},
        [](QPainter &p, const QRectF &r) { productMark(p, r, true); });
    add(items, v + QStringLiteral("产品名白.png"), {149, 33}, productName(Qt::white));
    add(items, v + QStringLiteral("设备连接.png"), {18, 14}, glyphOn(stroked(link), {15, 8}, Qt::white, 1.6));
    titleButtons(items, v + QStringLiteral("菜单.png"), v + QStringLiteral("菜单hover.png"), stroked(hamburger),
                 {14, 11}, true, false);
    // Light and closing are both set; closing wins for the hover, which is therefore white on red.
    titleButtons(items, v + QStringLiteral("退出.png"), v + QStringLiteral("退出hover.png"), stroked(cross), {11, 11},
                 true, true);

    add(items, v + QStringLiteral("菜单icon-视频压缩.png"), {48, 48}, leftMenuIcon(videoGlyph, {24, 19}));
    // Drawn in the same style as its two neighbours, although the file name contains "hover".
    add(items, v + QStringLiteral("菜单icon-图片压缩hover.png"), {48, 48}, leftMenuIcon(stroked(picture), {24, 19}));
    add(items, v + QStringLiteral("菜单icon-文件夹整理.png"), {48, 48}, leftMenuIcon(folderWhite, {24, 20}));

    addSelectionButtons(items, v);

    add(items, v + QStringLiteral("提示1.png"), {14, 14}, glyphOnDisc(filled(exclamation), 0.56, kAmber, Qt::white, 0));
    add(items, v + QStringLiteral("btn-添加.png"), {18, 18}, glyphOn(stroked(plus), {10, 10}, Qt::white, 2));
    add(items, v + QStringLiteral("输入框-搜索.png"), {24, 24}, glyphOn(stroked(magnifier), {14, 14}, kGrey, 1.8));
    add(items, v + QStringLiteral("输入框-分割线.png"), {1, 20},
        [](QPainter &p, const QRectF &r) { p.fillRect(r, kBorderGrey); });
    add(items, v + QStringLiteral("输入框-设置.png"), {24, 24}, glyphOn(filled(gear), {17, 17}, kBlue, 0));
    add(items, v + QStringLiteral("输入框-展开.png"), {24, 24}, glyphOn(stroked(chevronDown), {9, 6}, kGrey, 1.5));
    add(items, v + QStringLiteral("输入框-展开hover.png"), {24, 24}, glyphOn(stroked(chevronDown), {9, 6}, kBlue, 1.5));
    add(items, v + QStringLiteral("输入框-文件夹1.png"), {24, 24}, glyphOn(folderWhite, {19, 16}, kBlue, 0));

    add(items, v + QStringLiteral("拖拽添加视频.png"), {90, 102},
        dropPicture(false, [](QPainter &p, const QRectF &b, const QColor &c, qreal) { playTriangle(p, b, c); }));
    add(items, v + QStringLiteral("拖拽添加图片.png"), {90, 102}, dropPicture(false, stroked(picture)));
    // The empty glyph is allowed only because the folder branch of dropPicture never calls it.
    add(items, v + QStringLiteral("拖拽添加文件夹.png"), {104, 91}, dropPicture(true, Glyph()));

    const Glyph documentGlyph = [](QPainter &p, const QRectF &b, const QColor &c, qreal w) {
        document(p, b, QColor(), c, w);
    };
    add(items, v + QStringLiteral("拖拽-1选文件.png"), {30, 30}, stepIcon(documentGlyph, {11, 14}));
    add(items, v + QStringLiteral("拖拽-1选文件夹.png"), {30, 30}, stepIcon(stroked(folderOutline), {15, 12}));
    add(items, v + QStringLiteral("拖拽-2模式.png"), {30, 30}, stepIcon(stroked(sliders), {14, 12}));
    add(items, v + QStringLiteral("拖拽-3压缩.png"), {30, 30}, stepIcon(stroked(compress), {15, 12}));
    add(items, v + QStringLiteral("拖拽-4自动整理.png"), {30, 30},
        stepIcon([](QPainter &p, const QRectF &b, const QColor &c, qreal w) { circularArrow(p, b, c, w); }, {15, 15}));
    add(items, v + QStringLiteral("拖拽箭头.png"), {18, 14},
        glyphOn(stroked(doubleChevronRight), {12, 10}, kCaptionBlue, 1.8));

    add(items, v + QStringLiteral("列表视频-暂停.png"), {28, 28}, [](QPainter &p, const QRectF &r) {
        disc(p, r, QColor(255, 255, 255, 215));
        // Clear mode makes the covered pixels transparent, so the triangle is cut out of the
        // translucent disc and its black colour does not matter. The target image needs an alpha
        // channel. The mode stays set afterwards, so anything drawn later with this painter would
        // erase as well.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        // Moved 1 pixel to the right, since a triangle pointing right looks off-centre when its
        // box is centred exactly.
        playTriangle(p, centred(r.translated(1, 0), 10, 12), Qt::black);
    });
    add(items, v + QStringLiteral("列表-视频格式.png"), {16, 16}, glyphOn(stroked(film), {13, 11}, kSlate, 1.2));
    add(items, v + QStringLiteral("列表-分辨率.png"), {16, 16}, glyphOn(stroked(resolution), {13, 12}, kSlate, 1.2));
    add(items, v + QStringLiteral("列表-视频时长.png"), {16, 16}, glyphOn(stroked(clock), {12, 12}, kSlate, 1.2));
    add(items, v + QStringLiteral("列表-内存大小.png"), {16, 16}, glyphOn(stroked(storage), {10, 12}, kSlate, 1.2));
    add(items, v + QStringLiteral("列表-图片格式.png"), {16, 16}, glyphOn(stroked(picture), {13, 11}, kSlate, 1.2));
    add(items, v + QStringLiteral("列表-内存对比箭头.png"), {14, 14},
        glyphOn([](QPainter &p, const QRectF &b, const QColor &c, qreal w) { arrow(p, b, c, w, true); }, {10, 7},
                kSlate, 1.3));
    add(items, v + QStringLiteral("列表-前往原文件目录.png"), {20, 20}, glyphOn(folderWhite, {16, 13}, kBlue, 0));

    add(items, v + QStringLiteral("操作-输出设置.png"), {18, 18}, glyphOn(stroked(sliders), {12, 11}, Qt::white, 1.4));
    add(items, v + QStringLiteral("操作-压缩.png"), {18, 18}, glyphOn(stroked(compress), {13, 11}, Qt::white, 1.5));
    add(items, v + QStringLiteral("操作-终止任务.png"), {18, 18}, glyphOn(filled(stopSquare), {9, 9}, Qt::white, 0));
    add(items, v + QStringLiteral("操作-压缩重试.png"), {18, 18},
        glyphOn([](QPainter &p, const QRectF &b, const QColor &c, qreal w) { circularArrow(p, b, c, w); }, {13, 13},
                Qt::white, 1.5));
    add(items, v + QStringLiteral("操作-对比播放.png"), {18, 18}, glyphOn(stroked(compare), {14, 11}, Qt::white, 1.3));
    add(items, v + QStringLiteral("操作-前往压缩目录.png"), {18, 18},
        glyphOn(stroked(folderOutline), {13, 11}, Qt::white, 1.4));

    // The file field is the stem to which the suffixes are added; caption and note are painted
    // into the card itself, so a change of wording means drawing the pictures again.
    struct Mode
    {
        QString file;
        QString caption;
        QString note;
        Glyph glyph;
    };
    // Order matters, because the loop treats the first two rows specially. Notes are set at size
    // 10 in a card 81 wide; the longest here has six characters, about 60 pixels.
    const QVector<Mode> modes = {
        {QStringLiteral("压缩1体积优先"), QStringLiteral("体积优先"), QStringLiteral("文件更小"), stroked(compress)},
        {QStringLiteral("压缩2均衡模式"), QStringLiteral("均衡模式"), QStringLiteral("大小画质兼顾"), stroked(sliders)},
        {QStringLiteral("压缩3画质优先"), QStringLiteral("画质优先"), QStringLiteral("画面更清晰"), stroked(picture)},
    };
    for (int i = 0; i < modes.size(); ++i) {
        const Mode &mode = modes[i];
        add(items, v + mode.file + QStringLiteral(".png"), {81, 131},
            modeCard(mode.caption, mode.note, mode.glyph, false));
        // The "hover" file holds the chosen state, with blue border and tick. In all, three modes
        // give six cards and the first two add four more.
        add(items, v + mode.file + QStringLiteral("hover.png"), {81, 131},
            modeCard(mode.caption, mode.note, mode.glyph, true));
        if (i < 2) {
            // The watched-folder settings use their own pair of the first two cards.
            add(items, v + mode.file + QStringLiteral("_auto.png"), {81, 131},
                modeCard(mode.caption, mode.note, mode.glyph, false));
            add(items, v + mode.file + QStringLiteral("_auto_hover.png"), {81, 131},
                modeCard(mode.caption, mode.note, mode.glyph, true));
        }
    }
    add(items, v + QStringLiteral("压缩-左箭头.png"), {23, 14},
        glyphOn([](QPainter &p, const QRectF &b, const QColor &c, qreal w) { arrow(p, b, c, w, false); }, {17, 7},
                kBlue, 1.5));
    add(items, v + QStringLiteral("压缩-右箭头.png"), {23, 14},
        glyphOn([](QPainter &p, const QRectF &b, const QColor &c, qreal w) { arrow(p, b, c, w, true); }, {17, 7}, kBlue,
                1.5));
    add(items, v + QStringLiteral("倍数模式滑块.png"), {8, 16},
        [](QPainter &p, const QRectF &r) { roundedBox(p, r, 3, kBlue, Qt::white, 1); });
    add(items, v + QStringLiteral("倍数箭头.png"), {50, 16},
        glyphOn([](QPainter &p, const QRectF &b, const QColor &c, qreal w) { arrow(p, b, c, w, true); }, {44, 8},
                QColor(0x05, 0x72, 0xe3), 1.6));

    dialogButton(items, v + QStringLiteral("弹窗-最小化.png"), v + QStringLiteral("弹窗-最小化hover.png"),
                 stroked(minus), false);
    dialogButton(items, v + QStringLiteral("弹窗-最大化.png"), v + QStringLiteral("弹窗-最大化hover.png"),
                 stroked(frameSquare), false);
    dialogButton(items, v + QStringLiteral("弹窗恢复.png"), v + QStringLiteral("弹窗恢复hover.png"),
                 stroked(restoreSquares), false);
    // The empty hover path makes this entry a single picture, unlike the close button of the photo
    // page, which gets both.
    dialogButton(items, v + QStringLiteral("弹窗-关闭.png"), QString(), stroked(cross), true);

    add(items, v + QStringLiteral("对比播放-全屏.png"), {30, 30},
        glyphOn(stroked(cornersOut), {14, 14}, Qt::white, 1.6));
    add(items, v + QStringLiteral("对比播放-全屏hover.png"), {30, 30},
        glyphOn(stroked(cornersOut), {14, 14}, kBlue, 1.6));
    // Wrapped because the triangle takes no stroke width. Normal and hover share these glyphs and
    // differ only in the colour of the disc.
    const Glyph play = [](QPainter &p, const QRectF &b, const QColor &c, qreal) { playTriangle(p, b, c); };
    const Glyph pause = [](QPainter &p, const QRectF &b, const QColor &c, qreal) { pauseBars(p, b, c); };
    add(items, v + QStringLiteral("对比播放-播放.png"), {36, 36}, glyphOnDisc(play, 0.36, kBlue, Qt::white, 0));
    add(items, v + QStringLiteral("对比播放-播放hover.png"), {36, 36},
        glyphOnDisc(play, 0.36, kTitleBlue, Qt::white, 0));
    add(items, v + QStringLiteral("对比播放-暂停.png"), {36, 36}, glyphOnDisc(pause, 0.34, kBlue, Qt::white, 0));
    add(items, v + QStringLiteral("对比播放-暂停hover.png"), {36, 36},
        glyphOnDisc(pause, 0.34, kTitleBlue, Qt::white, 0));

    // The blue and the 0 are placeholders for the signature; folderCompressGlyph ignores both.
    add(items, v + QStringLiteral("文件夹自动整理.png"), {120, 120}, glyphOn(folderCompressGlyph, {100, 84}, kBlue, 0));
    add(items, v + QStringLiteral("文件整理-删除.png"), {20, 20}, glyphOn(stroked(trash), {13, 14}, kGrey, 1.4));

    // Written out in full because this path joins the home page root with the video page folder,
    // which neither kHome nor kVideo matches.
    addAnimation(items, QStringLiteral(":/Home page/Resources/Video page/auto.gif"), {42, 42}, autoFrame);
}

void addCommon(QVector<ArtItem> &items)
{
    const QString c = kCommon;
    add(items, c + QStringLiteral("cover_no.png"), {42, 24}, switchPicture(false));
    add(items, c + QStringLiteral("cover_yes.png"), {42, 24}, switchPicture(true));
    add(items, c + QStringLiteral("icon_close.png"), {20, 20},
        glyphOn(stroked(cross), {8, 8}, QColor(0xa8, 0xab, 0xb2), 1.5));
    add(items, c + QStringLiteral("mz_c_item_checked.png"), {20, 20},
        glyphOnDisc(stroked(checkMark), 0.5, kBlue, Qt::white, 1.8));
    add(items, c + QStringLiteral("mz_c_item_uncheck.png"), {20, 20}, [](QPainter &p, const QRectF &r) {
        // The ring is centred on an ellipse inset by 1, and half the pen is 0.75, so the stroke
        // stays inside the 20 pixel picture.
        p.setPen(QPen(kLightGrey, 1.5));
        p.setBrush(Qt::white);
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
    });
    add(items, c + QStringLiteral("mz_item_check.png"), {16, 16}, [](QPainter &p, const QRectF &r) {
        roundedBox(p, r.adjusted(1, 1, -1, -1), 3, kBlue);
        checkMark(p, centred(r, 8, 7), Qt::white, 1.6);
    });
    add(items, c + QStringLiteral("mz_item_nocheck.png"), {16, 16},
        [](QPainter &p, const QRectF &r) { roundedBox(p, r.adjusted(1, 1, -1, -1), 3, Qt::white, kLightGrey, 1); });
    add(items, c + QStringLiteral("mz_ratio_no.png"), {16, 16}, [](QPainter &p, const QRectF &r) {
        p.setPen(QPen(kLightGrey, 1));
        p.setBrush(Qt::white);
        p.drawEllipse(r.adjusted(1.5, 1.5, -1.5, -1.5));
    });
    // Uses the same ring box as the unselected picture, so the control does not shift when
    // toggled; only the pen gets heavier and a 7 x 7 dot appears in the middle.
    add(items, c + QStringLiteral("mz_ratio_yes.png"), {16, 16}, [](QPainter &p, const QRectF &r) {
        p.setPen(QPen(kBlue, 1.5));
        p.setBrush(Qt::white);
        p.drawEllipse(r.adjusted(1.5, 1.5, -1.5, -1.5));
        disc(p, centred(r, 7, 7), kBlue);
    });
    add(items, c + QStringLiteral("warn_2.png"), {12, 12},
        glyphOnDisc(filled(exclamation), 0.58, QColor(0xd7, 0x3b, 0x3b), Qt::white, 0));
    add(items, c + QStringLiteral("zoomIn.png"), {30, 30}, glyphOn(stroked(cornersIn), {14, 14}, Qt::white, 1.6));

    addAnimation(items, c + QStringLiteral("mz_loading.gif"), {56, 56}, spinnerFrame);
}

void addPhotoPage(QVector<ArtItem> &items)
{
    // Here p is the path prefix, not a painter as in the rest of the code, so the lambda below
    // names its painter in full.
    const QString p = kPhoto;
    add(items, p + QStringLiteral("defaultPic.png"), {240, 240}, [](QPainter &painter, const QRectF &r) {
        painter.fillRect(r, QColor(0xf0, 0xf2, 0xf5));
        picture(painter, centred(r, 84, 66), kLightGrey, 4);
    });
    dialogButton(items, p + QStringLiteral("dlg_min.png"), p + QStringLiteral("dlg_min_hover.png"), stroked(minus),
                 false);
    dialogButton(items, p + QStringLiteral("dlg_max.png"), p + QStringLiteral("dlg_max_hover.png"),
                 stroked(frameSquare), false);
    dialogButton(items, p + QStringLiteral("dlg_restore.png"), p + QStringLiteral("dlg_restore_hover.png"),
                 stroked(restoreSquares), false);
    dialogButton(items, p + QStringLiteral("dlg_close.png"), p + QStringLiteral("dlg_close_hover.png"), stroked(cross),
                 true);
    // These buttons have no plate; the hover picture changes only the ink from white to blue.
    add(items, p + QStringLiteral("fullscreen.png"), {24, 24}, glyphOn(stroked(cornersOut), {12, 12}, Qt::white, 1.5));
    add(items, p + QStringLiteral("fullscreen_hover.png"), {24, 24},
        glyphOn(stroked(cornersOut), {12, 12}, kBlue, 1.5));
    add(items, p + QStringLiteral("exit_fullscreen.png"), {24, 24},
        glyphOn(stroked(cornersIn), {12, 12}, Qt::white, 1.5));
    add(items, p + QStringLiteral("exit_fullscreen_hover.png"), {24, 24},
        glyphOn(stroked(cornersIn), {12, 12}, kBlue, 1.5));
}

void addConnectPage(QVector<ArtItem> &items)
{
    const QString k = kConnect;
    add(items, k + QStringLiteral("icon删除.png"), {24, 24}, glyphOn(stroked(trash), {13, 14}, kGrey, 1.4));
    add(items, k + QStringLiteral("icon删除hover.png"), {24, 24}, glyphOn(stroked(trash), {13, 14}, kRed, 1.4));
    add(items, k + QStringLiteral("icon编辑.png"), {24, 24}, glyphOn(stroked(pencil), {14, 14}, kGrey, 1.4));
    add(items, k + QStringLiteral("icon编辑hover.png"), {24, 24}, glyphOn(stroked(pencil), {14, 14}, kBlue, 1.4));
    add(items, k + QStringLiteral("icon添加设备.png"), {16, 16}, glyphOn(stroked(plus), {9, 9}, Qt::white, 1.8));
    // Shares its file name with a 120 x 30 pill of the home page. Only the prefix tells the two
    // apart, so the constants must not be mixed up.
    add(items, k + QStringLiteral("设备未连接.png"), {18, 18},
        glyphOnDisc(stroked(cross), 0.34, kLightGrey, Qt::white, 1.8));
    add(items, k + QStringLiteral("设备已连接.png"), {18, 18},
        glyphOnDisc(stroked(checkMark), 0.46, kGreen, Qt::white, 1.8));
    add(items, k + QStringLiteral("提示-完成.png"), {14, 14},
        glyphOnDisc(stroked(checkMark), 0.5, kGreen, Qt::white, 1.6));
}

} // namespace

// Builds a new list on each call. The entries appear in the order of the calls below.
QVector<ArtItem> ArtCatalogue::items()
{
    QVector<ArtItem> items;
    addHomePage(items);
    // The home folder needs its own set of selection buttons; the set for the video folder is
    // added inside addVideoPage.
    addSelectionButtons(items, kHome);
    addVideoPage(items);
    addCommon(items);
    addPhotoPage(items);
    addConnectPage(items);
    add(items, QStringLiteral(":/korvane/Resources/mz_play_slider.png"), {16, 16}, [](QPainter &p, const QRectF &r) {
        p.setPen(QPen(kBlue, 3));
        p.setBrush(Qt::white);
        // The inset of 1.5 is half the pen width of 3, so the outer edge of the ring just touches
        // the border of the picture.
        p.drawEllipse(r.adjusted(1.5, 1.5, -1.5, -1.5));
    });
    return items;
}
