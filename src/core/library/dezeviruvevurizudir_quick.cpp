// The quick reader of playlist documents: straight from the UTF-8 text into the payload, with no
// JSON tree in between (an exported list of thousands of songs is read at once). It takes only
// documents it fully understands; on anything else it gives up and the strict reader, which
// words every error, reads the document instead. So it may refuse more than the strict reader,
// never less, and what it accepts it reads to the same payload.
#include "dezeviruvevurizudir.h"

#include <QByteArrayView>
#include <QStringDecoder>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using Payload = DezeviRuvevuRizudir::VoraduPlaylistPayload;
using Song = DezeviRuvevuRizudir::VoraduSong;
using Meta = DezeviRuvevuRizudir::VoraduSongMeta;
using IntOrString = DezeviRuvevuRizudir::IntOrString;

// Real playlists nest three or four levels; anything deeper goes to the strict reader.
constexpr int kMaxDepth = 32;
// Longer number literals (huge or over-precise values) go to the strict reader as well.
constexpr qsizetype kMaxNumberLength = 24;

// The length of the multi-byte UTF-8 sequence at p (its first byte 0x80 or more), or 0 when it is
// not strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF and, to stay on the
// safe side of the strict reader, no noncharacters.
int utf8Sequence(const uchar *p, const uchar *end)
{
    const uchar b = *p;
    int extra;
    char32_t c;
    if (b >= 0xC2 && b <= 0xDF) {
        extra = 1;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        extra = 2;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        extra = 3;
        c = b & 0x07;
    } else {
        return 0;
    }
    if (end - p <= extra)
        return 0;
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    const char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)
        || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
        return 0;
    return extra + 1;
}

bool isCleanUtf8(const uchar *p, const uchar *end)
{
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const int n = utf8Sequence(p, end);
        if (n == 0)
            return false;
        p += n;
    }
    return true;
}

class QuickReader {
public:
    // take, when set, gets each song as it is read and the payload's list stays empty.
    QuickReader(const char *begin, const char *end, const DezeviRuvevuRizudir::SongSink *take)
        : m_p(begin), m_end(end), m_take(take)
    {
    }

    bool document(Payload &payload)
    {
        unsigned seen = 0;
        const bool ok = object([&](QByteArrayView key) {
            // A whole backup is refused by the strict reader with its own message.
            if (is(key, "type"))
                return once(seen, 1) && string(payload.type) && payload.type != QLatin1String("playList_v2");
            if (is(key, "data"))
                return once(seen, 2) && data(payload.data);
            return skipValue(1);
        });
        skipSpace();
        return ok && m_p == m_end && seen == 3;
    }

private:
    // A member name against a known one, compared inline.
    template <std::size_t N>
    static bool is(QByteArrayView key, const char (&name)[N])
    {
        return key.size() == qsizetype(N - 1) && std::memcmp(key.data(), name, N - 1) == 0;
    }

    static bool once(unsigned &seen, unsigned bit)
    {
        if (seen & bit)
            return false;   // a repeated member: left to the strict reader
        seen |= bit;
        return true;
    }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool eat(char c)
    {
        skipSpace();
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }

    bool literal(QByteArrayView word)
    {
        skipSpace();
        if (m_end - m_p < word.size() || QByteArrayView(m_p, word.size()) != word)
            return false;
        m_p += word.size();
        return true;
    }

    template <typename Member>
    bool object(Member &&member)
    {
        if (!eat('{'))
            return false;
        if (eat('}'))
            return true;
        do {
            QByteArrayView key;
            if (!plainKey(key) || !eat(':') || !member(key))
                return false;
        } while (eat(','));
        return eat('}');
    }

    template <typename Element>
    bool array(Element &&element)
    {
        if (!eat('['))
            return false;
        if (eat(']'))
            return true;
        do {
            if (!element())
                return false;
        } while (eat(','));
        return eat(']');
    }

    // Passes over the text of a string up to its end, an escape or a control character; false
    // at bytes that are not strict UTF-8, which are checked here as they are read (outside
    // strings only ASCII is ever accepted).
    bool scanRun()
    {
        for (;;) {
#if defined(__SSE2__)
            // Sixteen bytes at a time to the next byte that needs a look: a quote, a backslash,
            // a control character, or a byte of 0x80 or more (which a signed compare below 0x20
            // takes in with the controls).
            while (m_end - m_p >= 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_p));
                const __m128i stop = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                                                  _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                                               _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
                const int mask = _mm_movemask_epi8(stop);
                if (mask != 0) {
                    m_p += qCountTrailingZeroBits(uint(mask));
                    break;
                }
                m_p += 16;
            }
#endif
            while (m_p < m_end) {
                const uchar c = uchar(*m_p);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                    break;
                ++m_p;
            }
            if (m_p >= m_end || uchar(*m_p) < 0x80)
                return true;
            const int n = utf8Sequence(reinterpret_cast<const uchar *>(m_p), reinterpret_cast<const uchar *>(m_end));
            if (n == 0)
                return false;
            m_p += n;
        }
    }

    // A member name without escapes, as its bytes.
    bool plainKey(QByteArrayView &key)
    {
        skipSpace();
        if (m_p >= m_end || *m_p != '"')
            return false;
        const char *start = ++m_p;
        if (!scanRun() || m_p >= m_end || *m_p != '"')
            return false;
        key = QByteArrayView(start, m_p - start);
        ++m_p;
        return true;
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool hex4(char16_t &unit)
    {
        if (m_end - m_p < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(m_p[i]);
            if (d < 0)
                return false;
            unit = char16_t(unit * 16 + d);
        }
        m_p += 4;
        return true;
    }

    // Validated UTF-8 into out, in the room out already has when it alone holds it: the fields
    // of the song before are reused for the next, as a song no record keeps a text of.
    void assignText(QString &out, const char *text, qsizetype size)
    {
        // UTF-16 never takes more units than UTF-8 takes bytes.
        if (size == 0 || !out.isDetached() || out.capacity() < size) {
            out = QString::fromUtf8(text, size);
            return;
        }
        out.resize(size);
        const QChar *end = m_utf8.appendToBuffer(out.data(), QByteArrayView(text, size));
        out.truncate(end - out.constData());
    }

    // The text of a string; out may be null to only pass over it.
    bool string(QString *out)
    {
        skipSpace();
        if (m_p >= m_end || *m_p != '"')
            return false;
        ++m_p;
        const char *run = m_p;
        if (!scanRun())
            return false;
        if (m_p < m_end && *m_p == '"') {   // the usual case: no escapes
            if (out)
                assignText(*out, run, m_p - run);
            ++m_p;
            return true;
        }
        QString text;
        for (;;) {
            if (out)
                text.append(QString::fromUtf8(run, m_p - run));
            if (m_p >= m_end || uchar(*m_p) < 0x20)
                return false;
            if (*m_p == '"') {
                ++m_p;
                break;
            }
            ++m_p;   // the backslash
            if (m_p >= m_end)
                return false;
            const char escape = *m_p++;
            char16_t unit = 0;
            switch (escape) {
            case '"': unit = u'"'; break;
            case '\\': unit = u'\\'; break;
            case '/': unit = u'/'; break;
            case 'b': unit = u'\b'; break;
            case 'f': unit = u'\f'; break;
            case 'n': unit = u'\n'; break;
            case 'r': unit = u'\r'; break;
            case 't': unit = u'\t'; break;
            case 'u': {
                if (!hex4(unit) || QChar::isLowSurrogate(unit))
                    return false;
                if (QChar::isHighSurrogate(unit)) {
                    char16_t low = 0;
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                        return false;
                    m_p += 2;
                    if (!hex4(low) || !QChar::isLowSurrogate(low))
                        return false;
                    if (out)
                        text.append(QChar(unit));
                    unit = low;
                }
                break;
            }
            default:
                return false;
            }
            if (out)
                text.append(QChar(unit));
            run = m_p;
            if (!scanRun())
                return false;
        }
        if (out)
            *out = std::move(text);
        return true;
    }
    bool string(QString &out) { return string(&out); }

    // A number literal: its bytes, and whether it is a plain integer.
    bool number(QByteArrayView &literalText, bool &integer)
    {
        skipSpace();
        const char *start = m_p;
        auto digits = [this] {
            const char *from = m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            return m_p - from;
        };
        if (m_p < m_end && *m_p == '-')
            ++m_p;
        if (m_p >= m_end)
            return false;
        if (*m_p == '0') {
            ++m_p;
        } else if (digits() == 0) {
            return false;
        }
        integer = true;
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            if (digits() == 0)
                return false;
            integer = false;
        }
        // Exponents (and with them infinities) are left to the strict reader.
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E'))
            return false;
        literalText = QByteArrayView(start, m_p - start);
        return literalText.size() <= kMaxNumberLength;
    }

    bool skipValue(int depth)
    {
        if (depth > kMaxDepth)
            return false;
        skipSpace();
        if (m_p >= m_end)
            return false;
        switch (*m_p) {
        case '"':
            return string(nullptr);
        case '{':
            return object([&](QByteArrayView) { return skipValue(depth + 1); });
        case '[':
            return array([&] { return skipValue(depth + 1); });
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default: {
            QByteArrayView text;
            bool integer = false;
            return number(text, integer);
        }
        }
    }

    bool isNull()
    {
        skipSpace();
        return m_p < m_end && *m_p == 'n' && literal("null");
    }

    bool optionalText(unsigned &seen, unsigned bit, std::optional<QString> &out)
    {
        if (!once(seen, bit))
            return false;
        if (isNull()) {
            out.reset();
            return true;
        }
        if (!out)
            out.emplace();
        return string(*out);
    }

    // A text, or a whole number that fits 64 bits written without fraction or exponent.
    bool optionalIntOrString(unsigned &seen, unsigned bit, std::optional<IntOrString> &out)
    {
        if (!once(seen, bit))
            return false;
        if (isNull()) {
            out.reset();
            return true;
        }
        skipSpace();
        if (m_p < m_end && *m_p == '"') {
            if (!out || !std::holds_alternative<QString>(out->value))
                out = IntOrString{QString()};
            return string(std::get<QString>(out->value));
        }
        QByteArrayView text;
        bool integer = false;
        if (!number(text, integer) || !integer || text == "-0")
            return false;
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        if (!ok)
            return false;
        out = IntOrString{value};
        return true;
    }

    bool data(DezeviRuvevuRizudir::VoraduPlaylistData &data)
    {
        unsigned seen = 0;
        const bool ok = object([&](QByteArrayView key) {
            if (is(key, "id"))
                return once(seen, 1) && string(data.id);
            if (is(key, "name"))
                return once(seen, 2) && string(data.name);
            if (is(key, "list"))
                return once(seen, 4) && songs(data.list);
            return skipValue(2);
        });
        return ok && seen == 7;
    }

    bool songs(QList<Song> &list)
    {
        // A guess from the text's size keeps the list from regrowing through thousands of songs.
        if (!m_take)
            list.reserve(DezeviRuvevuRizudir::songCountGuess(m_end - m_p));
        qsizetype count = 0;
        return array([&] {
            // Reading stops at the first song past the cap: a huge list is refused early.
            if (count >= DezeviRuvevuRizudir::kMaxSongs) {
                // Only when the rest is UTF-8 the strict reader could read: else its own error
                // is the answer, as when nothing was read.
                m_tooManySongs = isCleanUtf8(reinterpret_cast<const uchar *>(m_p), reinterpret_cast<const uchar *>(m_end));
                return false;
            }
            // One song object for the whole list: what the record does not keep of a song's
            // texts is room for the next one's.
            Song &song = m_song;
            if (!this->song(song))
                return false;
            DezeviRuvevuRizudir::countSongRead();
            ++count;
            if (m_take)
                (*m_take)(std::move(song));
            else
                list.append(song);   // shares the texts: the next song takes fresh ones
            return true;
        });
    }

public:
    bool tooManySongs() const { return m_tooManySongs; }

private:

    bool song(Song &song)
    {
        unsigned seen = 0;
        const bool ok = object([&](QByteArrayView key) {
            if (is(key, "id"))
                return optionalText(seen, 1, song.id);
            if (is(key, "name"))
                return once(seen, 2) && string(song.name);
            if (is(key, "singer"))
                return once(seen, 4) && string(song.singer);
            if (is(key, "source"))
                return once(seen, 8) && string(song.source);
            if (is(key, "interval"))
                return optionalText(seen, 16, song.interval);
            if (is(key, "meta"))
                return once(seen, 32) && meta(song.meta);
            return skipValue(4);
        });
        if (!ok || (seen & 14) != 14)
            return false;
        // Members this song lacks are absent, whatever the song before had.
        if (!(seen & 1))
            song.id.reset();
        if (!(seen & 16))
            song.interval.reset();
        if (!(seen & 32))
            song.meta.reset();
        return true;
    }

    bool meta(std::optional<Meta> &out)
    {
        if (isNull()) {
            out.reset();
            return true;
        }
        if (!out)
            out.emplace();
        Meta &meta = *out;
        unsigned seen = 0;
        const bool ok = object([&](QByteArrayView key) {
            if (is(key, "songId"))
                return optionalIntOrString(seen, 1, meta.songId);
            if (is(key, "albumName"))
                return optionalText(seen, 2, meta.albumName);
            if (is(key, "picUrl"))
                return optionalText(seen, 4, meta.picUrl);
            if (is(key, "albumId"))
                return optionalIntOrString(seen, 8, meta.albumId);
            if (is(key, "strMediaMid"))
                return optionalText(seen, 16, meta.strMediaMid);
            if (is(key, "id"))
                return optionalIntOrString(seen, 32, meta.id);
            if (is(key, "hash"))
                return optionalText(seen, 64, meta.hash);
            return skipValue(5);
        });
        if (!ok)
            return false;
        if (!(seen & 1))
            meta.songId.reset();
        if (!(seen & 2))
            meta.albumName.reset();
        if (!(seen & 4))
            meta.picUrl.reset();
        if (!(seen & 8))
            meta.albumId.reset();
        if (!(seen & 16))
            meta.strMediaMid.reset();
        if (!(seen & 32))
            meta.id.reset();
        if (!(seen & 64))
            meta.hash.reset();
        return true;
    }

    const char *m_p;
    const char *m_end;
    const DezeviRuvevuRizudir::SongSink *m_take;
    bool m_tooManySongs = false;
    Song m_song;
    // Only ever given checked UTF-8; a byte order mark inside a text is kept, as everywhere.
    QStringDecoder m_utf8{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
};

} // namespace

std::optional<DezeviRuvevuRizudir::VoraduPlaylistPayload> DezeviRuvevuRizudir::readPayloadQuickly(const QByteArray &json,
                                                                                                bool *tooManySongs)
{
    return readPayloadQuickly(json, nullptr, tooManySongs);
}

std::optional<DezeviRuvevuRizudir::VoraduPlaylistPayload>
DezeviRuvevuRizudir::readPayloadQuickly(const QByteArray &json, const SongSink *take, bool *tooManySongs)
{
    if (tooManySongs)
        *tooManySongs = false;
    Payload payload;
    QuickReader reader(json.constData(), json.constData() + json.size(), take);
    if (!reader.document(payload)) {
        if (tooManySongs)
            *tooManySongs = reader.tooManySongs();
        return std::nullopt;
    }
    return payload;
}
