#include "songcovers.h"

#include "core/library/songidentity.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace songcovers {

namespace {

const QString kAlbumImageHost = QStringLiteral("imge.kugou.com");
const QString kSongImageHost = QStringLiteral("imgessl.kugou.com");

QString stdmusicAddress(const QString &host, const QString &value)
{
    return QStringLiteral("https://") + host + QStringLiteral("/stdmusic/500/") + value + QStringLiteral(".jpg");
}

} // namespace

QString kugouAlbumImage(const QString &albumId) { return stdmusicAddress(kAlbumImageHost, albumId); }
QString kugouSongImage(const QString &hashOrId) { return stdmusicAddress(kSongImageHost, hashOrId); }

std::optional<QString> inferCoverURL(const std::optional<QByteArray> &rawJson, const QString &source,
                                     const QString &songId)
{
    if (!rawJson)
        return std::nullopt;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(*rawJson, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject fields = doc.object();

    // The order of the names is their priority: the first one holding non-blank text is used and
    // the rest are not looked at.
    for (const char *key : {"picUrl", "coverUrl", "coverURL", "img", "image", "albumCover", "imgUrl"}) {
        const QJsonValue value = fields.value(QLatin1StringView(key));
        if (!value.isString() || value.toString().trimmed().isEmpty())
            continue;
        QString url = value.toString().trimmed();
        url.replace(QStringLiteral("http://"), QStringLiteral("https://"));
        url.replace(QStringLiteral("{size}"), QStringLiteral("400"));
        return url;
    }

    if (source != u"kg")
        return std::nullopt;

    // When "albumId" is present it is the one used, even if it turns out blank; "album_id" is read
    // only in its absence.
    const QJsonValue albumId = fields.contains(u"albumId") ? fields.value(u"albumId") : fields.value(u"album_id");
    if (!albumId.isUndefined()) {
        const QString text = songidentity::textForm(albumId).trimmed();
        // The word "nil" in any letter case means no id, and the search moves on to the hash.
        if (!text.isEmpty() && text.toLower() != u"nil")
            return kugouAlbumImage(text);
    }

    const QJsonValue hash = fields.value(u"hash");
    if (hash.isString() && !hash.toString().trimmed().isEmpty())
        return kugouSongImage(hash.toString().trimmed());

    if (!songId.isEmpty())
        return kugouSongImage(songId);
    return std::nullopt;
}

// An absent or blank address counts as a placeholder, while one without "/stdmusic/" in its path
// does not.
bool isLikelyPlaceholderKugouCover(const std::optional<QString> &url)
{
    if (!url)
        return true;
    const QString lower = url->trimmed().toLower();
    if (lower.isEmpty())
        return true;
    if (!lower.contains(u"/stdmusic/"))
        return false;
    // The file name must be all digits or at least 16 hex digits: "/stdmusic/500/12345.jpg"
    // matches, "/stdmusic/500/cover1.jpg" does not. Addresses that kugouAlbumImage() builds from a
    // numeric id therefore match as well.
    static const QRegularExpression pattern(QStringLiteral("/stdmusic/\\d+/(?:[a-f0-9]{16,}|\\d+)\\.jpg$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(lower).hasMatch();
}

} // namespace songcovers
