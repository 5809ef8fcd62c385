#pragma once

#include "core/models/records.h"

#include <functional>
#include <optional>

// The one interface of every platform adapter (the five platforms and the Orvek source).
// Completions receive a result or an error; they may be kept past the call and may run on any
// thread (ours run on the main thread). Pages start at 1.
class MusicSourceProtocol {
public:
    template <typename T>
    using Completion = std::function<void(Result<T>)>;

    virtual ~MusicSourceProtocol() = default;

    virtual QString id() const = 0;
    virtual QString name() const = 0;
    virtual QList<SortOption> sortOptions() const = 0;

    virtual void fetchTags(Completion<QList<TagCategory>> completion) = 0;
    // sort is the name of one of sortOptions(); tag absent means the platform's default square.
    virtual void fetchPlaylists(const std::optional<Tag> &tag, const QString &sort, int page,
                                Completion<QList<Playlist>> completion) = 0;
    virtual void fetchPlaylistDetail(const QString &id, Completion<QList<Song>> completion) = 0;
    virtual void searchSongs(const QString &keyword, int page, Completion<QList<Song>> completion) = 0;
    virtual void searchPlaylists(const QString &keyword, int page, Completion<QList<Playlist>> completion) = 0;
    virtual void fetchPlaylistSummary(const QString &id, Completion<PlaylistSummary> completion) = 0;
    virtual void fetchLyric(const QString &songId, Completion<Lyric> completion) = 0;
};

// The adapters' small error set, domain "MusicSourceError". Each carries a text a user may see.
namespace adaptererror {
inline constexpr char kDomain[] = "MusicSourceError";
enum Code { InvalidURL = -1, NoData = -2, InvalidResponse = -3, EncryptionFailed = -4 };
Error make(Code code);
// The user's text of a kind; empty for a code outside the set.
QString text(Code code);
} // namespace adaptererror
