/*
 * Turns switch text into the fields of a DeviceSwitches object, decides whether a scoped fault
 * hits a given request, and reports the current state as JSON. apply() finds the field by key and
 * sends the value through parseFlag(), parseScope(), parseList() or a number parse. Scoped faults
 * stay stored as text and are only taken apart when scopeMatches() is asked about a port and path.
 * toJson() uses the same key names that apply() accepts. There is no locking, so threads sharing
 * one object have to coordinate access themselves.
 */
#include "DeviceSwitches.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace {

// Returns whether the text was understood; the flag itself goes to *out. A blank value counts as
// off, and an unknown word such as "maybe" leaves *out untouched, so the switch keeps its earlier
// state.
bool parseFlag(const QString &value, bool *out)
{
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("on") || v == QLatin1String("1") || v == QLatin1String("true") ||
        v == QLatin1String("yes")) {
        *out = true;
        return true;
    }
    if (v.isEmpty() || v == QLatin1String("off") || v == QLatin1String("0") || v == QLatin1String("false") ||
        v == QLatin1String("no")) {
        *out = false;
        return true;
    }
    return false;
}

// "off" and "" switch a scoped fault off, "on" means every port.
QString parseScope(const QString &value)
{
    // Other text passes through unchecked apart from trimming: "8003, /fileCompress" comes back as
    // it is, and a word that is neither "all", a port nor a path simply never matches in
    // scopeMatches(). The choice switches (download, pictureload and the like) use this too, to
    // get the common spellings of off as an empty string.
    const QString v = value.trimmed();
    if (v.isEmpty() || v == QLatin1String("off") || v == QLatin1String("0"))
        return QString();
    if (v == QLatin1String("on") || v == QLatin1String("1"))
        return QStringLiteral("all");
    return v;
}

// An empty value gives an empty list, which is how the list switches are cleared; "off" has no
// special meaning here and would become an entry. Empty parts are dropped before trimming, so
// "a,,b" gives two entries while "a, ,b" gives three, the middle one empty.
QStringList parseList(const QString &value)
{
    QStringList out;
    for (const QString &part : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out << part.trimmed();
    return out;
}

} // namespace

// Only queueLoad depends on the argument; the other fields start from their initialisers in the
// class. With true the object starts with maxLoad 8 and queueLoad 16.
DeviceSwitches::DeviceSwitches(bool rk3588)
{
    // RK3588 boxes take more work than they report and queue it; 3531 boxes refuse beyond their maximum.
    queueLoad = rk3588 ? 16 : 0;
}

bool DeviceSwitches::scopeMatches(const QString &scope, int port, const std::string &path)
{
    // An empty scope is the "switched off" state, so it matches no request.
    if (scope.isEmpty())
        return false;
    const QString p = QString::fromStdString(path);
    for (const QString &part : scope.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString item = part.trimmed();
        if (item == QLatin1String("all"))
            return true;
        bool isPort = false;
        // An item that is entirely a number is compared as a port and never as a path: "8003"
        // matches port 8003 whatever the path is.
        const int n = item.toInt(&isPort);
        if (isPort && n == port)
            return true;
        // This is a plain, case-sensitive string prefix, so "/fileCompress/progress" also matches
        // "/fileCompress/progress/7". refuses() passes an empty path because it asks about the
        // port alone; the test on p makes path items miss in that case, leaving "all" and port
        // items to decide.
        if (!isPort && item.startsWith(QLatin1Char('/')) && !p.isEmpty() && p.startsWith(item))
            return true;
    }
    return false;
}

// Keys are matched trimmed and in lower case, while messages quote the key as it was given. error
// may be null, and it is written only when the call returns false.
bool DeviceSwitches::apply(const QString &rawKey, const QString &value, QString *error)
{
    const QString key = rawKey.trimmed().toLower();
    bool ok = true;
    // Both helpers report through the shared ok, which the branches then narrow with their range
    // checks. Text that is no integer, or does not fit an int, leaves the target field as it was.
    auto toInt = [&](int *out) {
        const int n = value.trimmed().toInt(&ok);
        if (ok)
            *out = n;
    };
    auto toFlag = [&](bool *out) { ok = parseFlag(value, out); };

    if (key == QLatin1String("maxload")) {
        toInt(&maxLoad);
        ok = ok && maxLoad >= 0;
    } else if (key == QLatin1String("queueload")) {
        toInt(&queueLoad);
        ok = ok && queueLoad >= 0;
    } else if (key == QLatin1String("disk")) {
        // Parsed as 64 bits into a local, so diskMB changes only once the number has passed the
        // check.
        const qint64 n = value.trimmed().toLongLong(&ok);
        ok = ok && n >= 0;
        if (ok)
            diskMB = n;
    } else if (key == QLatin1String("version")) {
        // Digit groups joined by single dots: "1.0.8" and "2" pass, "v1.0", "1." and an empty
        // value do not. The version can therefore be replaced but not blanked.
        ok = QRegularExpression(QStringLiteral("^\\d+(\\.\\d+)*$")).match(value.trimmed()).hasMatch();
        if (ok)
            firmwareVersion = value.trimmed();
    } else if (key == QLatin1String("rebootdowntime")) {
        toInt(&rebootDowntimeMs);
        ok = ok && rebootDowntimeMs >= 0;
    } else if (key == QLatin1String("readrate")) {
        const double r = value.trimmed().toDouble(&ok);
        ok = ok && r >= 0;
        if (ok)
            readRate = r;
    } else if (key == QLatin1String("trickleinterval")) {
        // Zero is refused here, unlike for the other timing and load settings, so an accepted
        // interval is at least 1 ms.
        toInt(&trickleIntervalMs);
        ok = ok && trickleIntervalMs > 0;
    } else if (key == QLatin1String("refuse")) {
        refuse = parseScope(value);
    } else if (key == QLatin1String("hang")) {
        hang = parseScope(value);
    } else if (key == QLatin1String("http500")) {
        http500 = parseScope(value);
    } else if (key == QLatin1String("badjson")) {
        badJson = parseScope(value);
    } else if (key == QLatin1String("endless")) {
        endless = parseScope(value);
    } else if (key == QLatin1String("trickle")) {
        trickle = parseScope(value);
    } else if (key == QLatin1String("state")) {
        // Any integer is accepted, negative ones included. 0 means no fault, as toJson() shows by
        // leaving it out; the picture code switches work the same way.
        toInt(&stateCode);
    } else if (key == QLatin1String("videoids")) {
        videoIds = parseList(value);
    } else if (key == QLatin1String("progress510")) {
        toFlag(&progress510);
    } else if (key == QLatin1String("uploaderror")) {
        // Free text, so only "off" or an empty value clears it; "0" and "on" are kept as messages.
        // The text is stored untrimmed, with its outer blanks.
        uploadError = value.trimmed() == QLatin1String("off") ? QString() : value;
    } else if (key == QLatin1String("firmwareerror")) {
        firmwareError = value.trimmed() == QLatin1String("off") ? QString() : value;
    } else if (key == QLatin1String("slowupload")) {
        toInt(&slowUploadKiBps);
        ok = ok && slowUploadKiBps >= 0;
    } else if (key == QLatin1String("download")) {
        // parseScope() maps "off", "0" and blank to empty, which clears the fault. It maps "on" to
        // "all", which is not in the list, so a kind of failure has to be named.
        const QString v = parseScope(value);
        ok = v.isEmpty() || v == QLatin1String("fail") || v == QLatin1String("truncate") ||
             v == QLatin1String("errorpage") || v == QLatin1String("slow") || v == QLatin1String("endless") ||
             v == QLatin1String("huge");
        if (ok)
            download = v;
    } else if (key == QLatin1String("largerresult")) {
        toFlag(&largerResult);
    } else if (key == QLatin1String("halfresult")) {
        toFlag(&halfResult);
    } else if (key == QLatin1String("silentresult")) {
        toFlag(&silentResult);
    } else if (key == QLatin1String("tinyresult")) {
        toFlag(&tinyResult);
    } else if (key == QLatin1String("otherresult")) {
        toFlag(&otherResult);
    } else if (key == QLatin1String("pictureload")) {
        // A separate flag records whether a load was given, so the number alone does not decide.
        // "off", "0" and blank clear the flag and leave pictureLoad as it was; "5" sets the flag
        // and stores 5.
        pictureLoadSet = !parseScope(value).isEmpty();
        if (pictureLoadSet)
            toInt(&pictureLoad);
    } else if (key == QLatin1String("pictureloadcode")) {
        toInt(&pictureLoadCode);
    } else if (key == QLatin1String("pictureloaddata")) {
        const QString v = parseScope(value);
        ok = v.isEmpty() || v == QLatin1String("object") || v == QLatin1String("nokey");
        if (ok)
            pictureLoadData = v;
    } else if (key == QLatin1String("picturecode")) {
        toInt(&pictureCode);
    } else if (key == QLatin1String("pictureprogresscode")) {
        toInt(&pictureProgressCode);
    } else if (key == QLatin1String("picturestatus")) {
        pictureStatus = parseList(value);
    } else if (key == QLatin1String("picturenumericid")) {
        toFlag(&pictureNumericId);
    } else if (key == QLatin1String("pictureidsuffix")) {
        pictureIdSuffix = value.trimmed() == QLatin1String("off") ? QString() : value;
    } else if (key == QLatin1String("picturedownload")) {
        const QString v = parseScope(value);
        ok = v.isEmpty() || v == QLatin1String("empty") || v == QLatin1String("oversized") ||
             v == QLatin1String("slow") || v == QLatin1String("stall") || v == QLatin1String("notfound") ||
             v == QLatin1String("half") || v == QLatin1String("endless");
        if (ok)
            pictureDownload = v;
    } else if (key == QLatin1String("picturetiny")) {
        toFlag(&pictureTiny);
    } else if (key == QLatin1String("pictureother")) {
        toFlag(&pictureOther);
    } else if (key == QLatin1String("nextversion")) {
        // "off" or blank withdraws the offered value; otherwise the same dotted form as for
        // "version" is required, for example "1.0.9".
        const QString v = parseScope(value);
        ok = v.isEmpty() || QRegularExpression(QStringLiteral("^\\d+(\\.\\d+)*$")).match(v).hasMatch();
        if (ok)
            nextVersion = v;
    } else {
        // Returns at once so that the "bad value" message below cannot replace this one.
        if (error)
            *error = QStringLiteral("unknown switch \"%1\"").arg(rawKey);
        return false;
    }
    if (!ok && error)
        *error = QStringLiteral("bad value \"%1\" for \"%2\"").arg(value, rawKey);
    return ok;
}

// Starts from a fresh object and carries the settings over, so a newly added fault field is reset
// without a change here. A newly added setting must be copied here, or clearing the faults would
// also reset it. The constructor argument has no effect, since queueLoad is copied as well.
void DeviceSwitches::clearFaults()
{
    DeviceSwitches fresh(false);
    fresh.maxLoad = maxLoad;
    fresh.queueLoad = queueLoad;
    fresh.diskMB = diskMB;
    fresh.firmwareVersion = firmwareVersion;
    fresh.rebootDowntimeMs = rebootDowntimeMs;
    fresh.readRate = readRate;
    fresh.trickleIntervalMs = trickleIntervalMs;
    *this = fresh;
}

// Settings are always listed, faults only while they differ from their off value, so an object
// without faults gives an empty "faults". Lists appear as JSON arrays although apply() takes them
// as comma text.
QJsonObject DeviceSwitches::toJson() const
{
    QJsonObject settings{{"maxload", maxLoad},
                         {"queueload", queueLoad},
                         {"disk", double(diskMB)},
                         {"version", firmwareVersion},
                         {"rebootdowntime", rebootDowntimeMs},
                         {"readrate", readRate},
                         {"trickleinterval", trickleIntervalMs}};
    QJsonObject faults;
    auto putText = [&](const char *key, const QString &v) {
        if (!v.isEmpty())
            faults.insert(QLatin1String(key), v);
    };
    putText("refuse", refuse);
    putText("hang", hang);
    putText("http500", http500);
    putText("badjson", badJson);
    putText("endless", endless);
    putText("trickle", trickle);
    if (stateCode != 0)
        faults.insert("state", stateCode);
    if (!videoIds.isEmpty())
        faults.insert("videoids", QJsonArray::fromStringList(videoIds));
    if (progress510)
        faults.insert("progress510", true);
    putText("uploaderror", uploadError);
    putText("firmwareerror", firmwareError);
    if (slowUploadKiBps > 0)
        faults.insert("slowupload", slowUploadKiBps);
    putText("download", download);
    if (largerResult)
        faults.insert("largerresult", true);
    if (halfResult)
        faults.insert("halfresult", true);
    if (silentResult)
        faults.insert("silentresult", true);
    if (tinyResult)
        faults.insert("tinyresult", true);
    if (otherResult)
        faults.insert("otherresult", true);
    // Tests the flag rather than the number, as pictureLoad may still hold a value from before the
    // switch was turned off.
    if (pictureLoadSet)
        faults.insert("pictureload", pictureLoad);
    if (pictureCode != 0)
        faults.insert("picturecode", pictureCode);
    if (pictureLoadCode != 0)
        faults.insert("pictureloadcode", pictureLoadCode);
    putText("pictureloaddata", pictureLoadData);
    if (pictureProgressCode != 0)
        faults.insert("pictureprogresscode", pictureProgressCode);
    if (!pictureStatus.isEmpty())
        faults.insert("picturestatus", QJsonArray::fromStringList(pictureStatus));
    if (pictureNumericId)
        faults.insert("picturenumericid", true);
    putText("pictureidsuffix", pictureIdSuffix);
    putText("picturedownload", pictureDownload);
    if (pictureTiny)
        faults.insert("picturetiny", true);
    if (pictureOther)
        faults.insert("pictureother", true);
    putText("nextversion", nextVersion);
    return QJsonObject{{"settings", settings}, {"faults", faults}};
}
