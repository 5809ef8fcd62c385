#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class PlayerAppearanceManager;
class PlayerControl;
class ShellNavigation;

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
    MiniPlayerViewModel(PlayerControl *player, PlayerAppearanceManager *appearance, ShellNavigation *navigation,
                        QObject *parent = nullptr);

    bool hasTrack() const;
    QString coverUrl() const;   // a usable web address, or empty
    bool isPlaying() const;
    QString lineText() const { return m_lineText; }
    bool isShowingLyric() const { return m_isShowingLyric; }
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
    // Follows the player's lyric index, never the clock.
    void updateLine();

    PlayerControl *m_player;
    PlayerAppearanceManager *m_appearance;
    ShellNavigation *m_navigation;
    QString m_lineText;
    bool m_isShowingLyric = false;
};
