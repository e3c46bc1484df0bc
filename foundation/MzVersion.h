#pragma once

#include <QString>

// The program's version, as the about box, the software upgrade window and the start-up banner show it.
namespace MzVersion {

inline QString versionText()
{
    return QStringLiteral("V2.0.20250218");
}

inline int buildCode()
{
    return 17;
}

} // namespace MzVersion
