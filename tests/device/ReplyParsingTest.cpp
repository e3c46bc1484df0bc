/*
 * Checks how MzNetworkManager turns device replies into results and which requests it sends, for
 * the two device families chosen by a flag. Most tests walk a table of reply, HTTP status and
 * expected outcome: they script the reply on a ScriptedDevice, make the call, compare the return
 * value and the output arguments, and often look at the last request the device saw. Outputs start
 * from marker values such as -1 or "untouched", so a refused reply that still writes to them is
 * noticed. The device is new for each test, while the network manager is shared.
 */
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "MzNetworkManager.h"
#include "ScriptedDevice.h"
#include "TempWorkDir.h"

namespace {

// The flag picks both the route and the rules for reading the reply: a load query goes to
// /fileCompress/loadinfo with 1 and to /loadinfo with 0.
const int kRK3588 = 1;
const int k3531 = 0;

class ReplyParsingTest : public TempDirTest
{
protected:
    void SetUp() override { ASSERT_TRUE(device.isListening()) << "cannot listen on " << device.ip(); }

    // The bytes are on disk when the caller gets the path, since the QFile closes as it goes out
    // of scope. The check is an EXPECT because an ASSERT can only be used in a function returning
    // void.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = work.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Comparing parsed objects leaves key order and spacing out of the test. A body that is no
    // JSON object gives an empty one, which does not match the filled objects expected here.
    static QJsonObject jsonOf(const std::string &body)
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    }

    ScriptedDevice device;
    const QString ip = device.address();
    MzNetworkManager *net = MzNetworkManager::instance();
    // Default settings, for calls whose settings play no part in the outcome.
    MzVideoCompressParamInfo param;
};

struct UploadCase
{
    const char *reply;
    int status;
    bool ok;
    // On success this is the task id, on a refusal the device's reason or a general text.
    const char *result; // "untouched" keeps the caller's text
};

// Scripts the reply, uploads with default settings and compares both outcomes. Since the text
// starts as "untouched", a case expecting that word shows that the call left the caller's text
// alone. The defaults matter to the callers too: they compare the settings in the last request
// with fixed values.
void expectUpload(MzNetworkManager *net, ScriptedDevice &device, const QString &ip, const QString &file, int flag,
                  const char *path, const UploadCase &c)
{
    device.setReply("POST", path, c.reply, c.status);
    QString result = QStringLiteral("untouched");
    EXPECT_EQ(net->uploadCompress(ip, QStringLiteral("K"), file, MzVideoCompressParamInfo(), result,
                                  QStringLiteral("yuv420p"), flag),
              c.ok)
        << c.reply;
    EXPECT_EQ(result, QString::fromUtf8(c.result)) << c.reply;
}

} // namespace

TEST_F(ReplyParsingTest, Upload3588)
{
    // The file name used with this content has a blank in it, which must reach the device as it
    // is.
    const QByteArray content("rk3588 source bytes");
    const QString file = writeFile(QStringLiteral("clip one.mp4"), content);
    // For this family a missing code reads as 0, as with u2, so the task id then decides. A
    // refusal that gives no message, like code 2, yields the general text "Service error", while a
    // reply that is no object leaves the text alone.
    for (const UploadCase &c : {
             UploadCase{R"({"code":0,"uuid":"u1"})", 200, true, "u1"},
             UploadCase{R"({"uuid":"u2"})", 200, true, "u2"},
             UploadCase{R"({"code":"500","uuid":"u3"})", 200, true, "u3"},     // a text code reads as 0
             UploadCase{R"({"code":0,"uuid":"u4"})", 500, false, "untouched"}, // only a 200 is an answer
             UploadCase{R"({"code":0})", 200, false, "Service error"},         // no task id is no task
             UploadCase{"[]", 200, false, "untouched"},                        // not the object a reply is
             UploadCase{R"({"code":3,"message":"reached max load"})", 200, false, "reached max load"},
             // A refusal under another status is still no answer, but gives its reason.
             UploadCase{R"({"code":3,"message":"reached max load"})", 503, false, "reached max load"},
             UploadCase{R"({"code":2})", 500, false, "Service error"},
             UploadCase{"<html>busy</html>", 200, false, "untouched"},
         })
        expectUpload(net, device, ip, file, kRK3588, "/fileCompress/start", c);

    const ScriptedDevice::Seen seen = device.last("POST", "/fileCompress/start");
    // The comparison covers the whole set, so a missing, added or doubled form field fails it. The
    // file is no part of it; it travels as a multipart section and is looked at below.
    const httplib::Params expected{{"rcMode", "2"},    {"vcodec", "2"},  {"bitRate", "500"}, {"iFrameQP", "32"},
                                   {"pFrameQP", "32"}, {"isSplit", "0"}, {"pixFormat", "0"}, {"gop", "100"}};
    EXPECT_EQ(seen.params, expected);
    // Fatal, because the lines below dereference what find() returns, which would be the end
    // iterator without such a section.
    ASSERT_EQ(seen.files.count("file"), 1u);
    EXPECT_EQ(seen.files.find("file")->second.filename, "clip one.mp4");
    EXPECT_EQ(seen.files.find("file")->second.content, content.toStdString());
}

TEST_F(ReplyParsingTest, Upload3531)
{
    // 3145745 bytes: three blocks of 1 MiB and a rest of 17, so a sender working in such blocks
    // has to get a short last one right.
    const QByteArray content(3 * 1048576 + 17, 'x');
    const QString file = writeFile(QStringLiteral("clip.mp4"), content);
    // The rules are the reverse of the other family's: the code must be the text "200", and the
    // number 200 is a refusal. Success also needs a taskid and an HTTP status of 200. The reason
    // is read from msg, not message, and is passed on even under status 500.
    for (const UploadCase &c : {
             UploadCase{R"({"code":"200","taskid":"t1"})", 200, true, "t1"},
             UploadCase{R"({"code":"200","taskid":"t2"})", 500, false, "untouched"},
             UploadCase{R"({"code":200,"taskid":"t3"})", 200, false, "Service error"}, // a number is no text
             UploadCase{R"({"code":200,"taskid":"t3","msg":"m"})", 200, false, "m"},
             UploadCase{R"({"code":"500","msg":"busy"})", 200, false, "busy"},
             UploadCase{R"({"code":"500","msg":"file md5 error"})", 500, false, "file md5 error"},
             UploadCase{"<html>busy</html>", 500, false, "untouched"},
             UploadCase{R"({"code":"200"})", 200, false, "Service error"},
             UploadCase{"not json", 200, false, "untouched"},
         })
        expectUpload(net, device, ip, file, k3531, "/upload/compress", c);

    const ScriptedDevice::Seen seen = device.last("POST", "/upload/compress");
    // The checksum is worked out here from the same bytes, so the md5 parameter is tested against
    // the content and not against a fixed text.
    const std::string md5 = QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex().toStdString();
    const httplib::Params expected{{"bitrate", "500"}, {"vcodectype", "1"},   {"acodectype", "3"},  {"encodetype", "2"},
                                   {"gopsize", "100"}, {"maxquality", "32"},  {"minquality", "32"}, {"fps", "1000"},
                                   {"md5", md5},       {"disablebframe", "0"}};
    EXPECT_EQ(seen.params, expected);
    // Compared inside EXPECT_TRUE so that a failure prints the length and not 3 MiB of text. Here
    // the file is the bare request body, with the settings beside it as parameters.
    EXPECT_TRUE(seen.body == content.toStdString()) << seen.body.size();
}

TEST_F(ReplyParsingTest, UploadOfAMissingOrUnreadableFileSendsNothing)
{
    // Both upload routes are scripted to succeed, so an upload that did go out would be taken as
    // accepted and break the expectations below.
    device.setReply("POST", "/upload/compress", R"({"code":"200","taskid":"t1"})");
    device.setReply("POST", "/fileCompress/start", R"({"code":0,"uuid":"u1"})");
    QString result = QStringLiteral("untouched");
    for (const int flag : {k3531, kRK3588})
        EXPECT_FALSE(net->uploadCompress(ip, QStringLiteral("K"), work.filePath(QStringLiteral("gone.mp4")), param,
                                         result, QString(), flag));
    // A folder is no source (libcurl would send it as an empty part).
    for (const int flag : {k3531, kRK3588}) {
        EXPECT_FALSE(net->uploadCompress(ip, QStringLiteral("K"), work.path(), param, result, QString(), flag));
        EXPECT_FALSE(net->upgradeFirmware(ip, work.path(), flag));
    }
    // One text is passed through all the uploads above, so this covers both the missing file and
    // the folder.
    EXPECT_EQ(result, QStringLiteral("untouched"));
    EXPECT_EQ(device.count("POST", "/upload/compress") + device.count("POST", "/fileCompress/start"), 0);
    EXPECT_EQ(device.count("POST", "/version") + device.count("POST", "/fileCompress/updateSM"), 0);
}

struct StatusCase
{
    const char *reply;
    int status;
    bool ok;
    // A refusal still hands out the device's code, such as 510; -1 means there was no usable
    // answer and the caller's value stayed.
    int code;
    int progress;
    qint64 size;
    const char *message;
};

// The caller scripts the reply first; this makes the call and compares the five results. The
// numbers start at -1, which tells an output left alone from one set to 0 because its field is
// missing.
void expectTaskStatus(MzNetworkManager *net, const QString &ip, const QString &taskId, int flag, const StatusCase &c)
{
    QString message;
    int progress = -1, code = -1;
    qint64 size = -1;
    EXPECT_EQ(net->getTaskStatus(ip, taskId, message, progress, size, code, flag), c.ok) << c.reply;
    EXPECT_EQ(code, c.code) << c.reply;
    EXPECT_EQ(progress, c.progress) << c.reply;
    EXPECT_EQ(size, c.size) << c.reply;
    EXPECT_EQ(message, QString::fromUtf8(c.message)) << c.reply;
}

TEST_F(ReplyParsingTest, TaskStatus3588)
{
    // Progress is a fraction turned into whole percent by cutting off the rest: 0.999 gives 99.9
    // and so 99, and only 1.0 gives 100 here, so a task that is nearly done does not look
    // finished. A fraction sent as text is read too, "0.5" giving 50, and a missing fileSize
    // becomes 0.
    for (const StatusCase &c : {
             StatusCase{R"({"code":0,"progress":0.999,"fileSize":1234})", 200, true, 0, 99, 1234, ""},
             StatusCase{R"({"code":0,"progress":1.0,"fileSize":5})", 200, true, 0, 100, 5, ""},
             StatusCase{R"({"code":0,"progress":"0.5"})", 200, true, 0, 50, 0, ""},
             StatusCase{R"({"progress":0.25})", 200, true, 0, 25, 0, ""},
             StatusCase{R"({"code":510,"message":"not supported"})", 200, false, 510, -1, -1, "not supported"},
             StatusCase{R"({"code":0,"progress":1.0})", 500, false, -1, -1, -1, ""}, // httplib: 200 only
             StatusCase{"<html/>", 200, false, -1, -1, -1, ""},
         }) {
        device.setReply("POST", "/fileCompress/progress", c.reply, c.status);
        expectTaskStatus(net, ip, QStringLiteral("u 1&x"), kRK3588, c);
    }
    const ScriptedDevice::Seen seen = device.last("POST", "/fileCompress/progress");
    // The id travels inside a JSON body, so its blank and ampersand must arrive unchanged, without
    // any URL encoding.
    EXPECT_EQ(jsonOf(seen.body), QJsonObject({{"uuid", "u 1&x"}}));
    ASSERT_GT(seen.headers.count("Content-Type"), 0u);
    EXPECT_EQ(seen.headers.find("Content-Type")->second, "application/json");
}

TEST_F(ReplyParsingTest, TaskStatus3531)
{
    // Progress is in percent already. A size of 1234.9 is cut to 1234, and one sent as text
    // becomes 0. An errCode sent as text also reads as 0, so the reply "3" counts as success with
    // nothing done yet.
    for (const StatusCase &c : {
             StatusCase{R"({"errCode":0,"taskProcess":50,"FileSize":1234.9})", 200, true, 0, 50, 1234, ""},
             StatusCase{R"({"errCode":0,"taskProcess":100,"FileSize":"12"})", 200, true, 0, 100, 0, ""},
             StatusCase{R"({"errCode":510,"message":"no"})", 200, false, 510, -1, -1, "no"},
             StatusCase{R"({"errCode":"3"})", 200, true, 0, 0, 0, ""},
             StatusCase{R"({"errCode":0})", 404, false, -1, -1, -1, ""},
             StatusCase{"oops", 200, false, -1, -1, -1, ""},
         }) {
        device.setReply("GET", "/TaskStatus", c.reply, c.status);
        expectTaskStatus(net, ip, QStringLiteral("t 1&md5=x"), k3531, c);
    }
    // The task id arrives whole: it cannot add query fields of its own.
    const httplib::Params expected{{"taskId", "t 1&md5=x"}};
    // Put into the query unescaped, this id would arrive as taskId "t 1" and a second field md5
    // with the value "x".
    EXPECT_EQ(device.last("GET", "/TaskStatus").params, expected);
}

// The steps for a family share one target path and build on each other: a good download leaves a
// file there first, so the check after the empty reply shows that the old file is removed as well.
TEST_F(ReplyParsingTest, DownloadCountsOnlyAWhole200)
{
    struct Case
    {
        const char *path;
        int flag;
    };
    const std::string result(4096, 'r');
    for (const Case &family : {Case{"/FileDownload", k3531}, Case{"/fileCompress/download", kRK3588}}) {
        const QString save = work.filePath(QStringLiteral("out.mp4"));
        // Leaves out the last argument, the source size, so these cases turn on the status, the
        // expected size and the completeness of the body.
        const auto download = [&](qint64 expected) {
            return net->downloadFile(ip, QStringLiteral("id/1"), save, expected, QStringLiteral("K"), family.flag);
        };
        device.setReply("GET", family.path, result);
        EXPECT_TRUE(download(4096)) << family.path;
        EXPECT_EQ(QFile(save).size(), 4096);
        EXPECT_TRUE(download(0)) << family.path; // size unknown: the status decides
        // ... and an empty body is no result, whatever the status.
        device.setReply("GET", family.path, std::string(), 200);
        EXPECT_FALSE(download(0)) << family.path;
        EXPECT_FALSE(QFile::exists(save)) << family.path;

        for (const int status : {404, 500}) {
            device.setReply("GET", family.path, R"({"code":1,"message":"no such task"})", status);
            // The error text must not end up on disk as if it were the video.
            EXPECT_FALSE(download(4096)) << family.path << status;
            EXPECT_FALSE(QFile::exists(save)) << family.path << status;
        }
        device.setReply("GET", family.path, result.substr(0, 1000)); // whole reply, but not the reported size
        // The transfer itself is complete and the status is 200; only the comparison of 1000 bytes
        // with the expected 4096 refuses it.
        EXPECT_FALSE(download(4096)) << family.path;
        EXPECT_FALSE(QFile::exists(save));

        ScriptedDevice::Reply cut;
        cut.body = result.substr(0, 1000);
        // The header promises 4096 bytes and 1000 follow. The call passes 0 as the expected size,
        // so no comparison of sizes can catch this: the broken transfer alone has to fail the
        // call.
        cut.declaredLength = result.size();
        cut.contentType = "application/octet-stream";
        device.setReply("GET", family.path, cut);
        EXPECT_FALSE(download(0)) << family.path;
        EXPECT_FALSE(QFile::exists(save));

        const httplib::Params id{{family.flag == k3531 ? "taskId" : "uuid", "id/1"}};
        // The id goes by another name in each family, and its slash must arrive as part of the
        // value.
        EXPECT_EQ(device.last("GET", family.path).params, id);
    }
}

TEST_F(ReplyParsingTest, DownloadIntoAMissingFolderSendsNothing)
{
    // Nothing has created the folder no/such, so the target cannot be opened. That has to be found
    // out before the device is asked, as the count of requests shows.
    for (const int flag : {k3531, kRK3588})
        EXPECT_FALSE(net->downloadFile(ip, QStringLiteral("t"), work.filePath(QStringLiteral("no/such/out.mp4")), 10,
                                       QStringLiteral("K"), flag));
    EXPECT_EQ(device.count("GET", "/FileDownload") + device.count("GET", "/fileCompress/download"), 0);
}

// One request of a family answered with a reply and a status, and whether the call succeeds.
struct RouteCase
{
    int flag;
    const char *method;
    const char *path;
    const char *reply;
    int status;
    bool ok;
};

TEST_F(ReplyParsingTest, Delete)
{
    using Case = RouteCase;
    // One family reports success as the number 0, the other as the text "200"; the number 200 or a
    // missing code counts as a refusal there. For the 3588 the HTTP status has to be 200 as well.
    for (const Case &c : {Case{kRK3588, "POST", "/fileCompress/delete", R"({"code":0})", 200, true},
                          Case{kRK3588, "POST", "/fileCompress/delete", R"({"code":0})", 500, false},
                          Case{kRK3588, "POST", "/fileCompress/delete", R"({"code":1})", 200, false},
                          Case{kRK3588, "POST", "/fileCompress/delete", "gone", 200, false},
                          Case{k3531, "DELETE", "/file", R"({"code":"200"})", 200, true},
                          Case{k3531, "DELETE", "/file", R"({"code":200})", 200, false},
                          Case{k3531, "DELETE", "/file", R"({})", 200, false}}) {
        device.setReply(c.method, c.path, c.reply, c.status);
        // The third switch is the only false one, so it can be told apart in the bodies below,
        // where it must appear as cleanuploaddir.
        EXPECT_EQ(net->deleteFile(ip, QStringLiteral("T1"), true, true, false, c.flag), c.ok) << c.path << c.reply;
    }
    const ScriptedDevice::Seen rk = device.last("POST", "/fileCompress/delete");
    // Compared as text, unlike the other family's body, so this also fixes the compact form and
    // the alphabetical order in which QJsonObject writes its keys.
    EXPECT_EQ(rk.body, R"({"data":{"cleanuploaddir":false,"compressfile":true,"originfile":true},"uuid":"T1"})");
    ASSERT_EQ(rk.headers.count("Content-Type"), 1u);
    EXPECT_EQ(rk.headers.find("Content-Type")->second, "application/json;charset=UTF-8");
    const ScriptedDevice::Seen hi = device.last("DELETE", "/file");
    EXPECT_EQ(jsonOf(hi.body),
              QJsonObject({{"taskid", "T1"}, {"originfile", true}, {"compressfile", true}, {"cleanuploaddir", false}}));
    ASSERT_EQ(hi.headers.count("Content-Type"), 1u);
    EXPECT_EQ(hi.headers.find("Content-Type")->second, "application/json;charset=UTF-8");
}

TEST_F(ReplyParsingTest, LoadAndVersion)
{
    struct Case
    {
        int flag;
        const char *path;
        const char *reply;
        bool ok;
        int load; // current, maximum and free space as load, load + 1, load + 2; -1 untouched
    };
    // The 3588 reply needs code 0 and nests its numbers under data; with code 5 the numbers
    // present are not taken over. The 3531 reply has no code to check, so even an empty object is
    // a load of zeros, while a page that is not JSON is none.
    for (const Case &c :
         {Case{kRK3588, "/fileCompress/loadinfo",
               R"({"code":0,"data":{"currenttransload":2,"maxtransload":3,"freediskspace":4}})", true, 2},
          Case{kRK3588, "/fileCompress/loadinfo", R"({"code":0})", true, 0},
          Case{kRK3588, "/fileCompress/loadinfo", R"({"code":5,"data":{"currenttransload":2}})", false, -1},
          Case{k3531, "/loadinfo", R"({"currenttransload":7,"maxtransload":8,"freediskspace":9})", true, 7},
          Case{k3531, "/loadinfo", R"({})", true, 0}, Case{k3531, "/loadinfo", "<html/>", false, -1}}) {
        device.setReply("GET", c.path, c.reply);
        int cur = -1, max = -1, space = -1;
        EXPECT_EQ(net->getDeviceLoadInfo(ip, cur, max, space, c.flag), c.ok) << c.reply;
        // The step is 1 only for a positive load. A load of 2 expects 2, 3 and 4, but a load of 0
        // stands for missing fields, which all read as 0 and not as 0, 1 and 2.
        const int add = c.load > 0 ? 1 : 0;
        EXPECT_EQ(cur, c.load) << c.reply;
        EXPECT_EQ(max, c.load < 0 ? -1 : c.load + add) << c.reply;
        EXPECT_EQ(space, c.load < 0 ? -1 : c.load + 2 * add) << c.reply;
    }

    // A page of another status is no load, whatever its body says.
    for (const Case &c : {Case{k3531, "/loadinfo", R"({"code":"404","msg":"not found"})", false, -1},
                          Case{kRK3588, "/fileCompress/loadinfo", R"({"code":0,"data":{}})", false, -1}}) {
        // The second body has code 0, which is accepted under status 200, so the refusal here
        // comes from the 404 alone.
        device.setReply("GET", c.path, c.reply, 404);
        int cur = -1, max = -1, space = -1;
        EXPECT_FALSE(net->getDeviceLoadInfo(ip, cur, max, space, c.flag)) << c.reply;
        EXPECT_EQ(max, -1) << c.reply;
    }

    struct VersionCase
    {
        int flag;
        const char *path;
        const char *reply;
        bool ok;
        const char *version;
    };
    // The version text is handed on as the device sent it, with any prefix such as "Version:". An
    // empty object from a 3531 is a success with an empty version, while a refused or unreadable
    // reply leaves the caller's text alone.
    for (const VersionCase &c :
         {VersionCase{kRK3588, "/fileCompress/version", R"({"code":0,"data":{"version":"RK3588 V2.1.0"}})", true,
                      "RK3588 V2.1.0"},
          VersionCase{kRK3588, "/fileCompress/version", R"({"code":1})", false, "untouched"},
          VersionCase{k3531, "/version", R"({"version":"Version:V1.0.3"})", true, "Version:V1.0.3"},
          VersionCase{k3531, "/version", R"({})", true, ""}, VersionCase{k3531, "/version", "x", false, "untouched"}}) {
        device.setReply("GET", c.path, c.reply);
        QString version = QStringLiteral("untouched");
        EXPECT_EQ(net->getDeviceVersion(ip, version, c.flag), c.ok) << c.reply;
        EXPECT_EQ(version, QString::fromUtf8(c.version)) << c.reply;
    }
    // The 3531 answers on two ports: its version is asked on 8080, its load on 10048.
    EXPECT_EQ(device.last("GET", "/version").port, 8080);
    EXPECT_EQ(device.last("GET", "/loadinfo").port, 10048);
}

TEST_F(ReplyParsingTest, RebootFirmwareAndNetwork)
{
    using Case = RouteCase;
    const QString image = writeFile(QStringLiteral("fw.img"), QByteArray("firmware"));
    // Chooses the call from the route, so the table needs no column for it. "net" matches both
    // /netcard and modifynetwork, and whatever holds neither word is a firmware upload. A new
    // route in the table has to fit these tests or it runs the wrong call.
    const auto run = [&](const Case &c) {
        if (QByteArray(c.path).contains("reboot"))
            return net->reboot(ip, c.flag);
        if (QByteArray(c.path).contains("net"))
            return net->modifyNetwork(ip, QStringLiteral("192.168.1.9"), QStringLiteral("255.255.255.0"),
                                      QStringLiteral("192.168.1.1"), c.flag);
        return net->upgradeFirmware(ip, image, c.flag);
    };
    // For these 3531 calls a code of 200 must be a number, the reverse of its upload and delete
    // replies, where it must be text. A reboot or network change also succeeds with success set to
    // true, but the text "true" does not count.
    for (const Case &c : {Case{kRK3588, "GET", "/fileCompress/reboot", R"({"code":0})", 200, true},
                          Case{kRK3588, "GET", "/fileCompress/reboot", R"({"code":0})", 500, false},
                          Case{kRK3588, "GET", "/fileCompress/reboot", R"({"code":9})", 200, false},
                          Case{kRK3588, "GET", "/fileCompress/reboot", "up", 200, false},
                          Case{k3531, "PUT", "/system/reboot", R"({"success":true})", 200, true},
                          Case{k3531, "PUT", "/system/reboot", R"({"code":200})", 200, true},
                          Case{k3531, "PUT", "/system/reboot", R"({"code":"200"})", 200, false},
                          Case{kRK3588, "POST", "/fileCompress/updateSM", R"({"code":0})", 200, true},
                          Case{kRK3588, "POST", "/fileCompress/updateSM", R"({"code":1})", 200, false},
                          Case{k3531, "POST", "/version", R"({"code":200})", 200, true},
                          Case{k3531, "POST", "/version", R"({"code":"200"})", 200, false},
                          Case{kRK3588, "POST", "/fileCompress/modifynetwork", R"({"code":0})", 200, true},
                          Case{k3531, "POST", "/netcard", R"({"success":true})", 200, true},
                          Case{k3531, "POST", "/netcard", R"({"success":"true"})", 200, false}}) {
        device.setReply(c.method, c.path, c.reply, c.status);
        EXPECT_EQ(run(c), c.ok) << c.path << " " << c.reply << " " << c.status;
    }
    EXPECT_EQ(device.last("PUT", "/system/reboot").port, 8080);
    const ScriptedDevice::Seen firmware3531 = device.last("POST", "/version");
    const ScriptedDevice::Seen firmware3588 = device.last("POST", "/fileCompress/updateSM");
    ASSERT_EQ(firmware3531.files.count("file"), 1u);
    ASSERT_EQ(firmware3588.files.count("file"), 1u);
    EXPECT_EQ(firmware3531.files.find("file")->second.filename, "fw.img");
    EXPECT_EQ(firmware3588.files.find("file")->second.content, "firmware");
    // Firmware goes to updateSM alone; the route with the similar name must stay unused.
    EXPECT_EQ(device.count("POST", "/fileCompress/update"), 0);
    // The two families get the same settings in different shapes: one nested under data, with
    // netmask and an interface name that the caller did not pass, the other flat, with mask.
    EXPECT_EQ(jsonOf(device.last("POST", "/fileCompress/modifynetwork").body),
              QJsonObject({{"data", QJsonObject({{"name", "eth0"},
                                                 {"ip", "192.168.1.9"},
                                                 {"netmask", "255.255.255.0"},
                                                 {"gateway", "192.168.1.1"}})}}));
    EXPECT_EQ(jsonOf(device.last("POST", "/netcard").body),
              QJsonObject({{"ip", "192.168.1.9"}, {"mask", "255.255.255.0"}, {"gateway", "192.168.1.1"}}));
}

TEST_F(ReplyParsingTest, ServerStatus)
{
    struct Case
    {
        const char *reply;
        int status;
        bool ok;
        // The family is told only by a ready device: errCode 3 with deviceType 1 still gives -1.
        int type;
        // -7 is the value the caller starts with, so it marks the replies that must not touch the
        // code.
        int code;
        // Ids are handed out with errCode 4 only, and entries that are no text are dropped:
        // ["a",1,"b"] gives a and b, while the same field beside errCode 2 gives none.
        QStringList ids;
    };
    // Only an object naming its code (and any family it names) as whole numbers is a status;
    // anything else is no answer, which leaves the code as it was.
    for (const Case &c :
         {Case{"{}", 200, false, -1, -7, {}}, Case{"[]", 200, false, -1, -7, {}},
          Case{"[1,2,3]", 200, false, -1, -7, {}}, Case{R"({"errCode":0,"deviceType":1})", 200, true, 1, 0, {}},
          Case{R"({"errCode":0,"deviceType":0})", 200, true, 0, 0, {}},
          Case{R"({"errCode":0})", 200, true, 0, 0, {}}, // a ready device naming no family is a 3531
          Case{R"({"errCode":0,"deviceType":"1"})", 200, false, -1, -7, {}},
          Case{R"({"errCode":0,"deviceType":1.5})", 200, false, -1, -7, {}},
          Case{R"({"errCode":"4","deviceType":1})", 200, false, -1, -7, {}},
          Case{R"({"errCode":"0","deviceType":"0"})", 200, false, -1, -7, {}},
          Case{R"({"errCode":4,"deviceType":1,"videoId":["a",1,"b"]})", 200, false, -1, 4, {"a", "b"}},
          Case{R"({"errCode":4,"videoId":["a"]})", 200, false, -1, 4, {"a"}},
          Case{R"({"errCode":3})", 200, false, -1, 3, {}},
          Case{R"({"errCode":2,"deviceType":0,"videoId":["a"]})", 200, false, -1, 2, {}},
          Case{R"({"errCode":3,"deviceType":1})", 200, false, -1, 3, {}},
          Case{R"({"errCode":0})", 404, false, -1, -7, {}}, Case{"not json", 200, false, -1, -7, {}}}) {
        device.setReply("GET", "/State", c.reply, c.status);
        // The starting values differ from what a failed call leaves behind. The family must go
        // from 5 to -1 and the stale id must vanish after any failure, while the code changes only
        // when the reply was a valid status.
        int type = 5, code = -7;
        QStringList ids{QStringLiteral("stale")};
        EXPECT_EQ(net->getServerStatus(ip, 10048, type, code, ids), c.ok) << c.reply;
        EXPECT_EQ(type, c.type) << c.reply;
        EXPECT_EQ(code, c.code) << c.reply;
        EXPECT_EQ(ids, c.ids) << c.reply;
    }
    int type = 5, code = -7;
    QStringList ids;
    ClosedDevice closed;
    // A failed call to this address ends like an unusable reply: the family is reset and the code
    // is kept.
    EXPECT_FALSE(net->getServerStatus(closed.address(), 10048, type, code, ids));
    EXPECT_EQ(type, -1);
    EXPECT_EQ(code, -7);
}

TEST_F(ReplyParsingTest, AddressesThatAreNoDeviceAddress)
{
    // The spy records the signal's messages in the order they are sent, which the comparison by
    // position below needs. It listens to the shared manager, so it counts whatever that instance
    // sends during the test.
    QSignalSpy messages(net, &MzNetworkManager::sig_msgText);
    QString result = QStringLiteral("untouched");
    const QString file = writeFile(QStringLiteral("a.mp4"), QByteArray("a"));
    for (const int flag : {k3531, kRK3588}) {
        // An empty address makes each of these three calls fail with a message, unlike the
        // malformed addresses further down.
        EXPECT_FALSE(net->uploadCompress(QString(), QStringLiteral("K"), file, param, result, QString(), flag));
        EXPECT_FALSE(net->deleteFile(QString(), QStringLiteral("T"), true, true, false, flag));
        EXPECT_FALSE(net->upgradeFirmware(QString(), file, flag));
    }
    // Two families times three calls give six messages. The check is fatal because the loop below
    // uses the number of messages to index the list of expected texts.
    ASSERT_EQ(messages.size(), 6);
    const QString english = QStringLiteral("Please check the service address settings");
    // The order follows the loop: upload, delete and firmware for the 3531, then the same for the
    // 3588. Only the last, the 3588 firmware upload, has its message in Chinese.
    const QStringList expected{english, english, english, english, english, QStringLiteral("请检查服务地址设置")};
    for (int i = 0; i < messages.size(); ++i)
        EXPECT_EQ(messages[i][0].toString(), expected[i]);

    // Blanks or anything but an IPv4 address fail before a request is built, without a message.
    messages.clear();
    // Two of these hold the device's own valid address with something added, so they show that a
    // leading blank is not trimmed and that extra text cannot slip into the URL.
    for (const QString &bad :
         {QStringLiteral("   "), ip + QStringLiteral("/x?"), QStringLiteral("localhost"), QStringLiteral(" ") + ip}) {
        for (const int flag : {k3531, kRK3588}) {
            int n = 0;
            QString text;
            qint64 size = 0;
            EXPECT_FALSE(net->uploadCompress(bad, QStringLiteral("K"), file, param, result, QString(), flag));
            // The same variable serves as progress and code, and for all three load values further
            // down, since only the return value counts here.
            EXPECT_FALSE(net->getTaskStatus(bad, QStringLiteral("T"), text, n, size, n, flag));
            EXPECT_FALSE(net->downloadFile(bad, QStringLiteral("T"), work.filePath(QStringLiteral("o")), 1,
                                           QStringLiteral("K"), flag));
            EXPECT_FALSE(net->getDeviceLoadInfo(bad, n, n, n, flag));
            EXPECT_FALSE(net->getDeviceVersion(bad, text, flag));
            EXPECT_FALSE(net->reboot(bad, flag));
        }
    }
    EXPECT_EQ(messages.size(), 0);
    // The text has passed through the uploads of both loops, so neither an empty nor a malformed
    // address may write a reason into it.
    EXPECT_EQ(result, QStringLiteral("untouched"));
}
