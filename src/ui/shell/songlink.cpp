/*
 * Turns the text of a song link into a Song, or into nothing plus an optional message. The text is
 * narrowed in steps, from scheme to host to query to single items, and each step works on what the
 * last one left. A mismatch ends the parse silently, while a passed limit also fills in the
 * refusal. No state is kept between calls.
 */
#include "songlink.h"

#include <QUrl>

namespace songlink {

QString tooLongMessage()
{
    return QStringLiteral("歌曲链接过长，无法打开");
}

std::optional<Song> parse(const QString &link, QString *refusal)
{
    const auto refuse = [refusal](const QString &message) -> std::optional<Song> {
        if (refusal)
            *refusal = message;
        return std::nullopt;
    };
    // Tested before anything is split, so any text over 8192 characters gets the message, song
    // link or not.
    if (link.size() > kMaxLinkLength)
        return refuse(tooLongMessage());
    // QUrl folds the scheme and host to lower case, so the link is split by hand.
    const qsizetype colon = link.indexOf(u':');
    if (colon <= 0 || link.left(colon) != u"veltune")
        return std::nullopt;
    QStringView rest = QStringView(link).mid(colon + 1);
    if (!rest.startsWith(u"//"))
        return std::nullopt;
    rest = rest.mid(2);
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != u'/' && rest[end] != u'?' && rest[end] != u'#')
        ++end;
    QStringView authority = rest.left(end);
    // User info and port are dropped before the host is compared: "me@song:80" becomes "song:80",
    // then "song".
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.mid(at + 1);
    if (const qsizetype portColon = authority.indexOf(u':'); portColon >= 0)
        authority = authority.left(portColon);
    if (authority != u"song")
        return std::nullopt;
    rest = rest.mid(end);
    const qsizetype question = rest.indexOf(u'?');
    if (question < 0)
        return std::nullopt;
    QStringView query = rest.mid(question + 1);
    if (const qsizetype hash = query.indexOf(u'#'); hash >= 0)
        query = query.left(hash);

    std::optional<QString> id, name, artist, source, cover;
    for (QStringView item : query.split(u'&')) {
        const qsizetype eq = item.indexOf(u'=');
        // Decoded only after the split, so "%26" or "%3D" inside a value cannot cut it. The first
        // "=" divides: "name=a=b" gives "a=b".
        const QString key = QUrl::fromPercentEncoding(item.left(eq < 0 ? item.size() : eq).toUtf8());
        std::optional<QString> value;
        if (eq >= 0)
            value = QUrl::fromPercentEncoding(item.mid(eq + 1).toUtf8());
        if (key == u"id")
            id = value;
        else if (key == u"name")
            name = value;
        else if (key == u"artist")
            artist = value;
        else if (key == u"source")
            source = value;
        else if (key == u"cover")
            cover = value;
    }
    if (!id || !name || !artist)
        return std::nullopt;
    // Sizes are of the decoded text: "%41" counts as one character.
    if (id->size() > kMaxIdLength || (source && source->size() > kMaxIdLength))
        return refuse(QStringLiteral("歌曲链接中的歌曲编号过长，无法打开"));
    if (name->size() > kMaxTextLength || artist->size() > kMaxTextLength)
        return refuse(QStringLiteral("歌曲链接中的歌名或歌手过长，无法打开"));

    Song song;
    song.name = *name;
    song.artist = *artist;
    song.coverURL = cover;
    // An unknown or missing source falls back to the default, while customSourceId below keeps the
    // text as the link gave it.
    song.source = source ? musicsource::fromRawValue(*source).value_or(MusicSource::kuwo) : MusicSource::kuwo;
    song.sourceId = *id;
    song.customSourceId = source;
    return song;
}

} // namespace songlink
