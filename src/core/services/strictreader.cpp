/*
 * Converts JSON values to typed ones while keeping a single error for the whole answer. A returned
 * 0, empty string or nullopt may stand for a failure, so results count only once failed() has been
 * checked.
 */
#include "strictreader.h"

void StrictReader::fail(Error error)
{
    if (!m_error)
        m_error = std::move(error);
}

std::optional<QString> StrictReader::string(const JsonNode &node)
{
    if (!usable(node))
        return std::nullopt;
    if (auto v = node.string())
        return v;
    fail(node.typeError("a string"));
    return std::nullopt;
}

std::optional<qint64> StrictReader::integer(const JsonNode &node)
{
    if (!usable(node))
        return std::nullopt;
    if (auto v = node.integer())
        return v;
    fail(node.typeError("an integer"));
    return std::nullopt;
}

std::optional<bool> StrictReader::boolean(const JsonNode &node)
{
    if (!usable(node))
        return std::nullopt;
    if (auto v = node.boolean())
        return v;
    fail(node.typeError("a boolean"));
    return std::nullopt;
}

// Skips the absent-or-null test of integer(), so such a node reaches requireInteger() and any
// error it gives is kept.
qint64 StrictReader::requiredInteger(const JsonNode &node)
{
    if (failed())
        return 0;
    auto v = node.requireInteger();
    if (!v) {
        fail(v.error());
        return 0;
    }
    return *v;
}

QString StrictReader::requiredString(const JsonNode &node)
{
    if (failed())
        return {};
    auto v = node.requireString();
    if (!v) {
        fail(v.error());
        return {};
    }
    return *v;
}

bool StrictReader::root(const JsonNode &node)
{
    if (failed())
        return false;
    // A null root fails here, whereas a null nested record in object() just counts as absent.
    if (!node.isObject()) {
        fail(node.typeError("an object"));
        return false;
    }
    return true;
}
