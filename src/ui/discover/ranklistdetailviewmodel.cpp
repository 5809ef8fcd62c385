/*
 * Describes one rank list to the base class: its key, its song request, its starring and a cover
 * search once KuWo songs have loaded. The setters build up m_board, whose id is rebuilt whenever
 * the platform or board id changes. fetch() and loaded() both advance m_coverRound, so a cover
 * answer is used only if neither has run since its search began. Accepted covers go back to the
 * base class as a whole new list through replaceSongs().
 */
#include "ranklistdetailviewmodel.h"

#include "appservices.h"
#include "discoverformat.h"

#include "core/library/favoriterecords.h"
#include "core/library/favoritesstore.h"

RankListDetailViewModel::RankListDetailViewModel(QObject *parent)
    : RankListDetailViewModel(AppServices::instance().favorites, AppServices::instance().player,
                              AppServices::instance().catalog, AppServices::instance().navigation, parent)
{
}

RankListDetailViewModel::RankListDetailViewModel(FavoritesStore *favorites, PlayerControl *player,
                                                 CatalogSource *catalog, ShellNavigation *navigation,
                                                 QObject *parent)
    : DetailViewModel(favorites, player, catalog, navigation, parent)
{
    // The starred state is looked up by platform and board id, so it has to be read again when the
    // board changes.
    connect(this, &RankListDetailViewModel::boardChanged, this, &DetailViewModel::starredChanged);
}

// The id is derived from the platform and the board id, so each setter of either must end here. It
// is rebuilt before the signal, so listeners never see an id that belongs to the old values.
void RankListDetailViewModel::updateId()
{
    m_board.id = RankListItem::makeId(m_board.source, m_board.boardId);
    Q_EMIT boardChanged();
}

void RankListDetailViewModel::setSourceCode(const QString &code)
{
    if (code == m_sourceCode)
        return;
    m_sourceCode = code;
    const auto source = musicsource::fromRawValue(code);
    m_sourceKnown = source.has_value();
    // An unknown code falls back to KuWo only to give the field a value. m_sourceKnown stays
    // false, which keeps targetKey() empty.
    m_board.source = source.value_or(MusicSource::kuwo);
    updateId();
}

void RankListDetailViewModel::setBoardId(const QString &id)
{
    if (id == m_board.boardId)
        return;
    m_board.boardId = id;
    updateId();
}

void RankListDetailViewModel::setName(const QString &name)
{
    if (name == m_board.name)
        return;
    m_board.name = name;
    Q_EMIT boardChanged();
}

void RankListDetailViewModel::setCoverUrl(const QString &url)
{
    // An empty address is stored as no cover at all, so setting "" on a board without a cover is
    // no change and emits nothing.
    const std::optional<QString> cover = url.isEmpty() ? std::nullopt : std::optional<QString>(url);
    if (cover == m_board.coverURL)
        return;
    m_board.coverURL = cover;
    Q_EMIT boardChanged();
}

QString RankListDetailViewModel::countText() const
{
    return discoverformat::rankListCountText(songCount());
}

QString RankListDetailViewModel::targetKey() const
{
    // The empty key marks a target that is not complete yet, and storeStarred() relies on it.
    if (!m_sourceKnown || m_board.boardId.isEmpty())
        return {};
    return StarredPlaylist::rankListId(m_board);
}

void RankListDetailViewModel::fetch(CatalogSource::Completion<QList<Song>> done)
{
    ++m_coverRound;   // covers looked up for an earlier load no longer apply
    catalog()->fetchBoardSongs(m_board.source, m_board.boardId, 1, std::move(done));
}

void RankListDetailViewModel::loaded()
{
    if (m_board.source != MusicSource::kuwo || songList().isEmpty())
        return;
    // With m_coverRound at 1 after fetch(), this round becomes 2 and its searches carry 2. The
    // next fetch() makes it 3, and late answers are dropped.
    const quint64 round = ++m_coverRound;
    const QList<Song> songs = songList();
    // A list of 100 songs starts 30 searches, a list of 12 starts 12.
    const int count = std::min<int>(int(songs.size()), kMaxCoverSearches);
    for (int row = 0; row < count; ++row) {
        const Song song = songs.at(row);
        catalog()->searchSongs(MusicSource::kuwo, song.name + u' ' + song.artist, 1,
                               [guard = QPointer<RankListDetailViewModel>(this), round, row,
                                song](const Result<QList<Song>> &result) {
            if (guard)
                guard->applyCover(round, row, song, result);
        });
    }
}

void RankListDetailViewModel::applyCover(quint64 round, int row, const Song &searched,
                                         const Result<QList<Song>> &result)
{
    // Each answer starts from the current list, not from the one loaded() captured, so that it
    // does not put back old covers in other rows.
    QList<Song> songs = songList();
    // The size test must come before at(row). Comparing ids also makes sure that the row still
    // holds the song that was searched for.
    if (round != m_coverRound || !result || result->isEmpty() || row >= songs.size() ||
        songs.at(row).id != searched.id)
        return;
    const QList<Song> &found = *result;
    // This cannot be null here, because an empty result has already returned.
    const Song *picked = coverMatch(searched, found);
    if (!picked->coverURL || picked->coverURL->isEmpty() || songs.at(row).coverURL == picked->coverURL)
        return;
    // The row keeps its identity: only the cover changes.
    songs[row].coverURL = picked->coverURL;
    replaceSongs(songs);
}

const Song *RankListDetailViewModel::coverMatch(const Song &searched, const QList<Song> &found)
{
    if (found.isEmpty())
        return nullptr;
    // A shared song id is the strongest evidence, so the whole list is tried for it before names
    // are compared. With a name match at position 0 and an id match at position 4, position 4
    // wins.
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
    // With neither kind of match the first hit is used, so a row can take the cover of a different
    // song.
    return &found.first();
}

QString RankListDetailViewModel::normalize(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text.toLower()) {
        // The test covers four control characters and the three Unicode separator categories. "A
        // B" and "ab" therefore compare as equal, while punctuation still counts.
        const bool space = c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' ||
                           c.category() == QChar::Separator_Space || c.category() == QChar::Separator_Line ||
                           c.category() == QChar::Separator_Paragraph;
        if (!space)
            out.append(c);
    }
    return out;
}

bool RankListDetailViewModel::storeStarred() const
{
    return favorites() && !targetKey().isEmpty() && favorites()->isRankListStarred(m_board);
}

void RankListDetailViewModel::star(int total)
{
    // The board itself has no song count, so the total has to be passed along with it.
    favorites()->starRankList(m_board, total);
}

void RankListDetailViewModel::unstar()
{
    // The source code, "_leaderboard_" and the board id: the id the entry is stored under.
    favorites()->unstarPlaylist(StarredPlaylist::rankListId(m_board));
}
