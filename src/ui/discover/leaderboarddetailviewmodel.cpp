/*
 * Fetches one page of a rank list and publishes its songs, loading flag and error, then improves
 * the covers of KuWo lists by search. Two tokens guard the asynchronous answers: m_token ties a
 * page answer to its load, m_coverResolveToken ties cover answers to their round of searches.
 * load() clears the old state first, and a successful answer leads through setSongs() to the
 * searches, whose answers change single rows in applyCover(). The setters emit only on a real
 * change.
 */
#include "leaderboarddetailviewmodel.h"

#include "core/models/musicsourceprotocol.h"
#include "core/services/discovery/mainhop.h"

LeaderboardDetailViewModel::LeaderboardDetailViewModel(const LeaderboardItem &board, LeaderboardService *service,
                                                       AdapterLookup adapters, QObject *parent)
    : QObject(parent), m_board(board), m_service(service), m_adapters(std::move(adapters))
{
}

void LeaderboardDetailViewModel::setLoadToken(quint64 token)
{
    // The flag is derived from m_token, so it is compared before and after: moving from token 3 to
    // 4 emits nothing, moving from 4 to 0 emits once.
    const bool wasLoading = isLoading();
    m_token = token;
    if (isLoading() != wasLoading)
        Q_EMIT isLoadingChanged();
}

void LeaderboardDetailViewModel::setSongs(const QList<Song> &songs)
{
    if (songs == m_songs)
        return;
    m_songs = songs;
    Q_EMIT songsChanged();
}

void LeaderboardDetailViewModel::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

void LeaderboardDetailViewModel::load(int page)
{
    // Numbering starts at 1, so a running load never gets 0, the value that means idle.
    const quint64 token = m_nextToken++;
    setLoadToken(token);
    setError(QString());
    setSongs({});
    m_service->fetchBoardSongs(m_board.source, m_board.boardId, page,
                               onMain<QList<Song>>(this, [this, token](const Result<QList<Song>> &result) {
        if (token != m_token)
            return;   // a newer load runs or has finished
        setLoadToken(0);
        if (result) {
            setSongs(*result);
            enrichKuWoSongCoversIfNeeded();
        } else {
            setError(errorDescription(result.error()));
            setSongs({});
        }
    }));
}

void LeaderboardDetailViewModel::enrichKuWoSongCoversIfNeeded()
{
    if (m_board.source != MusicSource::kuwo || m_songs.isEmpty())
        return;
    MusicSourceProtocol *kuwo = m_adapters ? m_adapters(MusicSource::kuwo) : nullptr;
    if (!kuwo)
        return;
    // Answers of an earlier round now fail the check in applyCover(). Until this point the emptied
    // list already rejects them by the row test.
    const QUuid token = m_coverResolveToken = QUuid::createUuid();
    // This copy shares its data with m_songs and keeps the loop's references valid even if m_songs
    // is changed meanwhile.
    const QList<Song> songs = m_songs;
    const int count = std::min<int>(songs.size(), kMaxCoverSearches);
    for (int row = 0; row < count; ++row) {
        const Song &song = songs.at(row);
        kuwo->searchSongs(song.name + u' ' + song.artist, 1,
                          onMain<QList<Song>>(this, [this, token, row, song](const Result<QList<Song>> &result) {
            applyCover(token, row, song, result);
        }));
    }
}

void LeaderboardDetailViewModel::applyCover(const QUuid &token, int row, const Song &searched,
                                            const Result<QList<Song>> &result)
{
    // The row test protects the at(row) below, since a newer load may have emptied the list. The
    // isEmpty() test guarantees that coverMatch() returns a song, so picked needs no null check.
    if (token != m_coverResolveToken || !result || result->isEmpty() || row >= m_songs.size())
        return;
    const QList<Song> &found = *result;
    const Song *picked = coverMatch(searched, found);
    if (!picked->coverURL || picked->coverURL->isEmpty() || m_songs.at(row).coverURL == picked->coverURL)
        return;
    // The row keeps its identity: only the cover changes.
    m_songs[row].coverURL = picked->coverURL;
    Q_EMIT songChanged(row);
    Q_EMIT songsChanged();
}

const Song *LeaderboardDetailViewModel::coverMatch(const Song &searched, const QList<Song> &found)
{
    if (found.isEmpty())
        return nullptr;
    // The ids get a pass of their own, so an id match in last place still beats a name match in
    // first place. The returned pointer points into found and lives no longer than that list.
    for (const Song &candidate : found) {
        if (candidate.sourceId == searched.sourceId)
            return &candidate;
    }
    const QString name = normalize(searched.name);
    const QString artist = normalize(searched.artist);
    for (const Song &candidate : found) {
        if (normalize(candidate.name) == name && normalize(candidate.artist) == artist)
            return &candidate;
    }
    return &found.first();
}

QString LeaderboardDetailViewModel::normalize(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text.toLower()) {
        // Separators of Unicode, such as the no-break space, go as well as the listed control
        // characters: "My  Song" and "mysong" both become "mysong".
        const bool space = c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' ||
                           c.category() == QChar::Separator_Space || c.category() == QChar::Separator_Line ||
                           c.category() == QChar::Separator_Paragraph;
        if (!space)
            out.append(c);
    }
    return out;
}
