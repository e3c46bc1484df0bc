/*
 * Makes the photo tests' input pictures, reads results back and fills in model parameters and
 * rows. picture() and smooth() compute pixels from the coordinates, so a given size and seed gives
 * the same image each time; the encoders turn such an image into bytes through Qt, libpng or
 * libtiff. Another group edits finished files at byte level, with chunk() and bigEndian() shared
 * by the PNG builders. A failed open or encode comes back as an empty array or false, so a test
 * has to check before it uses the bytes.
 */
#include "PhotoPictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace PhotoTest {

QImage picture(const QSize &size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(static_cast<quint32>(seed));
    for (int y = 0; y < size.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // One draw from -12 to 11 shifts all three channels of the pixel. At x = 320 of 640
            // the red ramp is 127, so red ends between 115 and 138; near the edges qBound() keeps
            // the sum within 0 to 255.
            const int grain = static_cast<int>(random.bounded(24)) - 12;
            const int r = qBound(0, x * 255 / size.width() + grain, 255);
            const int g = qBound(0, y * 255 / size.height() + grain, 255);
            // Each step of the seed shifts the blue diagonal by 37 levels, on top of a different
            // grain, so pictures of one size can be told apart.
            const int b = qBound(0, ((x + y + seed * 37) % 256) + grain, 255);
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

bool writePicture(const QString &path, const char *format, const QSize &size, int quality, int seed)
{
    // save() goes by the format given and not by the path's suffix, which lets a test store a bmp
    // as h.bitmap.
    return picture(size, seed).save(path, format, quality);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // An unreadable file and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray formatOf(const QString &path)
{
    QImageReader reader(path);
    // Without this the suffix would have a say in the answer. The name is returned only when the
    // picture also decodes.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    QImage image;
    return reader.read(&image) ? format : QByteArray();
}

QStringList filesIn(const QString &folder)
{
    // Hidden and system entries are included so that a leftover temporary file shows up too.
    // Subfolders are left out, and a folder that doesn't exist gives an empty list.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QImage smooth(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(x * 255 / size.width(), y * 255 / size.height(), 255 - x * 255 / size.width());
    }
    return image;
}

QByteArray encode(const QImage &image, const char *format, int quality, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    // A failed write may leave part of an encoding in bytes, which is dropped.
    return writer.write(image) ? bytes : QByteArray();
}

namespace {

// libpng's write callback: the io pointer is the QByteArray handed to png_set_write_fn(), which
// must live until the write struct is destroyed.
void appendToBuffer(png_structp png, png_bytep data, size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), int(length));
}

// The CRC-32 that PNG stores behind a chunk, worked out bit by bit. The term 0u - (crc & 1u) is
// all ones when the low bit is set and zero otherwise, so the constant is mixed in without a
// branch.
quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The shifts run 24, 16, 8, 0, so 65500 (0xFFDC) becomes 00 00 FF DC.
QByteArray bigEndian(quint32 v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (24 - 8 * i)) & 0xFF);
    return b;
}

// The length counts the data alone, while the checksum covers type and data. An empty IEND is
// therefore 4 + 4 + 0 + 4 = 12 bytes, the number withPngChunk() relies on.
QByteArray chunk(const char *type, const QByteArray &data)
{
    const QByteArray body = QByteArray(type) + data;
    return bigEndian(quint32(data.size())) + body + bigEndian(crc32Of(body));
}

} // namespace

QByteArray interlacedPng(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QByteArray out;
    // The entries point into rgb, so rgb has to live until png_write_png() is done. The vector and
    // the output are made before setjmp(), so a libpng error that jumps back there leaves them to
    // the normal return.
    std::vector<png_bytep> rows(size_t(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y)
        rows[size_t(y)] = const_cast<png_bytep>(rgb.constScanLine(y));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return QByteArray();
    }
    png_set_write_fn(png, &out, &appendToBuffer, nullptr);
    png_set_IHDR(png, info, png_uint_32(rgb.width()), png_uint_32(rgb.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

QByteArray tiledTiff(const QImage &image, int tile)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QTemporaryFile file;
    if (!file.open())
        return QByteArray();
    const QByteArray name = QFile::encodeName(file.fileName());
    // libtiff writes to the temporary file by name. The bytes are read back after TIFFClose() has
    // written everything and before file goes out of scope, which removes it.
    TIFF *tif = TIFFOpen(name.constData(), "w");
    if (!tif)
        return QByteArray();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(rgb.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(rgb.height()));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(tile));
    TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(tile));
    std::vector<uchar> buffer(size_t(tile) * size_t(tile) * 3);
    for (int top = 0; top < rgb.height(); top += tile) {
        for (int left = 0; left < rgb.width(); left += tile) {
            // A tile is written in full even where it hangs over the right or bottom edge, so the
            // buffer is cleared first and the overhang doesn't repeat the tile before. An image 40
            // wide with 16-pixel tiles has tiles at 0, 16 and 32, the last with 8 columns of
            // picture.
            std::fill(buffer.begin(), buffer.end(), 0);
            for (int y = 0; y < tile && top + y < rgb.height(); ++y)
                for (int x = 0; x < tile && left + x < rgb.width(); ++x)
                    std::copy_n(rgb.constScanLine(top + y) + (left + x) * 3, 3,
                                buffer.data() + (size_t(y) * size_t(tile) + size_t(x)) * 3);
            TIFFWriteTile(tif, buffer.data(), uint32_t(left), uint32_t(top), 0, 0);
        }
    }
    TIFFClose(tif);
    return readAll(file.fileName());
}

QByteArray withJpegSize(QByteArray jpeg, int width, int height)
{
    // Goes byte by byte to the first frame header marker. Behind it come two length bytes and one
    // of precision, so the height sits at i + 5 and the width at i + 7, high byte first: 65500 is
    // written as 255, 220. Without a match the result is empty.
    for (int i = 2; i + 9 < jpeg.size(); ++i) {
        const auto marker = quint8(jpeg.at(i + 1));
        if (quint8(jpeg.at(i)) == 0xFF && (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)) {
            jpeg[i + 5] = char(height >> 8);
            jpeg[i + 6] = char(height & 0xFF);
            jpeg[i + 7] = char(width >> 8);
            jpeg[i + 8] = char(width & 0xFF);
            return jpeg;
        }
    }
    return QByteArray();
}

QByteArray pngDeclaring(int width, int height)
{
    QByteArray header = bigEndian(quint32(width)) + bigEndian(quint32(height));
    header += QByteArray("\x08\x02\x00\x00\x00", 5);
    // A zlib stream of one stored, empty block: the rows are missing.
    const QByteArray data("\x78\x01\x01\x00\x00\xff\xff\x00\x00\x00\x01", 11);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", data) +
           chunk("IEND", QByteArray());
}

QByteArray deepPng(const QImage &image)
{
    QByteArray bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return QByteArray();
    }
    png_set_write_fn(png, &bytes, &appendToBuffer, nullptr);
    // Stored, as a scanner writes it: an encoder's result is the smaller one.
    png_set_compression_level(png, 0);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 16, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(image.width()) * 6);
    for (int y = 0; y < image.height(); ++y) {
        // Rows are read as 32-bit QRgb with no conversion, so the image has to be in such a
        // format, as picture() and smooth() make it.
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int v[3] = {qRed(line[x]), qGreen(line[x]), qBlue(line[x])};
            // Puts the 8-bit value into both bytes of the 16-bit sample, which scales it exactly:
            // 0x80 becomes 0x8080 and 255 becomes 65535.
            for (int k = 0; k < 3; ++k)
                row[size_t(x) * 6 + size_t(k) * 2] = row[size_t(x) * 6 + size_t(k) * 2 + 1] = png_byte(v[k]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

QByteArray multiPageTiff(const QSize &size, int pages, bool reduced)
{
    QTemporaryFile file;
    if (!file.open())
        return QByteArray();
    const QByteArray name = QFile::encodeName(file.fileName());
    TIFF *tif = TIFFOpen(name.constData(), "w");
    if (!tif)
        return QByteArray();
    for (int page = 0; page < pages; ++page) {
        // Page 0 keeps the full size in either mode. With reduced, a 640 x 480 picture is followed
        // by pages of 160 x 120. The seed below changes with the page, so the pages differ in
        // content too.
        const QSize pageSize = reduced && page > 0 ? size / 4 : size;
        const QImage rgb = picture(pageSize, 5 + page).convertToFormat(QImage::Format_RGB888);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(rgb.width()));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(rgb.height()));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
        if (reduced && page > 0) {
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        } else if (pages > 1) {
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(pages));
        }
        for (int y = 0; y < rgb.height(); ++y)
            TIFFWriteScanline(tif, const_cast<uchar *>(rgb.constScanLine(y)), uint32_t(y), 0);
        // Ends the page and starts an empty directory, so the tags have to be set again for the
        // next one.
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return readAll(file.fileName());
}

QByteArray withPngChunk(QByteArray png, const char *type, const QByteArray &data)
{
    // The PNG must end with its IEND and nothing behind it.
    png.insert(png.size() - 12, chunk(type, data));
    return png;
}

QByteArray withMpfPicture(const QByteArray &primary, const QByteArray &second, quint32 type)
{
    const auto u16 = [](QByteArray &out, quint16 v) {
        out.append(char(v & 0xFF));
        out.append(char(v >> 8));
    };
    const auto u32 = [&u16](QByteArray &out, quint32 v) {
        u16(out, quint16(v & 0xFFFF));
        u16(out, quint16(v >> 16));
    };
    const auto tag = [&](QByteArray &out, quint16 id, quint16 kind, quint32 count, quint32 value) {
        u16(out, id);
        u16(out, kind);
        u32(out, count);
        u32(out, value);
    };
    // Little-endian index: header, one IFD of three tags, then the two 16-byte entries.
    const int entriesAt = 8 + 2 + 3 * 12 + 4;
    // The length field counts itself but not the marker: 2 + 4 + 50 + 32 = 88, with entriesAt =
    // 50. The whole segment adds 90 bytes, so a primary of 1000 bytes ends at 1090.
    const int segmentSize = 2 + 4 + entriesAt + 32;
    const qint64 primarySize = primary.size() + 2 + segmentSize;
    // Offsets in the index count from its own start, 10 bytes into the file. The second picture of
    // a primary that ends at 1090 is therefore entered at 1080.
    const qint64 base = 2 + 4 + 4;
    QByteArray tiff("II*\0", 4);
    u32(tiff, 8);
    u16(tiff, 3);
    tiff.append(QByteArray("\x00\xB0\x07\x00\x04\x00\x00\x00"
                           "0100",
                           12));
    tag(tiff, 0xB001, 4, 1, 2);
    tag(tiff, 0xB002, 7, 32, entriesAt);
    u32(tiff, 0);
    u32(tiff, 0x20030000u);
    u32(tiff, quint32(primarySize));
    u32(tiff, 0);
    u32(tiff, 0);
    u32(tiff, type);
    u32(tiff, quint32(second.size()));
    u32(tiff, quint32(primarySize - base));
    u32(tiff, 0);
    QByteArray segment("\xFF\xE2", 2);
    segment.append(char(segmentSize >> 8));
    segment.append(char(segmentSize & 0xFF));
    segment.append(QByteArray("MPF\0", 4));
    segment.append(tiff);
    QByteArray out = primary;
    out.insert(2, segment);
    return out + second;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A write that takes fewer bytes than given counts as a failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool writeLargeJpeg(const QString &path, const QSize &size, int quality)
{
    FILE *out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out)
        return false;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // Has to be in place before jpeg_create_compress(), which already reports through it. The
    // standard handler ends the process on a fatal error, so the calls below have no result to
    // check.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = JDIMENSION(size.width());
    cinfo.image_height = JDIMENSION(size.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(size_t(size.width()) * 3);
    // jpeg_write_scanlines() advances next_scanline, which drives the loop. One row of 8000 pixels
    // is 24000 bytes, reused for each line.
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < size.width(); ++x) {
            row[size_t(x) * 3] = JSAMPLE(x * 255 / size.width());
            row[size_t(x) * 3 + 1] = JSAMPLE(y * 255 / size.height());
            row[size_t(x) * 3 + 2] = JSAMPLE((x + y) % 256);
        }
        JSAMPROW rows = row.data();
        jpeg_write_scanlines(&cinfo, &rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // fclose() writes out what is still buffered, so its result is part of the answer.
    return std::fclose(out) == 0;
}

// The pipeline tests pass an empty outsuffix to keep the source's type and an empty folder to get
// the result beside the source.
dq::MzPhotoInfo simpleParams(const QString &outsuffix, const QString &folder, int cover, int module)
{
    dq::MzPhotoInfo params;
    params.mode = 0;
    params.simplemode = 1;
    params.outsuffix = outsuffix;
    params.outpath = folder;
    params.cover = cover;
    params.module = module;
    return params;
}

// The path under /photos is only text, as no file is made here. Without a name, the guid p1 gives
// p1.jpg.
MzPhotoFileInfo row(const QString &guid, int status, int module, qint64 starttime, const QString &name)
{
    MzPhotoFileInfo r;
    r.file_guid = guid;
    r.file_name = name.isEmpty() ? guid + QStringLiteral(".jpg") : name;
    r.full_path = QStringLiteral("/photos/") + r.file_name;
    r.file_suffix = QStringLiteral("jpg");
    r.status = status;
    r.module = module;
    r.starttime = starttime;
    return r;
}

dq::MzPhotoListModel::Options noDevices()
{
    dq::MzPhotoListModel::Options options;
    options.dispatcher.devices = [] { return QList<MzDeviceInfo>(); };
    return options;
}

} // namespace PhotoTest
