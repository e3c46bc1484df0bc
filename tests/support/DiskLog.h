#pragma once

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <mutex>

#include "MzFileSync.h"
#include "MzSourceReplacement.h"

// What the program puts on the disk and the replacement steps it passes, in their order: "file
// NAME" and "folder NAME" for a sync of a file or a folder, "step NAME" for a step.
class DiskLog
{
public:
    DiskLog()
    {
        MzFileSync::setObserver([this](const QString &path, bool isFolder) {
            add((isFolder ? QStringLiteral("folder ") : QStringLiteral("file ")) + QFileInfo(path).fileName());
        });
        MzSourceReplacement::setStepObserver(
            [this](const QString &, const char *step) { add(QStringLiteral("step ") + QLatin1String(step)); });
    }
    ~DiskLog()
    {
        MzFileSync::setObserver({});
        MzSourceReplacement::setStepObserver({});
    }
    DiskLog(const DiskLog &) = delete;
    DiskLog &operator=(const DiskLog &) = delete;

    // Empty when the events came in the order given (others may come between), else what is missing.
    // An expected event ending in '*' stands for every event that begins with what precedes it.
    QString inOrder(const QStringList &expected) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        int at = 0;
        for (const QString &event : expected) {
            const bool prefix = event.endsWith(QLatin1Char('*'));
            const QString head = prefix ? event.left(event.size() - 1) : event;
            while (at < events.size() && !(prefix ? events.at(at).startsWith(head) : events.at(at) == head))
                ++at;
            if (at == events.size())
                return event + QStringLiteral(" missing in order from: ") + events.join(QStringLiteral(", "));
            ++at;
        }
        return QString();
    }

private:
    void add(const QString &event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events << event;
    }

    mutable std::mutex mutex;
    QStringList events;
};
