#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>
#include <mpv/client.h>

#include <memory>

#include "MzMpvPlayer.h"
#include "MzMpvStartGroup.h"
#include "SameScreenPlay.h"
#include "VideoClips.h"
#include "WaitFor.h"

namespace {

const int kWaitMs = 30000;

// The window on the real libmpv players, in a real X window with OpenGL.
class MpvPlayerXvfb : public VideoClipsTest
{
protected:
    void SetUp() override
    {
        window = std::make_unique<SameScreenPlay>(
            [this, group = std::make_shared<MzMpvStartGroup>()](QObject *parent) -> MzAVPlayer * {
                auto *player = new MzMpvPlayer(group, parent);
                (newPlayer ? oldPlayer : newPlayer) = player;
                return player;
            });
        ASSERT_TRUE(newPlayer->handle() && oldPlayer->handle());
    }

    template <typename T = QWidget> T *child(const char *name) { return window->findChild<T *>(name); }

    // Distinct colours in a pane's play area: a frame of the test pattern has hundreds, an
    // undrawn or black pane one or two.
    int coloursIn(const QImage &shot, const char *playArea)
    {
        QWidget *area = child(playArea);
        const QRect rect(area->mapTo(window.get(), QPoint(0, 0)) * shot.devicePixelRatio(),
                         area->size() * shot.devicePixelRatio());
        QSet<QRgb> colours;
        for (int y = rect.top(); y < rect.bottom(); y += 3)
            for (int x = rect.left(); x < rect.right(); x += 3)
                colours.insert(shot.pixel(x, y));
        return colours.size();
    }

    // The audio output mpv has open for a player, empty when it has none.
    static QString audioOutput(MzMpvPlayer *player)
    {
        if (!player->handle())
            return QString();
        char *name = mpv_get_property_string(player->handle(), "current-ao");
        const QString text = QString::fromUtf8(name);
        mpv_free(name);
        return text;
    }

    MzMpvPlayer *newPlayer = nullptr;
    MzMpvPlayer *oldPlayer = nullptr;
    std::unique_ptr<SameScreenPlay> window;
};

} // namespace

TEST_F(MpvPlayerXvfb, PlaysSourceAndResultSideBySide)
{
    QSignalSpy oldStarted(oldPlayer, &MzAVPlayer::started), newStarted(newPlayer, &MzAVPlayer::started);
    QSignalSpy oldStopped(oldPlayer, &MzAVPlayer::stopped), newStopped(newPlayer, &MzAVPlayer::stopped);
    QSignalSpy failures(window.get(), &SameScreenPlay::sig_textMessage);
    window->playCompare(clips->source(), clips->result());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(waitFor([&] { return oldStarted.count() == 1 && newStarted.count() == 1; }, kWaitMs));
    EXPECT_TRUE(newPlayer->isMute());

    // Both run: the positions advance and the players know their lengths.
    ASSERT_TRUE(waitFor([&] { return oldPlayer->position() > 1200 && newPlayer->position() > 1200; }, kWaitMs));
    EXPECT_NEAR(double(oldPlayer->duration()), VideoClips::kSourceMs, 100);
    EXPECT_NEAR(double(newPlayer->duration()), VideoClips::kResultMs, 100);

    // Paused, both panes hold a frame of the test pattern.
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_TRUE(oldPlayer->isPaused() && newPlayer->isPaused());
    QImage shot;
    ASSERT_TRUE(waitFor(
        [&] {
            return (shot = window->grab().toImage(),
                    coloursIn(shot, "widget_play_old") > 50 && coloursIn(shot, "widget_play_new") > 50);
        },
        kWaitMs));
    const QString shotDir = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR", work.path());
    EXPECT_TRUE(shot.save(QDir(shotDir).filePath("player-side-by-side.png")));
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_FALSE(oldPlayer->isPaused());

    // A press on the bar near its start takes both back there: a position no playback reaches
    // going forwards before the restart.
    auto *slider = child<QSlider>("horizontalSlider");
    ASSERT_TRUE(waitFor([&] { return oldPlayer->position() > 2000; }, kWaitMs));
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 4, slider->height() / 2));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() / 4, slider->height() / 2));
    const int target = slider->value();
    ASSERT_GT(target, 0);
    ASSERT_LT(target, 1500);
    ASSERT_TRUE(waitFor(
        [&] { return qAbs(oldPlayer->position() - target) <= 500 && qAbs(newPlayer->position() - target) <= 500; },
        kWaitMs));
    EXPECT_EQ(oldStarted.count(), 1) << "the seek, not a restart, brought the position back";

    // Both files end; then they start again together.
    ASSERT_TRUE(waitFor([&] { return oldStopped.count() >= 1 && newStopped.count() >= 1; }, kWaitMs));
    ASSERT_TRUE(waitFor([&] { return oldStarted.count() == 2 && newStarted.count() == 2; }, kWaitMs));

    // The close button stops both for good.
    QTest::mouseClick(child<QPushButton>("btn_close"), Qt::LeftButton);
    EXPECT_TRUE(window->isHidden());
    ASSERT_TRUE(waitFor([&] { return oldStopped.count() == 2 && newStopped.count() == 2; }, kWaitMs));
    EXPECT_FALSE(oldPlayer->isPlaying() || newPlayer->isPlaying());
    EXPECT_EQ(failures.count(), 0);
}

TEST_F(MpvPlayerXvfb, FileThatCannotBePlayedIsReportedOnce)
{
    QSignalSpy failures(window.get(), &SameScreenPlay::sig_textMessage);
    QSignalSpy oldStopped(oldPlayer, &MzAVPlayer::stopped);
    window->playSingle(clips->garbage(), 0);
    ASSERT_TRUE(waitFor([&] { return failures.count() == 1; }, kWaitMs)) << failures.count();
    EXPECT_EQ(failures.at(0).at(0).toString(), QStringLiteral("Playback failed\n\"broken\" cannot be played"));
    EXPECT_TRUE(window->isHidden());
    ASSERT_TRUE(waitFor([&] { return oldStopped.count() == 1; }, kWaitMs)) << oldStopped.count();
    EXPECT_EQ(failures.count(), 1);
}

// Both clips have sound, as a source and its result do, and this machine may have no sound device:
// only the left player may open an audio output, and never one that can bring the process down.
// Each playback runs to its end, starts again as the window wants it, and closes into the same
// resting state, round after round in one process.
TEST_F(MpvPlayerXvfb, OpensPlaysToTheEndAndClosesAgainAndAgain)
{
    QSignalSpy oldStarted(oldPlayer, &MzAVPlayer::started), newStarted(newPlayer, &MzAVPlayer::started);
    QSignalSpy oldStopped(oldPlayer, &MzAVPlayer::stopped), newStopped(newPlayer, &MzAVPlayer::stopped);
    QSignalSpy failures(window.get(), &SameScreenPlay::sig_textMessage);
    auto *playPause = child<QPushButton>("btn_PP");
    auto *slider = child<QSlider>("horizontalSlider");
    // The window has handled each end report before this runs.
    QList<bool> pauseShownAtEnd;
    QObject::connect(oldPlayer, &MzAVPlayer::stopped, [&] { pauseShownAtEnd.append(playPause->isChecked()); });
    const QStringList soundOutputs = {"pipewire", "pulse", "alsa", "null"};

    const auto closeAndCheckRest = [&] {
        QTest::mouseClick(child<QPushButton>("btn_close"), Qt::LeftButton);
        EXPECT_TRUE(window->isHidden());
        EXPECT_FALSE(oldPlayer->isPlaying() || newPlayer->isPlaying());
        const int starts = oldStarted.count() + newStarted.count();
        QTest::qWait(1500);
        EXPECT_EQ(oldStarted.count() + newStarted.count(), starts) << "nothing starts again after the close";
        EXPECT_FALSE(playPause->isChecked()) << "the play image";
        EXPECT_EQ(slider->value(), 0);
        for (const char *name : {"widget_out_old", "widget_out_new", "label_old", "label_new"})
            EXPECT_FALSE(child(name)->isHidden()) << name;
        EXPECT_EQ(audioOutput(oldPlayer).toStdString(), "");
        EXPECT_EQ(audioOutput(newPlayer).toStdString(), "");
        // Closed, the window holds no mpv at all: decoders, caches and render contexts are gone.
        EXPECT_EQ(oldPlayer->handle(), nullptr);
        EXPECT_EQ(newPlayer->handle(), nullptr);
    };

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        oldStarted.clear();
        newStarted.clear();
        oldStopped.clear();
        newStopped.clear();
        pauseShownAtEnd.clear();

        window->playCompare(clips->source(), clips->result());
        ASSERT_TRUE(waitFor([&] { return oldStarted.count() == 1 && newStarted.count() == 1; }, kWaitMs));
        ASSERT_TRUE(waitFor([&] { return playPause->isChecked(); }, kWaitMs)) << "the pause image while playing";
        ASSERT_TRUE(waitFor([&] { return !audioOutput(oldPlayer).isEmpty(); }, kWaitMs));
        EXPECT_TRUE(soundOutputs.contains(audioOutput(oldPlayer))) << audioOutput(oldPlayer).toStdString();
        EXPECT_EQ(audioOutput(newPlayer).toStdString(), "") << "the muted player opens no audio output";

        // The shorter result ends first and waits for the source; then both start again from 0.
        ASSERT_TRUE(waitFor([&] { return newStopped.count() == 1; }, kWaitMs));
        EXPECT_TRUE(oldPlayer->isPlaying());
        EXPECT_EQ(newStarted.count(), 1);
        ASSERT_TRUE(waitFor([&] { return oldStarted.count() == 2 && newStarted.count() == 2; }, kWaitMs));
        EXPECT_EQ(oldStopped.count(), 1);
        EXPECT_EQ(pauseShownAtEnd, QList<bool>({false})) << "the end of the file shows the play image";
        EXPECT_LT(oldPlayer->position(), 1000);
        EXPECT_LT(newPlayer->position(), 1000);
        ASSERT_TRUE(waitFor([&] { return playPause->isChecked(); }, kWaitMs));
        // In step: paused, both panes hold the same frame (25 per second), though only one has sound.
        QTest::keyClick(window.get(), Qt::Key_Space);
        QTest::qWait(300);
        EXPECT_FALSE(playPause->isChecked());
        EXPECT_LE(qAbs(oldPlayer->position() - newPlayer->position()), 40)
            << oldPlayer->position() << " " << newPlayer->position();
        closeAndCheckRest();

        // One file alone plays to its end and starts again by itself.
        window->playSingle(clips->result(), 1);
        ASSERT_TRUE(waitFor([&] { return oldStarted.count() == 3; }, kWaitMs));
        ASSERT_TRUE(waitFor([&] { return !audioOutput(oldPlayer).isEmpty(); }, kWaitMs));
        EXPECT_TRUE(soundOutputs.contains(audioOutput(oldPlayer))) << audioOutput(oldPlayer).toStdString();
        ASSERT_TRUE(waitFor([&] { return oldStarted.count() == 4; }, kWaitMs));
        EXPECT_FALSE(newPlayer->isPlaying());
        closeAndCheckRest();
    }
    EXPECT_EQ(failures.count(), 0);
}
