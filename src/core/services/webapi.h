#pragma once

#include "core/models/musicsourceprotocol.h"
#include "core/services/adapterrequest.h"
#include "platform/net/urlsession.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "platform/json/jsonnode.h"

// Small request and text helpers that the QQMusic, Orvek, KuGou and KuWo adapters share.
namespace webapi {

// Every character but the unreserved ones is escaped, so "&", "=", "+" and "#" in a keyword or
// an id cannot change the query or path.
QString encoded(const QString &text);

// An absolute http(s) address from text, or nothing.
std::optional<QUrl> address(const QString &text);

UrlRequest get(const QUrl &url, const QByteArray &userAgent, const QByteArray &referer = {});

// The text when bytes are valid UTF-8, else nothing.
std::optional<QString> strictUtf8(const QByteArray &bytes);

// Runs request and hands on its body: a transport error unchanged, a missing body as adaptererror
// NoData; an empty body is handed on for the decoder to judge.
void send(UrlSession *session, QObject *context, const UrlRequest &request,
          std::function<void(Result<QByteArray>)> done);

// Lenient whole number of a loosely read value: exact integers, truncated other numbers,
// decimal texts; anything else (missing, null, bool, object, array, other text) is 0.
qint64 toInt64(const JsonNode &node);
int toInt(const JsonNode &node);

// A text, or a number written as text; else nothing.
std::optional<QString> text(const JsonNode &node);

// value unless it is absent or empty.
QString nonEmptyOr(const std::optional<QString> &value, const QString &fallback);

// A platform row kept whole as compact JSON text (Song.rawJson).
QString rawJsonOf(const JsonNode &item);

using Accepts = std::function<bool(const JsonNode &)>;

// The body read as a JSON object that accepts() takes; a refused answer (a platform status
// that marks a failure, a missing result) is adaptererror InvalidResponse.
Result<JsonNode> acceptedJson(const Result<QByteArray> &body, const Accepts &accepts);

// GETs url and hands the accepted answer and the completion to use; an address that could not
// be formed fails at once with adaptererror InvalidURL.
template <typename T, typename Use>
void fetchJson(UrlSession *session, QObject *context, const std::optional<QUrl> &url, const QByteArray &userAgent,
               const QByteArray &referer, Accepts accepts, MusicSourceProtocol::Completion<T> completion, Use use)
{
    if (!url)
        return completion(adaptererror::make(adaptererror::InvalidURL));
    send(session, context, get(*url, userAgent, referer),
         [completion = std::move(completion), accepts = std::move(accepts), use](Result<QByteArray> body) {
             const Result<JsonNode> answer = acceptedJson(body, accepts);
             if (!answer)
                 return completion(answer.error());
             use(*answer, completion);
         });
}

// The object rows of an array mapped in order; a map that gives an optional leaves rows out.
template <typename T, typename Map>
QList<T> mapRows(const JsonNode &rows, Map map)
{
    QList<T> out;
    for (const JsonNode &row : rows.elements()) {
        if (!row.isObject())
            continue;
        if constexpr (std::is_same_v<decltype(map(row)), std::optional<T>>) {
            if (auto value = map(row))
                out.append(*value);
        } else {
            out.append(map(row));
        }
    }
    return out;
}

} // namespace webapi
