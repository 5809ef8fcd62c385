#pragma once

// The request forms and answer decoders of the five platforms' rank-list interfaces, private to
// RankListService. A request is absent when no address can be formed. Decoders read every
// key as optional; a present value of another JSON type fails the whole answer.

#include "core/models/ranklistitem.h"
#include "core/models/records.h"
#include "platform/net/urlsession.h"

#include <optional>

namespace rankplatforms {

inline constexpr char kDesktopAgent[] = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36";
inline constexpr char kMobileAgent[] = "Mozilla/5.0 (iPhone; CPU iPhone OS 15_0 like Mac OS X)";
inline constexpr int kKuWoPageSize = 100;
inline constexpr int kKuGouPageSize = 100;
inline constexpr int kQQSongCount = 300;

// text when it is an http or https address with a host; addresses from answers are used only then.
std::optional<QString> webAddress(const std::optional<QString> &text);

std::optional<UrlRequest> kuwoBoardsRequest();
Result<QList<RankListItem>> decodeKuWoBoards(const QByteArray &body);
std::optional<UrlRequest> kuwoBoardSongsRequest(const QString &boardId, int page);
Result<QList<Song>> decodeKuWoBoardSongs(const QByteArray &body);

std::optional<UrlRequest> kugouBoardsRequest();
Result<QList<RankListItem>> decodeKuGouBoards(const QByteArray &body);
std::optional<UrlRequest> kugouBoardSongsRequest(const QString &boardId, int page);
Result<QList<Song>> decodeKuGouBoardSongs(const QByteArray &body);

std::optional<UrlRequest> neteaseBoardsRequest();
Result<QList<RankListItem>> decodeNetEaseBoards(const QByteArray &body);

std::optional<UrlRequest> miguBoardsRequest();
Result<QList<RankListItem>> decodeMiguBoards(const QByteArray &body);
std::optional<UrlRequest> miguBoardSongsRequest(const QString &boardId);
Result<QList<Song>> decodeMiguBoardSongs(const QByteArray &body);
// Drops ".webp" from addresses on the Migu image host; empty gives nothing.
std::optional<QString> normalizeMiguImageURL(const std::optional<QString> &url);

std::optional<UrlRequest> qqBoardsRequest();
Result<QList<RankListItem>> decodeQQBoards(const QByteArray &body);
// Absent when boardId is not a decimal integer.
std::optional<UrlRequest> qqBoardSongsRequest(const QString &boardId);
Result<QList<Song>> decodeQQBoardSongs(const QByteArray &body);

} // namespace rankplatforms
