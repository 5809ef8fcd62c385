#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class Clock;
class PlayerControl;
class PlayerSettings;
class ShellNavigation;
struct AppServices;

// The tab shell's view of the player: only whether a track is current and the full-player flag
// (kept by the navigation), so progress updates never redraw the tabs. Shows the one toast of the
// app: the latest request of the player, the favourites or the downloads, for 2 s. Also opens
// song links.
class ShellViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasCurrentTrack READ hasCurrentTrack NOTIFY hasCurrentTrackChanged FINAL)
    Q_PROPERTY(bool showFullPlayer READ showFullPlayer WRITE setShowFullPlayer NOTIFY showFullPlayerChanged FINAL)
    // Empty when no toast is shown.
    Q_PROPERTY(QString toastText READ toastText NOTIFY toastTextChanged FINAL)
    // What the toast offers to do: "openScriptLibrary" (a button that opens the script library)
    // or empty.
    Q_PROPERTY(QString toastAction READ toastAction NOTIFY toastTextChanged FINAL)
public:
    static constexpr int kToastMs = 2000;
    // Longest toast shown; a longer one ends in "…".
    static constexpr qsizetype kMaxToastChars = 200;
    // A message as a toast shows it: no characters that reorder or hide text, on one line.
    static QString cleanedToastText(const QString &text);

    explicit ShellViewModel(QObject *parent = nullptr);
    ShellViewModel(const AppServices &services, QObject *parent);

    bool hasCurrentTrack() const { return m_hasCurrentTrack; }
    bool showFullPlayer() const;
    void setShowFullPlayer(bool show);

    // Plays the song a "veltune://song?..." link names; a link past the limits is refused with a
    // toast, other text is dropped silently.
    Q_INVOKABLE bool openLink(const QString &link);
    static bool openLink(PlayerControl *player, const QString &link);

    QString toastText() const { return m_toastText; }
    QString toastAction() const { return m_toastAction; }
    void showToast(const QString &text, const QString &action = QString());
    // A toast with a button stays long enough to reach the button.
    static constexpr int kActionToastMs = 6000;

    // Keyboard: play/pause, and a jump back or forward by the skip interval ("快进/快退步长").
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void skip(int direction);
    Q_INVOKABLE void openPlayer();

Q_SIGNALS:
    void hasCurrentTrackChanged();
    void showFullPlayerChanged();
    void toastTextChanged();

private:
    PlayerControl *m_player;
    PlayerSettings *m_playerSettings;
    Clock *m_clock;
    // The app's navigation, or one of its own when none was given.
    ShellNavigation *m_navigation;
    bool m_hasCurrentTrack = false;
    QString m_toastText;
    QString m_toastAction;
    quint64 m_toastGeneration = 0;
};
