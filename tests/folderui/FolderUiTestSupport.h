#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include "ModalAnswer.h"

// Answers every message box with OK (ok true) or Cancel, ticking its check box first when tick
// is set, and picks folder in every folder chooser (cancels it when folder is empty).
ModalAnswer::Answer answerWith(bool ok, bool tick = false, const QString &folder = QString());

// A folder path of at least length characters under base, made on disk, with blanks and Chinese.
QString makeLongFolder(const QString &base, int length);
