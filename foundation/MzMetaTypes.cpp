/*
 * Registers the record types with Qt under the names that queued signals look them up by, so that
 * their arguments can be copied between threads.
 */
#include "MzMetaTypes.h"

#include "MzAutoOrganziationCmpParamInfo.h"
#include "MzDeviceInfo.h"
#include "MzPhotoInfo.h"
#include "MzVideoCompressTaskInfo.h"
#include "MzVideoFileInfo.h"

void registerFoundationMetaTypes()
{
    qRegisterMetaType<MzDeviceInfo>("MzDeviceInfo");
    qRegisterMetaType<QList<MzDeviceInfo>>("QList<MzDeviceInfo>");
    qRegisterMetaType<MzVideoFileInfo>("MzVideoFileInfo");
    qRegisterMetaType<MzVideoCompressTaskInfo>("MzVideoCompressTaskInfo");
    qRegisterMetaType<MzAutoOrganziationCmpParamInfo>("MzAutoOrganziationCmpParamInfo");
    // One type under three spellings, since Qt finds it by name.
    qRegisterMetaType<dq::MzPhotoInfo>("MzPhotoInfo");
    qRegisterMetaType<dq::MzPhotoInfo>("MzPhotoInfo&");
    qRegisterMetaType<dq::MzPhotoInfo>("dq::MzPhotoInfo");
}
