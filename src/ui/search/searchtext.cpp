/*
 * Cleans up search text, shortens history labels, builds the keys that tell results apart and
 * turns a song result into a track for the player. The functions share no state, so they can be
 * called in any order. Dedup keys ignore the song's source and serve to merge answers within one
 * all-source page, while content keys include source and platform id and serve to drop rows that
 * an earlier page already brought. Addresses found in a result's raw JSON pass through
 * playableAddress before a track may carry them.
 */
#include "searchtext.h"

#include "core/player/track.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>
#include <QUrlQuery>

namespace searchtext {

namespace {

bool isSpace(char32_t c)
{
    return QChar::isSpace(c) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Lengths as the user sees them: grapheme clusters.
QList<qsizetype> graphemeStarts(const QString &text)
{
    QList<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // toNextBoundary() returns -1 past the end, and the end position itself fails the size check,
    // so the list has one entry per cluster and is empty for empty text.
    for (qsizetype pos = 0; pos >= 0 && pos < text.size(); pos = finder.toNextBoundary())
        starts.append(pos);
    return starts;
}

QString shorten(const QString &text, int maxLength, int head, int tail, const QString &middle)
{
    const QList<qsizetype> starts = graphemeStarts(text);
    if (starts.size() <= maxLength)
        return text;
    // More than maxLength clusters exist here, so head and tail index validly as long as neither
    // exceeds maxLength. With 16, 6 and 4, the id 12345678901234567890 becomes 123456...7890; with
    // 34, 31 and 0, a longer text becomes 31 clusters plus three dots, 34 in all.
    QString out = text.left(starts.at(head)) + middle;
    if (tail > 0)
        out += text.mid(starts.at(starts.size() - tail));
    return out;
}

} // namespace

QString trimmedLeadingWhitespace(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size()) {
        // Characters beyond U+FFFF take two units, which must be tested and skipped as one.
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const char32_t c = width == 2 ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        if (!isSpace(c))
            break;
        i += width;
    }
    return text.mid(i);
}

QString trimmedWhitespace(const QString &text)
{
    const QString lead = trimmedLeadingWhitespace(text);
    qsizetype end = lead.size();
    while (end > 0) {
        const bool pair = end >= 2 && lead.at(end - 1).isLowSurrogate() && lead.at(end - 2).isHighSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(lead.at(end - 2), lead.at(end - 1)) : lead.at(end - 1).unicode();
        if (!isSpace(c))
            break;
        end -= pair ? 2 : 1;
    }
    return lead.left(end);
}

std::optional<QString> preferredId(const QUrl &url)
{
    if (!url.isValid())
        return std::nullopt;
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    // The order of the keys decides, not the order in the query: "id=5&playlistid=9" gives 9.
    for (const char *key : {"playlistid", "id", "disstid", "specialid", "listid"}) {
        for (const auto &item : items) {
            if (item.first.toLower() == QLatin1StringView(key)) {
                if (!item.second.isEmpty())
                    return item.second;
                // The first match for a key is empty, so the next key gets its turn:
                // "playlistid=&id=5" gives 5.
                break;
            }
        }
    }
    return std::nullopt;
}

QString displayHistoryText(const QString &term)
{
    const QString t = trimmedWhitespace(term);
    const QUrl url(t, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty()) {
        const QString host = url.host().remove(QStringLiteral("www."));
        QString id = preferredId(url).value_or(QString());
        // Without an id in the query, the last part of the path stands in; a link with neither is
        // shown as its host alone.
        if (id.isEmpty()) {
            const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if (!parts.isEmpty())
                id = parts.last();
        }
        id = shorten(id, 16, 6, 4, QStringLiteral("..."));
        const QString label = id.isEmpty() ? host : host + QLatin1Char('/') + id;
        return shorten(label, 34, 31, 0, QStringLiteral("..."));
    }
    return shorten(t, 34, 31, 0, QStringLiteral("..."));
}

QString songDedupKey(const Song &song)
{
    return song.name.toCaseFolded() + QLatin1Char('|') + song.artist.toCaseFolded();
}

QString playlistDedupKey(const Playlist &playlist)
{
    return playlist.title.toCaseFolded() + QLatin1Char('|') + playlist.author.toCaseFolded() + QLatin1Char('|')
           + musicsource::rawValue(playlist.source);
}

QString songContentKey(const Song &song)
{
    // A song without a platform id can only be told apart by its own identity.
    if (song.sourceId.isEmpty())
        return song.id.toString(QUuid::WithoutBraces);
    return song.sourceCode() + QLatin1Char('|') + song.sourceId;
}

QString playlistContentKey(const Playlist &playlist)
{
    return musicsource::rawValue(playlist.source) + QLatin1Char('|') + playlist.sourceId;
}

std::optional<QString> playableAddress(const QString &text, const QString &dataDir)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if ((scheme == u"http" || scheme == u"https") && !url.host().isEmpty())
        return text;
    if (scheme == u"file" && !dataDir.isEmpty()) {
        // Canonical paths have links and ".." resolved, so the comparison sees where the file
        // really is. The path of a file that does not exist comes back empty and is refused.
        const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
        const QString root = QFileInfo(dataDir).canonicalFilePath();
        // The added slash keeps a sibling out: with the root /data, the file /data2/a does not
        // match.
        if (!path.isEmpty() && !root.isEmpty() && path.startsWith(root + QLatin1Char('/')))
            return text;
    }
    return std::nullopt;
}

Track trackFromSearchSong(const Song &song, const QString &dataDir)
{
    std::optional<QString> address;
    if (song.rawJson) {
        const QJsonDocument doc = QJsonDocument::fromJson(song.rawJson->toUtf8());
        if (doc.isObject()) {
            const QJsonObject raw = doc.object();
            QString candidate = raw.value(QStringLiteral("previewUrl")).toString();
            // The second name is read when the first is missing, empty or not a string. A first
            // address that is present but not playable does not fall back to it, and the track
            // then has no address.
            if (candidate.isEmpty())
                candidate = raw.value(QStringLiteral("audioUrl")).toString();
            if (!candidate.isEmpty())
                address = playableAddress(candidate, dataDir);
        }
    }
    return Track(song, address);
}

} // namespace searchtext
