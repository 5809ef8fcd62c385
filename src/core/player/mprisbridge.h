#pragma once

#include <QObject>

class AudioPlayer;
class MprisController;

// Keeps the desktop's media controls (MPRIS) in step with the player and turns their requests
// into the player's remote commands. The controller goes on the bus as the bridge is made, with
// or without a track, so media keys find the player whatever later fails. Main thread.
class MprisBridge : public QObject {
    Q_OBJECT
public:
    MprisBridge(AudioPlayer *player, MprisController *mpris, QObject *parent = nullptr);

    // Registers on the session bus unless registered (tried again at the first start of an item
    // when the bus refused at first).
    void registerNow();
    bool isRegistered() const { return m_registered; }

private:
    void publishNowPlaying();
    void publishStatus();
    void publishNavigation();

    AudioPlayer *m_player;
    MprisController *m_mpris;
    bool m_registered = false;
};
