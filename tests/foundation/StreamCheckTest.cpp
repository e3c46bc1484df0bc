/*
 * Checks how MzUtil::judgeFileStream turns a JSON listing of a file's streams, the warnings
 * printed with it and the success of the run into a verdict. The listings come from fixture files,
 * some with a few keys of the first stream replaced, or are written out in the table. One loop
 * passes each row to the function and compares the returned verdict, the error number, the options
 * and whether a reason was given.
 */
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "MzUtil.h"

namespace {

// Placed in cmd before each call, so a row that expects it back proves that the options were not
// touched.
const QString kCallerText = QStringLiteral("caller's text");

// The fixtures folder comes from a macro that must be a string literal, as it is joined to the
// slash at compile time. A file that cannot be opened fails the test by name and yields empty
// bytes, so the remaining rows still run.
QByteArray readFixture(const QString &name)
{
    QFile file(QStringLiteral(KORVANE_FIXTURES_DIR "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// The fixture with keys of its first stream replaced.
QByteArray withFirstStream(const QString &name, const QJsonObject &changes)
{
    // Qt's JSON values are copies, so the changed stream has to be put back into the array and the
    // array into the root. The fixture needs at least one stream; a key that exists is overwritten
    // and a new one added.
    QJsonObject root = QJsonDocument::fromJson(readFixture(name)).object();
    QJsonArray streams = root.value("streams").toArray();
    QJsonObject first = streams.at(0).toObject();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        first.insert(it.key(), it.value());
    streams.replace(0, first);
    root.insert("streams", streams);
    return QJsonDocument(root).toJson();
}

// One row of the table. The error numbers add up from bits: 2 stands alone where just the audio is
// encoded again, 4 goes with the frame rate, 8 with a timecode track and 16 with the pixel format,
// while 1 joins in where the video is encoded again. So 17 is 16 + 1 and 5 is 4 + 1.
struct CheckCase
{
    const char *what;
    QByteArray output;
    QString warnings;
    bool runSucceeded;
    bool isOK;
    int errorNo;
    QString cmd; // kCallerText: left as the caller passed it
    bool hasReason;
};

} // namespace

TEST(StreamCheck, VerdictBitsAndOptions)
{
    const QString h264Aac = QStringLiteral("h264_aac.json");
    const QString vfr = QStringLiteral("h264_vfr_aac.json");
    const QString reencode = QStringLiteral("-c:v libx264 -c:a aac -crf 20");
    const QString rate30 = reencode + QStringLiteral(" -r 30.00");
    // The rate rows mark the limits: 1/1 and 200/1 pass, 1/2 and 201/1 do not, and 0/0 has no
    // value at all. The new rate is taken from the average and written with two decimals, so 25/1
    // gives 25.00; an average of 0/0 falls back to a plain 30. Certain warnings turn a listing
    // that would pass into error 3, and their case varies between rows.
    const CheckCase cases[] = {
        {"H.264 + AAC", readFixture(h264Aac), {}, true, true, 0, kCallerText, false},
        {"HEVC + MP3", readFixture("hevc_mp3.json"), {}, true, false, 2, "-c:v copy -c:a aac -crf 20", false},
        {"10-bit 4:2:2",
         readFixture("h264_yuv422p10le_aac.json"),
         {},
         true,
         false,
         17,
         reencode + " -pix_fmt yuv420p",
         false},
        {"variable rate", readFixture(vfr), {}, true, false, 5, reencode + " -r 29.97", false},
        {"variable rate, avg 0/0",
         withFirstStream(vfr, {{"avg_frame_rate", "0/0"}}),
         {},
         true,
         false,
         5,
         reencode + " -r 30",
         false},
        {"variable rate, avg 25/1",
         withFirstStream(vfr, {{"avg_frame_rate", "25/1"}}),
         {},
         true,
         false,
         5,
         reencode + " -r 25.00",
         false},
        {"rate 200/1", withFirstStream(h264Aac, {{"r_frame_rate", "200/1"}}), {}, true, true, 0, kCallerText, false},
        {"rate 1/1", withFirstStream(h264Aac, {{"r_frame_rate", "1/1"}}), {}, true, true, 0, kCallerText, false},
        {"rate 201/1", withFirstStream(h264Aac, {{"r_frame_rate", "201/1"}}), {}, true, false, 5, rate30, false},
        {"rate 1/2", withFirstStream(h264Aac, {{"r_frame_rate", "1/2"}}), {}, true, false, 5, rate30, false},
        {"rate 0/0", withFirstStream(h264Aac, {{"r_frame_rate", "0/0"}}), {}, true, false, 5, rate30, false},
        {"timecode track",
         readFixture("h264_aac_tmcd.json"),
         {},
         true,
         false,
         8,
         "-c:v copy -c:a copy -crf 20 -write_tmcd false",
         false},
        {"two audio streams", readFixture("h264_two_aac.json"), {}, true, false, 3, reencode, false},
        {"MPEG-2 + MP2", readFixture("mpeg2_mp2.json"), {}, true, false, 3, reencode, false},
        {"codec in capitals",
         withFirstStream(h264Aac, {{"codec_name", " H264 "}}),
         {},
         true,
         true,
         0,
         kCallerText,
         false},
        {"no pixel format", withFirstStream(h264Aac, {{"pix_fmt", ""}}), {}, true, true, 0, kCallerText, false},
        {"rotated", readFixture("h264_rotate90_aac.json"), {}, true, true, 0, kCallerText, false},
        {"video only", readFixture("h264_only.json"), {}, true, true, 0, kCallerText, false},
        {"Missing key frame", readFixture(h264Aac), "[h264 @ 0x5]\nMissing key frame while searching\n", true, false, 3,
         reencode, false},
        {"missing picture", readFixture("hevc_mp3.json"), "[hevc @ 0x5] missing picture in access unit", true, false, 3,
         reencode, false},
        {"aclc", readFixture(h264Aac), "unsupported color_parameter_type aclc\n", true, false, 3, reencode, false},
        {"harmless warning", readFixture(h264Aac), "[mov @ 0x5] stream 0, timescale not set\n", true, true, 0,
         kCallerText, false},
        // Nothing could be checked: not fit, options untouched, a reason for the caller.
        {"array", "[]", {}, true, false, 3, kCallerText, true},
        {"invalid JSON", "{\"streams\": [", {}, true, false, 3, kCallerText, true},
        {"empty output", "", {}, true, false, 3, kCallerText, true},
        {"failed run printing {}", readFixture("empty_object.json"), "x.mp4: Invalid data found", false, false, 3,
         kCallerText, true},
        {"failed run, streams listed", readFixture(h264Aac), {}, false, false, 3, kCallerText, true},
        {"object without streams", readFixture("empty_object.json"), {}, true, false, 3, kCallerText, true},
        {"empty streams", "{\"streams\": []}", {}, true, false, 3, kCallerText, true},
        {"audio only", readFixture("aac_only.json"), {}, true, false, 3, kCallerText, true},
    };
    for (const CheckCase &c : cases) {
        // No row expects -1, so a call that leaves the number unset is noticed.
        int errorNo = -1;
        QString cmd = kCallerText;
        QString reason;
        const bool isOK = MzUtil::judgeFileStream(c.output, c.warnings, c.runSucceeded, errorNo, cmd, &reason);
        EXPECT_EQ(isOK, c.isOK) << c.what;
        EXPECT_EQ(errorNo, c.errorNo) << c.what;
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(cmd.toStdString(), c.cmd.toStdString()) << c.what;
        // Checks only whether a reason is there, not its wording, which is printed on failure.
        EXPECT_EQ(!reason.isEmpty(), c.hasReason) << c.what << ": " << reason.toStdString();
    }
}
