#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A strict, typed view of one place in a parsed JSON document. Absent (no such key or index),
// null and a value of another type are told apart; errors name the key path ("$.data.list[3].id").
// Integers keep their exact value up to the full 64-bit range.
class JsonNode {
public:
    enum class Kind { Absent, Null, Bool, Number, String, Array, Object };

    JsonNode() = default;   // absent, path "$"
    JsonNode(const QJsonValue &value, QString path = QStringLiteral("$"));

    // Parses a whole document. Error domain "JSON", code -1, message with the offset.
    static Result<JsonNode> parse(const QByteArray &bytes);

    Kind kind() const { return m_kind; }
    bool isAbsent() const { return m_kind == Kind::Absent; }
    bool isNull() const { return m_kind == Kind::Null; }
    bool isAbsentOrNull() const { return isAbsent() || isNull(); }
    bool isObject() const { return m_kind == Kind::Object; }
    bool isArray() const { return m_kind == Kind::Array; }
    bool isString() const { return m_kind == Kind::String; }
    bool isNumber() const { return m_kind == Kind::Number; }
    bool isBool() const { return m_kind == Kind::Bool; }
    const QString &path() const { return m_path; }
    const QJsonValue &value() const { return m_value; }

    // Member of an object (Absent when this is not an object or lacks key).
    JsonNode operator[](const QString &key) const;
    JsonNode operator[](const char *key) const { return (*this)[QString::fromUtf8(key)]; }
    // Element of an array (Absent when this is not an array or index is outside it).
    JsonNode at(qsizetype index) const;
    qsizetype size() const;              // array length, object size, else 0
    QList<JsonNode> elements() const;    // array elements, else empty
    QStringList keys() const;            // object keys, else empty

    // Exact-type accessors: a value only when the JSON value has exactly that type.
    std::optional<QString> string() const;
    std::optional<double> number() const;
    std::optional<qint64> integer() const;   // a number with an integral value in range
    std::optional<bool> boolean() const;

    // Lenient accessors for platform answers that send numbers as text and text as numbers.
    std::optional<QString> stringOrNumberText() const;   // a string, or a number written plainly
    std::optional<qint64> integerOrNumericText() const;  // an integer, or a string of an integer
    std::optional<double> numberOrNumericText() const;

    // Required accessors: the value, or an error (domain "JSON", code -1) whose message names
    // the path and says whether the value was missing, null or of another type.
    Result<QString> requireString() const;
    Result<double> requireNumber() const;
    Result<qint64> requireInteger() const;
    Result<bool> requireBool() const;
    Result<QList<JsonNode>> requireArray() const;
    Status requireObject() const;

    Error typeError(const char *wanted) const;
    static QString kindName(Kind kind);

private:
    QJsonValue m_value;
    QString m_path = QStringLiteral("$");
    Kind m_kind = Kind::Absent;
};

// The stored-record conventions: dates as seconds since 2001-01-01 00:00:00 UTC (a JSON
// number), binary data as Base64 text.
namespace jsoncoding {
double encodeDate(const QDateTime &date);
QDateTime decodeDate(double secondsSinceReference);
QString encodeData(const QByteArray &bytes);
std::optional<QByteArray> decodeData(const QString &base64);   // absent when not valid Base64
// A JSON number for a double: integral values are written without a fraction part.
QJsonValue number(double value);
// Appends text as a JSON string exactly as QJsonDocument writes it (for writers that skip the tree).
void appendString(QByteArray &out, QStringView text);
// The most bytes the string of text takes: every unit a six-byte escape, and the quotes.
inline qsizetype maxStringBytes(QStringView text) { return 6 * text.size() + 2; }
// Writes the string at o, which has room for maxStringBytes(text); gives the end.
char *writeString(char *o, QStringView text);
} // namespace jsoncoding
