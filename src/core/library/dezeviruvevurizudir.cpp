#include "dezeviruvevurizudir.h"

#include "core/library/songcovers.h"
#include "core/library/songidentity.h"
#include "platform/compression/compression.h"
#include "platform/json/jsonnode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>


#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>

using IntOrString = DezeviRuvevuRizudir::IntOrString;
using VoraduSong = DezeviRuvevuRizudir::VoraduSong;
using VoraduSongMeta = DezeviRuvevuRizudir::VoraduSongMeta;
using VoraduPlaylistData = DezeviRuvevuRizudir::VoraduPlaylistData;
using VoraduPlaylistPayload = DezeviRuvevuRizudir::VoraduPlaylistPayload;

namespace {

// The type of a backup of all lists at once.
constexpr char kWholeBackupType[] = "playList_v2";

Error importError(int code, const QString &message)
{
    return Error{QStringLiteral("VoraduImport"), code, message};
}

Error exportError(int code, const QString &message)
{
    return Error{QStringLiteral("VoraduExport"), code, message};
}

// The zlib status the user-facing texts name: Z_DATA_ERROR for damaged data, Z_BUF_ERROR for a
// stream cut short, Z_STREAM_ERROR otherwise.
int zlibStatus(const Error &error)
{
    switch (error.code) {
    case compression::DataError: return -3;
    case compression::Truncated: return -5;
    default: return -2;
    }
}

// A JSON number that is a whole number within 64 bits, exactly as written.
std::optional<qint64> exactInteger(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    // Two different fallbacks agree only when the value itself is such an integer.
    const qint64 a = v.toInteger(0);
    if (a != v.toInteger(1))
        return std::nullopt;
    return a;
}

Error tooLarge()
{
    return importError(-12, QStringLiteral("文件过大，无法导入"));
}

// The kind of a value as the user reads it in an import error.
QString kindName(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null: return QStringLiteral("空值");
    case QJsonValue::Bool: return QStringLiteral("布尔值");
    case QJsonValue::Double: return QStringLiteral("数字");
    case QJsonValue::String: return QStringLiteral("字符串");
    case QJsonValue::Array: return QStringLiteral("数组");
    case QJsonValue::Object: return QStringLiteral("对象");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("无");
}

const QString kText = QStringLiteral("字符串");
const QString kObject = QStringLiteral("对象");
const QString kArray = QStringLiteral("数组");
const QString kIntOrText = QStringLiteral("整数或字符串");

// Where a value sits in the document ("data.list.3.meta"): a chain of frames on the stack,
// made into text only for an error, so that reading thousands of songs allocates no paths.
struct KeyPath {
    const KeyPath *parent = nullptr;
    QStringView key;
    qsizetype index = -1;

    KeyPath operator/(QStringView child) const { return KeyPath{this, child, -1}; }
    KeyPath operator/(qsizetype child) const { return KeyPath{this, {}, child}; }
    QString joined() const
    {
        QStringList parts;
        for (const KeyPath *p = this; p && p->parent; p = p->parent)
            parts.prepend(p->index >= 0 ? QString::number(p->index) : p->key.toString());
        return parts.join(u'.');
    }
};

// Decodes the document strictly, keeping the key path for the error descriptions. The first
// failure sticks; later reads return defaults.
class DocumentReader {
public:
    const std::optional<Error> &error() const { return m_error; }

    QJsonObject object(const QJsonValue &v, const KeyPath &path)
    {
        if (!m_error && !v.isObject())
            fail(mismatch(path, kObject, kindName(v)));
        return v.toObject();
    }

    QJsonArray array(const QJsonValue &v, const KeyPath &path)
    {
        if (!m_error && !v.isArray())
            fail(mismatch(path, kArray, kindName(v)));
        return v.toArray();
    }

    // A required member: present and not null, or the error of -22 / -21.
    std::optional<QJsonValue> required(const QJsonObject &o, const QString &key, const KeyPath &path,
                                       const QString &expected)
    {
        if (m_error)
            return std::nullopt;
        auto it = o.constFind(key);
        if (it == o.constEnd()) {
            fail(importError(-22, QStringLiteral("JSON 缺少键: ") + path.joined() + QStringLiteral(" 需 key '")
                                      + key + u'\''));
            return std::nullopt;
        }
        if (it->isNull()) {
            fail(importError(-21, QStringLiteral("JSON 缺少值: ") + (path / key).joined()
                                      + QStringLiteral(" 需 ") + expected));
            return std::nullopt;
        }
        return *it;
    }

    // An optional member: absent and null read as nothing.
    std::optional<QJsonValue> optional(const QJsonObject &o, const QString &key)
    {
        if (m_error)
            return std::nullopt;
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        return v;
    }

    QString text(const QJsonValue &v, const KeyPath &path)
    {
        if (!m_error && !v.isString())
            fail(mismatch(path, kText, kindName(v)));
        return v.toString();
    }

    QString requiredText(const QJsonObject &o, const QString &key, const KeyPath &path)
    {
        auto v = required(o, key, path, kText);
        return v ? text(*v, path / key) : QString();
    }

    std::optional<QString> optionalText(const QJsonObject &o, const QString &key, const KeyPath &path)
    {
        auto v = optional(o, key);
        if (!v)
            return std::nullopt;
        QString s = text(*v, path / key);
        return m_error ? std::nullopt : std::optional<QString>(s);
    }

    std::optional<IntOrString> optionalIntOrString(const QJsonObject &o, const QString &key, const KeyPath &path)
    {
        auto v = optional(o, key);
        if (!v)
            return std::nullopt;
        if (v->isDouble()) {
            // The reader keeps whole numbers in 64 bits exactly; a double's range test would
            // refuse the largest one (2^63 - 1 rounds up to 2^63).
            if (const auto whole = exactInteger(*v))
                return IntOrString{*whole};
        } else if (v->isString()) {
            return IntOrString{v->toString()};
        }
        fail(mismatch(path / key, kIntOrText, v->isDouble() ? QStringLiteral("非整数或超出范围的数字") : kindName(*v)));
        return std::nullopt;
    }

private:
    static Error mismatch(const KeyPath &path, const QString &expected, const QString &detail)
    {
        return importError(-20, QStringLiteral("JSON 类型不匹配: ") + path.joined() + QStringLiteral(" 需 ")
                                    + expected + QStringLiteral("，实为 ") + detail);
    }

    void fail(Error e)
    {
        if (!m_error)
            m_error = std::move(e);
    }

    std::optional<Error> m_error;
};

std::optional<VoraduSongMeta> readMeta(DocumentReader &r, const QJsonObject &song, const KeyPath &songPath)
{
    auto v = r.optional(song, QStringLiteral("meta"));
    if (!v)
        return std::nullopt;
    const KeyPath path = songPath / u"meta";
    const QJsonObject o = r.object(*v, path);
    VoraduSongMeta meta;
    meta.songId = r.optionalIntOrString(o, QStringLiteral("songId"), path);
    meta.albumName = r.optionalText(o, QStringLiteral("albumName"), path);
    meta.picUrl = r.optionalText(o, QStringLiteral("picUrl"), path);
    meta.albumId = r.optionalIntOrString(o, QStringLiteral("albumId"), path);
    meta.strMediaMid = r.optionalText(o, QStringLiteral("strMediaMid"), path);
    meta.id = r.optionalIntOrString(o, QStringLiteral("id"), path);
    meta.hash = r.optionalText(o, QStringLiteral("hash"), path);
    return meta;
}

VoraduSong readSong(DocumentReader &r, const QJsonValue &value, const KeyPath &path)
{
    const QJsonObject o = r.object(value, path);
    VoraduSong song;
    song.id = r.optionalText(o, QStringLiteral("id"), path);
    song.name = r.requiredText(o, QStringLiteral("name"), path);
    song.singer = r.requiredText(o, QStringLiteral("singer"), path);
    song.source = r.requiredText(o, QStringLiteral("source"), path);
    song.interval = r.optionalText(o, QStringLiteral("interval"), path);
    song.meta = readMeta(r, o, path);
    return song;
}

QString resolvedImportSongId(const VoraduSong &song, const QString &source)
{
    if (source == u"kg") {
        if (song.meta && song.meta->hash && !song.meta->hash->isEmpty())
            return *song.meta->hash;
        if (auto hash = DezeviRuvevuRizudir::extractKugouHash(song.id))
            return *hash;
    }
    if (song.meta && song.meta->songId)
        return song.meta->songId->stringValue();
    if (song.id)
        return *song.id;
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QString> resolvedImportCoverURL(const VoraduSong &song, const QString &source)
{
    if (!song.meta)
        return std::nullopt;
    if (song.meta->picUrl) {
        const QString url = song.meta->picUrl->trimmed();
        if (!url.isEmpty())
            return url;
    }
    if (source == u"kg" && song.meta->albumId) {
        const QString albumId = song.meta->albumId->stringValue().trimmed();
        if (!albumId.isEmpty())
            return songcovers::kugouAlbumImage(albumId);
    }
    return std::nullopt;
}

// The last non-empty "_"-separated piece of an id, or absent.
std::optional<QString> lastPiece(const QString &text)
{
    const QStringList pieces = text.split(u'_', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces.last();
}

} // namespace

QString DezeviRuvevuRizudir::IntOrString::stringValue() const
{
    if (const qint64 *n = std::get_if<qint64>(&value))
        return QString::number(*n);
    return std::get<QString>(value);
}

bool DezeviRuvevuRizudir::isGzip(const QByteArray &data)
{
    return data.size() >= 2 && quint8(data.at(0)) == 0x1F && quint8(data.at(1)) == 0x8B;
}

Result<QByteArray> DezeviRuvevuRizudir::decompressGzip(const QByteArray &data)
{
    auto inflated = compression::gunzip(data, kMaxDocumentBytes);
    if (inflated)
        return inflated;
    switch (inflated.error().code) {
    case compression::StreamInitFailed: return importError(-10, QStringLiteral("无法初始化解压引擎"));
    case compression::TooLarge: return tooLarge();
    default: return importError(-11, QStringLiteral("解压失败 (zlib error: %1)").arg(zlibStatus(inflated.error())));
    }
}

Result<QByteArray> DezeviRuvevuRizudir::compressGzip(const QByteArray &data)
{
    auto packed = compression::gzip(data);
    if (packed)
        return packed;
    if (packed.error().code == compression::StreamInitFailed)
        return exportError(-30, QStringLiteral("无法初始化压缩引擎"));
    return exportError(-31, QStringLiteral("压缩失败 (zlib error: %1)").arg(zlibStatus(packed.error())));
}

namespace {
std::atomic<qint64> s_songsRead{0};

Error tooManySongs()
{
    return Error{QStringLiteral("VoraduImport"), -26,
                 QStringLiteral("歌单歌曲过多：一个歌单文件最多导入 %1 首歌曲").arg(DezeviRuvevuRizudir::kMaxSongs)};
}
} // namespace

qint64 DezeviRuvevuRizudir::songsRead()
{
    return s_songsRead.load(std::memory_order_relaxed);
}

void DezeviRuvevuRizudir::countSongRead()
{
    s_songsRead.fetch_add(1, std::memory_order_relaxed);
}

namespace {
const char *skipSpace(const char *p, const char *end)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
        ++p;
    return p;
}

// p at a quote: the position after the string, or null when it does not end.
const char *skipString(const char *p, const char *end)
{
    for (++p; p < end; ++p) {
        if (*p == '\\')
            ++p;
        else if (*p == '"')
            return p + 1;
    }
    return nullptr;
}

// The position after the value at p, by its structure alone (strings and brackets), or null.
const char *skipValue(const char *p, const char *end)
{
    p = skipSpace(p, end);
    if (p >= end)
        return nullptr;
    if (*p == '"')
        return skipString(p, end);
    if (*p != '{' && *p != '[') {
        while (p < end && *p != ',' && *p != '}' && *p != ']' && *p != ' ' && *p != '\n' && *p != '\r' && *p != '\t')
            ++p;
        return p;
    }
    int depth = 0;
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            p = skipString(p, end);
            if (!p)
                return nullptr;
            continue;
        }
        if (c == '{' || c == '[')
            ++depth;
        else if ((c == '}' || c == ']') && --depth == 0)
            return p + 1;
        ++p;
    }
    return nullptr;
}

// The number of lists when the document is a whole backup (its "type" says so, or its "data" is
// a list of lists); nothing for any other document, or one the structure cannot be told of. A
// look at the top level only: the songs are not read, so a backup is refused before any parse.
std::optional<qsizetype> wholeBackupLists(const QByteArray &json, QByteArrayView backupType)
{
    const char *p = json.constData();
    const char *end = p + json.size();
    p = skipSpace(p, end);
    if (p >= end || *p != '{')
        return std::nullopt;
    ++p;
    std::optional<bool> typeSaysBackup;
    std::optional<qsizetype> lists;   // set when "data" is an array
    bool dataIsObject = false;
    for (;;) {
        p = skipSpace(p, end);
        if (p < end && *p == '}')
            break;
        if (p >= end || *p != '"')
            return std::nullopt;
        const char *keyEnd = skipString(p, end);
        if (!keyEnd)
            return std::nullopt;
        const QByteArrayView key(p + 1, keyEnd - p - 2);
        if (key.contains('\\'))
            return std::nullopt;   // an escaped key: the full reader decides
        p = skipSpace(keyEnd, end);
        if (p >= end || *p != ':')
            return std::nullopt;
        p = skipSpace(p + 1, end);
        if (p >= end)
            return std::nullopt;
        const char *valueEnd = nullptr;
        if (key == "type") {
            valueEnd = skipValue(p, end);
            if (!valueEnd)
                return std::nullopt;
            const QByteArrayView value(p, valueEnd - p);
            if (value.contains('\\'))
                return std::nullopt;
            typeSaysBackup = value.size() == backupType.size() + 2 && value.front() == '"' && value.sliced(1).startsWith(backupType);
        } else if (key == "data" && *p == '[') {
            qsizetype count = 0;
            const char *q = skipSpace(p + 1, end);
            if (q < end && *q == ']') {
                valueEnd = q + 1;
            } else {
                for (;;) {
                    q = skipValue(q, end);
                    if (!q)
                        return std::nullopt;
                    ++count;
                    q = skipSpace(q, end);
                    if (q < end && *q == ',') {
                        ++q;
                        continue;
                    }
                    if (q < end && *q == ']')
                        break;
                    return std::nullopt;
                }
                valueEnd = q + 1;
            }
            lists = count;
            dataIsObject = false;
        } else {
            if (key == "data") {
                lists.reset();
                dataIsObject = *p == '{';
            }
            // A playlist file: its type said no backup, and its songs need not be walked here.
            if (dataIsObject && typeSaysBackup == false)
                return std::nullopt;
            valueEnd = skipValue(p, end);
            if (!valueEnd)
                return std::nullopt;
        }
        p = skipSpace(valueEnd, end);
        if (p < end && *p == ',') {
            ++p;
            continue;
        }
        if (p < end && *p == '}')
            break;
        return std::nullopt;
    }
    if (typeSaysBackup == true || lists)
        return lists.value_or(0);
    return std::nullopt;
}

Error wholeBackupError(qsizetype lists)
{
    return Error{QStringLiteral("VoraduImport"), -25,
                 QStringLiteral("这是洛雪音乐的完整备份文件（包含 %1 个歌单），不能在这里导入。请在洛雪音乐中逐个导出歌单（.lxmc 文件），再分别导入")
                     .arg(lists)};
}
} // namespace

namespace {
// What a document the quick reader did not take is: a whole backup (told from its top level, so
// it is never parsed), too many songs, or whatever the strict reader says. The quick reader
// takes no backup, so asking it first changes no answer and spares the usual file a pass.
std::optional<Error> refusalBeforeTheStrictReader(const QByteArray &json, bool tooMany)
{
    if (const auto lists = wholeBackupLists(json, kWholeBackupType))
        return wholeBackupError(*lists);
    if (tooMany)
        return tooManySongs();
    return std::nullopt;
}
} // namespace

Result<DezeviRuvevuRizudir::VoraduPlaylistPayload> DezeviRuvevuRizudir::decodePayload(const QByteArray &json)
{
    bool tooMany = false;
    if (auto quick = readPayloadQuickly(json, &tooMany))
        return std::move(*quick);
    if (auto refused = refusalBeforeTheStrictReader(json, tooMany))
        return *refused;
    return decodePayloadStrictly(json);
}

Result<DezeviRuvevuRizudir::VoraduPlaylistPayload> DezeviRuvevuRizudir::decodePayloadStrictly(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return importError(-23, QStringLiteral("JSON 数据损坏: ") + parseError.errorString()
                                    + QStringLiteral(" (offset %1)").arg(parseError.offset));
    // A whole backup (every list at once) is no playlist file: say so plainly.
    if (doc.isObject()) {
        const QJsonObject whole = doc.object();
        const QJsonValue lists = whole.value(QStringLiteral("data"));
        if (whole.value(QStringLiteral("type")).toString() == QLatin1String(kWholeBackupType) || lists.isArray())
            return wholeBackupError(lists.isArray() ? lists.toArray().size() : 0);
    }
    DocumentReader r;
    const QJsonValue top = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    const KeyPath rootPath;
    const QJsonObject root = r.object(top, rootPath);
    VoraduPlaylistPayload payload;
    payload.type = r.requiredText(root, QStringLiteral("type"), rootPath);
    const KeyPath dataPath = rootPath / u"data";
    const auto dataValue = r.required(root, QStringLiteral("data"), rootPath, kObject);
    const QJsonObject data = dataValue ? r.object(*dataValue, dataPath) : QJsonObject();
    payload.data.id = r.requiredText(data, QStringLiteral("id"), dataPath);
    payload.data.name = r.requiredText(data, QStringLiteral("name"), dataPath);
    const KeyPath listPath = dataPath / u"list";
    if (const auto list = r.required(data, QStringLiteral("list"), dataPath, kArray)) {
        const QJsonArray songs = r.array(*list, listPath);
        if (songs.size() > kMaxSongs)
            return tooManySongs();
        payload.data.list.reserve(songs.size());   // no regrowth copying thousands of songs
        for (qsizetype i = 0; i < songs.size() && !r.error(); ++i) {
            countSongRead();
            payload.data.list.append(readSong(r, songs.at(i), listPath / i));
        }
    }
    if (r.error())
        return *r.error();
    return payload;
}

namespace {
// A member written straight into the document: the comma before all but the first.
void appendKey(QByteArray &out, bool &first, const char *key)
{
    if (!first)
        out += ',';
    first = false;
    out += '"';
    out += key;
    out += "\":";
}

void appendValue(QByteArray &out, const IntOrString &value)
{
    if (const qint64 *n = std::get_if<qint64>(&value.value))
        out += QByteArray::number(*n);
    else
        jsoncoding::appendString(out, std::get<QString>(value.value));
}

template <typename T>
void appendOptional(QByteArray &out, bool &first, const char *key, const std::optional<T> &value)
{
    if (!value)
        return;
    appendKey(out, first, key);
    if constexpr (std::is_same_v<T, IntOrString>)
        appendValue(out, *value);
    else
        jsoncoding::appendString(out, *value);
}
} // namespace

QByteArray DezeviRuvevuRizudir::encodePayload(const VoraduPlaylistPayload &payload)
{
    // Written straight from the records, with no JSON tree between (a list of thousands of
    // songs is written at once); members in the order Qt's JSON writer puts them.
    QByteArray out;
    qsizetype estimate = 64 + 3 * (payload.data.id.size() + payload.data.name.size());
    for (const VoraduSong &song : payload.data.list)
        estimate += 160 + 3 * (song.name.size() + song.singer.size()) + (song.meta && song.meta->picUrl ? song.meta->picUrl->size() : 0);
    out.reserve(estimate);
    out += "{\"data\":{\"id\":";
    jsoncoding::appendString(out, payload.data.id);
    out += ",\"list\":[";
    for (qsizetype i = 0; i < payload.data.list.size(); ++i) {
        const VoraduSong &song = payload.data.list.at(i);
        if (i > 0)
            out += ',';
        out += '{';
        bool first = true;
        appendOptional(out, first, "id", song.id);
        appendOptional(out, first, "interval", song.interval);
        if (song.meta) {
            const VoraduSongMeta &m = *song.meta;
            appendKey(out, first, "meta");
            out += '{';
            bool firstMeta = true;
            appendOptional(out, firstMeta, "albumId", m.albumId);
            appendOptional(out, firstMeta, "albumName", m.albumName);
            appendOptional(out, firstMeta, "hash", m.hash);
            appendOptional(out, firstMeta, "id", m.id);
            appendOptional(out, firstMeta, "picUrl", m.picUrl);
            appendOptional(out, firstMeta, "songId", m.songId);
            appendOptional(out, firstMeta, "strMediaMid", m.strMediaMid);
            out += '}';
        }
        appendKey(out, first, "name");
        jsoncoding::appendString(out, song.name);
        appendKey(out, first, "singer");
        jsoncoding::appendString(out, song.singer);
        appendKey(out, first, "source");
        jsoncoding::appendString(out, song.source);
        out += '}';
    }
    out += "],\"name\":";
    jsoncoding::appendString(out, payload.data.name);
    out += "},\"type\":";
    jsoncoding::appendString(out, payload.type);
    out += '}';
    return out;
}

Result<FavoritePlaylist> DezeviRuvevuRizudir::parseVoraduPlaylist(const QByteArray &data, const QDateTime &now)
{
    if (data.size() > kMaxDocumentBytes)
        return tooLarge();
    QByteArray json = data;
    if (isGzip(data)) {
        auto inflated = decompressGzip(data);
        if (!inflated)
            return inflated.error();
        json = std::move(*inflated);
    }
    FavoritePlaylist playlist;
    auto finish = [&](const VoraduPlaylistData &data) {
        playlist.id = QStringLiteral("voradu_") + data.id + u'_' + QString::number(now.toSecsSinceEpoch());
        playlist.name = data.name;
        playlist.createdAt = now;
        // A guess well past the songs leaves no room held with the list.
        if (playlist.songs.capacity() > playlist.songs.size() + playlist.songs.size() / 8 + 16)
            playlist.songs.squeeze();
        return std::move(playlist);
    };
    // Each song is converted as soon as it is read, while its text is fresh, and its entry let
    // go at once: the list is never held twice.
    playlist.songs.reserve(songCountGuess(json.size()));
    const SongSink take = [&](VoraduSong &&song) { playlist.songs.append(convertToFavoritedSong(song, now)); };
    bool tooMany = false;
    if (const auto quick = readPayloadQuickly(json, &take, &tooMany))
        return finish(quick->data);
    playlist.songs = QList<FavoritedSong>();
    if (auto refused = refusalBeforeTheStrictReader(json, tooMany))
        return *refused;
    auto payload = decodePayloadStrictly(json);
    json = QByteArray();   // read: only the songs are needed from here on
    if (!payload)
        return payload.error();
    playlist.songs.reserve(payload->data.list.size());
    for (VoraduSong &song : payload->data.list) {
        playlist.songs.append(convertToFavoritedSong(song, now));
        song = VoraduSong();
    }
    return finish(payload->data);
}

Result<QByteArray> DezeviRuvevuRizudir::createVoraduFile(const FavoritePlaylist &playlist)
{
    VoraduPlaylistPayload payload;
    payload.type = QStringLiteral("playlist");
    payload.data.id = lastPiece(playlist.id).value_or(QStringLiteral("0"));
    payload.data.name = playlist.name;
    for (const FavoritedSong &song : playlist.songs)
        payload.data.list.append(convertFromFavoritedSong(song));
    return compressGzip(encodePayload(payload));
}

std::optional<QString> DezeviRuvevuRizudir::extractKugouHash(const std::optional<QString> &lxSongId)
{
    if (!lxSongId || lxSongId->isEmpty())
        return std::nullopt;
    const std::optional<QString> piece = lastPiece(*lxSongId);
    if (!piece || piece->size() < 16)
        return std::nullopt;
    static const QString hexDigits = QStringLiteral("0123456789abcdefABCDEF");
    for (QChar c : *piece) {
        if (!hexDigits.contains(c))
            return std::nullopt;
    }
    return piece;
}

namespace {
// A text or number member of a song record, written straight into its buffer.
struct RecordWriter {
    char *o;

    template <std::size_t N>
    void key(const char (&name)[N])   // ",\"name\":" (the opening brace stands for the comma)
    {
        *o++ = ',';
        *o++ = '"';
        std::memcpy(o, name, N - 1);
        o += N - 1;
        *o++ = '"';
        *o++ = ':';
    }
    template <std::size_t N>
    void field(const char (&name)[N], QStringView value)
    {
        key(name);
        o = jsoncoding::writeString(o, value);
    }
    // A number is written as the text of its digits.
    template <std::size_t N>
    void field(const char (&name)[N], const IntOrString &value)
    {
        key(name);
        if (const qint64 *n = std::get_if<qint64>(&value.value)) {
            *o++ = '"';
            o = std::to_chars(o, o + 24, *n).ptr;
            *o++ = '"';
        } else {
            o = jsoncoding::writeString(o, std::get<QString>(value.value));
        }
    }
    static qsizetype room(QStringView value) { return jsoncoding::maxStringBytes(value) + 24; }
    static qsizetype room(const IntOrString &value)
    {
        const QString *text = std::get_if<QString>(&value.value);
        return (text ? jsoncoding::maxStringBytes(*text) : 24) + 24;
    }
};

// The normalized source of a song's source text: a list names a handful of sources thousands of
// times, so the first few answers are kept (keyed by copies that share no song's text).
QString normalizedSourceOf(const QString &text)
{
    struct Known {
        QString text;
        QString source;
    };
    thread_local Known known[8];
    thread_local int used = 0;
    for (int i = 0; i < used; ++i) {
        if (known[i].text == text)
            return known[i].source;
    }
    QString source = songidentity::normalizedSourceId(text);
    if (used < 8 && text.size() <= 64)
        known[used++] = Known{QString(text.constData(), text.size()), source};
    return source;
}
} // namespace

FavoritedSong DezeviRuvevuRizudir::convertToFavoritedSong(const VoraduSong &song, const QDateTime &now)
{
    QString source = normalizedSourceOf(song.source);
    QString recordId = resolvedImportSongId(song, source);
    std::optional<QString> cover = resolvedImportCoverURL(song, source);
    static const VoraduSongMeta kNoMeta;
    const VoraduSongMeta &meta = song.meta ? *song.meta : kNoMeta;

    // The record's raw JSON, written straight into one buffer: a song list of thousands is
    // converted at once. Keys in the order (and escapes in the form) the Qt JSON writer gives,
    // so records stay byte for byte as they were.
    const bool kugou = source == u"kg";
    const QStringView strMediaMid = kugou || !meta.strMediaMid ? QStringView(recordId) : QStringView(*meta.strMediaMid);
    const QStringView albumName = meta.albumName ? QStringView(*meta.albumName) : QStringView();
    const QStringView picUrl = cover ? QStringView(*cover) : QStringView();
    const bool hasHash = kugou || (meta.hash && !meta.hash->isEmpty());
    const QStringView hash = kugou ? QStringView(recordId) : meta.hash ? QStringView(*meta.hash) : QStringView();
    const QStringView interval = song.interval ? QStringView(*song.interval) : QStringView();

    const qsizetype room = 64 + RecordWriter::room(albumName) + RecordWriter::room(hash) + 5 * RecordWriter::room(recordId)
        + RecordWriter::room(interval) + RecordWriter::room(song.name) + RecordWriter::room(picUrl)
        + RecordWriter::room(song.singer) + RecordWriter::room(source) + RecordWriter::room(strMediaMid)
        + (meta.albumId ? RecordWriter::room(*meta.albumId) : 0) + (meta.id ? RecordWriter::room(*meta.id) : 0);
    // One scratch buffer for every record of the thread; each record then takes a copy of just
    // its bytes, with no room beyond what it holds (it is kept for every song of a list).
    thread_local QByteArray scratch;
    if (scratch.size() < room)
        scratch.resize(qMax(room, qsizetype(4096)));
    char *const start = scratch.data();
    RecordWriter w{start};
    if (meta.albumId)
        w.field("albumId", *meta.albumId);
    w.field("albumName", albumName);
    if (hasHash)
        w.field("hash", hash);
    w.field("id", recordId);   // for KuGou the record id is the file hash (or its best stand-in)
    if (song.interval)
        w.field("interval", interval);
    if (kugou)
        w.field("mid", recordId);
    w.field("name", song.name);
    w.field("picUrl", picUrl);
    w.field("singer", song.singer);
    w.field("songId", recordId);
    w.field("songmid", recordId);
    w.field("source", source);
    w.field("strMediaMid", strMediaMid);
    if (meta.id)
        w.field("targetId", *meta.id);
    *start = '{';   // the first member's comma
    *w.o++ = '}';

    FavoritedSong record;
    record.rawJson = QByteArray(start, w.o - start);
    if (scratch.size() > 64 * 1024)
        scratch = QByteArray();   // a rare huge song: its room is not kept
    record.id = std::move(recordId);
    record.name = song.name;
    record.artist = song.singer;
    record.coverUrl = std::move(cover);
    record.source = std::move(source);
    record.favoriteDate = now;
    return record;
}

DezeviRuvevuRizudir::VoraduSong DezeviRuvevuRizudir::convertFromFavoritedSong(const FavoritedSong &song)
{
    VoraduSong entry;
    entry.id = song.id;
    entry.name = song.name;
    entry.singer = song.artist;
    entry.source = songidentity::normalizedSourceId(song.source);

    VoraduSongMeta meta;
    meta.picUrl = song.coverUrl;
    QJsonObject fields;
    bool hasFields = false;
    if (song.rawJson) {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(*song.rawJson, &err);
        hasFields = err.error == QJsonParseError::NoError && doc.isObject();
        fields = doc.object();
    }
    auto textField = [&fields](const char *key) -> std::optional<QString> {
        const QJsonValue v = fields.value(QLatin1StringView(key));
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    auto integerField = [&fields](const char *key) -> std::optional<qint64> {
        return exactInteger(fields.value(QLatin1StringView(key)));
    };

    if (hasFields) {
        if (auto s = textField("songId"))
            meta.songId = IntOrString{*s};
        else if (auto n = integerField("songId"))
            meta.songId = IntOrString{*n};
        else
            meta.songId = IntOrString{song.id};
        meta.albumName = textField("albumName");
        if (auto s = textField("albumId"))
            meta.albumId = IntOrString{*s};
        meta.strMediaMid = textField("strMediaMid").value_or(song.id);
        meta.id = meta.songId;
        meta.hash = textField("hash");
        if (auto s = textField("interval"))
            entry.interval = *s;
        else if (auto n = integerField("interval"))
            entry.interval = QString::number(*n);
    } else {
        meta.songId = IntOrString{song.id};
        meta.albumName = QString();
        meta.strMediaMid = song.id;
    }
    entry.meta = meta;
    return entry;
}
