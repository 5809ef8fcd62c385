/*
 * Turns the player's lyrics into list rows and tracks which row is being sung. A change of lyrics
 * rebuilds m_rows and m_times together, index for index; progress ticks then search m_times and
 * announce at most two changed rows. The player's own lyric cursor takes a second path, which
 * refreshes the highlight and then asks the view to scroll. Fonts and layout flags are worked out
 * on demand from the appearance manager's style, so nothing about the style is stored here.
 */
#include "lyriclistmodel.h"

#include "core/player/playercontrol.h"
#include "playerappearancemanager.h"
#include "playerformat.h"

#include <QFont>

using Style = PlayerAppearanceManager::LyricDisplayStyle;

LyricListModel::LyricListModel(PlayerControl *player, PlayerAppearanceManager *appearance, QObject *parent)
    : QAbstractListModel(parent), m_player(player), m_appearance(appearance)
{
    connect(m_player, &PlayerControl::lyricsChanged, this, &LyricListModel::reload);
    connect(m_player, &PlayerControl::progressChanged, this, &LyricListModel::refreshCurrent);
    connect(m_player, &PlayerControl::currentLyricChanged, this, &LyricListModel::followCursor);
    connect(m_player, &PlayerControl::isLyricsLoadingChanged, this, &LyricListModel::emptyTextChanged);
    connect(m_appearance, &PlayerAppearanceManager::lyricDisplayStyleChanged, this, &LyricListModel::styleChanged);
    // Lyrics may already be loaded when the model is created, and no lyricsChanged would follow
    // for them.
    reload();
}

int LyricListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LyricListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case TextRole:
        return row.text;
    case TranslationRole:
        return row.translation;
    case TimeRole:
        return row.time;
    case IsCurrentRole:
        // Compared on each read rather than stored per row, so moving the highlight only needs
        // m_currentIndex and dataChanged.
        return index.row() == m_currentIndex;
    }
    return {};
}

QHash<int, QByteArray> LyricListModel::roleNames() const
{
    return {{TextRole, "text"}, {TranslationRole, "translation"}, {TimeRole, "time"}, {IsCurrentRole, "isCurrent"}};
}

QString LyricListModel::emptyText() const
{
    return m_player->isLyricsLoading() ? QStringLiteral("歌词加载中...") : QStringLiteral("暂无歌词");
}

bool LyricListModel::fadesEdges() const
{
    return m_appearance->lyricDisplayStyle() != Style::FullPlain;
}

bool LyricListModel::immersive() const
{
    return m_appearance->lyricDisplayStyle() == Style::Immersive;
}

bool LyricListModel::leftAligned() const
{
    return m_appearance->lyricDisplayStyle() == Style::LeftAligned;
}

int LyricListModel::fontSize(bool current, bool translation) const
{
    switch (m_appearance->lyricDisplayStyle()) {
    case Style::Immersive:
        return translation ? (current ? 15 : 12) : (current ? 24 : 17);
    case Style::LeftAligned:
        return translation ? (current ? 14 : 13) : (current ? 21 : 17);
    // Standard and FullPlain share the sizes below; they differ only in fadesEdges().
    case Style::Standard:
    case Style::FullPlain:
        break;
    }
    return translation ? (current ? 14 : 13) : (current ? 22 : 18);
}

int LyricListModel::fontWeight(bool current, bool translation) const
{
    switch (m_appearance->lyricDisplayStyle()) {
    case Style::Immersive:
        return translation ? QFont::Medium : (current ? QFont::Black : QFont::Normal);
    case Style::LeftAligned:
        return translation ? QFont::Normal : (current ? QFont::DemiBold : QFont::Normal);
    case Style::Standard:
    case Style::FullPlain:
        break;
    }
    return translation ? QFont::Normal : (current ? QFont::Bold : QFont::Medium);
}

double LyricListModel::lineWidth(double areaWidth) const
{
    return playerformat::lyricLineWidth(areaWidth);
}

void LyricListModel::seekToLine(int row)
{
    // The view may still hold a row of an earlier, longer list; such a tap is ignored.
    if (row >= 0 && row < m_rows.size())
        m_player->seek(m_rows.at(row).time);
}

void LyricListModel::refreshCurrent()
{
    const int next = playerformat::currentLyricIndex(m_times, m_player->lyricReferenceTime());
    if (next == m_currentIndex)
        return;
    // m_currentIndex must change before the signals, because views read IsCurrentRole again while
    // dataChanged is being delivered. Going from row 3 to 4 updates both; from -1 to 0 only row 0.
    const int previous = m_currentIndex;
    m_currentIndex = next;
    if (previous >= 0)
        Q_EMIT dataChanged(index(previous), index(previous), {IsCurrentRole});
    if (next >= 0)
        Q_EMIT dataChanged(index(next), index(next), {IsCurrentRole});
    Q_EMIT currentIndexChanged();
}

void LyricListModel::reload()
{
    // Kept from before the reset, so isEmptyChanged is sent only when the list really becomes
    // empty or filled.
    const bool wasEmpty = m_rows.isEmpty();
    beginResetModel();
    m_rows.clear();
    m_times.clear();
    for (const LyricLine &line : m_player->lyrics()) {
        m_rows.append(Row{line.id, playerformat::breakableLyric(line.content),
                          playerformat::breakableLyric(line.translation.value_or(QString())), line.time});
        m_times.append(line.time);
    }
    // Set inside the reset, so views that read the rows on endResetModel() already find the right
    // highlight.
    m_currentIndex = playerformat::currentLyricIndex(m_times, m_player->lyricReferenceTime());
    endResetModel();
    // Sent even when the number is the same, since row 2 of the new lyrics is another line than
    // row 2 of the old ones.
    Q_EMIT currentIndexChanged();
    if (wasEmpty != m_rows.isEmpty())
        Q_EMIT isEmptyChanged();
}

void LyricListModel::followCursor()
{
    // The highlight first, so the row has its final size when the list centres it.
    refreshCurrent();
    const int row = m_player->currentLyricIndex();
    const auto &id = m_player->currentLyricLineId();
    // The row number alone is not enough: the cursor's line id must match the row's, or the list
    // would scroll to an unrelated line when cursor and rows come from different lyrics.
    if (!id || row < 0 || row >= m_rows.size() || m_rows.at(row).id != *id)
        return;
    Q_EMIT scrollRequested(row);
}
