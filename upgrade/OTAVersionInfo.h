#pragma once

#include <QString>

// The update manifest as the program keeps it. Beside each package address the manifest vouches
// for the package with its SHA-256 digest (hex); a package without one is never used.
struct OTAVersionInfo
{
    int code = 0;
    QString version;
    QString desc;
    QString downloadUrl;
    QString device_version;
    QString device_downloadUrl;
    int win_code_v2 = 0;
    QString win_version_v2;
    QString win_downloadUrl_v2;
    QString win_desc_v2;
    int rk3588_code_v2 = 0;
    QString rk3588_version_v2;
    QString rk3588_downloadUrl_v2;
    QString rk3588_desc_v2;
    QString sha256;
    QString device_sha256;
    QString win_sha256_v2;
    QString rk3588_sha256_v2;
};
