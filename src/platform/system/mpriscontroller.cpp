/*
 * Publishes the player on D-Bus through the MPRIS interfaces, so that a desktop can show and
 * control it. Two adaptors on one exported object answer the clients: property reads come straight
 * from the controller's fields, and method calls become the controller's request signals, which
 * change no state here. The other way, the setters store a new value and announce it with
 * PropertiesChanged once registerOn has succeeded. Position is the exception: it is stored
 * silently, and only notifySeeked tells clients of a jump.
 */
#include "mpriscontroller.h"

#include <QCryptographicHash>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcSystem, "tavrin.platform.system")

namespace {
constexpr char kObjectPath[] = "/org/mpris/MediaPlayer2";
constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
constexpr char kNoTrack[] = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// MPRIS counts time in whole microseconds: 1.5 becomes 1500000. NaN, infinity and negative values
// become 0, which also keeps them away from llround.
qlonglong toMicros(double seconds)
{
    return std::isfinite(seconds) && seconds > 0 ? qlonglong(std::llround(seconds * 1e6)) : 0;
}
} // namespace

// The application-level interface. Its answers are constants, so none of them needs a change
// signal; Quit is the one call passed on to the controller.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    // The parent is the exported object the adaptor attaches to; owner is the controller whose
    // signals it emits.
    MprisRootAdaptor(QObject *parent, MprisController *owner) : QDBusAbstractAdaptor(parent), m_owner(owner) {}
    bool canQuit() const { return true; }
    bool canRaise() const { return false; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Tavrin"); }
    QString desktopEntry() const { return QStringLiteral("tavrin"); }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }
public Q_SLOTS:
    void Raise() {}
    void Quit() { Q_EMIT m_owner->quitRequested(); }

private:
    MprisController *m_owner;
};

// The playback interface. It keeps no copy of the state, so a read between two setter calls sees
// the controller's current values.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    MprisPlayerAdaptor(QObject *parent, MprisController *owner) : QDBusAbstractAdaptor(parent), m_owner(owner)
    {
        // Seeked is emitted directly by notifySeeked, so no signal of the parent needs relaying.
        setAutoRelaySignals(false);
    }

    QString playbackStatus() const
    {
        switch (m_owner->m_status) {
        case MprisController::Status::Playing: return QStringLiteral("Playing");
        case MprisController::Status::Paused: return QStringLiteral("Paused");
        case MprisController::Status::Stopped: break;
        }
        return QStringLiteral("Stopped");
    }
    double rate() const { return m_owner->m_rate; }
    void setRate(double value)
    {
        // 0 means pause in MPRIS; anything else goes to the owner, which normalises it.
        if (!std::isfinite(value))
            return;
        // Negative rates pause as well. m_rate is untouched here: clients read the old rate until
        // the controller's setRate is called.
        if (value <= 0)
            Q_EMIT m_owner->pauseRequested();
        else
            Q_EMIT m_owner->rateRequested(value);
    }
    QVariantMap metadata() const
    {
        const MprisMetadata &m = m_owner->m_metadata;
        QVariantMap map;
        // Sent as an object path, the D-Bus type MPRIS asks for, not as a string. It is present
        // even without a track, then as the NoTrack path and the only entry.
        map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(m_owner->trackPath())));
        if (m.trackId.isEmpty())
            return map;
        map.insert(QStringLiteral("xesam:title"), m.title);
        // xesam:artist is a list of strings by definition, so the single name is wrapped in one.
        map.insert(QStringLiteral("xesam:artist"), QStringList{m.artist});
        map.insert(QStringLiteral("xesam:album"), m.album);
        map.insert(QStringLiteral("mpris:length"), toMicros(m.lengthSeconds));
        if (!m.artUrl.isEmpty())
            map.insert(QStringLiteral("mpris:artUrl"), m.artUrl);
        return map;
    }
    double volume() const { return 1.0; }
    void setVolume(double) {}   // volume belongs to the desktop's mixer
    // The last value given to setPosition or notifySeeked; it does not advance by itself between
    // those calls.
    qlonglong position() const { return toMicros(m_owner->m_positionSeconds); }
    double minimumRate() const { return m_owner->m_minimumRate; }
    double maximumRate() const { return m_owner->m_maximumRate; }
    bool canGoNext() const { return m_owner->m_canGoNext; }
    bool canGoPrevious() const { return m_owner->m_canGoPrevious; }
    bool canPlay() const { return m_owner->m_canPlay; }
    bool canPause() const { return true; }
    // Derived from the track id, so setMetadata has to announce it when a track appears or goes
    // away.
    bool canSeek() const { return !m_owner->m_metadata.trackId.isEmpty(); }
    bool canControl() const { return true; }

public Q_SLOTS:
    // The slots from here to Previous emit whatever the Can... properties say, so a receiver must
    // cope with, for example, nextRequested while CanGoNext is false.
    void Play() { Q_EMIT m_owner->playRequested(); }
    void Pause() { Q_EMIT m_owner->pauseRequested(); }
    void PlayPause() { Q_EMIT m_owner->playPauseRequested(); }
    void Stop() { Q_EMIT m_owner->stopRequested(); }
    void Next() { Q_EMIT m_owner->nextRequested(); }
    void Previous() { Q_EMIT m_owner->previousRequested(); }
    // A signed offset from the current position: -5000000 asks for 5 seconds back. The result is
    // not clamped here, so the receiver has to handle a target before the start or past the end.
    void Seek(qlonglong offsetMicros)
    {
        if (offsetMicros != 0)
            Q_EMIT m_owner->seekRequested(double(offsetMicros) / 1e6);
    }
    void SetPosition(const QDBusObjectPath &track, qlonglong positionMicros)
    {
        // Requests for an item that is no longer current, or outside it, are ignored.
        if (track.path() != m_owner->trackPath() || positionMicros < 0)
            return;
        // A length of 0 means unknown and skips the upper check. With a length of 180 seconds,
        // 180000000 is still passed on and 200000000 is dropped.
        const double length = m_owner->m_metadata.lengthSeconds;
        if (length > 0 && double(positionMicros) / 1e6 > length)
            return;
        Q_EMIT m_owner->positionRequested(double(positionMicros) / 1e6);
    }
    void OpenUri(const QString &) {}

Q_SIGNALS:
    // Carries the new absolute position, not the distance jumped.
    void Seeked(qlonglong positionMicros);

private:
    MprisController *m_owner;
};

MprisController::MprisController(QObject *parent) : QObject(parent)
{
    // The adaptors attach by being children of this object, and must exist before registerOn
    // exports it. It is a child of the controller, so all three are deleted with it.
    m_exported = new QObject(this);
    new MprisRootAdaptor(m_exported, this);
    m_player = new MprisPlayerAdaptor(m_exported, this);
}

MprisController::~MprisController()
{
    // Runs before QObject deletes the children, so the object leaves the bus while its adaptors
    // still exist.
    if (m_registered) {
        m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
        m_bus.unregisterService(m_serviceName);
    }
}

// Returns false with nothing left registered if any step fails. The members are set only at the
// end, so m_registered implies a usable m_bus and m_serviceName.
bool MprisController::registerOn(QDBusConnection bus, const QString &serviceName)
{
    if (!bus.isConnected()) {
        qCWarning(lcSystem) << "no D-Bus session bus: media controls are off";
        return false;
    }
    // The object comes before the name: a client that reacts to the name appearing finds the
    // object already there.
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), m_exported, QDBusConnection::ExportAdaptors)) {
        qCWarning(lcSystem) << "cannot register the MPRIS object:" << bus.lastError().message();
        return false;
    }
    if (!bus.registerService(serviceName)) {
        qCWarning(lcSystem) << "cannot own" << serviceName << bus.lastError().message();
        // Undoes the first step, as the destructor cleans up only after a full registration.
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
        return false;
    }
    m_bus = bus;
    m_serviceName = serviceName;
    m_registered = true;
    return true;
}

// The same id gives the same path each time, which SetPosition relies on when it compares a
// client's path with the current one.
QString MprisController::trackPath() const
{
    if (m_metadata.trackId.isEmpty())
        return QString::fromLatin1(kNoTrack);
    // Object paths allow only [A-Za-z0-9_]: a hash keeps any id text valid.
    const QByteArray hash = QCryptographicHash::hash(m_metadata.trackId.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("/org/tavrin/track/t") + QString::fromLatin1(hash);
}

// Builds the standard signal by hand, since QtDBus does not send it for adaptor properties. Before
// registration the change is only stored, and clients read it later through the getters.
void MprisController::propertiesChanged(const QString &interface, const QVariantMap &changed)
{
    if (!m_registered || changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The last argument lists properties changed without a value; it is empty because the new
    // values are sent along.
    signal << interface << changed << QStringList();
    m_bus.send(signal);
}

void MprisController::setStatus(Status status)
{
    if (status == m_status)
        return;
    // Stored first, because playbackStatus below reads the text from this field.
    m_status = status;
    propertiesChanged(QString::fromLatin1(kPlayerInterface),
                      {{QStringLiteral("PlaybackStatus"), m_player->playbackStatus()}});
}

void MprisController::setMetadata(const MprisMetadata &metadata)
{
    if (metadata == m_metadata)
        return;
    // Has to be worked out before m_metadata is overwritten. Going from no track to one sends
    // CanSeek too; going from one track to another sends Metadata alone.
    const bool seekChanged = metadata.trackId.isEmpty() != m_metadata.trackId.isEmpty();
    m_metadata = metadata;
    QVariantMap changed{{QStringLiteral("Metadata"), m_player->metadata()}};
    if (seekChanged)
        changed.insert(QStringLiteral("CanSeek"), m_player->canSeek());
    propertiesChanged(QString::fromLatin1(kPlayerInterface), changed);
}

// Sends nothing, as MPRIS clients are expected to ask for Position or work it out from the rate,
// so it can be called often.
void MprisController::setPosition(double seconds)
{
    m_positionSeconds = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

// For jumps that clients cannot predict from the rate. The position is stored even when
// unregistered, and the signal carries the cleaned value, so NaN is reported as 0.
void MprisController::notifySeeked(double seconds)
{
    setPosition(seconds);
    if (m_registered)
        Q_EMIT m_player->Seeked(toMicros(m_positionSeconds));
}

void MprisController::setRate(double rate)
{
    if (!std::isfinite(rate) || rate == m_rate)
        return;
    m_rate = rate;
    propertiesChanged(QString::fromLatin1(kPlayerInterface), {{QStringLiteral("Rate"), m_rate}});
}

// Both limits travel in one signal, so clients do not see a new minimum with an old maximum. There
// is no comparison with the old values: each call while registered sends a signal.
void MprisController::setRateRange(double minimum, double maximum)
{
    m_minimumRate = minimum;
    m_maximumRate = maximum;
    propertiesChanged(QString::fromLatin1(kPlayerInterface),
                      {{QStringLiteral("MinimumRate"), minimum}, {QStringLiteral("MaximumRate"), maximum}});
}

void MprisController::setCanGoNext(bool can)
{
    if (can == m_canGoNext)
        return;
    m_canGoNext = can;
    propertiesChanged(QString::fromLatin1(kPlayerInterface), {{QStringLiteral("CanGoNext"), can}});
}

void MprisController::setCanGoPrevious(bool can)
{
    if (can == m_canGoPrevious)
        return;
    m_canGoPrevious = can;
    propertiesChanged(QString::fromLatin1(kPlayerInterface), {{QStringLiteral("CanGoPrevious"), can}});
}

// An unchanged value returns early, as in the two setters above, so callers may repeat their state
// without causing bus traffic.
void MprisController::setCanPlay(bool can)
{
    if (can == m_canPlay)
        return;
    m_canPlay = can;
    propertiesChanged(QString::fromLatin1(kPlayerInterface), {{QStringLiteral("CanPlay"), can}});
}

#include "mpriscontroller.moc"
