#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "SoakSource.h"

// Judges the disk and the store against what the soak put into the watched folder: every original
// unchanged or replaced by a whole result of what it holds now, every record agreeing with the disk,
// no output or temporary file that no record names, nothing left running after a start, and no
// result compressed once more.
class SoakChecker
{
public:
    enum Stage
    {
        AfterKill,  // the program has just ended: only the originals are judged
        AfterStart, // a start has ended what the last run left
        Finished,   // a clean run has ended everything
    };
    struct Tally
    {
        int unchanged = 0;
        int replaced = 0;
        int keptAside = 0; // a result under its own name beside a source that changed
        int failed = 0;
        QStringList notes; // neither broken nor done: genuine sources a clean run did not replace
    };

    SoakChecker(const QString &watched, const QString &storePath);

    // The broken invariants, one line each.
    QStringList check(const QList<SoakSource> &sources, Stage stage, Tally *tally = nullptr);
    // Whether every source has been replaced or has an ended record, and nothing runs.
    bool settled(const QList<SoakSource> &sources);
    // A name the program gives its results and temporaries.
    static bool isOutputOrTemporary(const QString &name);

private:
    struct Row
    {
        QString id;
        QString in;
        QString out;
        bool picture = false;
        bool ended = false;
        bool success = false;
        bool replace = false;
        QString reason;
    };
    enum class Holds
    {
        Unchanged,
        Replaced,
        Wrong
    };

    bool readRows(QList<Row> &rows, QString &error) const;
    Holds judge(const SoakSource &source, QString &where, QString &why);
    bool wholeResult(const QString &file, const SoakVersion &version);
    // A whole video or picture, whatever it is a result of.
    bool wholeMedia(const QString &file, bool picture);

    QString m_watched;
    QString m_store;
    QHash<QString, bool> m_judged;                       // file md5 and reference: whether a whole result of it
    QHash<QString, QPair<QString, QString>> m_successes; // every success seen: id to source and result
    QHash<QString, QString> m_resultPaths;               // every result path seen, to the id of its record
    QHash<QString, QByteArray> m_placed;                 // a replaced source's place and version: the result's md5
};
