#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

class QJsonValue;
class SettingsStore;

// A key of the settings store with the type of its value and the value a missing key reads
// as. The names are what users' stored settings are filed under: never change one.
template <typename T>
struct SettingKey {
    QLatin1StringView name;
    T fallback;
};

// Every key of the settings store, by the part of the app that owns it. A key built at run time
// (a copy set aside under "<key>.unreadable...") is made where it is used, from one of these.
namespace settingkeys {

// Values that have no literal form; a missing one reads as empty.
struct TextList {};   // QStringList
struct Json {};       // QJsonValue

// ---- Network (platform/net, set up by app/appwiring): the body caps in bytes; the fallbacks are
// NetworkUrlSession's own limits.
inline constexpr SettingKey<qint64> kMaxResponseBytes{QLatin1StringView("kMaxResponseBytes"), 32LL * 1024 * 1024};
inline constexpr SettingKey<qint64> kMaxDownloadBytes{QLatin1StringView("kMaxDownloadBytes"), 4LL * 1024 * 1024 * 1024};

// ---- Scripts (core/engine): the library, its auto-switch flag, the script host's limits
// (megabytes) and the lyric service the built-in lyric handler asks.
// The library's records (ImportedScriptInfo::encodeList); other copies of the library read them.
inline constexpr SettingKey<QByteArrayView> kImportedScripts{QLatin1StringView("importedScriptInfo"), {}};
// The older form of the library: the texts of the last load.
inline constexpr SettingKey<TextList> kSavedScripts{QLatin1StringView("savedJSScripts"), {}};
// Read by the library and by the player's track starter.
inline constexpr SettingKey<bool> kAutoSwitchSource{QLatin1StringView("kAutoSwitchSource"), false};
// Ids of the scripts the user let reach this machine and the local network.
inline constexpr SettingKey<TextList> kScriptLocalNetworkAccess{QLatin1StringView("scriptLocalNetworkAccess"), {}};
inline constexpr SettingKey<qint64> kScriptHostMemoryLimitMB{QLatin1StringView("scriptHostMemoryLimitMB"), 512};
inline constexpr SettingKey<qint64> kScriptResponseBodyLimitMB{QLatin1StringView("scriptResponseBodyLimitMB"), 5};
inline constexpr SettingKey<QStringView> kLyricServiceHost{QLatin1StringView("kLyricServiceHost"), u"api.xingzhige.com"};

// ---- Music sources (core/services, core/models): the chosen platform and audio quality (their
// rawValue texts), and the platforms' request secrets, settings so that a changed platform needs
// no new build.
inline constexpr SettingKey<QStringView> kSelectedMusicSource{QLatin1StringView("selectedMusicSource"), u"kw"};
inline constexpr SettingKey<QStringView> kPreferredAudioQuality{QLatin1StringView("preferredAudioQuality"), u"320k"};
inline constexpr SettingKey<QStringView> kMiguSignConstant{QLatin1StringView("miguSearchSignConstant"), u"0f1e2d3c4b5a69788796a5b4c3d2e1f0"};
inline constexpr SettingKey<QStringView> kMiguAppTag{QLatin1StringView("miguSearchAppTag"), u"yyapp2"};
inline constexpr SettingKey<QStringView> kMiguSignSalt{QLatin1StringView("miguSearchSignSalt"), u"5e9b07c2a4f83d61e0b95c7a2f4d8031"};
// The AES-128 key of NetEase's forward endpoint.
inline constexpr SettingKey<QStringView> kNeteaseForwardKey{QLatin1StringView("neteaseForwardKey"), u"Wq7!mZp4$Lx9@Tn2"};

// ---- Player (core/player): what the player, lyrics and media keys follow.
inline constexpr SettingKey<double> kPlaybackRate{QLatin1StringView("kPlaybackRate"), 1.0};
// playmode::rawValue of the mode.
inline constexpr SettingKey<QStringView> kPlayMode{QLatin1StringView("kPlayMode"), u"repeat"};
// The last song, position and queue, restored at the next start.
inline constexpr SettingKey<QByteArrayView> kPlaybackSnapshot{QLatin1StringView("kLastPlaybackSnapshotV1"), {}};
// Seconds one step of a source walk may stay unanswered for each handler it may ask.
inline constexpr SettingKey<double> kSourceResolveTimeout{QLatin1StringView("kSourceResolveTimeout"), 20.0};
// The stream proxy whose "/cache/" streams cannot seek (an empty text reads as this default).
inline constexpr SettingKey<QStringView> kStreamProxyHost{QLatin1StringView("kStreamProxyHost"), u"proxy.veltune.app"};
inline constexpr SettingKey<bool> kSeekCacheLegacyCleaned{QLatin1StringView("kSeekCacheLegacyCleanedV1"), false};
// The 3DES key of QQMusic's encrypted QRC lyrics (an empty text reads as this default).
inline constexpr SettingKey<QStringView> kQrcLyricKey{QLatin1StringView("kQrcLyricDecryptKey"), u"!@#)(*$%123ZXC!@!@#)(NHL"};
// Foreign lyrics are sent to a web translation service unless the user turned it off.
inline constexpr SettingKey<bool> kAutoTranslateLyrics{QLatin1StringView("autoTranslateLyrics"), true};
inline constexpr SettingKey<QStringView> kLyricTranslateBaseUrl{QLatin1StringView("lyricTranslateBaseURL"), u"https://translate.googleapis.com"};
// Seconds; offsets stored before the sign convention changed are flipped once, then marked.
inline constexpr SettingKey<double> kLyricSyncOffset{QLatin1StringView("lyricSyncOffset"), -0.55};
inline constexpr SettingKey<bool> kLyricSyncOffsetMigrated{QLatin1StringView("lyricSyncOffsetSignMigratedV1"), false};
// Seconds the media keys skip.
inline constexpr SettingKey<double> kRemoteSkipInterval{QLatin1StringView("kRemoteSkipInterval"), 15.0};
inline constexpr SettingKey<bool> kLockScreenLyrics{QLatin1StringView("kLockScreenLyricsEnabled"), true};

// ---- Library (core/library): sort orders, history records and the update source.
// The rawValue texts of the sort options.
inline constexpr SettingKey<QStringView> kPlaylistSortOption{QLatin1StringView("kPlaylistSortOption"), u"更新时间 (最新)"};
inline constexpr SettingKey<QStringView> kDownloadSortOption{QLatin1StringView("kDownloadSortOption"), u"下载时间 (最新)"};
inline constexpr SettingKey<TextList> kSearchHistory{QLatin1StringView("kSearchHistory"), {}};
// JSON records; an unreadable one is set aside by historystorage.
inline constexpr SettingKey<QByteArrayView> kRecentPlayed{QLatin1StringView("veltune_recent_played"), {}};
inline constexpr SettingKey<QByteArrayView> kPlayStats{QLatin1StringView("veltune_play_stats_v1"), {}};
// No built-in repository: an address anyone could register must not be offered as an update.
inline constexpr SettingKey<QStringView> kUpdateApiBase{QLatin1StringView("updateApiBaseURL"), u"https://api.github.com"};
inline constexpr SettingKey<QStringView> kUpdateWebBase{QLatin1StringView("updateWebBaseURL"), u"https://github.com"};
inline constexpr SettingKey<QStringView> kUpdateOwner{QLatin1StringView("updateRepositoryOwner"), u""};
inline constexpr SettingKey<QStringView> kUpdateRepository{QLatin1StringView("updateRepositoryName"), u""};

// ---- Shell (ui/shell): the window, the theme and the looks of the player and tabs. A menu
// choice stores its label; an unknown label reads as the first one (the default here).
inline constexpr SettingKey<Json> kWindowGeometry{QLatin1StringView("mainWindowGeometry"), {}};
inline constexpr SettingKey<QStringView> kSelectedTheme{QLatin1StringView("selectedTheme"), u"跟随系统"};
inline constexpr SettingKey<QStringView> kCoverShape{QLatin1StringView("playerCoverShape"), u"圆形"};
// Four numbers (red, green, blue, alpha in 0..1) as a JSON array; missing: the app's pink.
inline constexpr SettingKey<QByteArrayView> kLyricHighlight{QLatin1StringView("playerLyricHighlightRGBA"), {}};
inline constexpr SettingKey<QStringView> kPlayerPresentation{QLatin1StringView("playerPresentationStyle"), u"Sheet"};
inline constexpr SettingKey<QStringView> kFloatingPlayer{QLatin1StringView("floatingPlayerStyle"), u"圆形"};
inline constexpr SettingKey<double> kCapsuleBottomOffset{QLatin1StringView("capsuleBottomOffset"), 8.0};
inline constexpr SettingKey<QStringView> kCapsuleTimeDisplay{QLatin1StringView("capsuleTimeDisplayStyle"), u"剩余时间"};
inline constexpr SettingKey<bool> kCapsuleShowNextButton{QLatin1StringView("capsuleShowNextButton"), false};
inline constexpr SettingKey<QStringView> kLyricDisplay{QLatin1StringView("lyricDisplayStyle"), u"标准"};
inline constexpr SettingKey<QStringView> kHomeLanding{QLatin1StringView("homeLandingStyle"), u"歌单广场"};
inline constexpr SettingKey<bool> kShowHomeTab{QLatin1StringView("showHomeTab"), true};
inline constexpr SettingKey<bool> kShowSearchTab{QLatin1StringView("showSearchTab"), true};
inline constexpr SettingKey<bool> kShowFavoritesTab{QLatin1StringView("showFavoritesTab"), true};
inline constexpr SettingKey<bool> kShowDownloadTab{QLatin1StringView("showDownloadTab"), true};

// ---- Player screens (ui/player): the sleep timer's custom time.
inline constexpr SettingKey<qint64> kSleepTimerMinutes{QLatin1StringView("sleepTimerCustomMinutes"), 30};
inline constexpr SettingKey<qint64> kSleepTimerSeconds{QLatin1StringView("sleepTimerCustomSeconds"), 0};

// The stored value, or the key's fallback when it is missing or holds a value that does not
// convert (see SettingsStore). Like the store, main thread only.
bool read(const SettingsStore &store, SettingKey<bool> key);
qint64 read(const SettingsStore &store, SettingKey<qint64> key);
double read(const SettingsStore &store, SettingKey<double> key);
QString read(const SettingsStore &store, SettingKey<QStringView> key);
QByteArray read(const SettingsStore &store, SettingKey<QByteArrayView> key);
QStringList read(const SettingsStore &store, SettingKey<TextList> key);
QJsonValue read(const SettingsStore &store, SettingKey<Json> key);

// The stored value, or nothing: for callers that tell a missing value from the fallback.
std::optional<double> stored(const SettingsStore &store, SettingKey<double> key);
std::optional<QByteArray> stored(const SettingsStore &store, SettingKey<QByteArrayView> key);
std::optional<QStringList> stored(const SettingsStore &store, SettingKey<TextList> key);

void write(SettingsStore &store, SettingKey<bool> key, bool value);
void write(SettingsStore &store, SettingKey<qint64> key, qint64 value);
void write(SettingsStore &store, SettingKey<double> key, double value);
void write(SettingsStore &store, SettingKey<QStringView> key, const QString &value);
void write(SettingsStore &store, SettingKey<QByteArrayView> key, const QByteArray &value);
void write(SettingsStore &store, SettingKey<TextList> key, const QStringList &value);
void write(SettingsStore &store, SettingKey<Json> key, const QJsonValue &value);

} // namespace settingkeys
