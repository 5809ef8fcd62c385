/*
 * Turns pasted text into a platform code and playlist id, by patterns alone where possible and
 * otherwise by following a short link. The resolver hands the text to the parser, which tries one
 * platform after another. If none matches and the host is a listed short one, a request is sent
 * and the address it ended on goes through the same parser. Domains and short hosts come from the
 * table, the patterns from musicsource::rows().
 */
#include "sharelinks.h"

#include "core/models/musicsource.h"
#include "platform/net/urlsession.h"
#include "searchtext.h"

#include <QRegularExpression>
#include <QUrl>

const ShareLinkTable &ShareLinkTable::standard()
{
    static const ShareLinkTable table = [] {
        ShareLinkTable t;
        for (const PlatformRow &row : musicsource::rows()) {
            t.webDomains.insert(row.code, row.webDomain);
            // Short hosts of all platforms share one list, so a short host alone does not tell the
            // platform; that comes from the address it leads to.
            t.shortHosts.append(row.shortShareHosts);
        }
        return t;
    }();
    return table;
}

namespace sharelinks {

std::optional<QString> firstMatch(const QString &text, const QString &pattern)
{
    const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
    if (!re.isValid() || re.captureCount() < 1)
        return std::nullopt;
    const QRegularExpressionMatch match = re.match(text);
    // A match can succeed while its optional group 1 took no part; the group's start is then -1,
    // and this counts as no match.
    if (!match.hasMatch() || match.capturedStart(1) < 0)
        return std::nullopt;
    return match.captured(1);
}

std::optional<QString> parseBySource(const ShareLinkTable &table, const QString &code, const QString &text)
{
    const PlatformRow *row = musicsource::rowOf(code);
    const QString domain = table.webDomains.value(code);
    // Only the text is lowered, so table domains must be lower case. The empty domain is refused
    // first because every text contains it.
    if (!row || domain.isEmpty() || !text.toLower().contains(domain))
        return std::nullopt;
    for (const QString &pattern : row->sharePatterns) {
        if (auto id = firstMatch(text, pattern))
            return id;
    }
    return std::nullopt;
}

std::optional<PlaylistLinkTarget> parseSharedPlaylistTarget(const ShareLinkTable &table, const QString &text,
                                                           const QString &selectedSource)
{
    const QString trimmed = searchtext::trimmedWhitespace(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    // Text holding links of two platforms gives the selected one's id; under "all", row order
    // decides.
    if (selectedSource != u"all") {
        if (auto id = parseBySource(table, selectedSource, trimmed))
            return PlaylistLinkTarget{selectedSource, *id};
    }
    for (const PlatformRow &row : musicsource::rows()) {
        if (auto id = parseBySource(table, row.code, trimmed))
            return PlaylistLinkTarget{row.code, *id};
    }
    return std::nullopt;
}

bool isLikelyShortShareURL(const ShareLinkTable &table, const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    // A bare "host/abc" parses as a path without a host, so it is not followed.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    return table.shortHosts.contains(url.host().toLower());
}

} // namespace sharelinks

ShareLinkResolver::ShareLinkResolver(UrlSession *session, ShareLinkTable table, std::chrono::milliseconds timeout)
    : m_session(session), m_table(std::move(table)), m_timeout(timeout)
{
}

void ShareLinkResolver::resolve(const QString &text, const QString &selectedSource, QObject *context,
                                Completion completion)
{
    // Here completion runs before resolve() returns, so callers must have their state ready.
    if (auto target = sharelinks::parseSharedPlaylistTarget(m_table, text, selectedSource))
        return completion(target);
    const QString trimmed = searchtext::trimmedWhitespace(text);
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!m_session || !sharelinks::isLikelyShortShareURL(m_table, trimmed) || !url.isValid())
        return completion(std::nullopt);
    UrlRequest request;
    request.url = url;
    request.timeout = m_timeout;
    // The callback holds its own copies and never touches this resolver, which may be gone by
    // then.
    const ShareLinkTable table = m_table;
    m_session->dataTask(request, context, [table, trimmed, selectedSource, completion](Result<UrlResponse> result) {
        // Only where the redirects ended matters, not the body or the status.
        const QString landed = result ? result->finalUrl.toString() : trimmed;
        // After a failed request this parses the original text again, which already gave nothing
        // above, so completion gets no target.
        completion(sharelinks::parseSharedPlaylistTarget(table, landed.isEmpty() ? trimmed : landed, selectedSource));
    });
}
