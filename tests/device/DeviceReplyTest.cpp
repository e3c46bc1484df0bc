#include <QJsonObject>

#include <gtest/gtest.h>

#include "Mz3531NetworkManager.h"
#include "Mz3588NetworkManager.h"
#include "MzDeviceReply.h"
#include "MzHttpRequest.h"

TEST(DeviceReplyTest, ParseTakesOnlyObjectsOfAJsonReplysSize)
{
    QJsonObject object;
    EXPECT_TRUE(MzDeviceReply::parse(R"({"a":1})", object));
    EXPECT_EQ(object.size(), 1);
    for (const char *body : {"", "<html>500</html>", "{\"a\":", "OK", "[1,2]", "[]", "7", "\"text\"", "null"})
        EXPECT_FALSE(MzDeviceReply::parse(body, object)) << body;

    // A valid object just past the bound is refused unread.
    const QByteArray padded = "{\"a\":\"" + QByteArray(MzDeviceReply::MaxJsonBytes, 'x') + "\"}";
    EXPECT_FALSE(MzDeviceReply::parse(padded, object));
    const QByteArray fits = "{\"a\":\"" + QByteArray(MzDeviceReply::MaxJsonBytes - 8, 'x') + "\"}";
    EXPECT_TRUE(MzDeviceReply::parse(fits, object));
}

TEST(DeviceReplyTest, LoggedDeviceTextsStayOnOneLineAndWithinAKilobyte)
{
    EXPECT_EQ(MzDeviceReply::logText(QByteArray("t1\n[MzVideoCompress][DEBUG] forged\r\t\x01\x7f")),
              QByteArray("t1\\n[MzVideoCompress][DEBUG] forged\\r\\t\\x01\\x7f"));
    EXPECT_EQ(MzDeviceReply::logText(QStringLiteral("任务 ok")), QStringLiteral("任务 ok").toUtf8());
    const QByteArray long41k(41 * 1024, 'e');
    EXPECT_EQ(MzDeviceReply::logText(long41k), QByteArray(MzDeviceReply::MaxLoggedBytes, 'e') + "...");
    // Never half a character at the cut.
    const QByteArray wide = QString(600, QChar(0x4EFB)).toUtf8();
    const QByteArray cut = MzDeviceReply::logText(wide);
    EXPECT_EQ(QString::fromUtf8(cut.left(cut.size() - 3)), QString(341, QChar(0x4EFB)));
}

TEST(DeviceReplyTest, ValuesOfTheWrongTypeReadAsNothing)
{
    QJsonObject o;
    ASSERT_TRUE(MzDeviceReply::parse(
        R"({"i":7,"f":7.5,"s":"200","b":true,"big":3000000000,"neg":-3,"n":null,"p":"0.5","sz":1234.9})", o));
    EXPECT_EQ(MzDeviceReply::readInt(o, "i"), 7);
    EXPECT_EQ(MzDeviceReply::readInt(o, "neg"), -3);
    EXPECT_EQ(MzDeviceReply::readInt(o, "f"), 0);
    EXPECT_EQ(MzDeviceReply::readInt(o, "s"), 0);
    EXPECT_EQ(MzDeviceReply::readInt(o, "b"), 0);
    EXPECT_EQ(MzDeviceReply::readInt(o, "big"), 0);
    EXPECT_EQ(MzDeviceReply::readInt(o, "missing"), 0);
    EXPECT_EQ(MzDeviceReply::readText(o, "s"), QStringLiteral("200"));
    EXPECT_EQ(MzDeviceReply::readText(o, "i"), QString());
    EXPECT_TRUE(MzDeviceReply::readFlag(o, "b"));
    EXPECT_FALSE(MzDeviceReply::readFlag(o, "i"));
    EXPECT_DOUBLE_EQ(MzDeviceReply::readNumber(o, "p"), 0.5);
    EXPECT_DOUBLE_EQ(MzDeviceReply::readNumber(o, "f"), 7.5);
    EXPECT_EQ(MzDeviceReply::readSize(o, "sz"), 1234);
    EXPECT_EQ(MzDeviceReply::readSize(o, "s"), 0);
}

TEST(DeviceReplyTest, TextCode200)
{
    struct Case
    {
        const char *body;
        bool ok;
    };
    for (const Case &c : {Case{R"({"code":"200"})", true}, Case{R"({"code":200})", false},
                          Case{R"({"code":"500"})", false}, Case{R"({})", false}, Case{R"({"code":"abc"})", false}}) {
        QJsonObject o;
        ASSERT_TRUE(MzDeviceReply::parse(c.body, o));
        EXPECT_EQ(MzDeviceReply::isTextCode200(o), c.ok) << c.body;
    }
}

TEST(DeviceReplyTest, OnlyDottedDecimalIpv4Addresses)
{
    for (const char *ip : {"127.0.0.2", "192.168.1.100", "0.0.0.0", "255.255.255.255"})
        EXPECT_TRUE(MzHttpRequest::isIpv4Address(ip)) << ip;
    for (const char *ip : {"", "   ", " 127.0.0.2", "127.0.0.2 ", "127.0.0", "127.0.0.2.1", "256.1.1.1", "01.2.3.4",
                           "127.0.0.2:80", "localhost", "127.0.0.2/x", "1.2.3.-4", "１.2.3.4", "::1"})
        EXPECT_FALSE(MzHttpRequest::isIpv4Address(QString::fromUtf8(ip))) << ip;
}

TEST(DeviceReplyTest, OutsideQueryValuesArePercentEncoded)
{
    EXPECT_EQ(MzHttpRequest::queryValue(QStringLiteral("a1b2-c3_d.e~")), QStringLiteral("a1b2-c3_d.e~"));
    EXPECT_EQ(MzHttpRequest::queryValue(QStringLiteral("x&md5=0 #/?%")), QStringLiteral("x%26md5%3D0%20%23%2F%3F%25"));
}

TEST(DeviceReplyTest, Query3531FromParameters)
{
    const QString md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    MzVideoCompressParamInfo param;
    EXPECT_EQ(Mz3531NetworkManager::compressQuery(param, md5),
              QStringLiteral("bitrate=500&vcodectype=1&acodectype=3&encodetype=2&gopsize=100&maxquality=32"
                             "&minquality=32&fps=1000&md5=") +
                  md5 + QStringLiteral("&disablebframe=0"));

    struct Case
    {
        const char *type;
        const char *encodetype;
    };
    param.QP_min = 20;
    param.QP_max = 40;
    param.outBitRate = 800;
    param.iFrameInterval = -1;
    for (const Case &c : {Case{"CBR", "0"}, Case{"VBR", "1"}, Case{"cbr", "2"}, Case{"vbr", "2"}, Case{"CQP", "2"}}) {
        param.bitRateControlType = QString::fromLatin1(c.type);
        EXPECT_EQ(Mz3531NetworkManager::compressQuery(param, md5),
                  QStringLiteral("bitrate=800&vcodectype=1&acodectype=3&encodetype=") + QLatin1String(c.encodetype) +
                      QStringLiteral("&gopsize=-1&maxquality=40&minquality=20&fps=1000&md5=") + md5 +
                      QStringLiteral("&disablebframe=0"))
            << c.type;
    }
}

TEST(DeviceReplyTest, Query3588FromParameters)
{
    struct Case
    {
        const char *type;
        const char *pixFormat;
        const char *query;
    };
    MzVideoCompressParamInfo param;
    param.QP_min = 20;
    param.QP_max = 40;
    param.outBitRate = 800;
    param.videotype = 1;
    param.iFrameInterval = 100;
    for (const Case &c :
         {Case{"CBR", " yuvj420p ",
               "rcMode=0&vcodec=2&bitRate=800&iFrameQP=0&pFrameQP=0&isSplit=0&pixFormat=1&gop=100"},
          Case{"VBR", "yuv420p", "rcMode=1&vcodec=2&bitRate=800&iFrameQP=40&pFrameQP=20&isSplit=0&pixFormat=0&gop=100"},
          Case{"cbr", "YUVJ420P",
               "rcMode=2&vcodec=2&bitRate=800&iFrameQP=40&pFrameQP=20&isSplit=0&pixFormat=0&gop=100"},
          Case{"CQP", "", "rcMode=2&vcodec=2&bitRate=800&iFrameQP=40&pFrameQP=20&isSplit=0&pixFormat=0&gop=100"}}) {
        param.bitRateControlType = QString::fromLatin1(c.type);
        EXPECT_EQ(Mz3588NetworkManager::compressQuery(param, QString::fromLatin1(c.pixFormat)),
                  QString::fromLatin1(c.query))
            << c.type;
    }
    param.videotype = 0;
    param.bitRateControlType = QStringLiteral("CQP");
    EXPECT_TRUE(Mz3588NetworkManager::compressQuery(param, QString()).startsWith(QStringLiteral("rcMode=2&vcodec=1&")));
}
