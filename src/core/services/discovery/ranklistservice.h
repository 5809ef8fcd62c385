#pragma once

#include "core/models/ranklistitem.h"
#include "core/models/records.h"
#include "platform/error.h"

#include <QObject>

#include <functional>
#include <optional>

class MusicSourceProtocol;
class UrlSession;
struct UrlRequest;

// The rank-list service's own failures (no messages of their own). The domain keeps its
// established text, "LeaderboardError", which logs and tests match on.
namespace ranklisterror {
inline constexpr char kDomain[] = "LeaderboardError";
enum Code { UnsupportedSource = 0, InvalidURL = 1, InvalidResponse = 2, NoData = 3 };
Error make(Code code);
} // namespace ranklisterror

// What a screen shows for an error: its message, or for an error without one a Chinese text of
// its kind (the service's own with their number), never an internal name.
QString errorDescription(const Error &error);

// The adapter of a platform, or nullptr when there is none.
using AdapterLookup = std::function<MusicSourceProtocol *(MusicSource)>;

// Reads the rank lists of the five platforms and their songs through each platform's own
// rank-list interfaces; NetEase rank-list songs are the NetEase adapter's playlist songs.
// Stateless: every call stands alone and completes exactly once, on the main thread — at once,
// before the call returns, when no request can be formed. Main thread only.
class RankListService : public QObject {
    Q_OBJECT
public:
    template <typename T>
    using Completion = std::function<void(Result<T>)>;

    RankListService(UrlSession *session, AdapterLookup adapters, QObject *parent = nullptr);
    static RankListService *shared();

    void fetchBoards(MusicSource source, Completion<QList<RankListItem>> completion);
    // page counts from 1; only KuWo and KuGou page their rank lists, the others ignore it.
    void fetchBoardSongs(MusicSource source, const QString &boardId, int page,
                         Completion<QList<Song>> completion);
    void fetchBoardSongs(MusicSource source, const QString &boardId, Completion<QList<Song>> completion)
    {
        fetchBoardSongs(source, boardId, 1, std::move(completion));
    }

private:
    template <typename T>
    void run(const std::optional<UrlRequest> &request, Result<T> (*decode)(const QByteArray &),
             Completion<T> completion);

    UrlSession *m_session;
    AdapterLookup m_adapters;
};
