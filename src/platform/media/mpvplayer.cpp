#include "mpvplayer.h"

#include "platform/media/audioprobe.h"
#include "platform/media/medialibs.h"
#include "platform/dispatch/dispatch.h"

#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>


#include <clocale>
#include <cmath>
#include <deque>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcMedia, "tavrin.platform.media")

namespace {

const medialibs::Mpv *lib = nullptr;   // set by the first player that loaded libmpv

enum Observed : uint64_t { TimePos = 1, Duration, Pause, PausedForCache, Seekable, Speed, EofReached, IdleActive };
// reply_userdata of our own requests: (ticket << 8) | kind.
enum ReplyKind : uint64_t { StepReply = 1, LoadReply = 2, PlainReply = 3, RateReply = 4, PauseReply = 5, WarmReply = 6 };

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// How long mpv may wait for data before the item counts as stalled (short waits are buffering).
constexpr int kStallGraceMs = 3000;

uint64_t tag(MediaEngine::Ticket ticket, ReplyKind kind) { return (ticket << 8) | kind; }

// The playlist entry a loadfile reply names, -1 if none.
int64_t loadedEntryOf(const mpv_event *ev)
{
    const auto *reply = static_cast<const mpv_event_command *>(ev->data);
    if (!reply || reply->result.format != MPV_FORMAT_NODE_MAP)
        return -1;
    const mpv_node_list *map = reply->result.u.list;
    for (int i = 0; i < map->num; ++i) {
        if (qstrcmp(map->keys[i], "playlist_entry_id") == 0 && map->values[i].format == MPV_FORMAT_INT64)
            return map->values[i].u.int64;
    }
    return -1;
}

QByteArray numberText(double value) { return QByteArray::number(value, 'f', 3); }

class ClipServer;

// The handle's own warm-up (warmHandle()): how often it plays its clip, and the longest it may
// take.
constexpr int kWarmPlays = 3;
constexpr int kWarmUpBoundMs = 10000;

} // namespace

struct MpvPlayer::Private {
    mpv_handle *ctx = nullptr;
    Ticket nextTicket = 1;
    Ticket current = 0;
    int64_t currentEntry = -1;    // playlist entry of the current item, once loadfile replied
    int64_t playingEntry = -1;    // entry mpv is starting or playing
    int64_t loadedEntry = -1;     // entry whose file mpv has opened
    double loadedDuration = std::numeric_limits<double>::quiet_NaN();   // its duration, as seen
    bool loadIssued = false;      // loadfile of the current item was sent
    bool loadAnswered = false;    // ... and answered
    bool ready = false;
    bool ended = false;
    bool wantPaused = true;
    bool paused = true;
    bool seekable = true;
    bool seekPending = false;
    bool restarted = false;          // mpv restarted playback of the current item
    bool positionAnnounced = false;  // positionStarted sent for the current item
    std::optional<double> pendingSeek;
    double position = kNaN;
    double lastPosition = kNaN;   // survives the reset of time-pos at the end of the item
    double duration = kNaN;
    double rate = 1.0;
    QTimer stallTimer;
    QString unavailable;          // why there is no mpv handle
    std::optional<double> pendingRate;   // a rate set before the handle was made
    // The speed mpv was last asked for (only we change it); empty: not known, after a failure.
    std::optional<double> sentRate;
    // The current item's pause as our requests leave it (its load carries the first), empty
    // when not known; and how many of those requests mpv has not answered yet.
    std::optional<bool> sentPause;
    int pauseRequestsOut = 0;
    quint64 requestsSent = 0;
    bool handleTried = false;     // the handle was made (or failed) at the first item
    bool preparing = false;       // prepare() is loading the library

    // The handle's own warm-up: loads of a silent clip before the first item, which the player
    // never sees. Playlist entries up to lastWarmEntry are the warm-up's.
    enum class Warm { Off, Playing, Stopping };
    Warm warm = Warm::Off;
    int warmPlaysLeft = 0;        // plays of the clip still to come, the one under way included
    bool warmFileLoaded = false;  // the clip is loaded (or on its way) and no item replaced it
    bool warmPlayed = false;      // the clip was played to its end
    int64_t lastWarmEntry = -1;
    // A clip's loadfile is out: until its reply names the clip's entry, whatever starts is the
    // clip (an item's loadfile waits behind it), and mpv may report its pause=no before that.
    bool warmLoadOut = false;
    int warmStep = 0;             // what warmUpStepped() last said
    std::shared_ptr<ClipServer> clip;   // serves the clip while the warm-up lasts
    QTimer warmBound;

    // Requests that must reach mpv in order (header fields, then loadfile; stop) go through
    // this queue one at a time: async calls may be reordered otherwise.
    std::deque<std::function<void()>> steps;
    bool stepBusy = false;
    Ticket stepsTicket = 0;       // the load whose steps are queued
    // The header fields mpv holds (a global property, unlike the per-item agent and referrer);
    // empty optional: not known, after a failed set.
    std::optional<QList<QByteArray>> sentFields = QList<QByteArray>();

    // Sends the next queued step unless one is still waiting for its reply.
    void runNextStep()
    {
        if (stepBusy || steps.empty())
            return;
        stepBusy = true;
        auto next = std::move(steps.front());
        steps.pop_front();
        next();
    }
};

MpvPlayer::MpvPlayer(QObject *parent) : MediaEngine(parent), d(std::make_unique<Private>())
{
    d->stallTimer.setSingleShot(true);
    d->stallTimer.setInterval(kStallGraceMs);
    connect(&d->stallTimer, &QTimer::timeout, this, [this] {
        if (d->current != 0 && d->ready && !d->ended)
            Q_EMIT stalled(d->current);
    });
    d->warmBound.setSingleShot(true);
    d->warmBound.setInterval(kWarmUpBoundMs);
    connect(&d->warmBound, &QTimer::timeout, this, [this] {
        // A clip that never opened is not left loading.
        stopWarmFile();
        finishWarmUp();
    });
}

QList<std::pair<const char *, QByteArray>> MpvPlayer::handleOptions()
{
    const QByteArray ao = qgetenv("TAVRIN_AO");
    const QByteArray ca = QFile::encodeName(audioprobe::systemCaFile());
    QList<std::pair<const char *, QByteArray>> options{
        {"config", "no"},            // nothing from the user's mpv folder
        {"load-scripts", "no"},
        {"ytdl", "no"},
        {"load-stats-overlay", "no"},
        // The console is a Lua interpreter on its own thread (about 4 MB), of no use without
        // a window; profiles with conditions come only from a config file, which is off.
        {"load-osd-console", "no"},
        {"load-auto-profiles", "no"},
        {"osc", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"terminal", "no"},
        {"vid", "no"},
        {"audio-display", "no"},
        {"sub-auto", "no"},
        {"idle", "yes"},
        // An item that reached its end stays loaded (paused at the end), so it can be sought
        // back and replayed; the end is reported from eof-reached.
        {"keep-open", "yes"},
        {"tls-verify", "yes"},
        {"tls-ca-file", ca},
        {"network-timeout", "20"},
        // mpv's read-ahead otherwise grows with the file (up to 150 MiB); a few MB of
        // compressed audio is minutes of sound.
        {"demuxer-max-bytes", "4MiB"},
        {"demuxer-max-back-bytes", "1MiB"},
        {"audio-client-name", "tavrin"},
        {"ao", ao},
    };
    // No value (no CA file found, no output asked for): mpv's own default.
    options.removeIf([](const auto &option) { return option.second.isEmpty(); });
    return options;
}

// libmpv is loaded and its handle made by prepare() (the app calls it after its first frame) or
// at the first item, never before the window is up.
bool MpvPlayer::ensureHandle()
{
    if (d->ctx || d->handleTried)
        return d->ctx != nullptr;
    d->handleTried = true;
    QString missing;
    lib = medialibs::mpv(&missing);
    if (!lib) {
        d->unavailable = missing;
        qCCritical(lcMedia).noquote() << missing;
        return false;
    }
    std::setlocale(LC_NUMERIC, "C");   // mpv_create() fails under other numeric locales
    d->ctx = lib->create();
    if (!d->ctx) {
        d->unavailable = QStringLiteral("mpv_create failed");
        qCCritical(lcMedia) << "mpv_create failed";
        return false;
    }
    for (const auto &[name, value] : handleOptions()) {
        if (const int rc = lib->set_option_string(d->ctx, name, value.constData()); rc < 0)
            qCWarning(lcMedia) << "mpv option" << name << lib->error_string(rc);
    }
    d->sentRate = 1.0;   // mpv's own
    if (d->pendingRate) {   // a rate set before the handle
        if (const int rc = lib->set_option_string(d->ctx, "speed", numberText(*d->pendingRate).constData()); rc < 0)
            qCWarning(lcMedia) << "mpv option speed" << lib->error_string(rc);
        else
            d->sentRate = *d->pendingRate;
    }
    if (const int rc = lib->initialize(d->ctx); rc < 0) {
        qCCritical(lcMedia) << "mpv_initialize failed:" << lib->error_string(rc);
        d->unavailable = QStringLiteral("mpv_initialize failed: ") + QString::fromUtf8(lib->error_string(rc));
        lib->terminate_destroy(d->ctx);
        d->ctx = nullptr;
        return false;
    }
    lib->request_log_messages(d->ctx, "warn");
    lib->observe_property(d->ctx, TimePos, "time-pos", MPV_FORMAT_DOUBLE);
    lib->observe_property(d->ctx, Duration, "duration", MPV_FORMAT_DOUBLE);
    lib->observe_property(d->ctx, Pause, "pause", MPV_FORMAT_FLAG);
    lib->observe_property(d->ctx, PausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    lib->observe_property(d->ctx, Seekable, "seekable", MPV_FORMAT_FLAG);
    lib->observe_property(d->ctx, Speed, "speed", MPV_FORMAT_DOUBLE);
    lib->observe_property(d->ctx, EofReached, "eof-reached", MPV_FORMAT_FLAG);
    lib->observe_property(d->ctx, IdleActive, "idle-active", MPV_FORMAT_FLAG);

    // Called on an mpv thread: only post, touch nothing.
    lib->set_wakeup_callback(d->ctx, [](void *self) {
        QMetaObject::invokeMethod(static_cast<MpvPlayer *>(self), &MpvPlayer::drainEvents,
                                  Qt::QueuedConnection);
    }, this);
    return true;
}

namespace {
// A few silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz, mono; zero side information
// decodes as silence), about a quarter of a second.
QByteArray silentMp3()
{
    constexpr int kFrameBytes = 417;
    constexpr int kFrames = 10;
    QByteArray frame(kFrameBytes, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    frame[3] = char(0xC4);
    // The first frame carries a Xing header with the frame count, so the demuxer takes the
    // duration from it instead of warning that it guessed it from the bitrate.
    QByteArray first = frame;
    first.replace(21, 12, QByteArray(QByteArray("Xing\0\0\0\x01\0\0\0", 11) + char(kFrames - 1)));
    return first + frame.repeated(kFrames - 1);
}

// Serves the clip over HTTP on a loopback port of this process to each connection it accepts,
// until it is destroyed.
class ClipServer {
public:
    explicit ClipServer(QByteArray clip) : m_clip(std::move(clip))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_fd, 4) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ClipServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    void serve()
    {
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
                                QByteArray::number(m_clip.size()) + "\r\nConnection: close\r\n\r\n";
        const QByteArray answer = head + m_clip;
        while (!m_stop) {
            pollfd listening{m_fd, POLLIN, 0};
            if (::poll(&listening, 1, 50) <= 0)
                continue;
            const int peer = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                continue;
            // The request (one read is enough for a client's short GET), then the clip.
            timeval wait{1, 0};
            ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            ::setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            char request[4096];
            if (::recv(peer, request, sizeof request, 0) > 0)
                ::send(peer, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
            ::close(peer);
        }
    }

    QByteArray m_clip;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

QByteArray clipUrl(const ClipServer &server)
{
    return "http://127.0.0.1:" + QByteArray::number(server.port()) + "/silence.mp3";
}
} // namespace

void MpvPlayer::prepare()
{
    if (d->ctx || d->handleTried || d->preparing)
        return;
    d->preparing = true;
    // The library (and the many it pulls in) loads on a pool thread; the handle is made on this
    // one, on a later turn. A load meanwhile makes it at once (waiting for the library).
    QPointer<MpvPlayer> self(this);
    dispatch::global([self] {
        medialibs::mpv();
        // With a proxy set, even a loopback address would be asked of the proxy.
        std::shared_ptr<ClipServer> server;
        if (qEnvironmentVariableIsEmpty("http_proxy") && qEnvironmentVariableIsEmpty("HTTP_PROXY"))
            server = std::make_shared<ClipServer>(silentMp3());
        dispatch::main([self, server]() mutable {
            // The handle first (it also sets the numeric locale mpv needs), then the warm-up.
            if (self && self->ensureHandle()) {
                self->d->clip = std::move(server);
                self->warmHandle();
            } else if (server) {   // its thread is joined off the main thread
                dispatch::global([server = std::move(server)] {});
            }
        });
    });
}

// The first song mpv plays in a process pays for its network stream, demuxer, decoder, filter
// and output code being paged in and their tables built, and the first songs of a handle pay
// for the allocator arenas of the threads mpv starts for each file growing on pages the process
// has not touched yet. A new thread is given the arena of the thread that ended last. The player
// stops a song before it loads the next, so each song's opening thread gets the arena the last
// song's output or demuxer thread leaves, and those take turns between two arenas. So the handle plays
// a short silent clip from a loopback port of this process before the first item, through those
// same turns: it plays it to its end (no sound output, as fast as it can) and stops it the way a
// song is stopped, kWarmPlays times (the first for the allocator, one for each arena), keeping
// the last one loaded until a song is on its way (expectItem()), when it is stopped as a playing
// song would be. The first song then starts as every later one does. The player sees none of
// it, a load meanwhile replaces the clip at once, and nothing leaves the machine.
void MpvPlayer::warmHandle()
{
    d->warm = Private::Warm::Playing;
    d->warmPlaysLeft = kWarmPlays;
    // Before the first item only; later items find the handle warm.
    if (!d->clip || d->clip->port() == 0 || !d->ctx || d->nextTicket != 1) {
        finishWarmUp();
        return;
    }
    d->warmBound.start();
    sendWarmLoad();
    Q_EMIT warmUpStarted();
}

void MpvPlayer::sendWarmLoad()
{
    d->warmFileLoaded = true;
    const QByteArray url = clipUrl(*d->clip);
    d->steps.push_back([this, url] {
        // The null output for this file only: nothing reaches the sound server, not even a
        // paused stream, and the next file gets the output the user set. mpv keeps an open
        // output for the next file of the same sample format (gapless audio) unless it went
        // idle in between; a song loaded right after the clip's stop, before mpv is idle, would
        // get the clip's untimed null output and "play" silently to its end in an instant. So
        // the clip's output is closed with the clip, however the next file comes.
        d->warmLoadOut = true;
        sendLoadfile(tag(0, WarmReply), url, "pause=no,ao=null,ao-null-untimed=yes,gapless-audio=no");
    });
    d->runNextStep();
}

// The warm-up's clip was played to its end, or mpv is idle again after its stop.
void MpvPlayer::advanceWarmUp(bool idle)
{
    switch (d->warm) {
    case Private::Warm::Playing:
        if (idle)
            return;
        d->warmPlayed = true;
        ++d->warmStep;
        if (--d->warmPlaysLeft == 0) {
            finishWarmUp();   // the last one stays loaded
            Q_EMIT warmUpStepped(d->warmStep);
            return;
        }
        d->warm = Private::Warm::Stopping;
        stopWarmFile();
        Q_EMIT warmUpStepped(d->warmStep);
        break;
    case Private::Warm::Stopping:
        // The clip's threads have ended, its output too.
        if (idle) {
            d->warm = Private::Warm::Playing;
            sendWarmLoad();
            Q_EMIT warmUpStepped(++d->warmStep);
        }
        break;
    case Private::Warm::Off:
        break;
    }
}

void MpvPlayer::stopWarmFile()
{
    if (!d->warmFileLoaded || d->current != 0 || !d->ctx)
        return;
    d->warmFileLoaded = false;
    d->steps.push_back([this] {
        const char *args[] = {"stop", nullptr};
        lib->command_async(d->ctx, tag(0, StepReply), args);
    });
    d->runNextStep();
}

void MpvPlayer::expectItem()
{
    finishWarmUp();
    stopWarmFile();
}

void MpvPlayer::finishWarmUp()
{
    if (d->warm == Private::Warm::Off)
        return;
    d->warm = Private::Warm::Off;
    d->warmBound.stop();
    // The server's thread is joined off the main thread.
    if (d->clip)
        dispatch::global([clip = std::move(d->clip)] {});
    d->clip.reset();
    Q_EMIT warmedUp(d->warmPlayed);
}

void MpvPlayer::sendLoadfile(uint64_t replyTag, const QByteArray &target, const QByteArray &perFile)
{
    // Named arguments: the positional form of loadfile changed in mpv 0.38.
    mpv_node_list args{};
    const char *keys[] = {"name", "url", "flags", "options"};
    mpv_node values[4];
    const char *texts[] = {"loadfile", target.constData(), "replace", perFile.constData()};
    for (int i = 0; i < 4; ++i) {
        values[i].format = MPV_FORMAT_STRING;
        values[i].u.string = const_cast<char *>(texts[i]);
    }
    args.num = 4;
    args.values = values;
    args.keys = const_cast<char **>(keys);
    mpv_node command;
    command.format = MPV_FORMAT_NODE_MAP;
    command.u.list = &args;
    lib->command_node_async(d->ctx, replyTag, &command);
}

MpvPlayer::~MpvPlayer()
{
    if (d->ctx) {
        lib->set_wakeup_callback(d->ctx, nullptr, nullptr);
        lib->terminate_destroy(d->ctx);
    }
}

MediaEngine::Ticket MpvPlayer::load(const QUrl &address, const LoadOptions &options)
{
    // A warm-up still under way gives way: its queued loads are dropped below, and this
    // loadfile replaces the clip it has open.
    finishWarmUp();
    d->warmFileLoaded = false;
    const Ticket ticket = d->nextTicket++;
    d->current = ticket;
    d->currentEntry = -1;
    d->loadIssued = d->loadAnswered = false;
    d->ready = d->ended = d->seekPending = false;
    d->restarted = d->positionAnnounced = false;
    d->pendingSeek.reset();
    d->position = d->lastPosition = d->duration = kNaN;
    d->seekable = true;
    d->wantPaused = options.paused;
    d->stallTimer.stop();
    if (!ensureHandle()) {
        QMetaObject::invokeMethod(this, [this, ticket, why = d->unavailable] {
            Q_EMIT ended(ticket, EndReason::Error, QStringLiteral("media player unavailable: ") + why);
        }, Qt::QueuedConnection);
        return ticket;
    }

    const QUrl url = address.isLocalFile() ? address : hostmap::apply(address);
    QByteArray userAgent = options.userAgent;
    QByteArray referrer = options.referrer;
    QList<QByteArray> fields;
    for (const auto &[name, value] : options.headers) {
        if (name.compare("user-agent", Qt::CaseInsensitive) == 0) {
            if (userAgent.isEmpty())
                userAgent = value;
        } else if (name.compare("referer", Qt::CaseInsensitive) == 0) {
            if (referrer.isEmpty())
                referrer = value;
        } else {
            fields.append(name + ": " + value);
        }
    }
    if (userAgent.isEmpty())
        userAgent = "Tavrin";
    const double start = options.startSeconds;

    // Steps of an older load, or a stop, that have not been sent yet are dropped: loadfile
    // replaces whatever plays.
    d->steps.clear();
    d->stepsTicket = ticket;
    // Every step waits for mpv's reply: sent only when the fields change, so the usual load is
    // one request.
    if (d->sentFields != fields) {
        d->steps.push_back([this, ticket, fields] {
            d->sentFields = fields;
            QList<QByteArray> copy = fields;
            std::vector<mpv_node> items(copy.size());
            for (qsizetype i = 0; i < copy.size(); ++i) {
                items[i].format = MPV_FORMAT_STRING;
                items[i].u.string = copy[i].data();
            }
            mpv_node_list list{int(items.size()), items.data(), nullptr};
            mpv_node node;
            node.format = MPV_FORMAT_NODE_ARRAY;
            node.u.list = &list;
            ++d->requestsSent;
            lib->set_property_async(d->ctx, tag(ticket, StepReply), "http-header-fields",
                                   MPV_FORMAT_NODE, &node);
        });
    }
    d->steps.push_back([this, ticket, url, start, userAgent, referrer] {
        d->loadIssued = true;
        d->sentPause = d->wantPaused;
        d->pauseRequestsOut = 0;
        // Options of this item only; %length% quotes a value whatever characters it holds.
        const auto quoted = [](const QByteArray &value) -> QByteArray {
            return '%' + QByteArray::number(value.size()) + '%' + value;
        };
        QByteArray perFile = "pause=" + QByteArray(d->wantPaused ? "yes" : "no");
        perFile += ",user-agent=" + quoted(userAgent);
        if (!referrer.isEmpty())
            perFile += ",referrer=" + quoted(referrer);
        if (d->pendingSeek)
            perFile += ",start=" + numberText(*d->pendingSeek);
        else if (start > 0)
            perFile += ",start=" + numberText(start);
        d->pendingSeek.reset();
        const QByteArray target = url.isLocalFile() ? QFile::encodeName(url.toLocalFile()) : url.toEncoded();
        ++d->requestsSent;
        sendLoadfile(tag(ticket, LoadReply), target, perFile);
    });
    d->runNextStep();
    return ticket;
}

void MpvPlayer::stop()
{
    if (d->current == 0)
        return;
    d->current = 0;
    d->currentEntry = -1;
    d->ready = false;
    d->stallTimer.stop();
    d->position = d->duration = kNaN;
    if (!d->ctx)
        return;
    d->steps.clear();
    d->stepsTicket = 0;
    d->steps.push_back([this] {
        const char *args[] = {"stop", nullptr};
        ++d->requestsSent;
        lib->command_async(d->ctx, tag(0, StepReply), args);
    });
    d->runNextStep();
}

bool MpvPlayer::hasItem() const { return d->current != 0; }
bool MpvPlayer::isReady() const { return d->current != 0 && d->ready; }
MediaEngine::Ticket MpvPlayer::currentTicket() const { return d->current; }

void MpvPlayer::sendPause(bool paused)
{
    d->sentPause = paused;
    ++d->pauseRequestsOut;
    ++d->requestsSent;
    int flag = paused ? 1 : 0;
    lib->set_property_async(d->ctx, tag(d->current, PauseReply), "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvPlayer::play()
{
    d->wantPaused = false;
    if (!d->ctx || !d->loadAnswered)
        return;
    // An item loaded playing needs no second word before its first sound: the request would
    // only give mpv's core more to do between the file's opening and that sound. Once it has
    // sounded, mpv may pause by itself (at the end of an item kept open): later calls all ask.
    if (!d->restarted && d->sentPause == false && d->pauseRequestsOut == 0)
        return;
    sendPause(false);
}

void MpvPlayer::pause()
{
    d->wantPaused = true;
    if (d->ctx && d->loadAnswered)
        sendPause(true);
}

bool MpvPlayer::isPaused() const { return d->current == 0 || d->paused; }

void MpvPlayer::setRate(double rate)
{
    if (!std::isfinite(rate))
        return;
    double speed = std::clamp(rate, 0.01, 100.0);
    if (!d->ctx) {   // applied when the handle is made
        d->pendingRate = speed;
        return;
    }
    // Only we change mpv's speed, so the same value is not sent again: every start sets the
    // rate, and mpv would take that request between the file's opening and the first sound.
    if (d->sentRate == speed)
        return;
    d->sentRate = speed;
    ++d->requestsSent;
    lib->set_property_async(d->ctx, tag(d->current, RateReply), "speed", MPV_FORMAT_DOUBLE, &speed);
}

double MpvPlayer::rate() const { return d->rate; }

quint64 MpvPlayer::requestsSent() const { return d->requestsSent; }
bool MpvPlayer::isWarmingUp() const { return d->warm != Private::Warm::Off; }

void MpvPlayer::seek(double seconds)
{
    if (!std::isfinite(seconds) || d->current == 0 || !d->ctx)
        return;
    seconds = std::max(0.0, seconds);
    if (!d->ready) {   // mpv cannot seek before the file is open: do it once it is
        d->pendingSeek = seconds;
        return;
    }
    d->seekPending = true;
    d->ended = false;   // an item kept at its end plays again from the new position
    const QByteArray target = numberText(seconds);
    const char *args[] = {"seek", target.constData(), "absolute+exact", nullptr};
    ++d->requestsSent;
    lib->command_async(d->ctx, tag(d->current, PlainReply), args);
}

double MpvPlayer::position() const { return d->current != 0 ? d->position : kNaN; }
double MpvPlayer::duration() const { return d->current != 0 ? d->duration : kNaN; }
bool MpvPlayer::isSeekable() const { return d->seekable; }

void MpvPlayer::checkPlayable(const QUrl &url, const HttpHeaders &headers, QObject *context,
                              std::function<void(bool)> done)
{
    audioprobe::probeAsync(url, headers, context, [done = std::move(done)](Result<AudioInfo> info) {
        done(info.hasValue());
    });
}

void MpvPlayer::markReady()
{
    if (d->ready || d->current == 0)
        return;
    d->ready = true;
    if (std::isfinite(d->loadedDuration) && !(d->loadedDuration == d->duration)) {
        d->duration = d->loadedDuration;
        Q_EMIT durationChanged(d->current, d->duration);
    }
    if (d->pendingSeek) {
        const double target = *d->pendingSeek;
        d->pendingSeek.reset();
        seek(target);
    }
    Q_EMIT readyToPlay(d->current);
}

void MpvPlayer::reportEnd()
{
    if (d->ended)
        return;
    d->ended = true;
    d->stallTimer.stop();
    const double reached = d->lastPosition;
    if (std::isfinite(d->duration) && std::isfinite(reached) && reached + kEarlyEndMarginSeconds < d->duration)
        Q_EMIT ended(d->current, EndReason::Error, QStringLiteral("connection lost"));
    else
        Q_EMIT ended(d->current, EndReason::Eof, QString());
}

void MpvPlayer::announcePosition()
{
    if (d->positionAnnounced || !d->restarted || d->current == 0 || !std::isfinite(d->position))
        return;
    d->positionAnnounced = true;
    Q_EMIT positionStarted(d->current);
}

void MpvPlayer::drainEvents()
{
    if (!d->ctx)
        return;
    for (;;) {   // one wakeup may cover many events
        const mpv_event *ev = lib->wait_event(d->ctx, 0);
        if (ev->event_id == MPV_EVENT_NONE)
            return;
        const Ticket ticket = ev->reply_userdata >> 8;
        const auto kind = ReplyKind(ev->reply_userdata & 0xff);
        switch (ev->event_id) {
        case MPV_EVENT_SET_PROPERTY_REPLY:
        case MPV_EVENT_COMMAND_REPLY: {
            if (kind == LoadReply && ticket == d->current) {
                d->loadAnswered = true;
                if (ev->error < 0) {
                    d->ended = true;
                    Q_EMIT ended(ticket, EndReason::Error, QString::fromUtf8(lib->error_string(ev->error)));
                } else {
                    if (const int64_t entry = loadedEntryOf(ev); entry >= 0)
                        d->currentEntry = entry;
                    // A pause or play asked for while the load was out.
                    if (d->sentPause != d->wantPaused)
                        d->wantPaused ? pause() : play();
                    // The file may have opened before this reply was read.
                    if (d->loadedEntry == d->currentEntry && d->currentEntry >= 0)
                        markReady();
                }
            } else if (kind == RateReply) {
                if (ev->error < 0) {
                    qCDebug(lcMedia) << "mpv speed request failed:" << lib->error_string(ev->error);
                    d->sentRate.reset();
                }
            } else if (kind == PauseReply) {
                if (ticket == d->current && d->pauseRequestsOut > 0) {
                    --d->pauseRequestsOut;
                    if (ev->error < 0)
                        d->sentPause.reset();
                }
                if (ev->error < 0)
                    qCDebug(lcMedia) << "mpv pause request failed:" << lib->error_string(ev->error);
            } else if (kind == WarmReply) {
                d->warmLoadOut = false;
                if (const int64_t entry = ev->error < 0 ? -1 : loadedEntryOf(ev); entry >= 0) {
                    d->lastWarmEntry = entry;
                } else {
                    d->warmFileLoaded = false;
                    finishWarmUp();
                }
            } else if (ev->error < 0 && kind != StepReply && kind != LoadReply) {
                qCDebug(lcMedia) << "mpv request failed:" << lib->error_string(ev->error);
            }
            if (kind == StepReply || kind == LoadReply || kind == WarmReply) {
                if (ev->error < 0 && kind == StepReply) {
                    qCWarning(lcMedia) << "mpv option request failed:" << lib->error_string(ev->error);
                    d->sentFields.reset();
                }
                d->stepBusy = false;
                d->runNextStep();
            }
            break;
        }
        case MPV_EVENT_START_FILE:
            d->playingEntry = static_cast<mpv_event_start_file *>(ev->data)->playlist_entry_id;
            d->loadedEntry = -1;
            d->loadedDuration = kNaN;
            break;
        case MPV_EVENT_FILE_LOADED:
            d->loadedEntry = d->playingEntry;
            if (d->current != 0 && d->currentEntry >= 0 && d->playingEntry == d->currentEntry)
                markReady();
            break;
        case MPV_EVENT_END_FILE: {
            const auto *end = static_cast<mpv_event_end_file *>(ev->data);
            if (end->playlist_entry_id == d->lastWarmEntry && end->reason == MPV_END_FILE_REASON_ERROR) {
                d->warmFileLoaded = false;
                finishWarmUp();
            }
            if (d->current == 0 || end->playlist_entry_id != d->currentEntry || d->ended)
                break;
            if (end->reason == MPV_END_FILE_REASON_EOF) {
                reportEnd();
            } else if (end->reason == MPV_END_FILE_REASON_ERROR) {
                d->ended = true;
                d->ready = false;
                d->stallTimer.stop();
                Q_EMIT ended(d->current, EndReason::Error, QString::fromUtf8(lib->error_string(end->error)));
            }
            break;
        }
        case MPV_EVENT_PLAYBACK_RESTART:
            if (d->current != 0 && d->currentEntry >= 0 && d->playingEntry == d->currentEntry) {
                d->restarted = true;
                announcePosition();
            }
            if (d->seekPending && d->current != 0) {
                d->seekPending = false;
                Q_EMIT seekFinished(d->current);
            }
            break;
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto *p = static_cast<mpv_event_property *>(ev->data);
            const bool has = p->format != MPV_FORMAT_NONE;   // NONE: no value right now
            const bool ours = d->current != 0 && d->currentEntry >= 0 && d->playingEntry == d->currentEntry;
            // Of a warm-up file: nothing the player reads.
            const bool warm = d->warmLoadOut || (d->playingEntry >= 0 && d->playingEntry <= d->lastWarmEntry);
            switch (ev->reply_userdata) {
            case TimePos:
                if (!ours)
                    break;
                d->position = has ? *static_cast<double *>(p->data) : kNaN;
                if (has)
                    d->lastPosition = d->position;
                announcePosition();
                break;
            case Duration:
                if (has && !warm)
                    d->loadedDuration = *static_cast<double *>(p->data);
                if (ours && has) {
                    const double value = *static_cast<double *>(p->data);
                    if (!(value == d->duration)) {
                        d->duration = value;
                        Q_EMIT durationChanged(d->current, value);
                    }
                }
                break;
            case Pause:
                if (has) {
                    d->paused = *static_cast<int *>(p->data) != 0;
                    // mpv pauses by itself at the end of an item it keeps open.
                    if (ours && d->pauseRequestsOut == 0)
                        d->sentPause = d->paused;
                    if (d->current != 0 && !warm)
                        Q_EMIT pausedChanged(d->current, d->paused);
                }
                break;
            case PausedForCache:
                if (has && *static_cast<int *>(p->data) != 0 && ours)
                    d->stallTimer.start();
                else
                    d->stallTimer.stop();
                break;
            case Seekable:
                if (!warm)
                    d->seekable = !has || *static_cast<int *>(p->data) != 0;
                break;
            case Speed:
                if (has)
                    d->rate = *static_cast<double *>(p->data);
                break;
            case IdleActive:
                if (has && *static_cast<int *>(p->data) != 0 && d->warm != Private::Warm::Off)
                    advanceWarmUp(true);
                break;
            case EofReached:
                if (warm && has && *static_cast<int *>(p->data) != 0 && d->playingEntry == d->lastWarmEntry)
                    advanceWarmUp(false);
                if (ours && has && *static_cast<int *>(p->data) != 0 && d->ready)
                    reportEnd();
                break;
            }
            break;
        }
        case MPV_EVENT_LOG_MESSAGE: {
            const auto *msg = static_cast<mpv_event_log_message *>(ev->data);
            qCDebug(lcMedia).noquote() << msg->prefix << QString::fromUtf8(msg->text).trimmed();
            break;
        }
        default:
            break;
        }
    }
}
