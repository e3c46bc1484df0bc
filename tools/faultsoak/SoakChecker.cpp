/*
 * Compares the watched folder and the program's store with what the sources should have become,
 * and returns a sentence for each broken rule. check() first judges the sources by their files
 * alone, through judge() and wholeResult(); except right after a kill it then reads the records,
 * holds them against the files, and searches the folder for results without a record. m_placed,
 * m_successes and m_resultPaths are carried from one call to the next, so changes over time are
 * noticed only when the same checker serves the whole soak. settled() uses the same rows and
 * judgement to tell whether work is still open.
 */
#include "SoakChecker.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>

namespace {

// Above this a result is a compression of the reference (the devices' encodes of the detailed test
// pattern come to about 20 dB); another pattern comes to 7 to 11.
constexpr double kSamePicture = 17.0;

QString fileOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

bool SoakChecker::isOutputOrTemporary(const QString &name)
{
    // The mark may stand anywhere in the name and needs exactly six digits before "_Tovra":
    // "clip_DQ123456_Tovra.mp4" matches, "clip_DQ12345_Tovra.mp4" does not. Static, so the pattern
    // is built once.
    static const QRegularExpression output(QStringLiteral("_DQ\\d{6}_Tovra"));
    return name.contains(QLatin1String("_dqtmp")) || output.match(name).hasMatch();
}

SoakChecker::SoakChecker(const QString &watched, const QString &storePath) : m_watched(watched), m_store(storePath) {}

// Brings videos and photos, which lie in two tables with different columns, into one kind of row.
// False, with `error` set, when the store cannot be opened or the video table cannot be read.
bool SoakChecker::readRows(QList<Row> &rows, QString &error) const
{
    const QString name = QStringLiteral("soakchecker");
    bool ok = false;
    {
        // This block ends the life of the connection object and its queries before
        // removeDatabase(), which must not be called while they still exist.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_store);
        // Read-only, so that checking leaves the records as they are; a lock held by another
        // connection is waited for up to 20 seconds.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=20000"));
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("SELECT selfId, inPath, outPath, status, end_time, auto_replace, taskFailReason "
                                       "FROM VideoCompressRecordTable WHERE isAutoCompress=1"));
            while (ok && q.next()) {
                Row r;
                r.id = q.value(0).toString();
                r.in = q.value(1).toString();
                r.out = q.value(2).toString();
                // A video row succeeds with status 1 and has ended once end_time is filled, so a
                // row with an end time and another status counts as failed.
                r.success = q.value(3).toInt() == 1;
                r.ended = !q.value(4).toString().isEmpty();
                r.replace = q.value(5).toInt() == 1;
                r.reason = q.value(6).toString();
                rows.append(r);
            }
            if (!ok)
                error = q.lastError().text();
            QSqlQuery p(db);
            // The photo table is made by the program's first start.
            const bool photos = p.exec(QStringLiteral("SELECT file_guid, full_path, outpath, status, cover, message "
                                                      "FROM MzPhotoFileInfo WHERE module=1"));
            // Without the photo table `photos` is false and the loop is skipped, while `ok` stays
            // true: the video rows alone are a valid answer.
            while (ok && photos && p.next()) {
                Row r;
                r.picture = true;
                r.id = p.value(0).toString();
                r.in = p.value(1).toString();
                r.out = p.value(2).toString();
                // Photo rows have no end time here: 2 is success, 3 is an end without success, and
                // any other status counts as still running.
                const int status = p.value(3).toInt();
                r.success = status == 2;
                r.ended = status == 2 || status == 3;
                r.replace = p.value(4).toInt() == 1;
                r.reason = p.value(5).toString();
                rows.append(r);
            }
        } else {
            error = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Asks only whether the file is usable media, with no original to compare it with. A picture is
// decoded completely, whereas for a video its probed size and length suffice.
bool SoakChecker::wholeMedia(const QString &file, bool picture)
{
    const SoakMedia::Facts facts = SoakMedia::probe(file);
    return picture ? facts.picture && facts.width > 0 && SoakMedia::decodesWhole(file)
                   : facts.video && facts.width > 0 && facts.seconds > 0;
}

bool SoakChecker::wholeResult(const QString &file, const SoakVersion &version)
{
    // The key is the content and the reference, not the path: a result renamed into place is not
    // decoded again, while changed content or a newer version of the source is judged afresh.
    const QString key = QString::fromLatin1(SoakMedia::md5(file)) + QLatin1Char(' ') + version.reference;
    const auto cached = m_judged.constFind(key);
    if (cached != m_judged.constEnd())
        return cached.value();
    const SoakMedia::Facts made = SoakMedia::probe(file);
    const SoakMedia::Facts &want = version.facts;
    bool whole = made.width == want.width && made.height == want.height;
    if (want.picture) {
        whole = whole && made.picture && SoakMedia::decodesWhole(file);
    } else {
        // Within three frames at 25 frames a second, or a hundredth of the length.
        const double tolerance = std::max(0.121, want.seconds * 0.01);
        whole =
            whole && made.video && std::fabs(made.seconds - want.seconds) <= tolerance && (!want.audio || made.audio);
    }
    // Last, because the comparison is skipped once a cheaper test has failed. With the figures
    // above, an encode at 20 dB passes and another pattern at 11 dB does not.
    whole = whole && SoakMedia::psnr(file, version.reference) >= kSamePicture;
    m_judged.insert(key, whole);
    return whole;
}

// Looks at the source's own path first and at its replacement name only when nothing is left
// there. `why` is filled for Wrong alone. A result is accepted only for a genuine source and must
// match its newest version, so a result made from content that was since rewritten is Wrong.
SoakChecker::Holds SoakChecker::judge(const SoakSource &source, QString &where, QString &why)
{
    const SoakVersion &now = source.current();
    if (QFileInfo::exists(source.path)) {
        where = source.path;
        const QByteArray md5 = SoakMedia::md5(source.path);
        if (md5 == now.md5)
            return Holds::Unchanged;
        // The newest version has already returned above, so a match here means that an older
        // content came back over a newer one.
        for (const SoakVersion &earlier : source.versions) {
            if (earlier.md5 == md5) {
                why = QStringLiteral("holds an earlier content of itself");
                return Holds::Wrong;
            }
        }
        if (source.genuine && wholeResult(source.path, now))
            return Holds::Replaced;
        why = QStringLiteral("holds neither its content nor a whole result of it");
        return Holds::Wrong;
    }
    if (source.replacedPath != source.path && QFileInfo::exists(source.replacedPath) && source.genuine &&
        wholeResult(source.replacedPath, now)) {
        where = source.replacedPath;
        return Holds::Replaced;
    }
    where = source.path;
    why = QStringLiteral("is gone without a whole result of it in its place");
    return Holds::Wrong;
}

QStringList SoakChecker::check(const QList<SoakSource> &sources, Stage stage, Tally *tally)
{
    QStringList broken;
    Tally counts;
    QHash<QString, const SoakSource *> byPath;
    QHash<QString, Holds> holds;
    // The pointers refer into `sources`, which must stay unchanged during the call.
    for (const SoakSource &source : sources)
        byPath.insert(source.path, &source);
    for (const SoakSource &source : sources) {
        QString where;
        QString why;
        const Holds h = judge(source, where, why);
        holds.insert(source.path, h);
        if (h == Holds::Wrong)
            broken << QStringLiteral("original %1 %2").arg(fileOf(source.path), why);
        else if (h == Holds::Unchanged)
            ++counts.unchanged;
        else
            ++counts.replaced;
        // Under its new name beside the original only a whole result, which a start then lets replace it.
        if (h == Holds::Unchanged && source.replacedPath != source.path && !byPath.contains(source.replacedPath) &&
            QFileInfo::exists(source.replacedPath)) {
            // Both files may be there right after a kill, which can fall between placing the
            // result and removing the original; any other stage expects one of them gone. A
            // replacement name that is another source's path was passed over by the condition
            // above, because the file there is judged as that source.
            if (!source.genuine || !wholeResult(source.replacedPath, source.current()))
                broken << QStringLiteral("%1 beside original %2 is no whole result of it")
                              .arg(fileOf(source.replacedPath), fileOf(source.path));
            else if (stage != AfterKill)
                broken << QStringLiteral("original %1 still beside its result %2 after a start")
                              .arg(fileOf(source.path), fileOf(source.replacedPath));
        }
        if (h == Holds::Replaced) {
            // Once in place a result is the user's file: it never changes again on its own.
            const QString key = QStringLiteral("%1 %2").arg(where).arg(source.versions.size());
            const QByteArray now = SoakMedia::md5(where);
            // The key holds the number of versions, so a source rewritten by the soak may get a
            // new result: "a.mp4 1" and "a.mp4 2" are separate entries. Under the same key the
            // content must stay the same.
            const auto placed = m_placed.constFind(key);
            if (placed == m_placed.constEnd())
                m_placed.insert(key, now);
            else if (placed.value() != now) {
                broken << QStringLiteral("result %1 was replaced once more (compressed again)").arg(fileOf(where));
                // Remembering the new content makes one change count once and not again at every
                // later check.
                m_placed.insert(key, now);
            }
        }
        if (h == Holds::Replaced && !source.genuine)
            broken << QStringLiteral("%1 is no %2 and was replaced")
                          .arg(fileOf(source.path), source.picture ? "picture" : "video");
    }
    // After a kill the files alone are judged, since records may still show tasks as running until
    // a start has dealt with them.
    if (stage == AfterKill) {
        if (tally)
            *tally = counts;
        return broken;
    }

    QList<Row> rows;
    QString error;
    if (!readRows(rows, error)) {
        broken << QStringLiteral("store unreadable: %1").arg(error);
        // Returns without writing `tally`, so the caller's counts keep their former values.
        return broken;
    }
    QSet<QString> recordedResults;
    QSet<QString> ids;
    QHash<QString, int> successesPerSource;
    for (const Row &r : rows) {
        ids.insert(r.id);
        const QString kind = r.picture ? QStringLiteral("photo row") : QStringLiteral("record");
        if (!r.ended) {
            // A start must have ended or cleared what the kill left running; in the remaining
            // stages a running row is normal. Either way it has no result to judge yet.
            if (stage == AfterStart || stage == Finished)
                broken << QStringLiteral("%1 of %2 still running after a start").arg(kind, fileOf(r.in));
            continue;
        }
        if (!r.success) {
            ++counts.failed;
            continue;
        }
        // Noted before the tests below, so that a result which fails one of them is not reported
        // as a stray too.
        recordedResults.insert(r.out);
        ++successesPerSource[r.in];
        m_successes.insert(r.id, qMakePair(r.in, r.out));
        // A result taken for a new file and compressed once more.
        const auto earlier = m_resultPaths.constFind(r.in);
        // m_resultPaths leads from a result's path to the record that made it. If record A
        // produced a.mp4 and record B names a.mp4 as its input, B compressed a result. A record
        // that replaced its source in place finds its own id here and is let through.
        if (earlier != m_resultPaths.constEnd() && earlier.value() != r.id)
            broken << QStringLiteral("result %1 compressed again").arg(fileOf(r.in));
        if (r.out.isEmpty() || !QFileInfo::exists(r.out)) {
            broken << QStringLiteral("%1 of %2 names result %3, which is not there")
                          .arg(kind, fileOf(r.in), fileOf(r.out));
            continue;
        }
        // Null when the record's input is no source of the soak; such a record cannot count as
        // placed or kept aside, but its result must still exist.
        const SoakSource *source = byPath.value(r.in);
        const bool placed =
            source && (r.out == source->path || r.out == source->replacedPath) && !isOutputOrTemporary(fileOf(r.out));
        if (placed) {
            // The record says the result took the source's place: the disk must say so too.
            if (holds.value(r.in) != Holds::Replaced)
                broken << QStringLiteral("%1 of %2 says it was replaced, but it holds its original")
                              .arg(kind, fileOf(r.in));
            if (r.out != r.in && QFileInfo::exists(r.in) && holds.value(r.in) == Holds::Replaced)
                broken << QStringLiteral("%1 of %2 replaced under a new name, but the source is still there")
                              .arg(kind, fileOf(r.in));
        } else if (isOutputOrTemporary(fileOf(r.out))) {
            // A result under the program's own naming leaves the original in place. It only has to
            // be usable media, and it is not compared with the source.
            if (source)
                ++counts.keptAside;
            if (!wholeMedia(r.out, r.picture))
                broken << QStringLiteral("%1 of %2 names %3, which is no whole %4")
                              .arg(kind, fileOf(r.in), fileOf(r.out), r.picture ? "picture" : "video");
        }
        m_resultPaths.insert(r.out, r.id);
    }
    for (auto it = successesPerSource.constBegin(); it != successesPerSource.constEnd(); ++it) {
        // Counted by input path over all rows in the store, so a source that was rewritten and
        // compressed anew must still end up with a single finished record.
        if (it.value() > 1)
            broken << QStringLiteral("%1 has %2 finished records").arg(fileOf(it.key())).arg(it.value());
    }
    // A finished record that went while its result stayed: its file would look new to the next scan.
    for (auto it = m_successes.constBegin(); it != m_successes.constEnd(); ++it) {
        // m_successes also holds records seen in earlier checks, which is how a vanished one is
        // noticed. Results with the program's own naming are left out here, as the search for
        // strays below finds those in the watched folder.
        if (!ids.contains(it.key()) && QFileInfo::exists(it.value().second) &&
            !isOutputOrTemporary(fileOf(it.value().second)))
            broken << QStringLiteral("the record of replaced %1 is lost").arg(fileOf(it.value().second));
    }
    // Hidden files are included, so a temporary file whose name begins with a dot is found as
    // well.
    QDirIterator files(m_watched, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // Paths are compared as text, so a record must spell the path just as the iterator builds
        // it from m_watched.
        if (isOutputOrTemporary(files.fileName()) && !recordedResults.contains(path))
            broken << QStringLiteral("stray %1 without a record").arg(files.fileName());
    }
    if (stage == Finished) {
        QSet<QString> ended;
        for (const Row &r : rows) {
            if (r.ended)
                ended.insert(r.in);
        }
        for (const SoakSource &source : sources) {
            // Goes into the notes and not into the broken rules: the original is intact, but no
            // record tells why it was left alone.
            if (holds.value(source.path) == Holds::Unchanged && source.genuine && !ended.contains(source.path))
                counts.notes << QStringLiteral("%1 unchanged without an ended record").arg(fileOf(source.path));
        }
    }
    if (tally)
        *tally = counts;
    return broken;
}

// True when no record is running and no source is left waiting. An unreadable store counts as not
// settled.
bool SoakChecker::settled(const QList<SoakSource> &sources)
{
    QList<Row> rows;
    QString error;
    if (!readRows(rows, error))
        return false;
    QSet<QString> ended;
    for (const Row &r : rows) {
        if (!r.ended)
            return false;
        ended.insert(r.in);
    }
    for (const SoakSource &source : sources) {
        QString where;
        QString why;
        // An ended record settles the source whatever its outcome, and skipping it here saves
        // hashing the file in judge().
        if (ended.contains(source.path))
            continue;
        // An empty file (a save that a full disk cut to nothing) waits for its content, as a copy
        // under way does: no scan hands it over.
        const QFileInfo info(source.path);
        if (info.exists() && info.size() == 0)
            continue;
        // Wrong counts as settled too, since waiting would not mend it; reporting the damage is
        // the task of check(). An untouched original without an ended record is what keeps the
        // answer false, even if the source is not genuine.
        if (judge(source, where, why) != Holds::Unchanged)
            continue;
        return false;
    }
    return true;
}
