/*
 * Builds GET requests, sends them and checks the answers, with lenient conversions for single JSON
 * values. A fetch passes from address() through get() and send() to acceptedJson(), and the
 * caller's code sees a node only after that. The integer conversions report no failure: their 0
 * may be a real zero or an unreadable value.
 */
#include "webapi.h"

#include "platform/json/jsonnode.h"

#include <QJsonDocument>
#include <QStringDecoder>

#include <climits>

namespace webapi {

QString encoded(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

std::optional<QUrl> address(const QString &text)
{
    // Strict mode rejects malformed text that the default mode would repair. A relative text such
    // as "music/list" can still be valid, hence the host and scheme checks.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

UrlRequest get(const QUrl &url, const QByteArray &userAgent, const QByteArray &referer)
{
    UrlRequest request;
    request.url = url;
    request.setHeader("User-Agent", userAgent);
    if (!referer.isEmpty())
        request.setHeader("Referer", referer);
    return request;
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of holding it for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError() must come after it.
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

void send(UrlSession *session, QObject *context, const UrlRequest &request,
          std::function<void(Result<QByteArray>)> done)
{
    // An empty body goes to the decoder like any other: only a missing body is no data.
    adapterrequest::send(session, context, request, std::move(done));
}

qint64 toInt64(const JsonNode &node) { return adapterrequest::looseInteger(node); }

int toInt(const JsonNode &node)
{
    const qint64 value = toInt64(node);
    // A plain cast would wrap, turning 3000000000 into -1294967296; out of range gives 0 instead.
    return (value > INT_MAX || value < INT_MIN) ? 0 : int(value);
}

std::optional<QString> text(const JsonNode &node) { return node.stringOrNumberText(); }

Result<JsonNode> acceptedJson(const Result<QByteArray> &body, const Accepts &accepts)
{
    if (!body)
        return body.error();
    const Result<JsonNode> root = JsonNode::parse(*body);
    if (!root)
        return root.error();
    // The object test comes first, so accepts() is never called with an array or a plain value.
    if (!root->isObject() || !accepts(*root))
        return adaptererror::make(adaptererror::InvalidResponse);
    return root;
}

QString nonEmptyOr(const std::optional<QString> &value, const QString &fallback)
{
    return value && !value->isEmpty() ? *value : fallback;
}

QString rawJsonOf(const JsonNode &item)
{
    return QString::fromUtf8(QJsonDocument(item.value().toObject()).toJson(QJsonDocument::Compact));
}

} // namespace webapi
