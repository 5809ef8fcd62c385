/*
 * Reads JSON through nodes that remember their path, and encodes values for writing.
 * JsonNode::parse makes the root; operator[], at() and elements() step down and extend the path,
 * and a lookup that finds nothing gives an Absent node instead of failing. A long chain therefore
 * needs one check at its end, where the plain accessors return nullopt and the require functions
 * return an error naming the path. The jsoncoding functions convert dates, bytes and numbers, and
 * write string literals straight into a buffer.
 */
#include "jsonnode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Undefined is QJsonValue's "no value", so it becomes Absent, kept apart from an explicit null.
JsonNode::Kind kindOf(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null: return JsonNode::Kind::Null;
    case QJsonValue::Bool: return JsonNode::Kind::Bool;
    case QJsonValue::Double: return JsonNode::Kind::Number;
    case QJsonValue::String: return JsonNode::Kind::String;
    case QJsonValue::Array: return JsonNode::Kind::Array;
    case QJsonValue::Object: return JsonNode::Kind::Object;
    case QJsonValue::Undefined: return JsonNode::Kind::Absent;
    }
    return JsonNode::Kind::Absent;
}

// The code is -1 for all of these errors; the message tells them apart.
Error jsonError(const QString &message)
{
    return Error{QStringLiteral("JSON"), -1, message};
}

// 2^63 as a double; integers at or beyond it do not fit qint64.
constexpr double kInt64Limit = 9223372036854775808.0;

} // namespace

JsonNode::JsonNode(const QJsonValue &value, QString path)
    : m_value(value), m_path(std::move(path)), m_kind(kindOf(value))
{
}

// The root has to be an object or an array; a bare value such as 5 is refused.
Result<JsonNode> JsonNode::parse(const QByteArray &bytes)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError)
        return jsonError(QStringLiteral("invalid JSON at offset %1: %2").arg(err.offset).arg(err.errorString()));
    if (doc.isObject())
        return JsonNode(QJsonValue(doc.object()));
    if (doc.isArray())
        return JsonNode(QJsonValue(doc.array()));
    return jsonError(QStringLiteral("invalid JSON"));
}

// On a non-object or an unknown key the result is Absent but still carries the extended path. A
// key whose value is null gives a Null node instead.
JsonNode JsonNode::operator[](const QString &key) const
{
    const QString childPath = m_path + u'.' + key;
    if (m_kind != Kind::Object)
        return JsonNode(QJsonValue(QJsonValue::Undefined), childPath);
    const QJsonObject o = m_value.toObject();
    auto it = o.constFind(key);
    if (it == o.constEnd())
        return JsonNode(QJsonValue(QJsonValue::Undefined), childPath);
    return JsonNode(*it, childPath);
}

// A negative index does not count from the end; it gives an Absent node, like one past the last
// element.
JsonNode JsonNode::at(qsizetype index) const
{
    const QString childPath = m_path + u'[' + QString::number(index) + u']';
    if (m_kind != Kind::Array)
        return JsonNode(QJsonValue(QJsonValue::Undefined), childPath);
    const QJsonArray a = m_value.toArray();
    if (index < 0 || index >= a.size())
        return JsonNode(QJsonValue(QJsonValue::Undefined), childPath);
    return JsonNode(a.at(index), childPath);
}

qsizetype JsonNode::size() const
{
    if (m_kind == Kind::Array)
        return m_value.toArray().size();
    if (m_kind == Kind::Object)
        return m_value.toObject().size();
    return 0;
}

// Empty for an empty array and for a non-array alike; requireArray() tells them apart.
QList<JsonNode> JsonNode::elements() const
{
    QList<JsonNode> out;
    if (m_kind != Kind::Array)
        return out;
    const QJsonArray a = m_value.toArray();
    out.reserve(a.size());
    for (qsizetype i = 0; i < a.size(); ++i)
        out.append(JsonNode(a.at(i), m_path + u'[' + QString::number(i) + u']'));
    return out;
}

QStringList JsonNode::keys() const
{
    return m_kind == Kind::Object ? m_value.toObject().keys() : QStringList();
}

std::optional<QString> JsonNode::string() const
{
    if (m_kind != Kind::String)
        return std::nullopt;
    return m_value.toString();
}

std::optional<double> JsonNode::number() const
{
    if (m_kind != Kind::Number)
        return std::nullopt;
    return m_value.toDouble();
}

// Whole numbers pass whatever their spelling: 3.0 gives 3, 2.5 gives nullopt. 9007199254740993
// (2^53 + 1) takes the first return and keeps its last digit.
std::optional<qint64> JsonNode::integer() const
{
    if (m_kind != Kind::Number)
        return std::nullopt;
    // The parser keeps integer literals that fit 64 bits as integers; toDouble() would round
    // them above 2^53.
    const QVariant v = m_value.toVariant();
    if (v.typeId() == QMetaType::LongLong)
        return v.toLongLong();
    const double d = v.toDouble();
    // The bounds are uneven because -2^63 fits qint64 and 2^63 does not; casting a double outside
    // the range is undefined behaviour.
    if (!std::isfinite(d) || std::trunc(d) != d || d >= kInt64Limit || d < -kInt64Limit)
        return std::nullopt;
    return qint64(d);
}

std::optional<bool> JsonNode::boolean() const
{
    if (m_kind != Kind::Bool)
        return std::nullopt;
    return m_value.toBool();
}

std::optional<QString> JsonNode::stringOrNumberText() const
{
    if (m_kind == Kind::String)
        return m_value.toString();
    if (m_kind == Kind::Number) {
        // Tried first so that whole numbers come out as plain digits: 3.0 gives "3". The rest get
        // the shortest text that reads back as the same double, such as "2.5".
        if (auto i = integer())
            return QString::number(*i);
        return QString::number(m_value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    return std::nullopt;
}

// Text must be a decimal integer after trimming: " 42 " gives 42, while "4.0" gives nullopt
// although the number 4.0 gives 4.
std::optional<qint64> JsonNode::integerOrNumericText() const
{
    if (m_kind == Kind::Number)
        return integer();
    if (m_kind == Kind::String) {
        bool ok = false;
        const qint64 v = m_value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return v;
    }
    return std::nullopt;
}

std::optional<double> JsonNode::numberOrNumericText() const
{
    if (m_kind == Kind::Number)
        return m_value.toDouble();
    if (m_kind == Kind::String) {
        bool ok = false;
        const double v = m_value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(v))
            return v;
    }
    return std::nullopt;
}

QString JsonNode::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Absent: return QStringLiteral("missing");
    case Kind::Null: return QStringLiteral("null");
    case Kind::Bool: return QStringLiteral("a boolean");
    case Kind::Number: return QStringLiteral("a number");
    case Kind::String: return QStringLiteral("a string");
    case Kind::Array: return QStringLiteral("an array");
    case Kind::Object: return QStringLiteral("an object");
    }
    return {};
}

Error JsonNode::typeError(const char *wanted) const
{
    if (m_kind == Kind::Absent)
        return jsonError(m_path + QStringLiteral(": missing (expected %1)").arg(QLatin1StringView(wanted)));
    // arg() binds tighter than +, so it fills in the literal alone, and a %1 inside a key in
    // m_path stays as written.
    return jsonError(m_path + QStringLiteral(": expected %1, found %2").arg(QLatin1StringView(wanted), kindName(m_kind)));
}

Result<QString> JsonNode::requireString() const
{
    if (auto v = string())
        return *v;
    return typeError("a string");
}

Result<double> JsonNode::requireNumber() const
{
    if (auto v = number())
        return *v;
    return typeError("a number");
}

// For 2.5 the error reads "expected an integer, found a number", as the kinds do not separate
// fractions from whole numbers.
Result<qint64> JsonNode::requireInteger() const
{
    if (auto v = integer())
        return *v;
    return typeError("an integer");
}

Result<bool> JsonNode::requireBool() const
{
    if (auto v = boolean())
        return *v;
    return typeError("a boolean");
}

Result<QList<JsonNode>> JsonNode::requireArray() const
{
    if (m_kind == Kind::Array)
        return elements();
    return typeError("an array");
}

Status JsonNode::requireObject() const
{
    if (m_kind == Kind::Object)
        return {};
    return typeError("an object");
}

namespace jsoncoding {

namespace {
const QDateTime &referenceDate()
{
    static const QDateTime ref(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return ref;
}
} // namespace

// Seconds with millisecond precision: 1500 ms after the reference gives 1.5, and earlier dates are
// negative.
double encodeDate(const QDateTime &date)
{
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime decodeDate(double secondsSinceReference)
{
    if (!std::isfinite(secondsSinceReference))
        return referenceDate();
    // Rounds to the nearest millisecond, so a product that lands just under a whole one does not
    // lose it.
    return referenceDate().addMSecs(qint64(std::llround(secondsSinceReference * 1000.0)));
}

QString encodeData(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> decodeData(const QString &base64)
{
    // One character outside the base64 alphabet fails the whole decode. Characters beyond Latin-1
    // become question marks first and so fail too.
    auto r = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        return std::nullopt;
    return *r;
}

QJsonValue number(double value)
{
    // Below 9.0e15, which is under 2^53, a double holds whole numbers exactly, so the cast loses
    // nothing: 3.0 is stored as the integer 3, and 2.5 stays a double.
    if (std::isfinite(value) && std::trunc(value) == value && std::abs(value) < 9.0e15)
        return QJsonValue(qint64(value));
    return QJsonValue(value);
}

namespace {
char hexDigit(unsigned v)
{
    return char(v < 10 ? '0' + v : 'a' + v - 10);
}

} // namespace

// A JSON string as QJsonDocument writes it: UTF-8, short escapes for the usual controls,
// \u00xx for the others, and \uxxxx for a surrogate without its pair.
char *writeString(char *o, QStringView text)
{
    *o++ = '"';
    // Writes to o are not bounds-checked, so the caller provides room for the worst case. The
    // result points just past the closing quote; no terminating zero is written.
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p != end) {
        // Runs of plain ASCII, the bulk of ids, links and Latin names, eight units at a time
        // (elsewhere one at a time, below).
#if defined(__SSE2__)
        while (end - p >= 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            // Plain: from 0x20 to 0x7f (an unsigned range test by way of a signed one), and no
            // quote or backslash; anything else is left to the unit at a time loop below.
            const __m128i shifted = _mm_xor_si128(_mm_sub_epi16(units, _mm_set1_epi16(0x20)), _mm_set1_epi16(qint16(0x8000)));
            // 'A' (0x41) becomes 0x8021, which is below 0x8060 and passes. 0x1f wraps around to
            // 0x7fff, positive when signed, and fails; 0x80 becomes 0x8060 and fails.
            const __m128i inRange = _mm_cmplt_epi16(shifted, _mm_set1_epi16(qint16(0x8000 + 0x60)));
            const __m128i special = _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('"')),
                                                 _mm_cmpeq_epi16(units, _mm_set1_epi16('\\')));
            // The mask has two bits per unit, so 0xffff means all eight are plain. Otherwise one
            // unit takes the slow path and the fast loop is tried again.
            if (_mm_movemask_epi8(_mm_andnot_si128(special, inRange)) != 0xffff)
                break;
            // Narrowing loses nothing, as the units are at most 0x7f; the low eight bytes are
            // stored.
            _mm_storel_epi64(reinterpret_cast<__m128i *>(o), _mm_packus_epi16(units, units));
            o += 8;
            p += 8;
        }
#endif
        // The fast loop may have used up the text, and reading *p would then go past it.
        if (p == end)
            break;
        const char16_t u = *p++;
        if (u < 0x80) {
            if (u >= 0x20 && u != '"' && u != '\\') {
                *o++ = char(u);
                continue;
            }
            *o++ = '\\';
            switch (u) {
            case '"': *o++ = '"'; break;
            case '\\': *o++ = '\\'; break;
            case '\b': *o++ = 'b'; break;
            case '\f': *o++ = 'f'; break;
            case '\n': *o++ = 'n'; break;
            case '\r': *o++ = 'r'; break;
            case '\t': *o++ = 't'; break;
            default:
                *o++ = 'u';
                *o++ = '0';
                *o++ = '0';
                *o++ = hexDigit(u >> 4);
                *o++ = hexDigit(u & 0xf);
            }
        } else if (u < 0x800) {
            *o++ = char(0xc0 | (u >> 6));
            *o++ = char(0x80 | (u & 0x3f));
        } else if (!QChar::isSurrogate(u)) {
            *o++ = char(0xe0 | (u >> 12));
            *o++ = char(0x80 | ((u >> 6) & 0x3f));
            *o++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && p != end && QChar::isLowSurrogate(*p)) {
            // Consumes the low half as well: 0xd83d 0xde00 is U+1F600, written as f0 9f 98 80.
            const char32_t c = QChar::surrogateToUcs4(u, *p++);
            *o++ = char(0xf0 | (c >> 18));
            *o++ = char(0x80 | ((c >> 12) & 0x3f));
            *o++ = char(0x80 | ((c >> 6) & 0x3f));
            *o++ = char(0x80 | (c & 0x3f));
        } else {
            *o++ = '\\';
            *o++ = 'u';
            for (int shift = 12; shift >= 0; shift -= 4)
                *o++ = hexDigit((u >> shift) & 0xf);
        }
    }
    *o++ = '"';
    return o;
}

void appendString(QByteArray &out, QStringView text)
{
    // Room for the worst case first, then written in place: callers write thousands of strings
    // into one buffer.
    const qsizetype need = maxStringBytes(text);
    const qsizetype start = out.size();
    // At least doubling keeps repeated appends from reallocating each time: capacity 100, size 90
    // and need 50 reserve max(200, 140) = 200.
    if (out.capacity() - start < need)
        out.reserve(qMax(2 * out.capacity(), start + need));
    out.resize(start + need);
    char *o = writeString(out.data() + start, text);
    // Cuts the worst-case size back to what was written; the capacity stays for the next string.
    out.truncate(o - out.constData());
}

} // namespace jsoncoding
