// Peak resident memory of the program for a photo's thumbnail and for the check of a downloaded
// picture, for pictures that took the whole machine before: headers that lie about the size, a
// 23000 x 23000 PNG of 2 MB, a real 16000 x 16000 JPEG and a 12-megapixel photo; and for a watched
// folder that holds all of them, replaced by their results through emulated devices.
//
//     build/bench/picture_memory_bench [folder]
//
// Each figure is measured in a child process of its own (the peak, VmHWM, that it reports at its
// end); the pictures are written row by row, so that making them takes no memory either.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "AppPaths.h"
#include "DeviceSim.h"
#include "MzMetaTypes.h"
#include "MzPhotoListModel.h"
#include "MzPhotoResultCheck.h"
#include "MzSqlOperate.h"

namespace {

// Returns the process's peak resident size in kB, or 0 when the status file cannot be opened or
// has no VmHWM line. VmHWM never falls while a process runs, so a second measurement in the same
// process would still show the peak of the first.
long peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmHWM:   51200 kB" loses its first 6 characters and the padding, and the
    // part before the next space, 51200, is the figure.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Draws gradients, with pseudo-random grain on request, so that the file size can be driven up or
// down for the same dimensions. False covers opening and closing the file only: the standard
// libjpeg error manager ends the process on a fatal error instead of returning.
bool writeJpeg(const QString &path, int width, int height, int quality, bool grain)
{
    FILE *out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out)
        return false;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // The error manager has to be in place before jpeg_create_compress, which can already report
    // errors through it.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults are derived from in_color_space, so they come after it. They also set the
    // quantisation tables, so the quality has to follow them or it would be overwritten.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(size_t(width) * 3);
    // A fixed seed gives the same grain, and so the same file, on each run.
    quint32 noise = 12345;
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < width; ++x) {
            // The multiplication wraps in unsigned arithmetic, which is well defined. The grain is
            // taken from bit 16 upwards because the low bits of such a generator repeat after
            // short periods; % 24 minus 12 gives -12 to 11.
            noise = noise * 1103515245u + 12345u;
            const int g = grain ? int((noise >> 16) % 24) - 12 : 0;
            // Grain can push a sample out of the byte range, and the cast alone would wrap it: at
            // x = 0 with g = -12 the bound gives 0, where the cast would give 244, a bright speck
            // in a dark edge.
            row[size_t(x) * 3] = JSAMPLE(qBound(0, x * 255 / width + g, 255));
            row[size_t(x) * 3 + 1] = JSAMPLE(qBound(0, y * 255 / height + g, 255));
            row[size_t(x) * 3 + 2] = JSAMPLE(qBound(0, (x / 3 + y / 2) % 256 + g, 255));
        }
        JSAMPROW rows = row.data();
        // Writing a row advances cinfo.next_scanline, which is what ends the loop.
        jpeg_write_scanlines(&cinfo, &rows, 1);
    }
    // Finishing flushes the remaining compressed data through the FILE, so it has to come before
    // both the destroy call and fclose.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(out) == 0;
}

// A real PNG of one colour: the rows deflate to almost nothing.
bool writeFlatPng(const QString &path, int width, int height)
{
    FILE *out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out)
        return false;
    // One row serves for the whole picture. At 23000 x 23000 it takes 69000 bytes, while the
    // decoded picture would take 23000 * 23000 * 3 = 1587000000 bytes.
    std::vector<png_byte> row(size_t(width) * 3, 0x80);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a fatal error by jumping back to this point with a non-zero value, so the
    // cleanup here serves all the png calls below. The row was constructed before the jump target,
    // and its destructor runs on the return.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return false;
    }
    png_init_io(png, out);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(out) == 0;
}

// A 1 KB JPEG whose frame header is patched to declare another size.
bool writeLyingJpeg(const QString &path, int width, int height)
{
    // The small picture is a real file beside the target, because writeJpeg can only write to a
    // path; it is removed as soon as its bytes are read.
    const QString small = path + QStringLiteral(".small");
    if (!writeJpeg(small, 64, 48, 50, true))
        return false;
    QFile in(small);
    in.open(QIODevice::ReadOnly);
    QByteArray bytes = in.readAll();
    in.close();
    QFile::remove(small);
    // The search starts behind the two-byte start marker, and the bound keeps i + 8, the last byte
    // patched, inside the array.
    for (int i = 2; i + 9 < bytes.size(); ++i) {
        // FF C0 opens a baseline frame header: two marker bytes, two of length, one of precision,
        // then height and width as 16-bit big-endian numbers. Height therefore lies at i + 5 and
        // width at i + 7. For 23000, which is 0x59D8, the bytes are 59 and D8. The compressed data
        // stays that of a 64 x 48 picture.
        if (quint8(bytes.at(i)) == 0xFF && quint8(bytes.at(i + 1)) == 0xC0) {
            bytes[i + 5] = char(height >> 8);
            bytes[i + 6] = char(height & 0xFF);
            bytes[i + 7] = char(width >> 8);
            bytes[i + 8] = char(width & 0xFF);
            QFile out(path);
            return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
        }
    }
    return false;
}

dq::MzPhotoListModel::Options modelOptions(const QList<MzDeviceInfo> &devices)
{
    dq::MzPhotoListModel::Options options;
    // The list is captured by value, so the callback still has its devices after the caller's list
    // is gone. thumbChild passes an empty list, as it compresses nothing.
    options.dispatcher.devices = [devices] { return devices; };
    options.dispatcher.sleepMs = 100;
    options.dispatcher.loadIntervalMs = 0;
    return options;
}

// Child: the thumbnail of one photo of the photo page.
int thumbChild(const QString &path)
{
    // The store is declared before the model that holds its address, so it is destroyed after the
    // model.
    MzSqlOperate store;
    dq::MzPhotoListModel model(modelOptions({}), nullptr);
    model.SetDatabase(&store);
    model.AddPhotos({path}, 0, MzPhotoModulePhotoPage);
    dq::MzPhotoInfo built;
    QEventLoop loop;
    // Connected before the page is requested, so that the result cannot arrive unheard. The lambda
    // copies the photo out, because it is printed after the loop has ended.
    QObject::connect(&model, &dq::MzPhotoListModel::GenerateThumbFinished, &loop, [&](const dq::MzPhotoInfo &info) {
        built = info;
        loop.quit();
    });
    // Bounds the wait at 600 seconds. If it fires first, built is still as it was constructed and
    // the line is printed all the same.
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    model.GetPhotoPage(1, 10, QString(), false, true);
    loop.exec();
    // The first field has to be the peak in kB, followed by one space: the parent cuts the line
    // there, turns the number into MB and prints the rest as it is.
    std::printf("%ld %dx%d %s\n", peakKb(), built.width, built.height,
                QFileInfo::exists(built.thumb_path) ? "thumbnail" : "none");
    return 0;
}

// Child: the picture taken as a downloaded result that is to replace itself as the source, so that
// both are decoded whole, the result from memory as it arrives.
int checkChild(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    // The whole file stays in memory during the check, so the peak includes its compressed bytes
    // as well as what decoding takes.
    const QByteArray bytes = file.readAll();
    dq::MzPhotoInfo photo;
    photo.full_path = path;
    photo.outsuffix = QFileInfo(path).suffix();
    photo.cover = 1;
    const MzPhotoResultCheck check = MzPhotoResultCheck::of(photo, bytes);
    std::printf("%ld %s %s\n", peakKb(), check.whole ? "kept" : "refused",
                check.sourceWhole ? "replaceable" : "kept-source");
    return 0;
}

// Child: every picture of the folder handed over as a watched folder does (module 1, replacing),
// compressed by two emulated devices.
int folderChild(const QString &folder)
{
    // The simulator has to be started before its devices are asked for, and as a local declared
    // first it outlives the model that talks to them.
    DeviceSim sim;
    if (!sim.start({"rk3588", "rk3588"}, 2)) {
        std::fprintf(stderr, "emulator: %s\n", qPrintable(sim.lastError()));
        return 2;
    }
    MzSqlOperate store;
    dq::MzPhotoListModel model(modelOptions(sim.connectedDevices()), nullptr);
    model.SetDatabase(&store);
    QStringList paths;
    // The paths are collected before compression starts, so files that appear in the folder during
    // the run are not added to the batch.
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
        paths.append(f.absoluteFilePath());
    int ended = 0;
    QStringList lines;
    QEventLoop loop;
    QObject::connect(&model, &dq::MzPhotoListModel::CompressStatusChanged, &loop, [&](const dq::MzPhotoInfo &info) {
        // The signal also comes for states in between. Only success and failure count towards the
        // end, and a failed picture counts like any other, so one refusal does not hold up the
        // run.
        if (info.status != MzPhotoStatusSuccess && info.status != MzPhotoStatusFailed)
            return;
        lines.append(QStringLiteral("%1: %2 %3").arg(info.file_name).arg(info.status).arg(info.code));
        if (++ended == paths.size())
            loop.quit();
    });
    // After 900 seconds the loop ends anyway, and the line then lists only the pictures that had
    // ended by then.
    QTimer::singleShot(900000, &loop, &QEventLoop::quit);
    dq::MzPhotoInfo params;
    params.module = MzPhotoModuleWatchedFolder;
    params.cover = 1;
    params.outsuffix = QString();
    model.ImgAsyncCompressBatch(model.AddPhotos(paths, 1, MzPhotoModuleWatchedFolder), params);
    loop.exec();
    std::printf("%ld %s\n", peakKb(), qPrintable(lines.join(QStringLiteral("; "))));
    return 0;
}

// Starts this same executable again in a child mode and waits for it without a time limit; the
// children bound their own event loops. Error output goes straight to the console, so what is
// returned holds only the result line, without its newline.
QString runChild(const QStringList &args)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), args);
    child.waitForFinished(-1);
    return QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
}

// Takes the leading kB figure of a child's line: "51200 640x480 thumbnail" gives 51200 / 1024,
// "50.0 MB". A child that printed nothing gives "0.0 MB".
QString mb(const QString &line)
{
    return QString::number(line.section(QLatin1Char(' '), 0, 0).toLong() / 1024.0, 'f', 1) + QStringLiteral(" MB");
}

} // namespace

// One executable plays both parts: a first argument starting with "--" and a path behind it make
// it a measuring child, anything else the parent that writes the pictures and prints the table.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    registerFoundationMetaTypes();
    QTemporaryDir scratch;
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args.at(1).startsWith(QLatin1String("--"))) {
        // Both directories are redirected before a child function constructs its store and model.
        // The scratch folder is the child's own and goes when main returns, so no child starts
        // with records left by another.
        platform::setApplicationDirOverride(scratch.path());
        QDir::setCurrent(scratch.path());
        if (args.at(1) == QLatin1String("--thumb"))
            return thumbChild(args.at(2));
        if (args.at(1) == QLatin1String("--check"))
            return checkChild(args.at(2));
        if (args.at(1) == QLatin1String("--folder"))
            return folderChild(args.at(2));
        return 2;
    }
    // Pictures in a folder named by the caller survive the run and are reused by the next; without
    // one they go with the scratch folder.
    const QString folder = args.size() >= 2 ? args.at(1) : scratch.filePath(QStringLiteral("pictures"));
    QDir().mkpath(folder);
    struct Picture
    {
        const char *what;
        QString name;
        std::function<bool(const QString &)> make;
    };
    const QList<Picture> pictures = {
        {"JPEG of 1 KB declaring 65500 x 65500", "header65500.jpg",
         [](const QString &p) { return writeLyingJpeg(p, 65500, 65500); }},
        {"JPEG of 1 KB declaring 23000 x 23000", "header23000.jpg",
         [](const QString &p) { return writeLyingJpeg(p, 23000, 23000); }},
        {"PNG of 23000 x 23000", "flat23000.png", [](const QString &p) { return writeFlatPng(p, 23000, 23000); }},
        {"JPEG of 16000 x 16000", "photo16000.jpg",
         [](const QString &p) { return writeJpeg(p, 16000, 16000, 85, false); }},
        {"JPEG of 4000 x 3000 (12 MP)", "photo12mp.jpg",
         [](const QString &p) { return writeJpeg(p, 4000, 3000, 92, true); }},
    };
    std::printf("| picture | file | thumbnail: peak | stored size | result check: peak | verdict |\n");
    std::printf("| --- | ---: | ---: | --- | ---: | --- |\n");
    for (const Picture &picture : pictures) {
        const QString path = folder + QLatin1Char('/') + picture.name;
        // make runs only for a missing file. One that exists is measured as it is, whatever made
        // it.
        if (!QFileInfo::exists(path) && !picture.make(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        QElapsedTimer clock;
        clock.start();
        const QString thumb = runChild({QStringLiteral("--thumb"), path});
        // restart returns the time so far and sets the clock to zero, so the second figure covers
        // the check alone. Both times include starting the child process.
        const qint64 thumbMs = clock.restart();
        const QString check = runChild({QStringLiteral("--check"), path});
        const qint64 checkMs = clock.elapsed();
        std::printf("| %s | %.1f MB | %s (%.1f s) | %s | %s (%.1f s) | %s |\n", picture.what,
                    QFileInfo(path).size() / 1048576.0, qPrintable(mb(thumb)), thumbMs / 1000.0,
                    qPrintable(thumb.section(QLatin1Char(' '), 1)), qPrintable(mb(check)), checkMs / 1000.0,
                    qPrintable(check.section(QLatin1Char(' '), 1)));
        std::fflush(stdout);
    }
    const QString copy = scratch.filePath(QStringLiteral("watched"));
    QDir().mkpath(copy);
    // The watched-folder run replaces its sources, so it works on copies; the originals stay as
    // they are for the next run.
    for (const Picture &picture : pictures)
        QFile::copy(folder + QLatin1Char('/') + picture.name, copy + QLatin1Char('/') + picture.name);
    QElapsedTimer clock;
    clock.start();
    const QString watched = runChild({QStringLiteral("--folder"), copy});
    std::printf("\nwatched folder of the five, replacing: peak %s in %.1f s (name: status code): %s\n",
                qPrintable(mb(watched)), clock.elapsed() / 1000.0, qPrintable(watched.section(QLatin1Char(' '), 1)));
    return 0;
}
