/*
 * Asks the update server which builds it offers, keeps the last good manifest on disk, tidies the
 * download folder and accepts a package only after checking its digest and, with a key configured,
 * its Ed25519 signature. queryVersionInfo() fills the record through the key tables and saves it,
 * or falls back on the saved copy. fetchPackage() downloads to a staging path, has verifyPackage()
 * check it there and then moves it to its final path. The signing key is shared between threads
 * under g_keyMutex and has to be set before packages are checked, or the digest alone decides.
 */
#include "OTAUpdater.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QVariant>

#include <climits>
#include <memory>
#include <mutex>

#include <openssl/evp.h>

#include "MzCurlRequest.h"
#include "MzLogger.h"
#include "MzUtil.h"
#include "OTAUpdateDownloader.h"

namespace {

// One text field of the record: its manifest key, its cache key, and whether the manifest gives a
// file name that becomes "<base>/<name>".
struct TextKey
{
    // The pointer to member lets one loop fill, save or load the fields, so a row added to the
    // table takes part in all three.
    QString OTAVersionInfo::*field;
    const char *manifestKey;
    const char *cacheKey;
    bool address;
};

struct CodeKey
{
    int OTAVersionInfo::*field;
    const char *manifestKey;
    const char *cacheKey;
};

// Cache keys can differ from manifest keys: code_win_v2 is cached as win_code_v2. After renaming a
// cache key, a file saved earlier reads back as 0 for that field.
const CodeKey kCodeKeys[] = {
    {&OTAVersionInfo::code, "code", "code"},
    {&OTAVersionInfo::win_code_v2, "code_win_v2", "win_code_v2"},
    {&OTAVersionInfo::rk3588_code_v2, "code_RK3588", "rk3588_code_v2"},
};

const TextKey kTextKeys[] = {
    {&OTAVersionInfo::version, "version", "version", false},
    {&OTAVersionInfo::desc, "desc", "desc", false},
    {&OTAVersionInfo::downloadUrl, "filename", "downloadUrl", true},
    {&OTAVersionInfo::sha256, "sha256", "sha256", false},
    {&OTAVersionInfo::device_version, "device_version", "device_version", false},
    {&OTAVersionInfo::device_downloadUrl, "device_filename", "device_downloadUrl", true},
    {&OTAVersionInfo::device_sha256, "device_sha256", "device_sha256", false},
    {&OTAVersionInfo::win_version_v2, "version_win_v2", "win_version_v2", false},
    {&OTAVersionInfo::win_downloadUrl_v2, "filename_win_v2", "win_downloadUrl_v2", true},
    {&OTAVersionInfo::win_desc_v2, "_desc2", "win_desc_v2", false},
    {&OTAVersionInfo::win_sha256_v2, "sha256_win_v2", "win_sha256_v2", false},
    {&OTAVersionInfo::rk3588_version_v2, "RK3588_version", "rk3588_version_v2", false},
    {&OTAVersionInfo::rk3588_downloadUrl_v2, "RK3588_filename", "rk3588_downloadUrl_v2", true},
    {&OTAVersionInfo::rk3588_desc_v2, "_desc4", "rk3588_desc_v2", false},
    {&OTAVersionInfo::rk3588_sha256_v2, "RK3588_sha256", "rk3588_sha256_v2", false},
};

// getSaveFilePath() writes this prefix into a name and installerCode() reads it back. Each adds
// the underscore and number itself, so the two must stay in step or finished downloads are no
// longer recognised.
const char kInstallerPrefix[] = "KorvaneV2";

// The build code in an installer's name, read as "KorvaneV2_%d.exe" would: the prefix exactly,
// then a number with optional leading blanks and sign; what follows it does not matter.
bool installerCode(const QString &fileName, int *code)
{
    const QString prefix = QLatin1String(kInstallerPrefix) + QLatin1Char('_');
    if (!fileName.startsWith(prefix))
        return false;
    // In "KorvaneV2_120.exe" the prefix ends at index 10, the digits stop before index 13 and the
    // code is 120. "KorvaneV2_12 (1).exe" gives 12, and "KorvaneV2_.exe" is turned down for having
    // no digit.
    int i = prefix.size();
    while (i < fileName.size() && fileName.at(i).isSpace())
        ++i;
    int start = i;
    if (i < fileName.size() && (fileName.at(i) == QLatin1Char('+') || fileName.at(i) == QLatin1Char('-')))
        ++i;
    const int digits = i;
    while (i < fileName.size() && fileName.at(i) >= QLatin1Char('0') && fileName.at(i) <= QLatin1Char('9'))
        ++i;
    if (i == digits)
        return false;
    bool ok = false;
    // Parsed as 64 bits so that 3000000000, which is beyond INT_MAX, is refused instead of
    // wrapping; longer numbers still clear ok.
    const qlonglong value = fileName.mid(start, i - start).toLongLong(&ok);
    if (!ok || value < INT_MIN || value > INT_MAX)
        return false;
    *code = static_cast<int>(value);
    return true;
}

// The documents folder may be missing on a fresh desktop account: make the whole path.
bool makeDir(const QString &dir)
{
    return QDir().mkpath(dir);
}

// The configured signing key: unset (digests only), a key, or a text that was no key (refuse all).
std::mutex g_keyMutex;
// True together with an empty g_rawKey means that a key was configured but is unusable:
// ed25519Verify() then fails on its size, and no package falls back to the digest alone.
bool g_keySet = false;
QByteArray g_rawKey;

// Flag and key are copied under one lock, so a check never pairs the flag of one setting with the
// key of another, and the lock is free again while a large file is verified.
bool signingKey(QByteArray *raw)
{
    std::lock_guard<std::mutex> lock(g_keyMutex);
    *raw = g_rawKey;
    return g_keySet;
}

QString signaturePath(const QString &filePath)
{
    return filePath + QStringLiteral(".sig");
}

// Checks a detached signature of 64 raw bytes over the whole file. Any failure on the way, from a
// missing .sig file to an OpenSSL error, counts as no valid signature.
bool ed25519Verify(const QByteArray &rawKey, const QString &filePath, const QString &sigPath)
{
    QFile sigFile(sigPath);
    QFile file(filePath);
    if (rawKey.size() != 32 || !sigFile.open(QIODevice::ReadOnly) || !file.open(QIODevice::ReadOnly))
        return false;
    // Asking for 65 bytes tells an exact signature from a longer file without reading the rest.
    const QByteArray signature = sigFile.read(65);
    if (signature.size() != 64)
        return false;
    // Ed25519 signs the whole message at once; a mapping spares a copy of a large package.
    const qint64 size = file.size();
    // An empty file is not mapped; it is verified as a message of length zero, with a pointer to
    // one static byte. The mapping lasts until file is destroyed at the end of the function.
    const uchar *data = size > 0 ? file.map(0, size) : nullptr;
    if (size > 0 && !data)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(rawKey.constData()),
                                    32),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    static const unsigned char empty = 0;
    // Ed25519 brings its own hash, so the digest type given to the init call has to be null. Only
    // 1 means success: OpenSSL can also return negative values, which a plain truth test would
    // accept.
    return key && context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()), 64,
                            data ? data : &empty, static_cast<size_t>(size)) == 1;
}

// Moves a complete download into place, replacing an earlier copy of the same package.
bool moveIntoPlace(const QString &from, const QString &to)
{
    // QFile's rename and copy do not overwrite, so the earlier copy has to go first.
    if (QFile::exists(to) && !QFile::remove(to))
        return false;
    if (QFile::rename(from, to))
        return true;
    // Covers a failed rename, for example between volumes. The source is removed even if the copy
    // fails.
    const bool copied = QFile::copy(from, to);
    QFile::remove(from);
    return copied;
}

// The pattern covers the end of the name, so "KorvaneV2_120.exe.sig" is not listed and callers
// remove signatures by name. A missing folder gives an empty list.
QFileInfoList packageFiles(const QString &dir, bool software)
{
    const QStringList pattern{software ? QStringLiteral("*.exe") : QStringLiteral("*.img")};
    return QDir(dir).entryInfoList(pattern, QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
}

} // namespace

OTAUpdater *OTAUpdater::instance()
{
    // A local static is initialised once even if two threads arrive together; the download worker
    // calls this as well as the window.
    static OTAUpdater *const updater = new OTAUpdater();
    return updater;
}

OTAUpdater::OTAUpdater() : QObject(nullptr) {}

void OTAUpdater::setServerUrl(const QString &url)
{
    // Addresses are built as "<base>/<name>" and isPublicServer() compares plain text, so
    // "<base>//" is stored as "<base>".
    m_baseUrl = url;
    while (m_baseUrl.endsWith(QLatin1Char('/')))
        m_baseUrl.chop(1);
}

QString OTAUpdater::serverUrl() const
{
    return m_baseUrl;
}

bool OTAUpdater::isPublicServer() const
{
    return m_baseUrl == publicServerUrl();
}

void OTAUpdater::setQueryTimeout(int seconds)
{
    m_queryTimeoutSec = seconds;
}

QString OTAUpdater::downloadDir()
{
    return MzUtil::getDocumentsWorkDir() + QStringLiteral("/OTA");
}

// True only for a completed transfer with HTTP 200. A 404 gives false with answered set, a failed
// connection gives false for both, and queryFailureText() words the two cases differently.
bool OTAUpdater::getVersionInfo(QByteArray &body, int timeoutSec, bool *answered)
{
    if (answered)
        *answered = false;
    // libcurl's global state is set up once for the whole program: the device clients use it at the
    // same time, so a request must never tear it down.
    MzCurlRequest::globalInit();
    const QString url = QStringLiteral("%1/config.json").arg(m_baseUrl);
    MzCurlRequest request(url);
    if (!request.isValid())
        return false;
    request.addHeader("Content-Type:application/json;charset=UTF-8");
    request.setTimeouts(timeoutSec, timeoutSec);
    body.clear();
    const CURLcode result = request.perform();
    const long status = request.responseCode();
    // A status line is an answer, even when the body then failed to arrive.
    if (answered)
        *answered = status > 0;
    if (result != CURLE_OK)
        return false;
    // Handed over before the status is judged, so an error page reaches the caller too;
    // queryVersionInfo() ignores it because of the false result.
    body = request.reply();
    logPrint(LOG_DEBUG, "[OTAUpdater] getVersionInfo url %s, res %s", url.toUtf8().constData(), body.constData());
    if (status != 200) {
        logPrint(LOG_WARN, "[OTAUpdater] getVersionInfo url %s, HTTP %ld", url.toUtf8().constData(), status);
        return false;
    }
    return true;
}

bool OTAUpdater::queryVersionInfo(OTAVersionInfo &out, bool *answered)
{
    QByteArray body;
    const bool transferred = getVersionInfo(body, m_queryTimeoutSec, answered);
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Only a manifest object replaces the cache: an array or an error page says nothing of versions.
    if (!transferred || !document.isObject()) {
        // Without a readable cache, out keeps what the caller put in. The false result marks the
        // values as old, yet the saved digest can still vouch for an installer already on the
        // disk.
        readVersionInfo(out);
        out.code = -1;
        out.device_version.clear();
        return false;
    }
    const QJsonObject manifest = document.object();
    for (const CodeKey &key : kCodeKeys) {
        const QJsonValue value = manifest.value(QLatin1String(key.manifestKey));
        // A code that is missing or sent as text, such as "120" in quotes, becomes 0.
        out.*key.field = value.isDouble() ? value.toInt() : 0;
    }
    for (const TextKey &key : kTextKeys) {
        const QString text = manifest.value(QLatin1String(key.manifestKey)).toString();
        // The name "a.exe" becomes "<base>/a.exe", and a missing name leaves "<base>/", which a
        // caller has to recognise as no package. The cache stores these full addresses, so
        // readVersionInfo() adds no base.
        out.*key.field = key.address ? QStringLiteral("%1/%2").arg(m_baseUrl, text) : text;
    }
    // The result is not needed here: out is valid even if the save fails, and only the fallback of
    // a later query misses it.
    saveVersionInfo(out);
    return true;
}

QString OTAUpdater::queryFailureText(bool answered)
{
    return answered ? QStringLiteral("升级服务器上没有可用的版本信息")
                    : QStringLiteral("无法连接升级服务器，未能检查新版本");
}

bool OTAUpdater::saveVersionInfo(OTAVersionInfo info)
{
    const QString dir = downloadDir();
    if (!makeDir(dir)) {
        logPrint(LOG_DEBUG, "[OTAUpdater] saveVersionInfo:failed to create dir %s", dir.toUtf8().constData());
        return false;
    }
    const QString path = dir + QStringLiteral("/VersionInfo.txt");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        logPrint(LOG_DEBUG, "[OTAUpdater] saveVersionInfo:failed to open file %s", path.toUtf8().constData());
        return false;
    }
    QJsonObject cache;
    for (const CodeKey &key : kCodeKeys)
        cache.insert(QLatin1String(key.cacheKey), info.*key.field);
    for (const TextKey &key : kTextKeys)
        cache.insert(QLatin1String(key.cacheKey), info.*key.field);
    // Compact JSON escapes line breaks inside strings, so the record is one line and
    // readVersionInfo() gets it back with one readLine(). Both sides use the local 8-bit encoding
    // and must change together.
    const QByteArray line =
        QString::fromUtf8(QJsonDocument(cache).toJson(QJsonDocument::Compact)).toLocal8Bit() + '\n';
    const bool written = file.write(line) == line.size();
    file.close();
    // A full count from write() may only mean that QFile buffered the data, so the error state is
    // read after close() has flushed it.
    return written && file.error() == QFileDevice::NoError;
}

// Leaves out untouched when it returns false. A key absent from the cache reads as 0 or an empty
// string, so a file with fewer fields still loads.
bool OTAUpdater::readVersionInfo(OTAVersionInfo &out)
{
    const QString dir = downloadDir();
    if (!makeDir(dir)) {
        logPrint(LOG_DEBUG, "[OTAUpdater] readVersionInfo:failed to create dir %s", dir.toUtf8().constData());
        return false;
    }
    const QString path = dir + QStringLiteral("/VersionInfo.txt");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logPrint(LOG_DEBUG, "[OTAUpdater] readVersionInfo:failed to open file %s", path.toUtf8().constData());
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(QString::fromLocal8Bit(file.readLine()).toUtf8());
    file.close();
    if (document.isNull())
        return false;
    const QJsonObject cache = document.object();
    for (const CodeKey &key : kCodeKeys)
        out.*key.field = cache.value(QLatin1String(key.cacheKey)).toInt();
    for (const TextKey &key : kTextKeys)
        out.*key.field = cache.value(QLatin1String(key.cacheKey)).toString();
    return true;
}

// For code 120 the installer is "OTA/tmp/KorvaneV2_120.exe" with tmp set and
// "OTA/KorvaneV2_120.exe" without, under the work folder. An empty result means that a folder
// could not be made, and callers have to check for it.
QString OTAUpdater::getSaveFilePath(int code, QString version, bool software, bool tmp)
{
    Q_UNUSED(version)
    QString dir = downloadDir();
    if (!makeDir(dir)) {
        logPrint(LOG_DEBUG, "[OTAUpdater] getSaveFilePath:failed to create dir %s", dir.toUtf8().constData());
        return QString();
    }
    if (tmp) {
        dir += QStringLiteral("/tmp");
        if (!makeDir(dir)) {
            logPrint(LOG_DEBUG, "[OTAUpdater] getSaveFilePath:failed to create dir %s", dir.toUtf8().constData());
            return QString();
        }
    }
    if (software)
        return dir + QStringLiteral("/%1_%2.exe").arg(QLatin1String(kInstallerPrefix)).arg(code);
    return dir + QStringLiteral("/update.img");
}

// Picks the newest package of one kind and deletes the others. If the folder does not exist, only
// path is reset, so the caller should preset code and version.
void OTAUpdater::maxVersionFilePath(QString &path, int &code, QString &version, bool software)
{
    path.clear();
    const QString dir = downloadDir();
    if (!QFileInfo(dir).isDir())
        return;
    const QFileInfoList files = packageFiles(dir, software);
    if (software) {
        // With builds 118 and 120 present, 120 is chosen and 118 deleted below. Of two files with
        // the same code the first one listed stays, and a negative code is never chosen.
        code = -1;
        for (const QFileInfo &file : files) {
            int fileCode = 0;
            if (installerCode(file.fileName(), &fileCode) && fileCode > code) {
                code = fileCode;
                path = file.filePath();
            }
        }
    } else {
        version.clear();
        static const QRegularExpression imageName(QStringLiteral("rk3588_device_(.*).img"));
        for (const QFileInfo &file : files) {
            const QRegularExpressionMatch match = imageName.match(file.fileName());
            if (match.hasMatch() && version < match.captured(1)) {
                version = match.captured(1);
                path = file.filePath();
            }
        }
    }
    // If no name matched, path is empty and every listed file of this kind goes.
    for (const QFileInfo &file : packageFiles(dir, software)) {
        if (file.filePath() != path) {
            QFile::remove(file.filePath());
            QFile::remove(signaturePath(file.filePath()));
        }
    }
    // Staging is emptied as well, so this call belongs before a download starts, not during one.
    for (const QFileInfo &file : packageFiles(dir + QStringLiteral("/tmp"), software)) {
        QFile::remove(file.filePath());
        QFile::remove(signaturePath(file.filePath()));
    }
    logPrint(LOG_DEBUG, "[OTAUpdater] maxVersionFilePath %s", path.toUtf8().constData());
}

// An empty result means unreadable: a file of zero bytes still has a digest of 64 hex digits.
QString OTAUpdater::fileSha256(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

// A refused package is deleted together with its signature, whatever the reason, so filePath must
// not name a file the caller still needs. On success error is left untouched.
bool OTAUpdater::verifyPackage(const QString &filePath, const QString &sha256, QString *error)
{
    QString reason;
    QString message;
    // fileSha256() returns lower-case hex, so the manifest's value is brought to the same form
    // before comparing.
    const QString expected = sha256.trimmed().toLower();
    if (expected.isEmpty()) {
        reason = QStringLiteral("the manifest gives no digest");
        message = QStringLiteral("升级包缺少校验值，已拒绝使用");
    } else {
        const QString actual = fileSha256(filePath);
        if (actual.isEmpty()) {
            reason = QStringLiteral("the package cannot be read");
            message = QStringLiteral("无法读取升级包");
        } else if (actual != expected) {
            reason = QStringLiteral("digest %1 differs from the manifest's %2").arg(actual, expected);
            message = QStringLiteral("升级包校验失败，已拒绝使用");
        } else {
            QByteArray key;
            // With no key configured the matching digest is enough; otherwise the signature beside
            // the file must hold too.
            if (!signingKey(&key) || ed25519Verify(key, filePath, signaturePath(filePath))) {
                logPrint(LOG_DEBUG, "[OTAUpdater] verifyPackage %s ok", filePath.toUtf8().constData());
                return true;
            }
            reason = QStringLiteral("no valid signature");
            message = QStringLiteral("升级包签名无效，已拒绝使用");
        }
    }
    logPrint(LOG_WARN, "[OTAUpdater] verifyPackage refused %s: %s", filePath.toUtf8().constData(),
             reason.toUtf8().constData());
    QFile::remove(filePath);
    QFile::remove(signaturePath(filePath));
    if (error)
        *error = message;
    return false;
}

// An empty text turns signature checks off and returns true. A text that is no key returns false,
// but still replaces the earlier key.
bool OTAUpdater::setSigningKey(const QString &base64)
{
    const QString text = base64.trimmed();
    // Strictly: a lenient decoder skips what is no base64 ("<key>,", "<key> <other key>") and
    // would take the text for the key it begins with.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // A raw key of 32 bytes is 44 base64 characters long, the 44-byte DER form 60; both end up as
    // 32 bytes.
    QByteArray raw = decoded ? decoded.decoded : QByteArray();
    // The DER form is a fixed 12-byte header before the 32 raw bytes.
    if (raw.size() == 44 && raw.startsWith(QByteArray::fromHex("302a300506032b6570032100")))
        raw = raw.mid(12);
    const bool valid = text.isEmpty() || raw.size() == 32;
    std::lock_guard<std::mutex> lock(g_keyMutex);
    g_keySet = !text.isEmpty();
    g_rawKey = valid ? raw : QByteArray();
    if (!valid)
        logPrint(LOG_WARN, "[OTAUpdater] setSigningKey: not an Ed25519 public key, every package is refused");
    return valid;
}

bool OTAUpdater::setSigningKeySetting(const QVariant &value)
{
    // A list of "a" and "b" is passed on below as "a,b,", which the strict decoder rejects. The
    // closing comma also keeps an empty list from becoming an empty text, which would turn
    // signature checks off.
    if (!value.isValid())
        return setSigningKey(QString());
    // A comma makes the INI reader return a list, whose text is empty: no key, so nothing passes.
    if (value.userType() != QMetaType::QString)
        return setSigningKey(value.toStringList().join(QLatin1Char(',')) + QLatin1Char(','));
    return setSigningKey(value.toString());
}

// Blocks until the package is in place or has failed, so it belongs on a worker thread. Returns
// finalPath on success and an empty string otherwise; progress is called on this same thread and
// covers the package, not the signature.
QString OTAUpdater::fetchPackage(const QString &url, const QString &sha256, const QString &stagingPath,
                                 const QString &finalPath, const std::function<void(float)> &progress,
                                 int stallTimeoutMs, QString *error)
{
    QString result;
    QString reason;
    QByteArray key;
    bool received = true;
    if (signingKey(&key)) {
        // The signature is small and fetched first; without one the package is not worth fetching.
        OTAUpdateDownloader signature(url + QStringLiteral(".sig"), signaturePath(stagingPath));
        signature.setStallTimeout(stallTimeoutMs);
        signature.startDownload();
        received = signature.isSuccess();
    }
    if (received) {
        OTAUpdateDownloader downloader(url, stagingPath);
        downloader.setStallTimeout(stallTimeoutMs);
        if (progress)
            QObject::connect(&downloader, &OTAUpdateDownloader::sig_downloadProgress, &downloader, progress);
        downloader.startDownload();
        // The order matters: verifyPackage() looks for the signature beside the staged package, so
        // both are moved only afterwards.
        if (downloader.isSuccess() && verifyPackage(stagingPath, sha256, &reason) && !finalPath.isEmpty()) {
            const bool signedPackage = QFile::exists(signaturePath(stagingPath));
            if (moveIntoPlace(stagingPath, finalPath) &&
                (!signedPackage || moveIntoPlace(signaturePath(stagingPath), signaturePath(finalPath)))) {
                result = finalPath;
            } else {
                // A package without its signature beside it would be refused when started from the disk.
                QFile::remove(finalPath);
                QFile::remove(signaturePath(finalPath));
            }
        }
    }
    // After a success both paths are already empty; otherwise this clears what is left. reason is
    // set only by a refusal, so a failed transfer or move returns an empty error and the window
    // shows its general text.
    QFile::remove(stagingPath);
    QFile::remove(signaturePath(stagingPath));
    if (error)
        *error = reason;
    return result;
}
