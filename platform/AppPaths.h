#pragma once

#include <QString>

namespace platform {

// The folder of the running program (absolute, no trailing slash). Tests point it at a temporary
// folder so logs and work folders never land beside the test binary.
QString applicationDir();
void setApplicationDirOverride(const QString &dir);

// The user's Documents folder.
QString documentsDir();

} // namespace platform
