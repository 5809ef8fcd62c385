/*
 * Keeps listening totals, per-song counters and per-day counters in memory and mirrors them to one
 * JSON record in the settings store. Both record calls update the totals, then the song and day
 * lists, trim those lists when needed, and finally arm a delayed write that ends in saveNow().
 * Loading reads the same record back, keeps the entries that parse and sets the raw bytes aside
 * when some do not. Rankings are computed on demand from the song list, and trimming uses the same
 * ranking to choose what to drop. Signals go out as each part changes, so a directly connected
 * slot can run before the rest of that call is done.
 */
#include "playstatsmanager.h"

#include "historystorage.h"

#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/json/jsonnode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

// Case is folded, so "Hello" by "ABBA" and "hello" by "abba" share the key "hello|abba". Spaces
// are not trimmed and do make a different key.
QString songKey(const QString &name, const QString &artist)
{
    return name.toLower() + u'|' + artist.toLower();
}

// All five fields are required: one that yields no value rejects the whole entry, which load()
// then counts as a loss.
std::optional<PlayStatsManager::SongStat> songStatFrom(const JsonNode &n)
{
    auto id = n["id"].string();
    auto name = n["name"].string();
    auto artist = n["artist"].string();
    auto count = n["playCount"].integer();
    auto seconds = n["listenedSeconds"].number();
    if (!id || !name || !artist || !count || !seconds)
        return std::nullopt;
    return PlayStatsManager::SongStat{*id, *name, *artist, *count, *seconds};
}

std::optional<PlayStatsManager::DayStat> dayStatFrom(const JsonNode &n)
{
    auto id = n["id"].string();
    auto seconds = n["listenedSeconds"].number();
    auto starts = n["playStarts"].integer();
    if (!id || !seconds || !starts)
        return std::nullopt;
    return PlayStatsManager::DayStat{*id, *seconds, *starts};
}

// The pointer leads into the list itself and is null when nothing matches. Appending to or
// trimming the list can invalidate it, so callers use it at once, before they emit a signal.
PlayStatsManager::SongStat *findSongStat(QList<PlayStatsManager::SongStat> &stats, const QString &key)
{
    auto it = std::find_if(stats.begin(), stats.end(),
                           [&key](const PlayStatsManager::SongStat &s) { return historystorage::sameText(s.id, key); });
    return it != stats.end() ? &*it : nullptr;
}

} // namespace

PlayStatsManager::PlayStatsManager(SettingsStore *settings, Clock *clock, QObject *parent)
    : QObject(parent), m_settings(settings), m_clock(clock), m_pendingSave(std::make_unique<DelayedWork>(clock))
{
    // Nothing can be connected to this object yet, so the signals load() emits here reach nobody.
    load();
}

// Defined here because the header only forward-declares DelayedWork, and unique_ptr needs the
// complete type to delete it.
PlayStatsManager::~PlayStatsManager() = default;

PlayStatsManager *PlayStatsManager::shared()
{
    static PlayStatsManager *manager = new PlayStatsManager(SettingsStore::shared(), Clock::system());   // lives for the process
    return manager;
}

void PlayStatsManager::recordTrackStart(const Song &song)
{
    ++m_totalPlayStarts;
    Q_EMIT totalPlayStartsChanged();

    const QString key = songKey(song.name, song.artist);
    if (SongStat *stat = findSongStat(m_songStats, key))
        ++stat->playCount;
    else
        m_songStats.append(SongStat{key, song.name, song.artist, 1, 0});
    Q_EMIT songStatsChanged();

    // The result can be ignored because the trim below runs on every start anyway.
    updateDay(1, 0);
    trimIfNeeded(key);
    scheduleSave(400ms);
}

void PlayStatsManager::recordPlayback(double seconds, const std::optional<Song> &currentSong)
{
    // Written as a negation so that NaN is rejected too, since NaN > 0 is false. Infinity has to
    // be stopped here as well, because a running sum could never recover from it.
    if (!(seconds > 0) || !std::isfinite(seconds))
        return;
    m_totalListenSeconds += seconds;
    Q_EMIT totalListenSecondsChanged();

    bool added = false;
    QString key;
    if (currentSong) {
        key = songKey(currentSong->name, currentSong->artist);
        if (SongStat *stat = findSongStat(m_songStats, key)) {
            stat->listenedSeconds += seconds;
        } else {
            // The play count starts at 0 because only recordTrackStart() counts starts; this entry
            // exists just to hold the time.
            m_songStats.append(SongStat{key, currentSong->name, currentSong->artist, 0, seconds});
            added = true;
        }
        Q_EMIT songStatsChanged();
    }
    // updateDay() must stay the left operand: with the order swapped, a newly added song would
    // short-circuit the test and today's seconds would be lost. Trimming is only needed when one
    // of the two lists grew.
    if (updateDay(0, seconds) || added)
        trimIfNeeded(added ? key : QString());
    // This also pushes back a write armed by a track start: a start at 0 s followed by playback at
    // 0.2 s is written at 3.2 s, not at 0.4 s.
    scheduleSave(3000ms);
}

QList<PlayStatsManager::SongStat> PlayStatsManager::topSongs(int limit) const
{
    QList<SongStat> sorted = m_songStats;
    // Time outranks count: 120 s with 1 play comes before 90 s with 10 plays.
    std::stable_sort(sorted.begin(), sorted.end(), [](const SongStat &a, const SongStat &b) {
        if (a.listenedSeconds != b.listenedSeconds)
            return a.listenedSeconds > b.listenedSeconds;
        return a.playCount > b.playCount;
    });
    // A negative limit is treated as 0 and gives an empty list.
    if (sorted.size() > std::max(0, limit))
        sorted.resize(std::max(0, limit));
    return sorted;
}

QList<PlayStatsManager::ArtistStat> PlayStatsManager::topArtists(int limit) const
{
    QList<ArtistStat> groups;   // in order of first appearance
    // Maps an artist to its position in groups. The positions stay valid because groups only grows
    // at the end until the sort, after which the map is no longer used.
    QHash<QString, qsizetype> index;
    for (const SongStat &s : m_songStats) {
        auto found = index.constFind(s.artist);
        if (found == index.constEnd()) {
            index.insert(s.artist, groups.size());
            groups.append(ArtistStat{s.artist, s.playCount, s.listenedSeconds});
        } else {
            ArtistStat &g = groups[*found];
            g.listens += s.playCount;
            g.seconds += s.listenedSeconds;
        }
    }
    std::stable_sort(groups.begin(), groups.end(), [](const ArtistStat &a, const ArtistStat &b) {
        if (a.seconds != b.seconds)
            return a.seconds > b.seconds;
        return a.listens > b.listens;
    });
    if (groups.size() > std::max(0, limit))
        groups.resize(std::max(0, limit));
    return groups;
}

void PlayStatsManager::flush()
{
    if (!m_pendingSave->isPending())
        return;
    // Cancelled first so that the delayed callback does not write the same state a second time.
    m_pendingSave->cancel();
    saveNow();
}

bool PlayStatsManager::hasPendingSave() const
{
    return m_pendingSave->isPending();
}

void PlayStatsManager::reloadFromStorage()
{
    load();
}

QString PlayStatsManager::dayKey() const
{
    // The zero-padded year-month-day form makes text order equal date order, which trimIfNeeded()
    // relies on to find the oldest days.
    return m_clock->now().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

// Returns true only when a new day entry was appended, which tells the caller that the day list
// may now exceed its limit. The whole increment goes to the day on which the call is made, even if
// the listening began before midnight.
bool PlayStatsManager::updateDay(qint64 playStartIncrement, double listenedSecondsIncrement)
{
    const QString key = dayKey();
    for (DayStat &day : m_dayStats) {
        if (day.id == key) {
            day.playStarts += playStartIncrement;
            day.listenedSeconds += listenedSecondsIncrement;
            Q_EMIT dayStatsChanged();
            return false;
        }
    }
    m_dayStats.append(DayStat{key, listenedSecondsIncrement, playStartIncrement});
    Q_EMIT dayStatsChanged();
    return true;
}

void PlayStatsManager::trimIfNeeded(const QString &keepSongKey)
{
    if (m_songStats.size() > kMaxSongs) {
        // Asking for as many songs as there are sorts the list without cutting it.
        QList<SongStat> ranked = topSongs(int(m_songStats.size()));
        // A song just recorded ranks last; cutting it in the same call would keep it out for
        // good once the table is full, so the lowest-ranked other entry goes instead.
        if (!keepSongKey.isEmpty()) {
            // Only the part about to be cut is searched: with 501 entries that is index 500 alone.
            // A song already ranked higher needs no help.
            auto it = std::find_if(ranked.begin() + kMaxSongs, ranked.end(),
                                   [&keepSongKey](const SongStat &s) { return s.id == keepSongKey; });
            if (it != ranked.end()) {
                // Copied before the erase, which invalidates the iterator.
                const SongStat kept = *it;
                ranked.erase(it);
                // Inserting at index 499 pushes the entry that was there to index 500, where the
                // resize below removes it.
                ranked.insert(kMaxSongs - 1, kept);
            }
        }
        ranked.resize(kMaxSongs);
        // From here on the list is in rank order instead of recording order, which also decides
        // how later ties fall.
        m_songStats = ranked;
        Q_EMIT songStatsChanged();
    }
    if (m_dayStats.size() > kMaxDays) {
        // Newest days come first, so the resize drops the oldest ones.
        std::stable_sort(m_dayStats.begin(), m_dayStats.end(),
                         [](const DayStat &a, const DayStat &b) { return a.id > b.id; });
        m_dayStats.resize(kMaxDays);
        Q_EMIT dayStatsChanged();
    }
}

void PlayStatsManager::scheduleSave(std::chrono::milliseconds delay)
{
    // The callback reads the members when it runs, so one write carries every change made up to
    // that moment.
    m_pendingSave->schedule(delay, [this] { saveNow(); });
}

// The key names here must match those read by load(), songStatFrom() and dayStatFrom(); a name
// changed on one side only makes stored entries unreadable.
void PlayStatsManager::saveNow()
{
    QJsonArray songs;
    for (const SongStat &s : std::as_const(m_songStats)) {
        songs.append(QJsonObject{{u"id"_qs, s.id}, {u"name"_qs, s.name}, {u"artist"_qs, s.artist},
                                 {u"playCount"_qs, s.playCount},
                                 {u"listenedSeconds"_qs, jsoncoding::number(s.listenedSeconds)}});
    }
    QJsonArray days;
    for (const DayStat &d : std::as_const(m_dayStats)) {
        days.append(QJsonObject{{u"id"_qs, d.id}, {u"listenedSeconds"_qs, jsoncoding::number(d.listenedSeconds)},
                                {u"playStarts"_qs, d.playStarts}});
    }
    const QJsonObject snapshot{{u"totalListenSeconds"_qs, jsoncoding::number(m_totalListenSeconds)},
                               {u"totalPlayStarts"_qs, m_totalPlayStarts},
                               {u"songStats"_qs, songs},
                               {u"dayStats"_qs, days}};
    settingkeys::write(*m_settings, settingkeys::kPlayStats, QJsonDocument(snapshot).toJson(QJsonDocument::Compact));
}

void PlayStatsManager::load()
{
    const QString key = settingkeys::kPlayStats.name;
    const auto stored = historystorage::readRecord(m_settings, m_clock, key, JsonNode::Kind::Object);
    if (!stored)
        return;
    const JsonNode &root = stored->root;
    // Keep every part that reads; whatever did not is kept aside before anything is written.
    const auto totalSeconds = root["totalListenSeconds"].number();
    const auto totalStarts = root["totalPlayStarts"].integer();
    // A missing part or one of the wrong kind counts as a loss, just like a single bad entry in
    // the loops below.
    bool lostSome = !totalSeconds || !totalStarts || !root["songStats"].isArray() || !root["dayStats"].isArray();
    QList<SongStat> songs;
    for (const JsonNode &n : root["songStats"].elements()) {
        if (auto s = songStatFrom(n))
            songs.append(*s);
        else
            lostSome = true;
    }
    QList<DayStat> days;
    for (const JsonNode &n : root["dayStats"].elements()) {
        if (auto d = dayStatFrom(n))
            days.append(*d);
        else
            lostSome = true;
    }
    if (lostSome)
        historystorage::setAside(m_settings, m_clock, key, stored->bytes);

    // A total that did not read becomes 0 and does not keep its earlier value, so after a reload
    // the members reflect the stored record alone.
    m_totalListenSeconds = totalSeconds.value_or(0);
    Q_EMIT totalListenSecondsChanged();
    m_totalPlayStarts = totalStarts.value_or(0);
    Q_EMIT totalPlayStartsChanged();
    m_songStats = songs;
    Q_EMIT songStatsChanged();
    m_dayStats = days;
    Q_EMIT dayStatsChanged();
    // Must follow the assignments above, because saveNow() writes the members and not the local
    // lists.
    if (lostSome)
        saveNow();   // what could be read, so the same bad value is not met again
}
