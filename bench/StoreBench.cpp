/*
 * Times the calls of the record store against a large generated table. main builds the records in
 * memory, stores them in one batch and then marks part of them finished through a second SQLite
 * connection, so that the queries meet both kinds of row. After that each query goes through the
 * same store object, repeated and summed up by measure. The current directory has to be the
 * temporary folder before the store is constructed, because the second connection opens the
 * database by a relative name.
 */
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "MzSqlOperate.h"

// Fills VideoCompressRecordTable with 100 000 rows in a temporary folder and prints the time of
// the queries the video page and the folder statistics run. Nothing here is asserted.
namespace {

const int kRows = 100000;
// An odd number makes the median a real sample: index 21 / 2 = 10 is the middle of 21 sorted
// times.
const int kRuns = 21;

// Times the whole callback, including the lists it builds and frees. The first run is not set
// apart, so a cold cache tends to show in the maximum rather than in the median.
void measure(const char *what, const std::function<void()> &op)
{
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        op();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-48s median %8.2f ms   min %8.2f ms   max %8.2f ms\n", what, ms[ms.size() / 2], ms.front(),
                ms.back());
}

QList<MzVideoCompressRecordInfo> makeRecords()
{
    QList<MzVideoCompressRecordInfo> records;
    records.reserve(kRows);
    const QDateTime base(QDate(2024, 1, 1), QTime(8, 0));
    // For i = 1234 the path is /media/Folder034/clip_001234.mp4, the record is manual as 1234 % 10
    // is 4, and the start is 370200 seconds after the base, 2024-01-05 14:50:00. Three records in
    // ten are automatic, and the starts spread over about 347 days.
    for (int i = 0; i < kRows; ++i) {
        MzVideoCompressRecordInfo r;
        r.selfId = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        r.fileName = QStringLiteral("clip_%1.mp4").arg(i, 6, 10, QLatin1Char('0'));
        r.inPath = QStringLiteral("/media/Folder%1/").arg(i % 200, 3, 10, QLatin1Char('0')) + r.fileName;
        r.inFileId = r.selfId;
        r.inFileSize = 50.0f + (i % 1000);
        r.outPath = r.inPath + QStringLiteral("_out.mp4");
        r.outFileId = r.selfId;
        r.compressType = 0;
        r.isAutoCompress = (i % 10) < 3;
        r.start_time = base.addSecs(i * 300LL).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        records << r;
    }
    return records;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());

    MzSqlOperate store;
    const QList<MzVideoCompressRecordInfo> records = makeRecords();
    QElapsedTimer fill;
    fill.start();
    const bool filled = store.batchAddVideoCompressRecordItems(records);
    std::printf("batch insert of %d records: %s in %.0f ms\n", kRows, filled ? "stored" : "FAILED",
                fill.nsecsElapsed() / 1e6);
    {
        // Two rows in three finish, an hour after they start, at ratios from 1.5 to 4.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(QStringLiteral("mydatabase.db"));
        db.open();
        QSqlQuery q(db);
        // Row 4 passes the filter, as 4 % 3 is 1, and gets the ratio 1.5 + 4 * 0.5 = 3.5; row 3 is
        // left unfinished.
        q.exec(QStringLiteral("UPDATE VideoCompressRecordTable SET status=1, "
                              "end_time=datetime(start_time, '+1 hour'), compressRatio=1.5 + (rowid % 6) * 0.5 "
                              "WHERE rowid % 3 != 0"));
        q.finish();
        db.close();
    }
    // Comes after the block, because q and db have to be destroyed first; Qt warns that the
    // connection is still in use otherwise.
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));

    int count = 0;
    int pageRows = 0;
    measure("paged query, manual, first page of 20", [&] {
        QList<MzVideoCompressRecordInfo> page;
        store.queryVideoCompressRecordItems(page, QString(), {}, 0, -1, 0, 20);
        pageRows = page.size();
    });
    measure("paged query, manual, page at offset 50000", [&] {
        QList<MzVideoCompressRecordInfo> page;
        store.queryVideoCompressRecordItems(page, QString(), {}, 0, -1, 50000, 20);
    });
    measure("paged query, search \"folder007/clip\"", [&] {
        QList<MzVideoCompressRecordInfo> page;
        // With case ignored, 500 of the generated paths contain this text: those with i % 200
        // equal to 7, which are all manual.
        store.queryVideoCompressRecordItems(page, QStringLiteral("folder007/clip"), {}, 0, -1, 0, 20);
    });
    measure("count, manual, search \"folder007/clip\"",
            [&] { store.countOfVideoCompressRecordItems(count, QStringLiteral("folder007/clip"), 0); });
    // Saved here because the next measurement writes into the same count.
    const int searched = count;
    measure("count, manual, no search", [&] { store.countOfVideoCompressRecordItems(count, QString(), 0); });
    QMap<QString, MzAutoCompressDayStatistics> days;
    measure("day statistics of automatic videos", [&] {
        // Emptied in each run, so that no run starts from the days of the one before.
        days.clear();
        store.statisticsAutoCompressVideoInfoByDay(days);
    });
    measure("detail of one record (open/close cost)", [&] {
        MzVideoCompressRecordInfo r;
        store.getVideoCompressRecordDetail(r, records.at(kRows / 2).selfId);
    });
    measure("list of every manual record", [&] {
        QList<MzVideoCompressRecordInfo> all;
        store.getVideoCompressRecordItems(all, 0, -1);
    });
    std::printf("page rows %d, searched count %d, manual count %d, statistics days %d\n", pageRows, searched, count,
                static_cast<int>(days.size()));
    return 0;
}
