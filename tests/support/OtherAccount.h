#pragma once

#include <QString>

// Gives the file to another account (nobody), as a file server or an import service leaves the
// files it writes into a shared folder; false where this process may not (it is no root).
bool giveToAnotherAccount(const QString &path);

// While it lives, the calling thread lacks CAP_LEASE, as a program run by an ordinary account does:
// a lease on another account's file is then refused with EACCES. Other threads keep theirs.
class WithoutLeaseCapability
{
public:
    WithoutLeaseCapability();
    ~WithoutLeaseCapability();
    bool dropped() const { return m_dropped; }

private:
    bool m_dropped = false;
};
