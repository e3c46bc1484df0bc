// Paints the artwork of the resource bundle and writes Resources/korvane.qrc.
// Usage: korvane-artwork <Resources folder> [--font FILE] [--sheet FILE]
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

#include "ArtCatalogue.h"

namespace {

// The parts of one resource path that writeQrc needs, while main uses only the file part to place
// the picture on disk.
struct ResourcePath
{
    QString prefix; // "/Video page"
    QString alias;  // "Resources/Video page/提示1.png"
    QString file;   // "Video page/提示1.png", relative to the Resources folder
};

ResourcePath splitPath(const QString &path)
{
    // The path has to contain "/Resources/", and its first occurrence splits it. For ":/Video
    // page/Resources/Video page/a.png" the position is 12: the prefix skips the leading ":/" and
    // is "Video page", without the slash that writeQrc puts in front. The alias starts at 13 with
    // "Resources/", and the file at 12 + 11 = 23.
    const int at = path.indexOf(QStringLiteral("/Resources/"));
    ResourcePath parts;
    parts.prefix = path.mid(2, at - 2);
    parts.alias = path.mid(at + 1);
    parts.file = path.mid(at + int(qstrlen("/Resources/")));
    return parts;
}

// The frame number counts from 0 and matters only for animations; still pictures ignore it.
QImage paintImage(const ArtItem &item, int frame)
{
    QImage image(item.size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before anything is painted on it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box(QPointF(0, 0), QSizeF(item.size));
    if (item.frames > 0)
        item.paintFrame(painter, box, frame);
    else
        item.paint(painter, box);
    painter.end();
    return image;
}

bool writeAnimation(const ArtItem &item, const QString &target)
{
    // The folder and its frames are deleted when this object goes out of scope, which is after the
    // wait for ffmpeg below.
    QTemporaryDir frames;
    for (int i = 0; i < item.frames; ++i) {
        // Numbers are padded to two digits, so frame 7 is f07.png, matching the f%02d.png pattern
        // given to ffmpeg.
        if (!paintImage(item, i).save(frames.filePath(QStringLiteral("f%1.png").arg(i, 2, 10, QLatin1Char('0')))))
            return false;
    }
    // ffmpeg must be on the search path. One copy of the frames yields a shared palette with a
    // transparent entry, and the other is mapped to it. At 12 frames a second, 24 frames run for
    // two seconds.
    QProcess ffmpeg;
    ffmpeg.start(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-framerate"),
         QStringLiteral("12"), QStringLiteral("-i"), frames.filePath(QStringLiteral("f%02d.png")),
         QStringLiteral("-filter_complex"),
         QStringLiteral("split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=alpha_threshold=96"),
         QStringLiteral("-loop"), QStringLiteral("0"), target});
    // The wait also fails when ffmpeg could not be started or takes longer than 60 seconds.
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// Folder and file names may contain characters such as an ampersand or a quote, which would break
// the XML.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

bool writeQrc(const QVector<ArtItem> &items, const QString &target)
{
    // The map groups the entries by prefix and sorts the prefixes, so the same catalogue gives the
    // same file. Within a prefix the catalogue's order is kept.
    QMap<QString, QStringList> byPrefix;
    for (const ArtItem &item : items) {
        const ResourcePath parts = splitPath(item.path);
        byPrefix[parts.prefix]
            << QStringLiteral("        <file alias=\"%1\">%2</file>").arg(escaped(parts.alias), escaped(parts.file));
    }
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    // Names can contain Chinese characters, so the encoding must not depend on the locale.
    out.setCodec("UTF-8");
    out << "<!DOCTYPE RCC>\n<!-- Written by tools/artwork; run it again after changing the pictures. -->\n";
    out << "<RCC version=\"1.0\">\n";
    for (auto it = byPrefix.cbegin(); it != byPrefix.cend(); ++it) {
        out << "    <qresource prefix=\"/" << escaped(it.key()) << "\">\n";
        for (const QString &line : it.value())
            out << line << "\n";
        out << "    </qresource>\n";
    }
    out << "</RCC>\n";
    return true;
}

// All pictures on one sheet, each on a light and a dark tile, for looking them over.
bool writeSheet(const QVector<ArtItem> &items, const QString &target)
{
    const int columns = 8;
    const int cell = 170;
    // Rounds up so that a partly filled last row gets its space: 17 pictures give (17 + 7) / 8 = 3
    // rows.
    const int rows = (items.size() + columns - 1) / columns;
    QImage sheet(columns * cell, rows * cell, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xf4, 0xf4, 0xf4));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(10);
    painter.setFont(font);
    for (int i = 0; i < items.size(); ++i) {
        const QRect box((i % columns) * cell, (i / columns) * cell, cell, cell);
        // The lowest 22 pixels of the cell are kept free for the caption.
        painter.fillRect(box.adjusted(2, 2, -2 - cell / 2, -22), QColor(0xff, 0xff, 0xff));
        painter.fillRect(box.adjusted(2 + cell / 2, 2, -2, -22), QColor(0x3b, 0x86, 0xe3));
        const QImage image = paintImage(items[i], 0);
        QSize shown = image.size();
        // Small pictures are doubled to make them easier to judge. The limit below is 77 x 140: a
        // 32 x 32 icon is shown at 64 x 64, while a 40 x 40 one would be 80 wide and ends up at 77
        // x 77.
        if (shown.width() <= 40 && shown.height() <= 40)
            shown *= 2;
        shown = shown.boundedTo(QSize(cell / 2 - 8, cell - 30));
        const QImage scaled = image.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        for (int half = 0; half < 2; ++half) {
            // Centres the picture in its half of the cell; the second half starts 85 pixels
            // further right.
            const QPoint origin(box.left() + half * cell / 2 + (cell / 2 - scaled.width()) / 2,
                                box.top() + (cell - 22 - scaled.height()) / 2);
            painter.drawImage(origin, scaled);
        }
        painter.setPen(Qt::black);
        painter.drawText(
            box.adjusted(2, cell - 22, -2, 0), Qt::AlignCenter | Qt::TextWordWrap,
            QStringLiteral("%1 %2x%3").arg(QFileInfo(items[i].path).fileName()).arg(image.width()).arg(image.height()));
    }
    painter.end();
    return sheet.save(target);
}

} // namespace

int main(int argc, char **argv)
{
    // Lets the tool run without a display. Qt reads the variable when the application object is
    // created, so it must be set before that; a value the user has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // Takes an option and its value out of args, so that only the folder should remain. An option
    // without a value stays in the list and leads to the usage message when the folder is given
    // too.
    auto option = [&args](const QString &name, const QString &fallback) {
        const int at = args.indexOf(name);
        if (at < 0 || at + 1 >= args.size())
            return fallback;
        const QString value = args.at(at + 1);
        args.erase(args.begin() + at, args.begin() + at + 2);
        return value;
    };
    const QString font =
        option(QStringLiteral("--font"), QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"));
    const QString sheet = option(QStringLiteral("--sheet"), QString());
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: korvane-artwork <Resources folder> [--font FILE] [--sheet FILE]\n");
        return 2;
    }
    // This needs the application object and must come before any painting, since the glyphs ask
    // for the font by its family name.
    if (QFontDatabase::addApplicationFont(font) == -1) {
        std::fprintf(stderr, "cannot load the font %s\n", qPrintable(font));
        return 1;
    }

    const QVector<ArtItem> items = ArtCatalogue::items();
    // With --sheet only the overview picture is written and the Resources folder stays untouched,
    // though its argument is still required.
    if (!sheet.isEmpty())
        return writeSheet(items, sheet) ? 0 : 1;

    const QDir out(args.first());
    for (const ArtItem &item : items) {
        const QString target = out.filePath(splitPath(item.path).file);
        // Saving does not create missing folders, so they are made first.
        QDir().mkpath(QFileInfo(target).path());
        const bool written = item.frames > 0 ? writeAnimation(item, target) : paintImage(item, 0).save(target, "PNG");
        if (!written) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(target));
            return 1;
        }
    }
    // Comes after the pictures, so a run that stops at a failed picture leaves an existing
    // korvane.qrc as it was.
    if (!writeQrc(items, out.filePath(QStringLiteral("korvane.qrc")))) {
        std::fprintf(stderr, "cannot write korvane.qrc\n");
        return 1;
    }
    std::printf("%d pictures written to %s\n", int(items.size()), qPrintable(out.absolutePath()));
    return 0;
}
