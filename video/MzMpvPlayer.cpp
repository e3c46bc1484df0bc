#include "MzMpvPlayer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <mpv/client.h>

#include <cmath>

#include "HeapPolicy.h"
#include "MzLogger.h"
#include "MzMpvRenderWidget.h"
#include "MzMpvStartGroup.h"

namespace {

enum ObservedProperty : quint64
{
    kTimePos = 1,
    kDuration = 2,
};

// Our own requests carry ids above this, so replies are never confused with the property ids.
const quint64 kFirstRequest = 100;

qint64 toMs(double seconds)
{
    return std::isfinite(seconds) && seconds > 0 ? qint64(std::llround(seconds * 1000.0)) : 0;
}

} // namespace

MzMpvPlayer::MzMpvPlayer(QObject *parent) : MzMpvPlayer(nullptr, parent) {}

MzMpvPlayer::MzMpvPlayer(std::shared_ptr<MzMpvStartGroup> group, QObject *parent)
    : MzAVPlayer(parent), m_group(std::move(group)), m_lastRequest(kFirstRequest)
{
    createMpv();
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &MzMpvPlayer::release);
}

bool MzMpvPlayer::createMpv()
{
    m_mpv = mpv_create();
    if (!m_mpv) {
        logPrint(LOG_ERROR, "[MzMpvPlayer] %s", "mpv_create failed (is LC_NUMERIC \"C\"?)");
        return false;
    }
    // Embedded playback only: no terminal, no key bindings, no scripts, no network helpers.
    // Sound goes to the desktop's sound server or ALSA, else nowhere: a PC without a sound device
    // still plays the picture. mpv's own list would go on to SDL, whose audio set-up is not safe
    // with two players in one process and has crashed it.
    const char *options[][2] = {
        {"vo", "libmpv"},
        {"idle", "yes"},
        {"keep-open", "no"},
        {"hwdec", "no"},
        {"audio-display", "no"},
        {"ao", "pipewire,pulse,alsa,null"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"osc", "no"},
        {"ytdl", "no"},
        {"load-scripts", "no"},
        {"load-stats-overlay", "no"},
        {"terminal", "no"},
        // A few decoder threads play 1080p in real time; one per core held a frame pool each.
        {"vd-lavc-threads", "4"},
    };
    for (const auto &option : options)
        mpv_set_option_string(m_mpv, option[0], option[1]);
    if (mpv_initialize(m_mpv) < 0) {
        logPrint(LOG_ERROR, "[MzMpvPlayer] %s", "mpv_initialize failed");
        mpv_terminate_destroy(m_mpv);
        m_mpv = nullptr;
        return false;
    }
    mpv_request_log_messages(m_mpv, "warn");
    mpv_observe_property(m_mpv, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_mpv, kDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_set_wakeup_callback(m_mpv, &MzMpvPlayer::onWakeup, this);
    if (m_mute)
        setMute(true);
    if (m_renderer)
        m_renderer->attachContext();
    return true;
}

MzMpvPlayer::~MzMpvPlayer()
{
    release();
}

void MzMpvPlayer::destroyMpv()
{
    stopHolding();
    if (!m_mpv)
        return;
    if (m_renderer)
        m_renderer->releaseContext();
    mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
    mpv_terminate_destroy(m_mpv);
    m_mpv = nullptr;
    m_wakeupPending = false;
    m_playing = false;
    m_paused = false;
    m_entryId = -1;
    m_activeEntry = -1;
    m_readyEntry = -1;
}

void MzMpvPlayer::release()
{
    m_released = true;
    destroyMpv();
}

// mpv keeps its decoders, packet caches and video textures between files: a closed player gives
// them back, and with them the heap pages they took.
void MzMpvPlayer::releaseMedia()
{
    if (m_playing)
        stop();
    destroyMpv();
    platform::returnFreePages();
}

QWidget *MzMpvPlayer::createRenderer()
{
    auto *renderer = new MzMpvRenderWidget(this);
    m_renderer = renderer;
    return renderer;
}

// Called on one of mpv's threads: only hand over to the GUI thread, once per batch of events.
void MzMpvPlayer::onWakeup(void *context)
{
    auto *self = static_cast<MzMpvPlayer *>(context);
    if (!self->m_wakeupPending.exchange(true))
        QMetaObject::invokeMethod(
            self, [self] { self->drainEvents(); }, Qt::QueuedConnection);
}

void MzMpvPlayer::drainEvents()
{
    m_wakeupPending = false;
    while (m_mpv) {
        mpv_event *event = mpv_wait_event(m_mpv, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
    }
}

void MzMpvPlayer::handleEvent(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_COMMAND_REPLY:
        if (event.reply_userdata != m_lastRequest || !m_playing || m_entryId >= 0)
            break;
        if (event.error < 0) {
            endPlayback(QString::fromUtf8(mpv_error_string(event.error)));
            break;
        }
        {
            const mpv_node &result = static_cast<mpv_event_command *>(event.data)->result;
            if (result.format == MPV_FORMAT_NODE_MAP) {
                for (int i = 0; i < result.u.list->num; ++i) {
                    if (qstrcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
                        result.u.list->values[i].format == MPV_FORMAT_INT64)
                        m_entryId = result.u.list->values[i].u.int64;
                }
            }
        }
        reportReadyWhenLoaded();
        break;
    case MPV_EVENT_START_FILE:
        m_activeEntry = static_cast<mpv_event_start_file *>(event.data)->playlist_entry_id;
        break;
    case MPV_EVENT_FILE_LOADED:
        if (m_playing && m_entryId >= 0 && m_activeEntry == m_entryId)
            emit started();
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        m_readyEntry = m_activeEntry;
        reportReadyWhenLoaded();
        break;
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<mpv_event_end_file *>(event.data);
        if (end->playlist_entry_id == m_activeEntry)
            m_activeEntry = -1;
        if (!m_playing || end->playlist_entry_id != m_entryId)
            break;
        endPlayback(end->reason == MPV_END_FILE_REASON_ERROR ? QString::fromUtf8(mpv_error_string(end->error))
                                                             : QString());
        break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
        if (m_entryId < 0 || m_activeEntry != m_entryId)
            break;
        const auto *property = static_cast<mpv_event_property *>(event.data);
        const double seconds = property->format == MPV_FORMAT_DOUBLE ? *static_cast<double *>(property->data) : 0.0;
        if (event.reply_userdata == kTimePos)
            m_position = toMs(seconds);
        else if (event.reply_userdata == kDuration)
            m_duration = toMs(seconds);
        break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        const auto *message = static_cast<mpv_event_log_message *>(event.data);
        logPrint(LOG_DEBUG, "[MzMpvPlayer] mpv %s: %s", message->prefix,
                 QByteArray(message->text).trimmed().constData());
        break;
    }
    default:
        break;
    }
}

void MzMpvPlayer::reportReadyWhenLoaded()
{
    if (m_holding && m_entryId >= 0 && m_readyEntry == m_entryId)
        m_group->ready(this);
}

void MzMpvPlayer::goOn()
{
    if (!m_holding)
        return;
    m_holding = false;
    setFlag("pause", m_paused);
}

void MzMpvPlayer::stopHolding()
{
    if (!m_holding)
        return;
    m_holding = false;
    m_group->leave(this);
}

void MzMpvPlayer::endPlayback(const QString &failure)
{
    stopHolding();
    m_playing = false;
    m_paused = false;
    m_entryId = -1;
    m_position = 0;
    m_duration = 0;
    if (!failure.isEmpty())
        emit error(failure);
    emit stopped();
}

void MzMpvPlayer::setFile(const QString &path)
{
    m_file = path;
}

bool MzMpvPlayer::load()
{
    return m_mpv && !m_file.isEmpty();
}

void MzMpvPlayer::play()
{
    if (m_playing || m_file.isEmpty())
        return;
    if (!m_mpv && !m_released)
        createMpv();
    if (!m_mpv) {
        QMetaObject::invokeMethod(
            this, [this] { emit error(QStringLiteral("mpv is not available")); }, Qt::QueuedConnection);
        return;
    }
    m_playing = true;
    m_paused = false;
    m_entryId = -1;
    m_position = 0;
    m_duration = 0;
    m_holding = m_group != nullptr;
    setFlag("pause", m_holding);
    // An absolute path is always read as a local file, never as an option or a protocol.
    const QByteArray path = QFile::encodeName(QFileInfo(m_file).absoluteFilePath());
    const char *command[] = {"loadfile", path.constData(), "replace", nullptr};
    mpv_command_async(m_mpv, ++m_lastRequest, command);
    if (m_group)
        m_group->join(this);
}

void MzMpvPlayer::pause(bool p)
{
    if (!m_playing || !m_mpv)
        return;
    m_paused = p;
    // A player still waiting for its group takes the choice with it when it goes on.
    if (!m_holding)
        setFlag("pause", p);
}

// Stops at once as far as the caller is concerned; what mpv still reports of this playback is
// ignored. The stop report is queued like every other.
void MzMpvPlayer::stop()
{
    if (!m_playing)
        return;
    stopHolding();
    m_playing = false;
    m_paused = false;
    m_entryId = -1;
    m_position = 0;
    m_duration = 0;
    if (m_mpv) {
        const char *command[] = {"stop", nullptr};
        mpv_command_async(m_mpv, 0, command);
    }
    QMetaObject::invokeMethod(
        this, [this] { emit stopped(); }, Qt::QueuedConnection);
}

void MzMpvPlayer::seek(qint64 ms)
{
    if (!m_playing || !m_mpv)
        return;
    const QByteArray target = QByteArray::number(double(qMax<qint64>(ms, 0)) / 1000.0, 'f', 3);
    const char *command[] = {"seek", target.constData(), "absolute+exact", nullptr};
    mpv_command_async(m_mpv, 0, command);
}

// A muted player decodes no sound and opens no audio output at all.
void MzMpvPlayer::setMute(bool mute)
{
    m_mute = mute;
    if (!m_mpv)
        return;
    const char *track = mute ? "no" : "auto";
    mpv_set_property_async(m_mpv, 0, "aid", MPV_FORMAT_STRING, &track);
}

void MzMpvPlayer::setFlag(const char *name, bool value)
{
    if (!m_mpv)
        return;
    int flag = value ? 1 : 0;
    mpv_set_property_async(m_mpv, 0, name, MPV_FORMAT_FLAG, &flag);
}
