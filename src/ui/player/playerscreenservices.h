#pragma once

class PlayerControl;
class AudioQualityManager;
class Clock;
class DownloadsStore;
class FavoritesStore;
class SettingsStore;

// The managers the player screen talks to, gathered in one place: the app's own, or the ones a
// test installs.
struct PlayerScreenServices {
    PlayerControl *player = nullptr;
    AudioQualityManager *quality = nullptr;
    FavoritesStore *favorites = nullptr;   // null: the heart does nothing
    DownloadsStore *downloads = nullptr;    // null: the download button does nothing
    SettingsStore *settings = nullptr;
    Clock *clock = nullptr;

    static PlayerScreenServices current();
    // Tests: these services until cleared with nullptr.
    static void installForTesting(const PlayerScreenServices *services);
};
