/*
 * Turns download records into the JSON of the index and back, and holds the sort labels and the
 * suffix tests for files of the folder. Writing runs from encode through toJson for each song.
 * Reading runs from decode through fromJson, where a bad entry costs itself and not the whole
 * index. The sort labels are mapped in both directions from one list of cases. No state is kept
 * beyond constant lists, so the functions can be called in any order.
 */
#include "downloadedsong.h"

#include "core/models/songkey.h"

#include "core/library/downloadrules.h"
#include "platform/json/jsonnode.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

Error entryError(const QString &message) { return Error{QStringLiteral("JSON"), -1, message}; }

// Absent and null both read as unset, while a value of another type clears ok. The flag is never
// raised again, so one check after several calls covers them all.
std::optional<QString> optionalText(const JsonNode &node, bool &ok)
{
    if (node.isAbsentOrNull())
        return std::nullopt;
    auto v = node.string();
    ok = ok && v.has_value();
    return v;
}

} // namespace

QJsonObject DownloadedSong::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("artist"), artist},
                  {QStringLiteral("localPath"), localPath},
                  {QStringLiteral("downloadDate"), jsoncoding::number(jsoncoding::encodeDate(downloadDate))}};
    // An unset optional leaves its key out, and fromJson reads the missing key as unset again. An
    // empty string counts as set and is written.
    if (coverUrl)
        o.insert(QStringLiteral("coverUrl"), *coverUrl);
    if (source)
        o.insert(QStringLiteral("source"), *source);
    if (quality)
        o.insert(QStringLiteral("quality"), *quality);
    return o;
}

Result<DownloadedSong> DownloadedSong::fromJson(const JsonNode &node)
{
    if (auto st = node.requireObject(); !st)
        return st.error();
    auto id = node["id"].requireString();
    auto name = node["name"].requireString();
    auto artist = node["artist"].requireString();
    auto localPath = node["localPath"].requireString();
    auto date = node["downloadDate"].requireNumber();
    // Reports the first failed key in this fixed order. The values are dereferenced right after,
    // so no failure may get past this loop.
    for (const Error *e : {id ? nullptr : &id.error(), name ? nullptr : &name.error(),
                           artist ? nullptr : &artist.error(), localPath ? nullptr : &localPath.error(),
                           date ? nullptr : &date.error()}) {
        if (e)
            return *e;
    }
    bool ok = true;
    DownloadedSong song{*id,
                        *name,
                        *artist,
                        optionalText(node["coverUrl"], ok),
                        optionalText(node["source"], ok),
                        optionalText(node["quality"], ok),
                        *localPath,
                        jsoncoding::decodeDate(*date)};
    if (!ok)
        return entryError(node.path() + QStringLiteral(": optional text of another type"));
    // The index names files by their bare names; anything else could reach outside the folder.
    if (!downloadrules::isSafeFileName(song.localPath))
        return entryError(node.path() + QStringLiteral(".localPath: not a plain file name"));
    return song;
}

bool DownloadFile::isAudio() const
{
    static const QStringList audio{QStringLiteral("mp3"), QStringLiteral("flac"), QStringLiteral("m4a"),
                                   QStringLiteral("wav")};
    // Lower-casing the suffix makes Song.FLAC count like song.flac.
    return audio.contains(QFileInfo(url.path()).suffix().toLower());
}

bool DownloadFile::isLyrics() const
{
    return QFileInfo(url.path()).suffix().toLower() == u"lrc";
}

namespace downloadsort {

QString rawValue(DownloadSortOption option)
{
    switch (option) {
    case DownloadSortOption::nameAsc: return QStringLiteral("名称 (A-Z)");
    case DownloadSortOption::nameDesc: return QStringLiteral("名称 (Z-A)");
    case DownloadSortOption::dateNewest: return QStringLiteral("下载时间 (最新)");
    case DownloadSortOption::dateOldest: return QStringLiteral("下载时间 (最旧)");
    case DownloadSortOption::artistAsc: return QStringLiteral("歌手 (A-Z)");
    }
    return {};
}

std::optional<DownloadSortOption> fromRawValue(const QString &raw)
{
    // The comparison is exact, so rewording a label in rawValue makes a choice stored under the
    // old wording come back as nothing.
    for (DownloadSortOption option : allCases()) {
        if (rawValue(option) == raw)
            return option;
    }
    return std::nullopt;
}

const QList<DownloadSortOption> &allCases()
{
    // fromRawValue searches this list, so a new option has to be added both here and in rawValue
    // before its stored label is recognised.
    static const QList<DownloadSortOption> all{DownloadSortOption::nameAsc, DownloadSortOption::nameDesc,
                                               DownloadSortOption::dateNewest, DownloadSortOption::dateOldest,
                                               DownloadSortOption::artistAsc};
    return all;
}

} // namespace downloadsort

namespace downloadindex {

QByteArray encode(const QList<DownloadedSong> &songs)
{
    QJsonArray array;
    for (const DownloadedSong &song : songs)
        array.append(song.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

Result<Decoded> decode(const QByteArray &bytes)
{
    auto doc = JsonNode::parse(bytes);
    if (!doc)
        return doc.error();
    auto items = doc->requireArray();
    if (!items)
        return items.error();
    Decoded out;
    for (const JsonNode &item : *items) {
        // With three entries and a bad second one, songs ends up with two and rejected is 1; the
        // order of the good ones is kept.
        if (auto song = DownloadedSong::fromJson(item))
            out.songs.append(std::move(*song));
        else
            ++out.rejected;
    }
    return out;
}

} // namespace downloadindex

SongKey songKeyOf(const DownloadedSong &song)
{
    return SongKey::make(song.source, song.id);
}
