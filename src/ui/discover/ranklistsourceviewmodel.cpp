/*
 * Loads the rank lists of one platform and publishes them with a loading flag and an error text.
 * Both a platform change and a plain reload go through loadBoards(), which numbers each request
 * and accepts only the answer whose number is still in m_token.
 */
#include "ranklistsourceviewmodel.h"

#include "core/services/discovery/mainhop.h"

RankListSourceViewModel::RankListSourceViewModel(MusicSource source, RankListService *service, QObject *parent)
    : QObject(parent), m_service(service), m_source(source)
{
}

void RankListSourceViewModel::setSource(MusicSource source)
{
    // Choosing the same platform again skips the signal but still reloads.
    if (source != m_source) {
        m_source = source;
        Q_EMIT sourceChanged();
    }
    loadBoards();
}

void RankListSourceViewModel::setLoadToken(quint64 token)
{
    // Replacing one running load with another keeps the flag true, so nothing is emitted.
    const bool wasLoading = isLoadingBoards();
    m_token = token;
    if (isLoadingBoards() != wasLoading)
        Q_EMIT isLoadingBoardsChanged();
}

void RankListSourceViewModel::setBoards(const QList<RankListItem> &boards)
{
    if (boards == m_boards)
        return;
    m_boards = boards;
    Q_EMIT boardsChanged();
}

void RankListSourceViewModel::setBoardsError(const QString &error)
{
    if (error == m_boardsError)
        return;
    m_boardsError = error;
    Q_EMIT boardsErrorChanged();
}

void RankListSourceViewModel::loadBoards()
{
    // Taking a new number is enough to retire the load before it: nothing is cancelled, its answer
    // just no longer matches.
    const quint64 token = m_nextToken++;
    setLoadToken(token);
    setBoardsError(QString());
    m_service->fetchBoards(m_source, onMain<QList<RankListItem>>(this, [this, token](const Result<QList<RankListItem>> &result) {
        // An answer for a platform or a load the user has since left is dropped.
        if (token != m_token)
            return;
        setLoadToken(0);
        if (result) {
            setBoards(*result);
        } else {
            setBoards({});
            setBoardsError(errorDescription(result.error()));
        }
    }));
}
