/*
 * Makes pictures in many file layouts and runs each one through the photo list model against a
 * simulated device. A case holds a file name, a function that makes the bytes and the outcome
 * expected for the source file. The suite shares one simulator, while each test has its own model,
 * store and device list. The test writes the bytes to a folder, submits them as a watched-folder
 * job and waits until the model's status signal has put the final record into `endings`, then
 * compares the folder with the case.
 */
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "DeviceSim.h"
#include "MzPhotoListModel.h"
#include "MzSqlOperate.h"
#include "PhotoDevices.h"
#include "PhotoExif.h"
#include "PhotoPictures.h"
#include "TempWorkDir.h"
#include "WaitFor.h"

// Photos as cameras and phones write them, in a watched folder set to cover: each whole one is
// compressed and takes its source's place with what the camera wrote; only what is not whole, or
// holds more than its one picture, stays beside its result.

using dq::MzPhotoInfo;
using dq::MzPhotoListModel;
using PhotoTest::exifOf;

namespace {

const QSize kSize(320, 240);

QImage photo()
{
    return PhotoTest::picture(kSize, 5);
}

// A JPEG written by libjpeg itself, in the colour space and with the options cameras use.
QByteArray libjpeg(J_COLOR_SPACE space, bool progressive, unsigned restartRows)
{
    const QImage image = photo().convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    // The standard handler ends the process on a fatal libjpeg error, so no error path follows the
    // calls below.
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // Starting from a null pointer and size 0, libjpeg allocates the buffer itself and sets both
    // when compression finishes. The caller has to free it.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(image.width());
    c.image_height = JDIMENSION(image.height());
    c.input_components = space == JCS_CMYK ? 4 : space == JCS_GRAYSCALE ? 1 : 3;
    c.in_color_space = space;
    // The defaults are derived from in_color_space, which must therefore be set first. They also
    // reset the other parameters, so quality, progression and restart interval have to follow.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    if (progressive)
        jpeg_simple_progression(&c);
    // Counted in rows of coded blocks, not in pixel rows; 0 writes no restart markers.
    c.restart_in_rows = int(restartRows);
    jpeg_start_compress(&c, TRUE);
    // One row of samples, for example 320 * 4 = 1280 for CMYK.
    std::vector<JSAMPLE> line(size_t(image.width()) * size_t(c.input_components));
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (c.next_scanline < c.image_height) {
        const uchar *rgb = image.constScanLine(int(c.next_scanline));
        for (int x = 0; x < image.width(); ++x) {
            const uchar *p = rgb + x * 3;
            if (space == JCS_GRAYSCALE) {
                // The weights add up to 1000, so white stays at 255 and the result cannot overflow
                // a sample.
                line[size_t(x)] = JSAMPLE((p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000);
            } else if (space == JCS_CMYK) {
                // Inverted ink, as Adobe writes it: no black, the colours as they are.
                JSAMPLE *q = &line[size_t(x) * 4];
                std::copy_n(p, 3, q);
                q[3] = JSAMPLE(255);
            } else {
                std::copy_n(p, 3, &line[size_t(x) * 3]);
            }
        }
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Copies the bytes, so that the buffer can be freed next; jpeg_destroy_compress does not free
    // it.
    const QByteArray bytes(reinterpret_cast<const char *>(out), int(size));
    std::free(out);
    return bytes;
}

// A camera's EXIF: its make, model, capture time, orientation and a thumbnail of its own.
QByteArray withCameraExif(const QByteArray &picture, int orientation, bool thumbnail)
{
    const PhotoTest::Tags camera{{"Exif.Image.Make", "Canon"},
                                 {"Exif.Image.Model", "Canon EOS 80D"},
                                 {"Exif.Photo.DateTimeOriginal", "2021:05:01 10:00:00"}};
    return PhotoTest::withExif(picture, camera, orientation,
                               thumbnail ? PhotoTest::encode(photo().scaled(160, 120), "jpeg", 80) : QByteArray());
}

// Zero bytes after the last coded data, as some cameras pad their pictures.
QByteArray withPadding(QByteArray jpeg)
{
    // The last two bytes are the end marker, so these four zeros lie inside the picture, while the
    // 256 below follow its end.
    jpeg.insert(jpeg.size() - 2, QByteArray(4, '\0'));
    return jpeg + QByteArray(256, '\0');
}

// Bytes between two header segments: libjpeg warns "extraneous bytes before marker".
QByteArray withExtraneousBytes(QByteArray jpeg)
{
    // Finds the end of the first segment: 2 bytes of start marker, 2 of segment marker, then a
    // big-endian length that counts its own two bytes. A length of 16 gives 20. The uchar casts
    // keep bytes from 0x80 up from turning negative.
    const int app0 = 2 + 2 + ((uchar(jpeg.at(4)) << 8) | uchar(jpeg.at(5)));
    jpeg.insert(app0, QByteArray("\x01\x02", 2));
    return jpeg;
}

// An animated PNG as ffmpeg writes one: readers without animation show its first frame.
QByteArray animatedPng()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.png");
    QProcess ffmpeg;
    // 0.3 s at 10 frames a second makes three frames. The format is named outright because the
    // .png suffix alone would not select the animated one.
    ffmpeg.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=s=320x240:d=0.3:r=10", "-f", "apng", "-plays",
                            "0", path});
    // The outcome is not looked at here; the test itself asserts that it got some bytes.
    ffmpeg.waitForFinished(30000);
    return PhotoTest::readAll(path);
}

struct CameraPhoto
{
    // Serves as the file name in the folder, and with its dot replaced as the test's name, so it
    // must be unique. Its suffix also goes into the compression parameters.
    const char *name;
    // A function rather than the bytes, so that pictures are drawn and ffmpeg is run when the test
    // runs and not while the cases are being registered.
    std::function<QByteArray()> make;
    bool covered; // takes its source's place; else stays beside its result
};

class PhotoCameraMediaTest : public TempDirTest, public ::testing::WithParamInterface<CameraPhoto>
{
protected:
    static void SetUpTestSuite()
    {
        sim = std::make_unique<DeviceSim>();
        ASSERT_TRUE(sim->start({"rk3588"})) << sim->lastError().toStdString();
    }
    static void TearDownTestSuite() { sim.reset(); }

    void SetUp() override
    {
        // If the suite's simulator did not start, each test fails here instead of waiting for its
        // time-out.
        ASSERT_TRUE(sim && sim->isRunning());
        devices.use(sim->connectedDevices());
        MzPhotoListModel::Options options;
        options.dispatcher.sleepMs = 100;
        options.dispatcher.loadIntervalMs = 0;
        options.dispatcher.devices = devices.source();
        model = std::make_unique<MzPhotoListModel>(options, nullptr);
        model->SetDatabase(&store);
        // The signal also reports states on the way; just the two final ones are kept, under the
        // job's guid. The lambda runs as the event loop delivers it, which is why the test waits
        // with waitFor.
        QObject::connect(model.get(), &MzPhotoListModel::CompressStatusChanged, model.get(),
                         [this](const MzPhotoInfo &info) {
                             if (info.status == MzPhotoStatusSuccess || info.status == MzPhotoStatusFailed)
                                 endings[info.file_guid] = info;
                         });
    }
    // The model goes first, while the device list, the store and `endings` that it still uses are
    // alive. Left to member order, `endings` would be destroyed before it.
    void TearDown() override { model.reset(); }

    static std::unique_ptr<DeviceSim> sim;
    PhotoDevices devices;
    MzSqlOperate store;
    std::unique_ptr<MzPhotoListModel> model;
    QMap<QString, MzPhotoInfo> endings;
};

std::unique_ptr<DeviceSim> PhotoCameraMediaTest::sim;

} // namespace

TEST_P(PhotoCameraMediaTest, AWholePhotoIsCoveredWithWhatTheCameraWrote)
{
    const CameraPhoto &param = GetParam();
    const QString folder = work.filePath("camera");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + QString::fromLatin1(param.name);
    const QByteArray shot = param.make();
    ASSERT_FALSE(shot.isEmpty());
    ASSERT_TRUE(PhotoTest::writeBytes(path, shot));
    const QString suffix = QFileInfo(path).suffix();
    const QStringList guids = model->AddPhotos({path}, 1, MzPhotoModuleWatchedFolder);
    ASSERT_EQ(guids.size(), 1);
    model->ImgAsyncCompressBatch(guids, PhotoTest::simpleParams(suffix, QString(), 1, MzPhotoModuleWatchedFolder));
    ASSERT_TRUE(waitFor([&] { return endings.contains(guids.at(0)); }, 60000));
    const MzPhotoInfo r = endings.value(guids.at(0));
    ASSERT_EQ(r.status, MzPhotoStatusSuccess) << r.code;
    const QStringList files = PhotoTest::filesIn(folder);
    std::cout << param.name << ": " << files.join(' ').toStdString() << " out " << r.outpath.toStdString() << std::endl;
    // A covered source leaves one file under the old name with new bytes. The camera model tag is
    // compared between old and new, to show that the metadata moved along.
    if (param.covered) {
        EXPECT_EQ(r.outpath, path);
        EXPECT_EQ(files, QStringList{QString::fromLatin1(param.name)});
        EXPECT_NE(PhotoTest::readAll(path), shot);
        EXPECT_EQ(exifOf(PhotoTest::readAll(path), "Exif.Image.Model"), exifOf(shot, "Exif.Image.Model"));
    } else {
        // Here the source must be unchanged byte for byte, with the result as a second file in the
        // folder.
        EXPECT_EQ(PhotoTest::readAll(path), shot);
        EXPECT_EQ(files.size(), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, PhotoCameraMediaTest,
    ::testing::Values(
        CameraPhoto{"exif6thumb.jpg", [] { return withCameraExif(PhotoTest::encode(photo(), "jpeg", 95), 6, true); },
                    true},
        CameraPhoto{"mpf.jpg",
                    [] {
                        // A second whole JPEG is simply appended after the end of the first, so
                        // the file holds more than its one picture and is not covered.
                        return withCameraExif(PhotoTest::encode(photo(), "jpeg", 95), 1, false) +
                               PhotoTest::encode(photo().scaled(160, 120), "jpeg", 80);
                    },
                    false},
        CameraPhoto{"mpfpreview.jpg",
                    [] {
                        // Also a photo with a smaller picture, but joined by withMpfPicture
                        // instead of plainly appended, and this one is covered.
                        return PhotoTest::withMpfPicture(
                            withCameraExif(PhotoTest::encode(photo(), "jpeg", 95), 1, false),
                            PhotoTest::encode(photo().scaled(160, 120), "jpeg", 80), 0x010002);
                    },
                    true},
        CameraPhoto{"progressive.jpg", [] { return PhotoTest::encode(photo(), "jpeg", 95, true); }, true},
        CameraPhoto{"cmyk.jpg", [] { return libjpeg(JCS_CMYK, false, 0); }, true},
        CameraPhoto{"grey.jpg", [] { return libjpeg(JCS_GRAYSCALE, false, 0); }, true},
        CameraPhoto{"restart.jpg", [] { return libjpeg(JCS_RGB, false, 1); }, true},
        CameraPhoto{"progressiverestart.jpg", [] { return libjpeg(JCS_RGB, true, 2); }, true},
        CameraPhoto{"padded.jpg", [] { return withPadding(PhotoTest::encode(photo(), "jpeg", 95)); }, true},
        CameraPhoto{"extraneous.jpg", [] { return withExtraneousBytes(PhotoTest::encode(photo(), "jpeg", 95)); },
                    false},
        CameraPhoto{"deep.png", [] { return PhotoTest::deepPng(photo()); }, true},
        CameraPhoto{"alpha.png",
                    [] {
                        // ARGB32 is needed for setPixel to store transparency. Alpha rises from 0
                        // at the left edge to 159 * 255 / 320 = 126 just before the middle; the
                        // right half stays opaque.
                        QImage image = photo().convertToFormat(QImage::Format_ARGB32);
                        for (int y = 0; y < image.height(); ++y)
                            for (int x = 0; x < image.width() / 2; ++x)
                                image.setPixel(x, y, qRgba(10, 20, 30, (x * 255) / image.width()));
                        return PhotoTest::encode(image, "png");
                    },
                    true},
        CameraPhoto{"trailing.png", [] { return PhotoTest::encode(photo(), "png") + QByteArray(64, 'x'); }, false},
        CameraPhoto{"itxt.png",
                    [] {
                        // The length is given because the text contains zero bytes, at the first
                        // of which a plain C string would end. The eXIf case below does the same.
                        return PhotoTest::withPngChunk(PhotoTest::encode(photo(), "png"), "iTXt",
                                                       QByteArray("XML:com.adobe.xmp\0\0\0\0\0<x:xmpmeta/>", 35));
                    },
                    true},
        CameraPhoto{"exif.png",
                    [] {
                        return PhotoTest::withPngChunk(PhotoTest::encode(photo(), "png"), "eXIf",
                                                       QByteArray("MM\0*\0\0\0\x08\0\0\0\0\0\0", 14));
                    },
                    true},
        CameraPhoto{"animated.png", [] { return animatedPng(); }, false},
        CameraPhoto{"pages.tif", [] { return PhotoTest::multiPageTiff(kSize, 3); }, false},
        CameraPhoto{"single.tif", [] { return PhotoTest::multiPageTiff(kSize, 1); }, true}),
    [](const ::testing::TestParamInfo<CameraPhoto> &info) {
        // Test names in GoogleTest may hold letters, digits and underscores, so "deep.png" becomes
        // "deep_png".
        return QString::fromLatin1(info.param.name).replace('.', '_').toStdString();
    });
