/*
 * Judges pictures by content and makes thumbnails by driving an MzPictureDecoder and turning its
 * outcome into a Result. The order is fixed: pick the decoder from the first bytes, read the
 * header, hold the declared size against the bound, and only then decode, so an oversized picture
 * is refused before its rows cost anything. A Result starts as NotPicture and becomes Whole only
 * at the end. The sink decides what becomes of the rows: NoRows drops them for a check, Sampler
 * keeps a thumbnail's pixels.
 */
#include "MzPictureCheck.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>

#include <cmath>
#include <vector>

#include "MzPictureDecoder.h"

namespace {

// Rows that are not looked at: the decoder still decodes them.
class NoRows : public MzPictureDecoder::Rows
{
public:
    bool wants(int) const override { return false; }
    void take(int, const QRgb *) override {}
};

// Picks the nearest pixel of each thumbnail pixel out of the rows as they pass.
class Sampler : public MzPictureDecoder::Rows
{
public:
    explicit Sampler(const QSize &to) : m_image(to, QImage::Format_ARGB32) { m_image.fill(Qt::transparent); }
    // Maps each thumbnail pixel to the source pixel under its centre: 100 columns cut to 4 give
    // (2x+1)*100/8, that is 12, 37, 62 and 87. from is the size the rows come at, which is below
    // the header's when the decoder scales.
    void begin(const QSize &from) override
    {
        const QSize to = m_image.size();
        m_columns.clear();
        for (int x = 0; x < to.width(); ++x)
            m_columns.push_back(int((2 * qint64(x) + 1) * from.width() / (2 * qint64(to.width()))));
        m_rowOf.clear();
        for (int y = 0; y < to.height(); ++y)
            m_rowOf.push_back(int((2 * qint64(y) + 1) * from.height() / (2 * qint64(to.height()))));
        // Leads from a source row to the first thumbnail row it feeds, -1 for none. Walking up
        // from the bottom lets the smallest index win: 2 rows stretched to 4 give m_rowOf 0, 0, 1,
        // 1 and m_firstTarget 0, 2.
        m_firstTarget.assign(size_t(from.height()), -1);
        for (int y = to.height() - 1; y >= 0; --y)
            m_firstTarget[size_t(m_rowOf[size_t(y)])] = y;
    }
    bool wants(int y) const override
    {
        return y >= 0 && size_t(y) < m_firstTarget.size() && m_firstTarget[size_t(y)] >= 0;
    }
    void take(int y, const QRgb *row) override
    {
        if (!wants(y))
            return;
        // m_rowOf never decreases, so the thumbnail rows fed by one source row are adjacent and
        // the loop can stop at the first that differs.
        for (int t = m_firstTarget[size_t(y)]; t < m_image.height() && m_rowOf[size_t(t)] == y; ++t) {
            auto *out = reinterpret_cast<QRgb *>(m_image.scanLine(t));
            for (size_t x = 0; x < m_columns.size(); ++x)
                out[x] = row[m_columns[x]];
        }
    }
    QImage image() const { return m_image; }

private:
    QImage m_image;
    std::vector<int> m_columns;
    std::vector<int> m_rowOf;
    std::vector<int> m_firstTarget;
};

} // namespace

bool MzPictureCheck::withinBound(Result &result)
{
    const QSize s = result.size;
    // The product is taken in 64 bits, as two sides within kMaxSide can overflow an int.
    // 60000x4000 is 240000000 pixels and passes; 60000x5000 is 300000000, over 268435456.
    if (s.width() > kMaxSide || s.height() > kMaxSide || qint64(s.width()) * s.height() > kMaxPixels) {
        result.verdict = TooLarge;
        result.reason =
            QStringLiteral("%1x%2 is over the bound of %3 pixels").arg(s.width()).arg(s.height()).arg(kMaxPixels);
        return false;
    }
    return true;
}

MzPictureCheck::Result MzPictureCheck::probe(QIODevice *device)
{
    Result result;
    const std::unique_ptr<MzPictureDecoder> decoder = MzPictureDecoder::create(device, false);
    if (!decoder) {
        result.reason = QStringLiteral("no picture of a type taken here");
        return result;
    }
    result.format = decoder->format();
    if (!decoder->readHeader()) {
        result.verdict = Broken;
        result.reason = decoder->error();
        return result;
    }
    result.size = decoder->size();
    // Whole speaks for the header alone here: a file cut off after it can still pass.
    if (withinBound(result))
        result.verdict = Whole;
    return result;
}

MzPictureCheck::Result MzPictureCheck::probe(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Result result;
        result.reason = QStringLiteral("cannot be opened");
        return result;
    }
    return probe(&file);
}

MzPictureCheck::Result MzPictureCheck::checkWhole(QIODevice *device, const QByteArray &format)
{
    Result result;
    const std::unique_ptr<MzPictureDecoder> decoder = MzPictureDecoder::create(device, true);
    if (!decoder) {
        result.reason = QStringLiteral("no picture of a type taken here");
        return result;
    }
    result.format = decoder->format();
    // Compared before the header is read, so a wrong type is reported as such even when the
    // picture is damaged too.
    if (!format.isEmpty() && format != result.format) {
        result.verdict = Broken;
        result.reason = QStringLiteral("%1 where %2 was asked for")
                            .arg(QString::fromLatin1(result.format), QString::fromLatin1(format));
        return result;
    }
    if (!decoder->readHeader()) {
        result.verdict = Broken;
        result.reason = decoder->error();
        return result;
    }
    result.size = decoder->size();
    if (!withinBound(result))
        return result;
    NoRows rows;
    if (!decoder->decode(QSize(), rows)) {
        result.verdict = Broken;
        result.reason = decoder->error();
        return result;
    }
    result.decodedSize = decoder->decodedSize();
    result.beyond = decoder->beyondPicture();
    result.verdict = Whole;
    return result;
}

MzPictureCheck::Result MzPictureCheck::checkWhole(const QByteArray &bytes, const QByteArray &format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return checkWhole(&buffer, format);
}

MzPictureCheck::Result MzPictureCheck::checkWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Result result;
        result.reason = QStringLiteral("cannot be opened");
        return result;
    }
    return checkWhole(&file, QByteArray());
}

// Tries the row decoder first and Qt second. Qt gets only content that create does not recognise,
// and bitmaps whose error names their compression. The result is reset at the start, so nothing of
// the caller's earlier one survives.
QImage MzPictureCheck::thumbnail(const QString &path, const QSize &size, Result *out)
{
    Result local;
    Result &result = out ? *out : local;
    result = Result();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.reason = QStringLiteral("cannot be opened");
        return QImage();
    }
    std::unique_ptr<MzPictureDecoder> decoder = MzPictureDecoder::create(&file, false);
    if (decoder) {
        result.format = decoder->format();
        if (!decoder->readHeader()) {
            result.verdict = Broken;
            result.reason = decoder->error();
            return QImage();
        }
        result.size = decoder->size();
        if (!withinBound(result))
            return QImage();
        Sampler rows(size);
        if (decoder->decode(size, rows)) {
            result.decodedSize = decoder->decodedSize();
            result.verdict = Whole;
            return rows.image();
        }
        // Only run-length coded bitmaps are left to Qt; any other failure is final.
        if (result.format != "bmp" || !decoder->error().contains(QLatin1String("compression"))) {
            result.verdict = Broken;
            result.reason = decoder->error();
            return QImage();
        }
        // The failed attempt has moved the file on, and QImageReader reads from the current
        // position. The decoder goes first because it still points to the file.
        decoder.reset();
        file.seek(0);
    }
    QImageReader reader(&file);
    // The file name's suffix is ignored, so a GIF named x.jpg is still read as a GIF.
    reader.setDecideFormatFromContent(true);
    const QSize declared = reader.size();
    if (!declared.isValid()) {
        result.reason = QStringLiteral("no picture Qt can read");
        return QImage();
    }
    result.size = declared;
    // Checked on the declared size, before read allocates the image: 8000x4000 passes, 8000x5000
    // is 40000000 against 33554432 and is refused.
    if (qint64(declared.width()) * declared.height() > kMaxQtPixels) {
        result.verdict = TooLarge;
        result.reason = QStringLiteral("%1x%2 is over the bound of %3 pixels for this type")
                            .arg(declared.width())
                            .arg(declared.height())
                            .arg(kMaxQtPixels);
        return QImage();
    }
    reader.setScaledSize(size);
    QImage image = reader.read();
    if (image.isNull()) {
        result.verdict = Broken;
        result.reason = reader.errorString();
        return QImage();
    }
    result.decodedSize = declared;
    result.verdict = Whole;
    if (image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return image;
}

// Settles on one asked size, then compares. imageWH wins when it parses to two positive numbers,
// then a positive ratio, else the source's own size. A number too large for int becomes 0 in toInt
// and so counts as not given.
bool MzPictureCheck::isSizeAsked(const QSize &sourceSize, const QSize &resultSize, const QString &imageRatio,
                                 const QString &imageWH)
{
    if (!resultSize.isValid() || resultSize.isEmpty())
        return false;
    QSize asked = sourceSize;
    int slack = 0;
    const QRegularExpressionMatch wh =
        QRegularExpression(QStringLiteral("^\\s*(\\d+)\\s*[*xX,]\\s*(\\d+)\\s*$")).match(imageWH);
    bool isRatio = false;
    double ratio = imageRatio.trimmed().toDouble(&isRatio);
    if (wh.hasMatch() && wh.captured(1).toInt() > 0 && wh.captured(2).toInt() > 0) {
        asked = QSize(wh.captured(1).toInt(), wh.captured(2).toInt());
    } else if (isRatio && ratio > 0) {
        // Above 1 the number is a percentage: "50" becomes 0.5. "1", "100" and larger values leave
        // the source's size as the one asked for.
        if (ratio > 1)
            ratio /= 100.0;
        if (ratio < 1) {
            // 1001x667 at 0.5 gives 500.5 and 333.5, rounded to 501x334; the slack of 1 lets
            // 500x333 pass too. max keeps a thin side from becoming 0.
            asked = QSize(std::max(1, int(std::lround(sourceSize.width() * ratio))),
                          std::max(1, int(std::lround(sourceSize.height() * ratio))));
            slack = 1; // rounded or cut to the pixel
        }
    }
    const auto near = [slack](const QSize &a, const QSize &b) {
        return std::abs(a.width() - b.width()) <= slack && std::abs(a.height() - b.height()) <= slack;
    };
    return near(asked, resultSize) || near(asked.transposed(), resultSize);
}
