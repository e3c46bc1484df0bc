/*
 * Drives the same-screen playback window with two fake players and checks which calls it makes on
 * them and in what order. Both fakes write their calls as text, such as "old play" or "new seek
 * 2999", to one shared journal. A test acts on the window or lets a fake report a start, an end or
 * a failure, then compares the journal with the calls it expects. "old" is the left pane with the
 * source and "new" the right pane with the result. The start helpers report the players as started
 * and empty the journal, so that a test sees just what it caused itself.
 */
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "FakeAVPlayer.h"
#include "SameScreenPlay.h"
#include "VideoClips.h"
#include "WaitFor.h"

namespace {

// The window on two fake players, with real clips so that ffprobe gives the seek bar its length.
class SameScreenPlayTest : public VideoClipsTest
{
protected:
    void SetUp() override
    {
        // The order of creation alone tells the fakes apart. The first call sees made as 0, names
        // its player "new" and leaves made at 1, so the pointer goes to newPlayer; the second call
        // ends with made at 2 and fills oldPlayer. The counter is a local captured by reference,
        // so the window has to ask for its players while SetUp is still running.
        int made = 0;
        window = std::make_unique<SameScreenPlay>([this, &made](QObject *parent) -> MzAVPlayer * {
            // The right pane's player is made first.
            auto *player = new FakeAVPlayer(made++ == 0 ? "new" : "old", &journal, parent);
            (made == 1 ? newPlayer : oldPlayer) = player;
            return player;
        });
    }

    // Looks a widget up by its object name. A wrong name or type gives null, and the tests use the
    // result directly, so a widget renamed in the form has to be renamed here as well.
    template <typename T = QWidget> T *child(const char *name) { return window->findChild<T *>(name); }

    // Compare mode with both players reporting their start.
    void startCompare()
    {
        window->playCompare(clips->source(), clips->result());
        // The start reports begin a new count of ends, which the restart tests build on. Clearing
        // comes last, so that the calls made while starting do not show up in a test's
        // expectations.
        oldPlayer->reportStarted();
        newPlayer->reportStarted();
        journal.clear();
    }

    // A single file plays on the left player, so that one alone reports its start. The kind picks
    // the caption over the pane: 0 for the original video, 1 for the converted one.
    void startSingle(int kind = 0)
    {
        window->playSingle(clips->source(), kind);
        oldPlayer->reportStarted();
        journal.clear();
    }

    // Both fakes hold the address of this list. Members are destroyed in reverse order, so
    // declaring it before the window keeps it alive until the window is gone.
    QStringList journal;
    // Plain pointers without ownership, filled by the factory in SetUp.
    FakeAVPlayer *newPlayer = nullptr;
    FakeAVPlayer *oldPlayer = nullptr;
    std::unique_ptr<SameScreenPlay> window;
};

} // namespace

TEST_F(SameScreenPlayTest, CompareStartsBothPlayersWithSoundOnTheLeftOnly)
{
    window->playCompare(clips->source(), clips->result());
    EXPECT_EQ(oldPlayer->file(), clips->source());
    EXPECT_EQ(newPlayer->file(), clips->result());
    // The last two entries are compared because preparing the players may write others before
    // them. The source starts before the result.
    EXPECT_EQ(journal.mid(journal.size() - 2), QStringList({"old play", "new play"}));
    EXPECT_TRUE(newPlayer->isMute());
    EXPECT_FALSE(oldPlayer->isMute());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tovra-对比播放"));
    EXPECT_EQ(child<QLabel>("label")->text(), QStringLiteral("source clip.mp4"));
    EXPECT_EQ(child<QLabel>("label_old")->text(), QStringLiteral("原始视频"));
    EXPECT_EQ(child<QLabel>("label_new")->text(), QStringLiteral("Tovra视频"));
    // The leading file size depends on the encoder, so the check covers just the end of the text,
    // which follows from how the clip was made.
    EXPECT_TRUE(child<QLabel>("label_11")->text().endsWith(QStringLiteral("KB 320*180 25fps")))
        << child<QLabel>("label_11")->text().toStdString();
    // The bar spans the source's 4000 ms, not the 3000 ms of the shorter result.
    EXPECT_EQ(child<QSlider>("horizontalSlider")->maximum(), VideoClips::kSourceMs);
    EXPECT_EQ(child<QLabel>("label_end")->text(), QStringLiteral("00:00:04"));

    // The same pair again only brings the window forward.
    journal.clear();
    window->playCompare(clips->source(), clips->result());
    EXPECT_TRUE(journal.isEmpty()) << journal.join(", ").toStdString();
}

TEST_F(SameScreenPlayTest, CompareRestartsOnlyAfterBothFilesStop)
{
    startCompare();
    // The first of two ends: the count stands at one, and the pane that finished waits for the
    // other.
    newPlayer->reachEnd();
    EXPECT_TRUE(journal.isEmpty()) << "the shorter result waits for the source: " << journal.join(", ").toStdString();
    // The second end completes the pair, and both files start again together, left player first.
    oldPlayer->reachEnd();
    EXPECT_EQ(journal, QStringList({"old play", "new play"}));

    // Start reports begin a new count: one more end alone restarts nothing.
    oldPlayer->reportStarted();
    newPlayer->reportStarted();
    journal.clear();
    // If the ends of the previous round were still counted, this one would restart the pair while
    // the right file is still playing.
    oldPlayer->reachEnd();
    EXPECT_TRUE(journal.isEmpty()) << journal.join(", ").toStdString();
}

TEST_F(SameScreenPlayTest, SingleFileLoopsAndShowsOnePane)
{
    startSingle(1);
    EXPECT_EQ(child<QLabel>("label_old")->text(), QStringLiteral("Tovra视频"));
    EXPECT_TRUE(child("widget_out_new")->isHidden());
    EXPECT_TRUE(child("label_new")->isHidden());
    // With one pane a single end is enough to restart. The second round shows that this keeps
    // working although no new start was reported in between.
    for (int round = 0; round < 2; ++round) {
        oldPlayer->reachEnd();
        EXPECT_EQ(journal, QStringList({"old play"}));
        journal.clear();
    }
    window->playSingle(clips->result(), 0);
    EXPECT_EQ(child<QLabel>("label_old")->text(), QStringLiteral("原始视频"));
    // Changing the file may journal other calls too, so the test looks just for the one that must
    // not occur: a start of the unused right player.
    EXPECT_FALSE(journal.contains("new play")) << journal.join(", ").toStdString();
}

// Each way the window stops the players itself; none of their stop reports, then or later, may
// count towards a restart.
TEST_F(SameScreenPlayTest, StopsTheWindowAskedForAreNotCounted)
{
    // stillOpen settles all the counts below: a window that stays open starts each player once and
    // releases nothing, while a closed one starts nothing and releases each player once.
    struct Case
    {
        const char *name;
        std::function<void()> act;
        bool stillOpen;
    };
    const std::vector<Case> cases = {
        {"another pair", [this] { window->playCompare(clips->result(), clips->source()); }, true},
        {"close button", [this] { QTest::mouseClick(child<QPushButton>("btn_close"), Qt::LeftButton); }, false},
        {"close event", [this] { window->close(); }, false},
        {"error", [this] { newPlayer->fail(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one window, so each begins by opening the source and result pair again,
        // whatever the previous case left behind.
        startCompare();
        // The release counters run on from case to case, so the checks compare differences and not
        // totals.
        const int oldReleases = oldPlayer->releases();
        const int newReleases = newPlayer->releases();
        c.act();
        EXPECT_EQ(window->isVisible(), c.stillOpen);
        // The players stop reporting inside stop(): only a new pair may start them, once each.
        EXPECT_EQ(journal.count("old play"), c.stillOpen ? 1 : 0) << journal.join(", ").toStdString();
        EXPECT_EQ(journal.count("new play"), c.stillOpen ? 1 : 0);
        // A closed window gives back what both players took; another pair keeps them.
        EXPECT_EQ(oldPlayer->releases() - oldReleases, c.stillOpen ? 0 : 1);
        EXPECT_EQ(newPlayer->releases() - newReleases, c.stillOpen ? 0 : 1);
        // Emptied first, so that anything found after the late stop reports was caused by them.
        journal.clear();
        oldPlayer->reportLateStop();
        newPlayer->reportLateStop();
        EXPECT_TRUE(journal.isEmpty()) << journal.join(", ").toStdString();
        if (!c.stillOpen) {
            // A late start report of the closed playback does not arm the count either.
            oldPlayer->reportStarted();
            newPlayer->reportStarted();
            oldPlayer->reportLateStop();
            newPlayer->reportLateStop();
            EXPECT_TRUE(journal.isEmpty()) << journal.join(", ").toStdString();
            // The late reports must not bring the window back into view either.
            EXPECT_TRUE(window->isHidden());
        }
    }
}

TEST_F(SameScreenPlayTest, OnePlaybackErrorIsReportedOnceAfterTheWindowHid)
{
    struct Case
    {
        bool single;
        bool oldFails;
        QString text;
    };
    const QString cannotPlay = QStringLiteral("\n\"%1\" cannot be played");
    // The message names a file without its folder and extension, so "source clip.mp4" appears as
    // "source clip".
    const QString source = QStringLiteral("source clip");
    const QString result = QStringLiteral("source clip_DQ123456_Tovra");
    const std::vector<Case> cases = {
        {false, false, "Compare playback failed" + cannotPlay.arg(result)},
        {false, true, "Compare playback failed" + cannotPlay.arg(source)},
        {true, true, "Playback failed" + cannotPlay.arg(source)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QStringList texts;
        bool hiddenAtSignal = false;
        // Connected anew in each round because the lambda refers to locals of that round; the
        // disconnect at the end keeps it from running after they are gone.
        const auto connection = QObject::connect(window.get(), &SameScreenPlay::sig_textMessage, [&](QString str) {
            texts.append(str);
            // Read inside the slot, because the window is hidden after the failure in any case.
            // Just here can the test see that it hid before the message went out.
            hiddenAtSignal = window->isHidden();
        });
        if (c.single)
            startSingle();
        else
            startCompare();
        (c.oldFails ? oldPlayer : newPlayer)->fail();
        (c.oldFails ? newPlayer : oldPlayer)->fail();
        (c.oldFails ? oldPlayer : newPlayer)->fail();
        // Three failures were reported, by one player, by the other, then by the first again. One
        // message may result, and it names the file that failed first.
        EXPECT_EQ(texts, QStringList({c.text}));
        EXPECT_TRUE(hiddenAtSignal);
        EXPECT_FALSE(journal.contains("old play")) << journal.join(", ").toStdString();
        QObject::disconnect(connection);
    }
}

// A press on the track seeks both players, the right one first, to the pressed point, but never
// to the end of the shorter file or past the ends of the bar.
TEST_F(SameScreenPlayTest, SeekingStopsOneMillisecondBeforeTheShorterEnd)
{
    startCompare();
    auto *slider = child<QSlider>("horizontalSlider");
    // Pressing at chosen points makes sense once the layout has given the slider more than its
    // minimum width.
    ASSERT_LT(slider->minimumSizeHint().width(), slider->width());
    const int y = slider->height() / 2;
    struct Case
    {
        int x;
        qint64 oldDuration, newDuration;
        int low, high; // where the seek lands
    };
    const int w = slider->width();
    // A press at the right edge asks for 4000 ms. With durations of 4000 and 3000 the shorter end
    // is 3000, so the seek lands on 2999; with 2500 and 3500 it lands on 2499. The middle asks for
    // about 2000, and the 200 ms on either side allow for the handle's width and rounding.
    const std::vector<Case> cases = {
        {w - 1, 4000, 3000, 2999, 2999},
        {w - 1, 2500, 3500, 2499, 2499},
        {w / 2, 4000, 3000, 1800, 2200},
        {w - 1, 0, 0, VideoClips::kSourceMs, VideoClips::kSourceMs}, // durations unknown: no clamp
        {0, 4000, 3000, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        // Moving the handle from code must not seek: the entries read below count from the start
        // of the journal.
        slider->setValue(c.x == 0 ? 1000 : 0); // a press where the handle already is seeks nothing
        oldPlayer->setDuration(c.oldDuration);
        newPlayer->setDuration(c.newDuration);
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(c.x, y));
        // An assertion, because reading the first two entries of a shorter list would be invalid.
        ASSERT_GE(journal.size(), 2) << "the press seeks";
        const QString newSeek = journal.at(0), oldSeek = journal.at(1);
        ASSERT_TRUE(newSeek.startsWith("new seek ") && oldSeek.startsWith("old seek "))
            << journal.join(", ").toStdString();
        // The third word of an entry such as "old seek 2999" is the position in milliseconds.
        const int target = oldSeek.section(' ', 2).toInt();
        EXPECT_EQ(newSeek.section(' ', 2).toInt(), target);
        EXPECT_GE(target, c.low);
        EXPECT_LE(target, c.high);
        // The release seeks again to where the handle stands.
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(c.x, y));
        // Skips the two entries of the press, so just the pair from the release is compared, right
        // player first again.
        EXPECT_EQ(journal.mid(2), QStringList({QStringLiteral("new seek %1").arg(slider->value()),
                                               QStringLiteral("old seek %1").arg(slider->value())}));
        journal.clear();
    }
}

TEST_F(SameScreenPlayTest, KeysPauseAndResumeBothPlayers)
{
    startCompare();
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_EQ(journal, QStringList({"new pause", "old pause"}));
    // The button is checked while the pair plays, and a key press has to keep it in step just as a
    // click would.
    EXPECT_FALSE(child<QPushButton>("btn_PP")->isChecked());
    journal.clear();
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(journal, QStringList({"new resume", "old resume"}));
    EXPECT_TRUE(child<QPushButton>("btn_PP")->isChecked());
    // A stopped pair starts again from the key.
    oldPlayer->reachEnd();
    // One end alone does not restart a pair, so playback now counts as stopped, and the next key
    // has to play instead of resume.
    journal.clear();
    QTest::keyClick(window.get(), Qt::Key_Enter);
    // From the key the right player goes first, as it does for pause and resume, whereas the
    // automatic restart begins with the left one.
    EXPECT_EQ(journal, QStringList({"new play", "old play"}));
}

TEST_F(SameScreenPlayTest, FullScreenPaneAndEscape)
{
    startCompare();
    // The pane's button shows that pane alone over the full screen, hiding the other pane and the
    // title bar but not the pane's own caption.
    QTest::mouseClick(child<QPushButton>("btn_new"), Qt::LeftButton);
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_TRUE(child("widget_out_old")->isHidden());
    EXPECT_TRUE(child("widget_title")->isHidden());
    EXPECT_FALSE(child("label_new")->isHidden());
    QTest::mouseClick(child<QPushButton>("btn_new"), Qt::LeftButton);
    EXPECT_TRUE(window->isMaximized()) << "back to maximised, as it was";
    EXPECT_TRUE(child<QPushButton>("btn_max")->isChecked());

    QTest::mouseClick(child<QPushButton>("btn_old"), Qt::LeftButton);
    EXPECT_TRUE(child("widget_out_new")->isHidden());
    // The window was maximised before this full screen too, yet Escape leads to the normal size
    // and not back to maximised, unlike a second click on the pane's button.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_FALSE(window->isMaximized());
    EXPECT_FALSE(child("widget_out_new")->isHidden());
    EXPECT_FALSE(child("widget_title")->isHidden());
    EXPECT_FALSE(child<QPushButton>("btn_old")->isChecked());
    EXPECT_FALSE(child<QPushButton>("btn_max")->isChecked());
    // Full screen now returns to the normal window.
    QTest::mouseClick(child<QPushButton>("btn_old"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>("btn_old"), Qt::LeftButton);
    EXPECT_FALSE(window->isMaximized());
    EXPECT_FALSE(window->isFullScreen());
}

TEST_F(SameScreenPlayTest, ElapsedTimeFollowsTheSourceUpToTheDuration)
{
    startCompare();
    auto *elapsed = child<QLabel>("label_start");
    // 2500 ms shows as three seconds: the label rounds the half up, where cutting off would give
    // two. The slider keeps the exact 2500.
    oldPlayer->setCurrentPosition(2500);
    ASSERT_TRUE(waitFor([&] { return elapsed->text() == QStringLiteral("00:00:03"); }, 10000))
        << elapsed->text().toStdString();
    EXPECT_EQ(child<QSlider>("horizontalSlider")->value(), 2500);
    // A position past the end, 9000 of 4000 ms, is held at the bar's maximum, and the label stops
    // at four seconds with it.
    oldPlayer->setCurrentPosition(9000);
    ASSERT_TRUE(waitFor([&] { return child<QSlider>("horizontalSlider")->value() == VideoClips::kSourceMs; }, 10000))
        << child<QSlider>("horizontalSlider")->value();
    EXPECT_EQ(elapsed->text(), QStringLiteral("00:00:04"));
}
