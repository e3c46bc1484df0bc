#include "MzSqlRecordCodec.h"

#include <QSqlRecord>

const QVector<MzSqlColumn> &MzSqlRecordCodec::videoFileColumns()
{
    static const QVector<MzSqlColumn> columns = {
        {"fileId", "TEXT PRIMARY KEY"},
        {"filePath", "TEXT"},
        {"fileName", "TEXT"},
        {"fileSize", "REAL"},
        {"fileFormat", "TEXT"},
        {"frameWidth", "INTERGER"},
        {"frameHeight", "INTERGER"},
        {"videoBitRate", "INTERGER"},
        {"fps", "REAL"},
        {"videoCodec", "TEXT"},
        {"audioCodec", "TEXT"},
        {"videoDur", "REAL"},
        {"pix_fmt", "TEXT"},
        {"transloadNum", "INTERGER"},
    };
    return columns;
}

const QVector<MzSqlColumn> &MzSqlRecordCodec::videoRecordColumns()
{
    static const QVector<MzSqlColumn> columns = {
        {"selfId", "TEXT PRIMARY KEY"},
        {"fileName", "TEXT"},
        {"inPath", "TEXT"},
        {"inFileId", "TEXT"},
        {"inFileSize", "REAL"},
        {"outPath", "TEXT"},
        {"outFileId", "TEXT"},
        {"output_format", "TEXT", "mp4"},
        {"status", "INTERGER"},
        {"compressType", "INTERGER", "-1"},
        {"compressTimes", "REAL", "1"},
        {"compressMode", "INTERGER", "1"},
        {"iFrameInterval", "INTERGER", "100"},
        {"outFrameRate", "INTERGER", "1000"},
        {"bitRateControlType", "TEXT", "CQP"},
        {"QP_min", "INTERGER", "32"},
        {"QP_max", "INTERGER", "32"},
        {"outBitRate", "INTERGER", "500"},
        {"videotype", "INTERGER", "1"},
        {"audiotype", "INTERGER", "3"},
        {"disableBFrame", "INTERGER"},
        {"start_time", "TEXT"},
        {"split_time", "TEXT"},
        {"end_time", "TEXT"},
        {"first_upload_time", "TEXT"},
        {"convert_time_dur", "REAL"},
        {"split_time_dur", "REAL"},
        {"isAutoCompress", "INTERGER"},
        {"auto_replace", "INTERGER"},
        {"compressRatio", "REAL"},
        {"taskFailReason", "TEXT"},
    };
    return columns;
}

const QVector<MzSqlColumn> &MzSqlRecordCodec::autoOrgizationColumns()
{
    static const QVector<MzSqlColumn> columns = {
        {"selfId", "TEXT PRIMARY KEY"}, {"path", "TEXT"},
        {"imgTotalNum", "INTERGER"},    {"videoTotalNum", "INTERGER"},
        {"imgTotalSize", "REAL"},       {"videoTotalSize", "REAL"},
        {"imgSucNum", "INTERGER"},      {"imgFailNum", "INTERGER"},
        {"videoSucNum", "INTERGER"},    {"videoFailNum", "INTERGER"},
        {"imgSaveSpace", "REAL"},       {"videoSaveSpace", "REAL"},
        {"status", "INTERGER", "-1"},   {"fileType", "INTERGER", "-1"},
        {"compressMode", "INTERGER"},   {"videoEncodeType", "INTERGER", "1"},
        {"videoMp4Format", "INTERGER"}, {"imgJPGFormat", "INTERGER"},
        {"isCover", "INTERGER", "1"},   {"outputPath", "TEXT"},
    };
    return columns;
}

const QVector<MzSqlColumn> &MzSqlRecordCodec::photoColumns()
{
    static const QVector<MzSqlColumn> columns = {
        {"file_guid", "TEXT PRIMARY KEY"},
        {"full_path", "TEXT"},
        {"file_name", "TEXT"},
        {"file_suffix", "TEXT"},
        {"thumb_path", "TEXT"},
        {"file_size", "INTERGER"},
        {"width", "INTERGER"},
        {"height", "INTERGER"},
        {"taskid", "TEXT"},
        {"status", "INTERGER"},
        {"mode", "INTERGER"},
        {"simplemode", "INTERGER", "1"},
        {"custommode", "INTERGER"},
        {"outsuffix", "TEXT", "jpg"},
        {"outpath", "TEXT"},
        {"imageUrl", "TEXT"},
        {"imageType", "TEXT"},
        {"quality", "TEXT"},
        {"imageRatio", "TEXT"},
        {"imageWH", "TEXT"},
        {"outfilesize", "INTERGER"},
        {"compresstime", "INTERGER"},
        {"starttime", "INTERGER"},
        {"endtime", "INTERGER"},
        {"serverip", "TEXT"},
        {"serverport", "INTERGER"},
        {"code", "INTERGER"},
        {"message", "TEXT"},
        {"connection", "TEXT"},
        {"cover", "INTERGER"},
        {"module", "INTERGER"},
    };
    return columns;
}

QString MzSqlRecordCodec::columnDefinitions(const QVector<MzSqlColumn> &columns)
{
    QStringList parts;
    for (const MzSqlColumn &c : columns)
        parts << QStringLiteral("%1 %2").arg(QLatin1String(c.name), QLatin1String(c.type));
    return parts.join(QStringLiteral(", "));
}

QString MzSqlRecordCodec::columnNames(const QVector<MzSqlColumn> &columns, const QVector<int> &positions)
{
    QStringList parts;
    if (positions.isEmpty()) {
        for (const MzSqlColumn &c : columns)
            parts << QLatin1String(c.name);
    } else {
        for (int p : positions)
            parts << QLatin1String(columns.at(p).name);
    }
    return parts.join(QLatin1Char(','));
}

QString MzSqlRecordCodec::placeholders(int count, const QString &separator)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(separator);
}

bool MzSqlRecordCodec::hasColumn(const QVector<MzSqlColumn> &columns, const QString &name)
{
    for (const MzSqlColumn &c : columns) {
        if (name == QLatin1String(c.name))
            return true;
    }
    return false;
}

QString MzSqlRecordCodec::columnType(const MzSqlColumn &column)
{
    return QString::fromLatin1(column.type).section(QLatin1Char(' '), 0, 0);
}

QString MzSqlRecordCodec::columnDefault(const MzSqlColumn &column)
{
    if (column.recordDefault)
        return QString::fromLatin1(column.recordDefault);
    return columnType(column) == QLatin1String("TEXT") ? QString(QLatin1String("")) : QStringLiteral("0");
}

QVector<int> MzSqlRecordCodec::resolve(const QSqlQuery &query, const QVector<MzSqlColumn> &columns)
{
    const QSqlRecord record = query.record();
    QVector<int> index;
    index.reserve(columns.size());
    for (const MzSqlColumn &c : columns)
        index << record.indexOf(QLatin1String(c.name));
    return index;
}

void MzSqlRecordCodec::bindVideoFile(QSqlQuery &query, const MzVideoFileInfo &info)
{
    query.addBindValue(text(info.fileId));
    query.addBindValue(text(info.filePath));
    query.addBindValue(text(info.fileName));
    query.addBindValue(info.fileSize);
    query.addBindValue(text(info.fileFormat));
    query.addBindValue(info.stream.frameWidth);
    query.addBindValue(info.stream.frameHeight);
    query.addBindValue(info.stream.videoBitRate);
    query.addBindValue(info.stream.fps);
    query.addBindValue(text(info.stream.videoCodec));
    query.addBindValue(text(info.stream.audioCodec));
    query.addBindValue(info.stream.videoDur);
    query.addBindValue(text(info.stream.pix_fmt));
    query.addBindValue(info.stream.transloadNum);
}

void MzSqlRecordCodec::readVideoFile(const QSqlQuery &query, const QVector<int> &index, MzVideoFileInfo &info)
{
    auto v = [&](int column) { return value(query, index.at(column)); };
    info.fileId = readText(v(0));
    info.filePath = readText(v(1));
    info.fileName = readText(v(2));
    info.fileSize = static_cast<float>(v(3).toString().toDouble());
    info.fileFormat = readText(v(4));
    info.stream.frameWidth = readInt(v(5));
    info.stream.frameHeight = readInt(v(6));
    info.stream.videoBitRate = readInt(v(7));
    info.stream.fps = readFloat(v(8));
    info.stream.videoCodec = readText(v(9));
    info.stream.audioCodec = readText(v(10));
    info.stream.videoDur = readFloat(v(11));
    info.stream.pix_fmt = readText(v(12));
    info.stream.transloadNum = readInt(v(13));
}

void MzSqlRecordCodec::bindVideoRecord(QSqlQuery &query, const MzVideoCompressRecordInfo &info)
{
    query.addBindValue(text(info.selfId));
    query.addBindValue(text(info.fileName));
    query.addBindValue(text(info.inPath));
    query.addBindValue(text(info.inFileId));
    query.addBindValue(info.inFileSize);
    query.addBindValue(text(info.outPath));
    query.addBindValue(text(info.outFileId));
    query.addBindValue(text(info.output_format));
    query.addBindValue(QStringLiteral("0"));
    query.addBindValue(info.compressType);
    query.addBindValue(info.compressTimes);
    query.addBindValue(info.compressMode);
    query.addBindValue(info.params.iFrameInterval);
    query.addBindValue(info.params.outFrameRate);
    query.addBindValue(text(info.params.bitRateControlType));
    query.addBindValue(info.params.QP_min);
    query.addBindValue(info.params.QP_max);
    query.addBindValue(info.params.outBitRate);
    query.addBindValue(info.params.videotype);
    query.addBindValue(info.params.audiotype);
    query.addBindValue(info.params.disableBFrame);
    query.addBindValue(text(info.start_time));
    query.addBindValue(text(info.split_time));
    query.addBindValue(text(info.end_time));
    query.addBindValue(text(info.first_upload_time));
    query.addBindValue(info.convert_time_dur);
    query.addBindValue(info.split_time_dur);
    query.addBindValue(flag(info.isAutoCompress));
    query.addBindValue(flag(info.auto_replace));
    query.addBindValue(info.compressRatio);
    query.addBindValue(text(info.taskFailReason));
}

MzVideoCompressRecordInfo MzSqlRecordCodec::readVideoRecord(const QSqlQuery &query, const QVector<int> &index)
{
    auto v = [&](int column) { return value(query, index.at(column)); };
    MzVideoCompressRecordInfo info;
    info.selfId = readText(v(0));
    info.fileName = readText(v(1));
    info.inPath = readText(v(2));
    info.inFileId = readText(v(3));
    info.inFileSize = readFloat(v(4));
    info.outPath = readText(v(5));
    info.outFileId = readText(v(6));
    info.output_format = readText(v(7));
    info.status = readInt(v(8));
    info.compressType = readInt(v(9));
    info.compressTimes = readFloat(v(10));
    info.compressMode = readInt(v(11));
    info.params.iFrameInterval = readInt(v(12));
    info.params.outFrameRate = readInt(v(13));
    info.params.bitRateControlType = readText(v(14));
    info.params.QP_min = readInt(v(15));
    info.params.QP_max = readInt(v(16));
    info.params.outBitRate = readInt(v(17));
    info.params.videotype = readInt(v(18));
    info.params.audiotype = readInt(v(19));
    info.params.disableBFrame = readInt(v(20));
    info.start_time = readText(v(21));
    info.split_time = readText(v(22));
    info.end_time = readText(v(23));
    info.first_upload_time = readText(v(24));
    info.convert_time_dur = readFloat(v(25));
    info.split_time_dur = readFloat(v(26));
    info.isAutoCompress = readFlag(v(27));
    info.auto_replace = readFlag(v(28));
    info.compressRatio = readFloat(v(29));
    info.taskFailReason = readText(v(30));
    return info;
}

void MzSqlRecordCodec::bindAutoOrgization(QSqlQuery &query, const MzAutoOrgizationInfo &info)
{
    query.addBindValue(text(info.selfId));
    query.addBindValue(text(info.path));
    query.addBindValue(info.imgTotalNum);
    query.addBindValue(info.videoTotalNum);
    query.addBindValue(info.imgTotalSize);
    query.addBindValue(info.videoTotalSize);
    query.addBindValue(info.imgSucNum);
    query.addBindValue(info.imgFailNum);
    query.addBindValue(info.videoSucNum);
    query.addBindValue(info.videoFailNum);
    query.addBindValue(info.imgSaveSpace);
    query.addBindValue(info.videoSaveSpace);
    query.addBindValue(info.status);
    query.addBindValue(info.paramInfo.fileType);
    query.addBindValue(info.paramInfo.compressMode);
    query.addBindValue(info.paramInfo.videoEncodeType);
    query.addBindValue(flag(info.paramInfo.videoMp4Format));
    query.addBindValue(flag(info.paramInfo.imgJPGFormat));
    query.addBindValue(flag(info.paramInfo.isCover));
    query.addBindValue(text(info.paramInfo.outputPath));
}

MzAutoOrgizationInfo MzSqlRecordCodec::readAutoOrgization(const QSqlQuery &query, const QVector<int> &index)
{
    auto v = [&](int column) { return value(query, index.at(column)); };
    MzAutoOrgizationInfo info;
    info.selfId = readText(v(0));
    info.path = readText(v(1));
    info.imgTotalNum = readInt(v(2));
    info.videoTotalNum = readInt(v(3));
    info.imgTotalSize = readFloat(v(4));
    info.videoTotalSize = readFloat(v(5));
    info.imgSucNum = readInt(v(6));
    info.imgFailNum = readInt(v(7));
    info.videoSucNum = readInt(v(8));
    info.videoFailNum = readInt(v(9));
    info.imgSaveSpace = readFloat(v(10));
    info.videoSaveSpace = readFloat(v(11));
    info.status = readInt(v(12));
    info.paramInfo.fileType = readInt(v(13));
    info.paramInfo.compressMode = readInt(v(14));
    info.paramInfo.videoEncodeType = readInt(v(15));
    info.paramInfo.videoMp4Format = readFlag(v(16));
    info.paramInfo.imgJPGFormat = readFlag(v(17));
    info.paramInfo.isCover = readFlag(v(18));
    info.paramInfo.outputPath = readText(v(19));
    return info;
}

QVariant MzSqlRecordCodec::photoValue(const MzPhotoFileInfo &info, int column)
{
    switch (column) {
    case 0:
        return text(info.file_guid);
    case 1:
        return text(info.full_path);
    case 2:
        return text(info.file_name);
    case 3:
        return text(info.file_suffix);
    case 4:
        return text(info.thumb_path);
    case 5:
        return info.file_size;
    case 6:
        return info.width;
    case 7:
        return info.height;
    case 8:
        return text(info.taskid);
    case 9:
        return info.status;
    case 10:
        return info.mode;
    case 11:
        return info.simplemode;
    case 12:
        return info.custommode;
    case 13:
        return text(info.outsuffix);
    case 14:
        return text(info.outpath);
    case 15:
        return text(info.imageUrl);
    case 16:
        return text(info.imageType);
    case 17:
        return text(info.quality);
    case 18:
        return text(info.imageRatio);
    case 19:
        return text(info.imageWH);
    case 20:
        return info.outfilesize;
    case 21:
        return info.compresstime;
    case 22:
        return info.starttime;
    case 23:
        return info.endtime;
    case 24:
        return text(info.serverip);
    case 25:
        return info.serverport;
    case 26:
        return info.code;
    case 27:
        return text(info.message);
    case 28:
        return text(info.connection);
    case 29:
        return info.cover;
    case 30:
        return info.module;
    default:
        return QVariant();
    }
}

MzPhotoFileInfo MzSqlRecordCodec::readPhoto(const QSqlQuery &query, const QVector<int> &index)
{
    auto v = [&](int column) { return value(query, index.at(column)); };
    MzPhotoFileInfo info;
    info.file_guid = readText(v(0));
    info.full_path = readText(v(1));
    info.file_name = readText(v(2));
    info.file_suffix = readText(v(3));
    info.thumb_path = readText(v(4));
    info.file_size = readInt64(v(5));
    info.width = readInt(v(6));
    info.height = readInt(v(7));
    info.taskid = readText(v(8));
    info.status = readInt(v(9));
    info.mode = readInt(v(10));
    info.simplemode = readInt(v(11));
    info.custommode = readInt(v(12));
    info.outsuffix = readText(v(13));
    info.outpath = readText(v(14));
    info.imageUrl = readText(v(15));
    info.imageType = readText(v(16));
    info.quality = readText(v(17));
    info.imageRatio = readText(v(18));
    info.imageWH = readText(v(19));
    info.outfilesize = readInt64(v(20));
    info.compresstime = readInt64(v(21));
    info.starttime = readInt64(v(22));
    info.endtime = readInt64(v(23));
    info.serverip = readText(v(24));
    info.serverport = readInt(v(25));
    info.code = readInt(v(26));
    info.message = readText(v(27));
    info.connection = readText(v(28));
    info.cover = readInt(v(29));
    info.module = readInt(v(30));
    return info;
}

QString MzSqlRecordCodec::escapeLike(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}
