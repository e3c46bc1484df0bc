#pragma once

#include <QString>

// The program's font: the CJK font in the resource bundle stands in for "MiSans Normal", the
// family that the style sheets name, and becomes the application font.
class MzFontLoader
{
public:
    // Loads the resource bundle, registers the font and sets the application font's family.
    // Returns the family chosen: the bundled one, or "宋体" when it cannot be registered.
    static QString loadApplicationFont();

    static QString bundledFontPath();
};
