/*
 * Helpers without state of their own that cover one exchange with a platform: makeUrl builds the
 * address, makeGet wraps it in a request, send runs it and unwraps the body, and the remaining
 * functions turn loosely typed JSON values into numbers and display text. Failures in send arrive
 * through the done callback, while the parsing helpers answer bad input with nullopt, 0 or the
 * given fallback.
 */
#include "adapterrequest.h"

#include "core/models/musicsourceprotocol.h"

#include <QRegularExpression>

#include <cmath>

namespace adapterrequest {

QUrl makeUrl(const QString &scheme, const QString &host, const QString &path, const Query &query)
{
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    url.setPath(path);
    if (!query.isEmpty()) {
        QStringList items;
        // Each part is escaped before joining, so the only bare '=' and '&' are separators: a
        // value of a&b=c is sent as a%26b%3Dc.
        for (const auto &[name, value] : query)
            items.append(QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value)));
        url.setQuery(items.join(u'&'), QUrl::StrictMode);
    }
    return url.isValid() ? url : QUrl();
}

UrlRequest makeGet(const QUrl &url, const HttpHeaders &headers)
{
    UrlRequest request;
    request.url = url;
    request.headers = headers;
    return request;
}

void send(UrlSession *session, QObject *context, const UrlRequest &request,
          std::function<void(Result<QByteArray>)> done)
{
    session->dataTask(request, context, [done = std::move(done)](Result<UrlResponse> response) {
        if (!response)
            return done(response.error());
        if (!response->body)
            return done(adaptererror::make(adaptererror::NoData));
        done(*response->body);
    });
}

std::optional<qint64> parseDecimal(const QString &text)
{
    // The pattern is needed because toLongLong alone also accepts leading spaces; ok then catches
    // overflow, so 9223372036854775808 gives nullopt.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

qint64 looseInteger(const JsonNode &node)
{
    if (auto exact = node.integer())
        return *exact;
    if (auto number = node.number()) {
        const double whole = std::trunc(*number);
        // 2^63 is exact as a double but one more than qint64 can hold, hence >= above and plain <
        // below, where -2^63 still fits. The check must precede the cast, which is undefined
        // outside that range.
        constexpr double kLimit = 9223372036854775808.0;   // 2^63
        if (!std::isfinite(whole) || whole >= kLimit || whole < -kLimit)
            return 0;
        return qint64(whole);
    }
    if (auto text = node.string())
        return parseDecimal(*text).value_or(0);
    return 0;
}

QString formatPlayCount(qint64 count)
{
    if (count >= 100000000)
        return QString::asprintf("%.1f", double(count) / 100000000.0) + QStringLiteral("亿");
    // 250000000 has already returned 2.5亿; 9999 and negative counts stay plain, and 12345 falls
    // through to 1.2万.
    if (count < 10000)
        return QString::number(count);
    return QString::asprintf("%.1f", double(count) / 10000.0) + QStringLiteral("万");
}

QString textOr(const JsonNode &node, const QString &fallback)
{
    return node.string().value_or(fallback);
}

} // namespace adapterrequest
