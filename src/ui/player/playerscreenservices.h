#pragma once

class AudioPlayer;
class AudioQualityManager;
class Clock;
class DownloadManager;
class FavoritesManager;
class SettingsStore;

// The managers the player screen talks to, gathered in one place: the app's own, or the ones a
// test installs.
struct PlayerScreenServices {
    AudioPlayer *player = nullptr;
    AudioQualityManager *quality = nullptr;
    FavoritesManager *favorites = nullptr;   // null: the heart does nothing
    DownloadManager *downloads = nullptr;    // null: the download button does nothing
    SettingsStore *settings = nullptr;
    Clock *clock = nullptr;

    static PlayerScreenServices current();
    // Tests: these services until cleared with nullptr.
    static void installForTesting(const PlayerScreenServices *services);
};
