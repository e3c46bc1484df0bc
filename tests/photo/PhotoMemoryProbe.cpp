// Builds one photo's thumbnail through the photo model, or checks one downloaded picture as the
// photo road does, under a limit on the address space it may add, and prints what came out. The
// memory tests run it so that a decoder that asks for a full-size copy of a large picture fails here
// instead of taking the machine's memory.
//
//     photo_memory_probe thumb PATH LIMIT_MB          prints "width height thumbnail(0|1)"
//     photo_memory_probe check PATH SUFFIX LIMIT_MB   prints "1" (kept) or "0"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

#include "AppPaths.h"
#include "MzMetaTypes.h"
#include "MzPhotoListModel.h"
#include "MzPhotoResultFile.h"
#include "MzSqlOperate.h"

namespace {

qint64 addressSpaceBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

bool limitTo(qint64 extraMb)
{
    const rlim_t limit = rlim_t(addressSpaceBytes() + extraMb * 1024 * 1024);
    const rlimit value{limit, limit};
    return setrlimit(RLIMIT_AS, &value) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    registerFoundationMetaTypes();
    platform::setApplicationDirOverride(QDir::currentPath());
    if (args.at(1) == QLatin1String("check") && args.size() == 5) {
        QFile file(args.at(2));
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        const QByteArray bytes = file.readAll();
        if (!limitTo(args.at(4).toLongLong()))
            return 3;
        std::printf("%d\n", MzPhotoResultFile::isPictureOfType(bytes, args.at(3)) ? 1 : 0);
        return 0;
    }
    if (args.at(1) != QLatin1String("thumb"))
        return 2;
    dq::MzPhotoListModel::Options options;
    options.dispatcher.devices = [] { return QList<MzDeviceInfo>(); };
    MzSqlOperate store;
    dq::MzPhotoListModel model(options, nullptr);
    model.SetDatabase(&store);
    model.AddPhotos({args.at(2)}, 0, MzPhotoModulePhotoPage);
    dq::MzPhotoInfo built;
    QEventLoop loop;
    QObject::connect(&model, &dq::MzPhotoListModel::GenerateThumbFinished, &loop, [&](const dq::MzPhotoInfo &info) {
        built = info;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (!limitTo(args.at(3).toLongLong()))
        return 3;
    model.GetPhotoPage(1, 10, QString(), false, true);
    loop.exec();
    std::printf("%d %d %d\n", built.width, built.height, QFileInfo::exists(built.thumb_path) ? 1 : 0);
    return built.file_guid.isEmpty() ? 4 : 0;
}
