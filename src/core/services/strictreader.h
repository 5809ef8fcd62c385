#pragma once

#include "platform/error.h"
#include "platform/json/jsonnode.h"

#include <QList>
#include <QString>

#include <optional>

// Reads typed platform answers: a missing key or null gives an absent field, a value of another
// JSON type fails the whole answer. The first failure is kept; later reads return nothing, so a
// decoder reads every field and checks failed() once at the end.
class StrictReader {
public:
    bool failed() const { return m_error.has_value(); }
    const Error &error() const { return *m_error; }
    void fail(Error error);

    std::optional<QString> string(const JsonNode &node);
    std::optional<qint64> integer(const JsonNode &node);
    std::optional<bool> boolean(const JsonNode &node);
    qint64 requiredInteger(const JsonNode &node);
    QString requiredString(const JsonNode &node);

    // A nested record: absent or null gives nothing, anything but an object fails.
    template <typename F>
    auto object(const JsonNode &node, F decode) -> std::optional<decltype(decode(node))>
    {
        if (!usable(node))
            return std::nullopt;
        if (!node.isObject()) {
            fail(node.typeError("an object"));
            return std::nullopt;
        }
        return decode(node);
    }

    // An array whose every element must decode.
    template <typename F>
    auto array(const JsonNode &node, F decode) -> std::optional<QList<decltype(decode(node))>>
    {
        if (!usable(node))
            return std::nullopt;
        if (!node.isArray()) {
            fail(node.typeError("an array"));
            return std::nullopt;
        }
        QList<decltype(decode(node))> out;
        for (const JsonNode &element : node.elements()) {
            auto value = decode(element);
            if (failed())
                return std::nullopt;
            out.append(std::move(value));
        }
        return out;
    }

    // An array of records: a null or non-object element fails the answer.
    template <typename F>
    auto records(const JsonNode &node, F decode)
    {
        return array(node, [&](const JsonNode &element) {
            if (!element.isObject()) {
                fail(element.typeError("an object"));
                return decltype(decode(element)){};
            }
            return decode(element);
        });
    }

    // The root of an answer must be an object.
    bool root(const JsonNode &node);

private:
    bool usable(const JsonNode &node) const { return !failed() && !node.isAbsentOrNull(); }
    std::optional<Error> m_error;
};

// Decodes a whole answer body with decode(reader, root); the decoder's first failure, or the
// parser's, is the result.
template <typename T, typename F>
Result<T> decodeAnswer(const QByteArray &body, F decode)
{
    auto parsed = JsonNode::parse(body);
    if (!parsed)
        return parsed.error();
    StrictReader reader;
    if (!reader.root(*parsed))
        return reader.error();
    T value = decode(reader, *parsed);
    if (reader.failed())
        return reader.error();
    return value;
}
