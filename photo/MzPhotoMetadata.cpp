#include "MzPhotoMetadata.h"

#include <QBuffer>
#include <QFile>
#include <QSet>
#include <QSize>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

// Exiv2 0.27 hands its images out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "MzPictureDecoder.h"

namespace {

constexpr int kSide = 24; // the sample grid the orientation is told by

// The grey values of a picture on a kSide x kSide grid of its stored pixels, decoded at no more
// than the grid needs; empty when it cannot be read.
class GreyGrid : public MzPictureDecoder::Rows
{
public:
    void begin(const QSize &decoded) override
    {
        m_size = decoded;
        m_rows.clear();
        for (int j = 0; j < kSide; ++j)
            m_rows.push_back(static_cast<int>((2LL * j + 1) * decoded.height() / (2 * kSide)));
        m_values.assign(kSide * kSide, 0);
    }
    bool wants(int y) const override
    {
        for (int row : m_rows) {
            if (row == y)
                return true;
        }
        return false;
    }
    void take(int y, const QRgb *row) override
    {
        for (int j = 0; j < kSide; ++j) {
            if (m_rows[j] != y)
                continue;
            for (int i = 0; i < kSide; ++i)
                m_values[j * kSide + i] = qGray(row[(2LL * i + 1) * m_size.width() / (2 * kSide)]);
        }
    }
    const std::vector<int> &values() const { return m_values; }

private:
    QSize m_size;
    std::vector<int> m_rows;
    std::vector<int> m_values;
};

std::vector<int> greyGrid(QIODevice *device)
{
    std::unique_ptr<MzPictureDecoder> decoder = MzPictureDecoder::create(device, false);
    GreyGrid grid;
    if (!decoder || !decoder->readHeader() || !decoder->decode(QSize(kSide, kSide), grid))
        return {};
    return grid.values();
}

// The grid as a viewer shows a picture stored with that EXIF orientation: the stored pixel shown
// at (x, y) is (a x + b y + c n, d x + e y + f n) with n the last index.
std::vector<int> shown(const std::vector<int> &stored, int orientation)
{
    static const int turns[9][6] = {
        {1, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 1, 0},  {-1, 0, 1, 0, 1, 0},  {-1, 0, 1, 0, -1, 1}, {1, 0, 0, 0, -1, 1},
        {0, 1, 0, 1, 0, 0}, {0, 1, 0, -1, 0, 1}, {0, -1, 1, -1, 0, 1}, {0, -1, 1, 1, 0, 0},
    };
    const int *t = turns[orientation >= 1 && orientation <= 8 ? orientation : 1];
    const int n = kSide - 1;
    std::vector<int> out(stored.size());
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x)
            out[y * kSide + x] = stored[(t[3] * x + t[4] * y + t[5] * n) * kSide + t[0] * x + t[1] * y + t[2] * n];
    }
    return out;
}

// The grids of the source file and of the result's bytes; false when either cannot be read.
bool gridsOf(const QString &sourcePath, const QByteArray &result, std::vector<int> &stored,
             std::vector<int> &resultGrid)
{
    QFile source(sourcePath);
    QBuffer made;
    made.setData(result);
    if (!source.open(QIODevice::ReadOnly) || !made.open(QIODevice::ReadOnly))
        return false;
    stored = greyGrid(&source);
    resultGrid = greyGrid(&made);
    return !stored.empty() && !resultGrid.empty();
}

long distance(const std::vector<int> &a, const std::vector<int> &b)
{
    long sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(a[i] - b[i]);
    return sum;
}

// Entries that describe how the source itself is encoded (its size, strips, thumbnail, profile),
// not what it shows.
bool describesEncoding(const std::string &key)
{
    static const QSet<QString> keys{
        "Exif.Image.ImageWidth",
        "Exif.Image.ImageLength",
        "Exif.Image.BitsPerSample",
        "Exif.Image.Compression",
        "Exif.Image.PhotometricInterpretation",
        "Exif.Image.StripOffsets",
        "Exif.Image.SamplesPerPixel",
        "Exif.Image.RowsPerStrip",
        "Exif.Image.StripByteCounts",
        "Exif.Image.PlanarConfiguration",
        "Exif.Image.TileWidth",
        "Exif.Image.TileLength",
        "Exif.Image.TileOffsets",
        "Exif.Image.TileByteCounts",
        "Exif.Image.JPEGInterchangeFormat",
        "Exif.Image.JPEGInterchangeFormatLength",
        "Exif.Image.YCbCrSubSampling",
        "Exif.Image.NewSubfileType",
        "Exif.Image.SubfileType",
        "Exif.Image.SubIFDs",
        "Exif.Image.XMLPacket",
        "Exif.Image.IPTCNAA",
        "Exif.Image.InterColorProfile",
        "Exif.Image.ExifTag",
        "Exif.Image.GPSTag",
        "Exif.Photo.InteroperabilityTag",
        "Exif.Photo.PixelXDimension",
        "Exif.Photo.PixelYDimension",
        "Exif.Photo.ComponentsConfiguration",
        "Exif.Photo.CompressedBitsPerPixel",
        "Xmp.tiff.ImageWidth",
        "Xmp.tiff.ImageLength",
        "Xmp.tiff.BitsPerSample",
        "Xmp.tiff.Compression",
        "Xmp.tiff.PhotometricInterpretation",
        "Xmp.exif.PixelXDimension",
        "Xmp.exif.PixelYDimension",
    };
    return keys.contains(QString::fromStdString(key)) || key.rfind("Exif.Thumbnail.", 0) == 0;
}

std::recursive_mutex xmpMutex;

void lockXmp(void *data, bool lock)
{
    auto *mutex = static_cast<std::recursive_mutex *>(data);
    if (lock)
        mutex->lock();
    else
        mutex->unlock();
}

void initialiseExiv2()
{
    static std::once_flag once;
    std::call_once(once, []() {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockXmp, &xmpMutex);
    });
}

// Adds every entry of from that to lacks and that is not about the encoding; the number added.
template <typename Data, typename Key> int addMissing(const Data &from, Data &to)
{
    int added = 0;
    for (const auto &entry : from) {
        if (describesEncoding(entry.key()) || to.findKey(Key(entry.key())) != to.end())
            continue;
        to.add(entry);
        ++added;
    }
    return added;
}

} // namespace

int MzPhotoMetadata::orientationFor(const QString &sourcePath, const QByteArray &result, int sourceOrientation)
{
    if (sourceOrientation < 2 || sourceOrientation > 8)
        return sourceOrientation;
    std::vector<int> stored;
    std::vector<int> resultGrid;
    if (!gridsOf(sourcePath, result, stored, resultGrid))
        return sourceOrientation;
    // The result's pixels are either laid out as the source's are, or turned as the tag said.
    return distance(shown(stored, sourceOrientation), resultGrid) < distance(stored, resultGrid) ? 1
                                                                                                 : sourceOrientation;
}

bool MzPhotoMetadata::showsSourcePicture(const QString &sourcePath, const QByteArray &result)
{
    // On the grid the coarsest encode of a photo stays far above this; another picture, or this one
    // negated, far below.
    constexpr double kSamePicture = 17.0;
    std::vector<int> stored;
    std::vector<int> resultGrid;
    if (!gridsOf(sourcePath, result, stored, resultGrid))
        return true;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::vector<int> seen = shown(stored, orientation);
        double squares = 0;
        for (size_t i = 0; i < seen.size(); ++i)
            squares += double(seen[i] - resultGrid[i]) * (seen[i] - resultGrid[i]);
        const double mse = squares / seen.size();
        if (mse <= 0 || 10.0 * std::log10(255.0 * 255.0 / mse) >= kSamePicture)
            return true;
    }
    return false;
}

bool MzPhotoMetadata::carry(const QString &sourcePath, QByteArray &result, QString *reason)
{
    initialiseExiv2();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    try {
        auto source = Exiv2::ImageFactory::open(std::string(QFile::encodeName(sourcePath).constData()));
        source->readMetadata();
        if (source->exifData().empty() && source->iptcData().empty() && source->xmpData().empty())
            return true;
        auto target = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(result.constData()),
                                                static_cast<long>(result.size()));
        target->readMetadata();
        Exiv2::ExifData exif = target->exifData();
        Exiv2::IptcData iptc = target->iptcData();
        Exiv2::XmpData xmp = target->xmpData();
        const bool ownOrientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation")) != exif.end();
        const bool ownXmpOrientation = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")) != xmp.end();
        int added = addMissing<Exiv2::ExifData, Exiv2::ExifKey>(source->exifData(), exif);
        added += addMissing<Exiv2::IptcData, Exiv2::IptcKey>(source->iptcData(), iptc);
        added += addMissing<Exiv2::XmpData, Exiv2::XmpKey>(source->xmpData(), xmp);
        if (added == 0)
            return true;
        // The tag taken over tells how the source's pixels are to be turned; the result's may be
        // turned already.
        const auto orientation = source->exifData().findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (!ownOrientation && orientation != source->exifData().end()) {
            const int fit = orientationFor(sourcePath, result, static_cast<int>(orientation->toLong()));
            exif["Exif.Image.Orientation"] = static_cast<uint16_t>(fit);
            if (!ownXmpOrientation && xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")) != xmp.end())
                xmp["Xmp.tiff.Orientation"] = std::to_string(fit);
        }
        target->setExifData(exif);
        target->setIptcData(iptc);
        target->setXmpData(xmp);
        target->writeMetadata();
        Exiv2::BasicIo &io = target->io();
        if (io.open() != 0)
            throw Exiv2::Error(Exiv2::kerDataSourceOpenFailed, "result");
        QByteArray written(static_cast<int>(io.size()), Qt::Uninitialized);
        const long read = io.read(reinterpret_cast<Exiv2::byte *>(written.data()), static_cast<long>(written.size()));
        io.close();
        if (read != written.size())
            throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
        result = written;
        return true;
    } catch (const std::exception &error) {
        if (reason)
            *reason = QString::fromLocal8Bit(error.what());
        return false;
    }
#pragma GCC diagnostic pop
}
