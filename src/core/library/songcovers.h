#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Cover addresses of favourites: inferred from stored platform fields, and the KuGou image
// addresses that are likely generic placeholders. Pure functions.
namespace songcovers {

// https://<album-image host>/stdmusic/500/<albumId>.jpg
QString kugouAlbumImage(const QString &albumId);
// https://<song-image host>/stdmusic/500/<hashOrId>.jpg
QString kugouSongImage(const QString &hashOrId);

// A cover read from the platform fields, or for KuGou one built from the album id, the file
// hash or the song id.
std::optional<QString> inferCoverURL(const std::optional<QByteArray> &rawJson, const QString &source,
                                     const QString &songId);

// Absent, blank, or a KuGou "/stdmusic/<n>/<hash or number>.jpg" address.
bool isLikelyPlaceholderKugouCover(const std::optional<QString> &url);

} // namespace songcovers
