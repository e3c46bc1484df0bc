#pragma once

#include <QString>

class QWidget;

// The white rounded panel of a page with nothing in it yet: a picture above a short text, centred.
class MzEmptyState
{
public:
    static void fill(QWidget *page, const QString &picture, const QString &text);
};
