/*
 * Turns a rank-list call into an HTTP request and its answer into boards or songs, picking the
 * request builder and decoder by platform. Both fetch methods hand such a pair to run(), which
 * sends the request and passes the body to the decoder. NetEase songs take another path, through
 * the adapter lookup. Failures travel as Error values made of a domain and a code, and
 * errorDescription() turns those into the text shown. No call writes to the service's two members,
 * so calls don't depend on one another.
 */
#include "ranklistservice.h"

#include "core/models/musicsourceprotocol.h"
#include "core/services/discovery/rankplatforms.h"
#include "core/services/sourceservices.h"
#include "platform/net/urlsession.h"

namespace ranklisterror {
Error make(Code code)
{
    // The message stays empty on purpose: errorDescription() returns a non-empty message at once
    // and would skip the text chosen by code.
    return Error{QString::fromLatin1(kDomain), int(code), QString()};
}
} // namespace ranklisterror

QString errorDescription(const Error &error)
{
    if (!error.message.isEmpty())
        return error.message;
    // The service's own failures read like the adapters' of the same kind, with their number.
    if (error.domain == QLatin1String(ranklisterror::kDomain)) {
        // Stays empty for a code outside the enum, which then drops to the generic text at the
        // end; NoData gets the adapters' text plus number 3.
        QString text;
        switch (error.code) {
        case ranklisterror::UnsupportedSource: text = QStringLiteral("暂不支持该平台"); break;
        case ranklisterror::InvalidURL: text = adaptererror::text(adaptererror::InvalidURL); break;
        case ranklisterror::InvalidResponse: text = adaptererror::text(adaptererror::InvalidResponse); break;
        case ranklisterror::NoData: text = adaptererror::text(adaptererror::NoData); break;
        }
        if (!text.isEmpty())
            return QStringLiteral("%1（排行榜错误 %2）").arg(text).arg(error.code);
    }
    if (error.domain == QLatin1String(adaptererror::kDomain)) {
        const QString text = adaptererror::text(adaptererror::Code(error.code));
        if (!text.isEmpty())
            return text;
    }
    return QStringLiteral("操作无法完成（错误 %1）").arg(error.code);
}

using namespace rankplatforms;

RankListService::RankListService(UrlSession *session, AdapterLookup adapters, QObject *parent)
    : QObject(parent), m_session(session), m_adapters(std::move(adapters))
{
}

RankListService *RankListService::shared()
{
    // Built on first use and given no parent, so no QObject parent deletes it.
    static RankListService *service = new RankListService(UrlSession::shared(), &serviceFor);
    return service;
}

template <typename T>
void RankListService::run(const std::optional<UrlRequest> &request, Result<T> (*decode)(const QByteArray &),
                          Completion<T> completion)
{
    // Nothing has been sent yet, so this completion runs inside the caller's own call.
    if (!request)
        return completion(ranklisterror::make(ranklisterror::InvalidURL));
    // The HTTP status is not looked at: only the body counts.
    m_session->dataTask(*request, this, [decode, completion = std::move(completion)](Result<UrlResponse> response) {
        // Transport errors pass through unchanged, with their own domain.
        if (!response)
            return completion(response.error());
        if (!response->body)
            return completion(ranklisterror::make(ranklisterror::NoData));
        completion(decode(*response->body));
    });
}

void RankListService::fetchBoards(MusicSource source, Completion<QList<RankListItem>> completion)
{
    switch (source) {
    case MusicSource::kuwo: return run(kuwoBoardsRequest(), &decodeKuWoBoards, std::move(completion));
    case MusicSource::kugou: return run(kugouBoardsRequest(), &decodeKuGouBoards, std::move(completion));
    case MusicSource::qq: return run(qqBoardsRequest(), &decodeQQBoards, std::move(completion));
    case MusicSource::netease: return run(neteaseBoardsRequest(), &decodeNetEaseBoards, std::move(completion));
    case MusicSource::migu: return run(miguBoardsRequest(), &decodeMiguBoards, std::move(completion));
    }
    // Reached by a source without a case above.
    completion(ranklisterror::make(ranklisterror::UnsupportedSource));
}

void RankListService::fetchBoardSongs(MusicSource source, const QString &boardId, int page,
                                      Completion<QList<Song>> completion)
{
    switch (source) {
    case MusicSource::kuwo:
        return run(kuwoBoardSongsRequest(boardId, page), &decodeKuWoBoardSongs, std::move(completion));
    case MusicSource::kugou:
        return run(kugouBoardSongsRequest(boardId, page), &decodeKuGouBoardSongs, std::move(completion));
    case MusicSource::qq:
        return run(qqBoardSongsRequest(boardId), &decodeQQBoardSongs, std::move(completion));
    case MusicSource::migu:
        return run(miguBoardSongsRequest(boardId), &decodeMiguBoardSongs, std::move(completion));
    // An empty lookup is tested first, since calling an empty std::function throws. The completion
    // is moved only once an adapter is found, so it is still usable after the break.
    case MusicSource::netease:
        // A NetEase rank list is a NetEase playlist: the adapter's songs and errors, unchanged.
        if (MusicSourceProtocol *adapter = m_adapters ? m_adapters(source) : nullptr)
            return adapter->fetchPlaylistDetail(boardId, std::move(completion));
        break;
    }
    completion(ranklisterror::make(ranklisterror::UnsupportedSource));
}
