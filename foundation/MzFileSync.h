#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Puts what was written on the disk. After a power cut only what was synced is there, and a rename
// can reach the disk long before the data of the file it renames: a file's data is synced before
// anything names it, and a folder after a name in it was made, changed or removed.
namespace MzFileSync {

// The file's data and its times (fsync); false when they could not be put on the disk.
bool file(const QString &path);
// The folder's entries.
bool folder(const QString &dir);
// The entries of the folder that holds path.
bool folderOf(const QString &path);
// Appends bytes to a note and syncs it, and its folder when the note is new: the note is on the
// disk before whatever it names appears.
bool append(const QString &path, const QByteArray &bytes);

// Removes a note of files (a path a line, a tab and more may follow the path) once the folders of
// the files it names are synced: what was made, renamed or removed there is on the disk before the
// note that leads to it goes. False, with the note kept, when a folder could not be synced.
bool forgetNote(const QString &notePath);

// Sees every sync as it is made: the path, and whether it is a folder's (for tests of the order).
void setObserver(std::function<void(const QString &path, bool isFolder)> observer);

} // namespace MzFileSync
