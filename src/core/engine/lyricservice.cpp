/*
 * Turns a song id and platform code into one GET to the lyric service and reduces the reply to a
 * lyric or a single error. lookup() builds the address with lookupUrl(), sends it through the
 * session, and passes the body to lyricText(), which inflates, decodes and screens it. Unusable
 * input, a failed request and a rejected body all end in allHandlersFailedError(), so callers
 * cannot tell them apart.
 */
#include "core/engine/lyricservice.h"

#include "core/engine/jsengine.h"
#include "core/engine/scriptutilities.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/dispatch.h"
#include "platform/net/urlsession.h"

#include <QJsonDocument>
#include <QUrl>

namespace lyricservice {

namespace {
constexpr qint64 kMegabyte = 1024 * 1024;

// encodeURIComponent's escaping: all but letters, digits and -_.!~*'()
QByteArray uriComponent(const QString &text)
{
    // Qt already leaves letters, digits and -_.~ unescaped, so only the remaining exceptions are
    // listed.
    return QUrl::toPercentEncoding(text, "!*'()");
}

// The lyric in an answer's body, as the handler reads it: text (strict UTF-8) that is not a
// JSON object and carries a bracketed tag.
std::optional<QString> lyricText(QByteArray bytes, const UrlResponse &response, qint64 limit)
{
    const QByteArray encoding = response.header("Content-Encoding").trimmed().toLower();
    if (!bytes.isEmpty() && (encoding.contains("gzip") || encoding.contains("deflate"))) {
        bool tooLarge = false;
        // If inflating fails for a reason other than size, the bytes stay as received and the
        // checks below decide on them.
        if (auto plain = scriptutils::inflateBody(bytes, limit, &tooLarge))
            bytes = std::move(*plain);
        if (tooLarge)
            return std::nullopt;
    }
    const std::optional<QString> text = scriptutils::decodeUtf8(bytes);
    if (!text || text->isEmpty())
        return std::nullopt;
    const QString lead = text->trimmed();
    // The brace test spares ordinary lyrics a JSON parse; text that opens with a brace but does
    // not parse as an object is still considered.
    if (lead.startsWith(u'{') && QJsonDocument::fromJson(bytes).isObject())
        return std::nullopt;
    if (!text->contains(u'[') || !text->contains(u']'))
        return std::nullopt;
    return text;
}
} // namespace

QUrl lookupUrl(const QString &host, const QString &songId, const QString &source)
{
    // An empty source becomes "tx" and is sent as "qq"; codes other than "tx" and "mg" go out
    // unchanged. Id "a b" with no source gives the query ?id=a%20b&msg=qq&type=text.
    const QString platform = source.isEmpty() ? QStringLiteral("tx") : source;
    const QString word = platform == QLatin1String("tx") ? QStringLiteral("qq")
                       : platform == QLatin1String("mg") ? QStringLiteral("qi")
                                                         : platform;
    const QString text = QStringLiteral("https://") + host + QLatin1String(kPath) + QLatin1String("?id=")
                       + QLatin1String(uriComponent(songId)) + QLatin1String("&msg=") + QLatin1String(uriComponent(word))
                       + QLatin1String("&type=text");
    return QUrl(text.trimmed());
}

void lookup(UrlSession &session, const SettingsStore &settings, const QString &songId, const QString &source,
            QObject *context, std::function<void(Result<QString>)> completion)
{
    if (songId.isEmpty()) {
        dispatch::main(context, [completion] { completion(ScriptEngine::allHandlersFailedError()); });
        return;
    }
    const QUrl url = lookupUrl(settingkeys::read(settings, settingkeys::kLyricServiceHost), songId, source);
    // An empty host setting leaves the address without a host, so it fails here before any request
    // is made.
    if (!url.isValid() || url.host().isEmpty()) {
        dispatch::main(context, [completion] { completion(ScriptEngine::allHandlersFailedError()); });
        return;
    }
    UrlRequest request;
    request.url = url;
    request.timeout = JSEngine::kRequestTimeout;
    // The setting counts megabytes: 5 gives 5242880 bytes. The same limit bounds the transfer and,
    // in lyricText(), the inflated text, since a small compressed body can expand far beyond it.
    const qint64 limit = settingkeys::read(settings, settingkeys::kScriptResponseBodyLimitMB) * kMegabyte;
    request.maxBodyBytes = limit;
    request.setHeader("User-Agent", JSEngine::kUserAgent);
    request.refusesLocalAddresses = true;
    session.dataTask(request, context, [completion, limit](Result<UrlResponse> result) {
        std::optional<QString> lyric;
        if (result)
            lyric = lyricText(result->bodyOrEmpty(), *result, limit);
        if (lyric)
            completion(*lyric);
        else
            completion(ScriptEngine::allHandlersFailedError());
    });
}

} // namespace lyricservice
