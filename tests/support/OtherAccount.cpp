#include "OtherAccount.h"

#include <QFile>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

// Capabilities belong to each thread: capset on the calling thread (glibc has no wrapper that
// would pass it on to the others).
bool setLeaseEffective(bool on)
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    const __u32 bit = 1u << (CAP_LEASE % 32);
    __u32 &effective = data[CAP_LEASE / 32].effective;
    effective = on ? (effective | bit) : (effective & ~bit);
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

bool giveToAnotherAccount(const QString &path)
{
    return ::chown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0;
}

WithoutLeaseCapability::WithoutLeaseCapability() : m_dropped(setLeaseEffective(false)) {}

WithoutLeaseCapability::~WithoutLeaseCapability()
{
    setLeaseEffective(true);
}
