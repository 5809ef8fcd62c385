#include "downloadrules.h"

#include "core/player/sourceresolver.h"
#include "core/models/songkey.h"
#include "core/player/track.h"
#include "platform/media/audioprobe.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cmath>

namespace downloadrules {

namespace {

// KuWo's stream CDN, whose lost connections are retried over the other scheme.
const QString kKuwoCdnDomain = QStringLiteral("sycdn.kuwo.cn");

constexpr int kMaxNameCharacters = 140;
// Leaves room for " (n)" and an extension within the usual 255-byte name limit.
constexpr int kMaxNameBytes = 200;

QString trimmed(const QString &text) { return text.trimmed(); }

// The first count grapheme clusters of text.
QString leftGraphemes(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype end = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
        ++seen;
    }
    return text.left(end);
}

// Drops whole grapheme clusters from the end until text fits maxBytes in UTF-8.
QString fitBytes(const QString &text, int maxBytes)
{
    if (text.toUtf8().size() <= maxBytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype fits = 0;
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
        if (text.left(at).toUtf8().size() > maxBytes)
            break;
        fits = at;
    }
    return text.left(fits);
}

bool isControl(QChar c) { return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format; }

bool containsAny(const QString &text, std::initializer_list<const char *> parts)
{
    for (const char *p : parts) {
        if (text.contains(QLatin1StringView(p)))
            return true;
    }
    return false;
}

QStringList words(const QString &key) { return key.split(u' ', Qt::SkipEmptyParts); }

} // namespace

// ---- Names ----

QString sanitizedSongTitle(const QString &title)
{
    // Only tags that look like ids (with a digit) go, so words such as "(Remastered)" stay; all
    // such tags go at once, so cleaning an already clean title changes nothing.
    static const QRegularExpression idTag(QStringLiteral(R"(\s*\((?=[A-Za-z_-]*[0-9])[A-Za-z0-9_-]{6,}\)$)"));
    QString current = trimmed(title);
    for (;;) {
        QString next = current;
        next.remove(idTag);
        next = trimmed(next);
        if (next == current || next.isEmpty())
            return current;
        current = next;
    }
}

QString sanitizeFileName(const QString &text)
{
    static const QString reserved = QStringLiteral("/\\?%*|\"<>:");
    static const QRegularExpression spaces(QStringLiteral(R"([\s]+)"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (reserved.contains(c))
            out += u'_';
        else if (c == u'\n' || c == u'\r' || isControl(c))
            out += u' ';
        else
            out += c;
    }
    out.replace(spaces, QStringLiteral(" "));
    out = trimmed(out);
    // A leading dot would hide the file or name the folder itself ("." and "..").
    while (out.startsWith(u'.'))
        out = trimmed(out.mid(1));
    if (out.isEmpty())
        return QStringLiteral("Veltune");
    out = trimmed(fitBytes(trimmed(leftGraphemes(out, kMaxNameCharacters)), kMaxNameBytes));
    return out.isEmpty() ? QStringLiteral("Veltune") : out;
}

QString songFileBaseName(const QString &title, const QString &artist)
{
    static const QString separator = QStringLiteral(" - ");
    const QString cleanTitle = sanitizeFileName(title);
    QString cleanArtist = sanitizeFileName(artist);
    const QString whole = cleanTitle + separator + cleanArtist;
    if (sanitizeFileName(whole) == whole)
        return whole;
    // The artist keeps at most half of the room, so some of the title always stays.
    const auto graphemes = [](const QString &text) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        int count = 0;
        while (finder.toNextBoundary() >= 0)
            ++count;
        return count;
    };
    const int separatorBytes = int(separator.toUtf8().size());
    const int separatorChars = int(separator.size());
    cleanArtist = trimmed(fitBytes(leftGraphemes(cleanArtist, (kMaxNameCharacters - separatorChars) / 2),
                                   (kMaxNameBytes - separatorBytes) / 2));
    const int artistBytes = int(cleanArtist.toUtf8().size());
    const int artistChars = graphemes(cleanArtist);
    const QString cutTitle = trimmed(fitBytes(leftGraphemes(cleanTitle, kMaxNameCharacters - separatorChars - artistChars),
                                              kMaxNameBytes - separatorBytes - artistBytes));
    if (cutTitle.isEmpty() || cleanArtist.isEmpty())
        return sanitizeFileName(whole);
    return cutTitle + separator + cleanArtist;
}

bool isSafeFileName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'.') || name.toUtf8().size() > 255)
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() == 0 || isControl(c))
            return false;
    }
    return true;
}

std::optional<QString> safeExtension(const QString &ext)
{
    if (ext.isEmpty() || ext.size() > 5)
        return std::nullopt;
    for (const QChar c : ext) {
        if (c.unicode() > 127 || !c.isLetterOrNumber())
            return std::nullopt;
    }
    return ext.toLower();
}

QPair<QString, QString> parseArtistAndName(const QString &base)
{
    const QStringList pieces = base.split(QStringLiteral(" - "));
    if (pieces.size() < 2)
        return {QStringLiteral("未知歌手"), base};
    return {pieces.first(), pieces.mid(1).join(QStringLiteral(" - "))};
}

QString baseName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

// ---- Addresses and requests ----

// The player's rule: a downloaded song is fetched from the address it would be played from,
// with the same headers.
std::optional<QUrl> cleanAudioURL(const QString &text, const FileLocations &files)
{
    return SourceResolver::playableAddress(text, files);
}

HttpHeaders buildRequestHeaders(const QUrl &url)
{
    return SourceResolver::requestHeaders(url);
}

std::optional<QUrl> buildRetryURLIfNeeded(const QUrl &url, const Error &error)
{
    if (error.domain != QLatin1StringView(neterror::kDomain))
        return std::nullopt;
    if (error.code != neterror::NetworkConnectionLost && error.code != neterror::CannotConnectToHost
        && error.code != neterror::TimedOut)
        return std::nullopt;
    const QString host = url.host().toLower();
    if (host.isEmpty() || !host.contains(kKuwoCdnDomain) || url.scheme().isEmpty())
        return std::nullopt;
    QUrl retry = url;
    retry.setScheme(url.scheme().toLower() == u"http" ? QStringLiteral("https") : QStringLiteral("http"));
    if (!retry.isValid())
        return std::nullopt;
    return retry;
}

// ---- Audio type and quality ----

std::optional<QString> extensionFromMimeType(const std::optional<QString> &contentType)
{
    if (!contentType)
        return std::nullopt;
    const QString type = contentType->toLower();
    if (containsAny(type, {"audio/mpeg", "audio/mp3"}))
        return QStringLiteral("mp3");
    if (containsAny(type, {"audio/flac", "audio/x-flac"}))
        return QStringLiteral("flac");
    if (containsAny(type, {"audio/mp4", "audio/m4a", "mpegurl"}))
        return QStringLiteral("m4a");
    if (type.contains(u"audio/aac"))
        return QStringLiteral("aac");
    if (containsAny(type, {"audio/wav", "audio/x-wav"}))
        return QStringLiteral("wav");
    if (type.contains(u"audio/ogg"))
        return QStringLiteral("ogg");
    return std::nullopt;
}

std::optional<QString> extensionFromMagic(const QByteArray &head)
{
    if (head.size() < 12)
        return std::nullopt;
    if (head.startsWith("ID3") || quint8(head.at(0)) == 0xFF)
        return QStringLiteral("mp3");
    if (head.startsWith("fLaC"))
        return QStringLiteral("flac");
    if (head.startsWith("OggS"))
        return QStringLiteral("ogg");
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WAVE")
        return QStringLiteral("wav");
    if (head.mid(4, 4) == "ftyp")
        return QStringLiteral("m4a");
    return std::nullopt;
}

QByteArray readHead(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64);
}

bool looksLikeTextDocument(const QByteArray &head)
{
    QByteArray text = head;
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.mid(3);
    text = text.trimmed();
    return text.startsWith('<') || text.startsWith('{') || text.startsWith('[') || text.startsWith("#EXT");
}

bool isLikelyAudioResponse(const std::optional<QString> &contentType, const QString &tempPath)
{
    const QString type = contentType.value_or(QString()).toLower();
    // A playlist is an index of other addresses, not the audio itself.
    if (containsAny(type, {"mpegurl", "scpls"}))
        return false;
    const QByteArray head = readHead(tempPath);
    // Servers label error pages as octet streams, and even as audio.
    if (looksLikeTextDocument(head))
        return false;
    if (containsAny(type, {"audio/", "application/octet-stream"}))
        return true;
    if (containsAny(type, {"text/", "application/json", "xml", "html"}))
        return false;
    return extensionFromMagic(head).has_value();
}

QString resolvedAudioExtension(const QUrl &url, const QString &quality, const std::optional<QString> &contentType,
                               const QString &tempPath)
{
    if (auto ext = extensionFromMimeType(contentType))
        return *ext;
    if (auto ext = extensionFromMagic(readHead(tempPath)))
        return *ext;
    const QString path = url.path();
    const qsizetype dot = path.lastIndexOf(u'.');
    const qsizetype slash = path.lastIndexOf(u'/');
    if (dot > slash + 1) {
        const auto ext = safeExtension(path.mid(dot + 1));
        static const QStringList scripts{QStringLiteral("php"), QStringLiteral("asp"), QStringLiteral("aspx"),
                                         QStringLiteral("jsp"), QStringLiteral("cgi")};
        if (ext && !scripts.contains(*ext))
            return *ext;
    }
    return quality.toLower().contains(u"flac") ? QStringLiteral("flac") : QStringLiteral("mp3");
}

std::optional<QString> inferQuality(const QUrl &url)
{
    const QString s = url.toString(QUrl::FullyEncoded).toLower();
    if (containsAny(s, {"flac24bit", "24bit", "hires"}))
        return QStringLiteral("flac24bit");
    if (url.path().toLower().endsWith(u".flac") || s.contains(u"flac"))
        return QStringLiteral("flac");
    if (containsAny(s, {"320k", "br=320000", "bitrate=320"}))
        return QStringLiteral("320k");
    if (containsAny(s, {"128k", "br=128000", "bitrate=128"}))
        return QStringLiteral("128k");
    return std::nullopt;
}

std::optional<QString> qualityFromAudioInfo(const QString &extension, const std::optional<AudioInfo> &info)
{
    const QString ext = extension.toLower();
    // A lossless file of 24 bits is the Hi-Res level, not a lowered one.
    const bool deep = info && info->bitsPerSample >= 24;
    if (ext == u"flac")
        return deep ? QStringLiteral("flac24bit") : QStringLiteral("flac");
    static const QStringList measured{QStringLiteral("aac"), QStringLiteral("m4a"), QStringLiteral("mp3"),
                                      QStringLiteral("wav"), QStringLiteral("ogg")};
    if (!measured.contains(ext) || !info || info->bitRate <= 0)
        return std::nullopt;
    const double kbps = double(info->bitRate) / 1000.0;
    if (kbps >= 700)
        return deep ? QStringLiteral("flac24bit") : QStringLiteral("flac");
    if (kbps >= 250)
        return QStringLiteral("320k");
    return QStringLiteral("128k");
}

// ---- Songs and scripts ----

QString songIdOf(const Track &track)
{
    return SongKey::of(track).id;
}

QJsonObject scriptMusicInfo(const Track &track, const QString &source)
{
    return SourceResolver::musicInfo(track, source);
}

QJsonObject lyricMusicInfo(const Track &track)
{
    if (track.rawInfo() && !track.rawInfo()->isEmpty())
        return *track.rawInfo();
    if (track.customId())
        return QJsonObject{{QStringLiteral("id"), *track.customId()}, {QStringLiteral("songmid"), *track.customId()}};
    return {};
}

QString lrcTimeTag(double seconds)
{
    // Times that are not finite or absurdly large are written as the start.
    const double scaled = seconds * 100.0;
    const qint64 total = std::isfinite(scaled) && std::abs(scaled) < 1e15 ? qMax<qint64>(std::llround(scaled), 0) : 0;
    return QStringLiteral("[%1:%2.%3]")
        .arg(total / 6000, 2, 10, QLatin1Char('0'))
        .arg((total % 6000) / 100, 2, 10, QLatin1Char('0'))
        .arg(total % 100, 2, 10, QLatin1Char('0'));
}

QString lrcText(const QList<LyricLine> &lines)
{
    QStringList out;
    out.reserve(lines.size());
    for (const LyricLine &line : lines)
        out.append(lrcTimeTag(line.time) + line.content);
    return out.join(u'\n');
}

// ---- Lyric file matching ----

QString stripQualitySuffix(const QString &name)
{
    static const QRegularExpression quality(QStringLiteral(R"(\s*\((320k|128k|flac|flac24bit|hi[-\s]?res)\)\s*$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bracket(QStringLiteral(R"(\s*\[[^\]]+\]\s*$)"));
    QString out = name;
    out.remove(quality);
    out.remove(bracket);
    return trimmed(out);
}

QString normalizeForMatch(const QString &name)
{
    static const QRegularExpression brackets(QStringLiteral(R"([\(\)\[\]\{\}])"));
    static const QRegularExpression spaces(QStringLiteral(R"(\s+)"));
    QString key = stripQualitySuffix(name).toLower();
    key.replace(u'_', u' ').replace(u'-', u' ');
    key.remove(brackets);
    key.replace(spaces, QStringLiteral(" "));
    return trimmed(key);
}

void prepareMatching()
{
    // A name that reaches every pattern of normalizeForMatch.
    normalizeForMatch(QStringLiteral("a_b (320k) [c]"));
}

bool lyricKeyMatches(const QString &fileKey, const QString &lookupKey, const QString &artistKey)
{
    if (fileKey.isEmpty() || lookupKey.isEmpty())
        return false;
    if (fileKey == lookupKey)
        return true;
    // A looser name only counts when it names this artist too, so "a.lrc" or another singer's
    // song of the same title is never taken.
    const QStringList artistWords = words(artistKey);
    if (artistWords.isEmpty())
        return false;
    const QString padded = u' ' + fileKey + u' ';
    if (!padded.contains(u' ' + lookupKey + u' '))
        return false;
    const QStringList fileWords = words(fileKey);
    for (const QString &w : artistWords) {
        if (!fileWords.contains(w))
            return false;
    }
    return true;
}

} // namespace downloadrules
