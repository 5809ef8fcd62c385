#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class MprisRootAdaptor;
class MprisPlayerAdaptor;

// What the desktop's media controls show about the current item. Seconds; the art address is
// a local file (the drawn artwork).
struct MprisMetadata {
    QString trackId;        // stable id of the item (any text; made into a D-Bus object path)
    QString title;
    QString artist;
    QString album;          // the album line: the lyric line when lock-screen lyrics are on
    double lengthSeconds = 0;
    QString artUrl;         // file:// address of a PNG, or empty

    friend bool operator==(const MprisMetadata &, const MprisMetadata &) = default;
};

// The app's MPRIS 2 presence ("org.mpris.MediaPlayer2.tavrin", both interfaces) on the session
// bus. The owner publishes state through the setters; client requests come back as ...Requested
// signals and change nothing here by themselves. Microseconds exist only on the bus side.
// Main thread.
class MprisController : public QObject {
    Q_OBJECT
public:
    enum class Status { Stopped, Playing, Paused };
    Q_ENUM(Status)

    explicit MprisController(QObject *parent = nullptr);
    ~MprisController() override;

    // Registers the service name and object on bus; false (and a warning) when it fails.
    bool registerOn(QDBusConnection bus, const QString &serviceName = QStringLiteral("org.mpris.MediaPlayer2.tavrin"));

    void setStatus(Status status);
    void setMetadata(const MprisMetadata &metadata);
    // The position clients read when they ask; sends no signal (MPRIS clients poll it).
    void setPosition(double seconds);
    // A jump in position: updates it and sends Seeked.
    void notifySeeked(double seconds);
    void setRate(double rate);
    void setRateRange(double minimum, double maximum);
    void setCanGoNext(bool can);
    void setCanGoPrevious(bool can);
    // Whether Play has something to play (false until the owner says so).
    void setCanPlay(bool can);

    Status status() const { return m_status; }
    const MprisMetadata &metadata() const { return m_metadata; }
    double position() const { return m_positionSeconds; }
    double rate() const { return m_rate; }

Q_SIGNALS:
    void playRequested();
    void pauseRequested();
    void playPauseRequested();
    void stopRequested();
    void nextRequested();
    void previousRequested();
    // An absolute position, from SetPosition (for the current track only). Never negative.
    void positionRequested(double seconds);
    // A relative jump from Seek, by the offset the client gave (negative: back); a zero offset is
    // not passed on.
    void seekRequested(double offsetSeconds);
    void rateRequested(double rate);
    // Quit from the desktop's media controls.
    void quitRequested();

private:
    friend class MprisPlayerAdaptor;
    friend class MprisRootAdaptor;
    void propertiesChanged(const QString &interface, const QVariantMap &changed);
    QString trackPath() const;

    QObject *m_exported = nullptr;   // carries the adaptors
    MprisPlayerAdaptor *m_player = nullptr;
    QDBusConnection m_bus{QString()};
    bool m_registered = false;
    QString m_serviceName;
    Status m_status = Status::Stopped;
    MprisMetadata m_metadata;
    double m_positionSeconds = 0;
    double m_rate = 1.0;
    double m_minimumRate = 1.0;
    double m_maximumRate = 1.0;
    bool m_canGoNext = true;
    bool m_canGoPrevious = true;
    bool m_canPlay = false;
};
