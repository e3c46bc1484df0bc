#pragma once

#include <QPainter>
#include <QSize>
#include <QString>
#include <QVector>

#include <functional>

// One picture of the resource bundle: its resource path, pixel size and how it is painted. An
// animation has frames > 0 and is painted frame by frame.
struct ArtItem
{
    QString path;
    QSize size;
    std::function<void(QPainter &, const QRectF &)> paint;
    int frames = 0;
    std::function<void(QPainter &, const QRectF &, int frame)> paintFrame;
};

// Every picture that the program's forms and style sheets name.
class ArtCatalogue
{
public:
    static QVector<ArtItem> items();
};
