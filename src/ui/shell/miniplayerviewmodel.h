#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class AudioPlayer;
class PlayerAppearanceManager;

// What both mini players show of the player, and their actions. Main thread.
class MiniPlayerViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasTrack READ hasTrack NOTIFY trackChanged FINAL)
    Q_PROPERTY(QString coverUrl READ coverUrl NOTIFY trackChanged FINAL)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY playingChanged FINAL)
    Q_PROPERTY(QString lineText READ lineText NOTIFY lineChanged FINAL)
    Q_PROPERTY(bool isShowingLyric READ isShowingLyric NOTIFY lineChanged FINAL)
    Q_PROPERTY(QString timeText READ timeText NOTIFY timeChanged FINAL)
public:
    explicit MiniPlayerViewModel(QObject *parent = nullptr);
    MiniPlayerViewModel(AudioPlayer *player, PlayerAppearanceManager *appearance, QObject *parent = nullptr);

    bool hasTrack() const;
    QString coverUrl() const;   // a usable web address, or empty
    bool isPlaying() const;
    QString lineText() const;
    bool isShowingLyric() const;
    QString timeText() const;

    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void openPlayer();
    // A finished drag across the capsule.
    Q_INVOKABLE void swipe(double dx, double dy);

Q_SIGNALS:
    void trackChanged();
    void playingChanged();
    void lineChanged();
    void timeChanged();

private:
    struct Line;
    Line currentLine() const;

    AudioPlayer *m_player;
    PlayerAppearanceManager *m_appearance;
};

// The tab shell's view of the player: only whether a track is current and the full-player flag,
// so progress updates never redraw the tabs. Also opens song links.
class ShellViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasCurrentTrack READ hasCurrentTrack NOTIFY hasCurrentTrackChanged FINAL)
    Q_PROPERTY(bool showFullPlayer READ showFullPlayer WRITE setShowFullPlayer NOTIFY showFullPlayerChanged FINAL)
public:
    explicit ShellViewModel(QObject *parent = nullptr);
    ShellViewModel(AudioPlayer *player, QObject *parent);

    bool hasCurrentTrack() const { return m_hasCurrentTrack; }
    bool showFullPlayer() const { return m_showFullPlayer; }
    // Closing the presentation clears the player's flag too; opening goes through the player.
    void setShowFullPlayer(bool show);

    // Plays the song a "veltune://song?..." link names; a link past the limits is refused with a
    // toast, other text is dropped silently.
    Q_INVOKABLE bool openLink(const QString &link);
    static bool openLink(AudioPlayer *player, const QString &link);

Q_SIGNALS:
    void hasCurrentTrackChanged();
    void showFullPlayerChanged();

private:
    AudioPlayer *m_player;
    bool m_hasCurrentTrack = false;
    bool m_showFullPlayer = false;
};
