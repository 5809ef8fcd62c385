/*
 * Redirects requests to other servers by a table of host=base entries separated by ";". The table
 * is parsed from TAVRIN_HOST_MAP on first use and then kept behind a mutex. apply() rewrites an
 * outgoing URL, and unapply() turns an address on a mapped server, such as a redirect target, back
 * into the original host's.
 */
#include "urlsession.h"

#include <QLoggingCategory>
#include <QMutex>

#include <algorithm>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcNet)

namespace hostmap {
namespace {

struct Entry {
    QString host;       // lower case
    QUrl base;
    QString basePath;   // encoded, without a trailing "/"
};

QList<Entry> parse(const QString &text)
{
    QList<Entry> entries;
    const QStringList parts = text.split(u';', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const qsizetype eq = part.indexOf(u'=');
        // Also drops an entry with nothing before the "=".
        if (eq <= 0) {
            qCWarning(lcNet) << "host map entry without '=':" << part;
            continue;
        }
        const QString host = part.left(eq).trimmed().toLower();
        const QUrl base(part.mid(eq + 1).trimmed(), QUrl::StrictMode);
        const QString scheme = base.scheme().toLower();
        if (host.isEmpty() || !base.isValid() || base.host().isEmpty()
            || (scheme != u"http" && scheme != u"https")) {
            qCWarning(lcNet) << "host map entry ignored:" << part;
            continue;
        }
        QString path = base.path(QUrl::FullyEncoded);
        // With base path "/api/" stored as "/api", a request for "/v1" becomes "/api/v1", without
        // a double slash.
        while (path.endsWith(u'/'))
            path.chop(1);
        entries.append({host, base, path});
    }
    return entries;
}

struct State {
    QMutex mutex;
    std::optional<QList<Entry>> entries;   // parsed on first use
};

State &state()
{
    static State s;
    return s;
}

// Returns a copy, so callers walk the list without the lock while setMapForTesting() may replace
// it.
QList<Entry> entries()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.entries)
        s.entries = parse(qEnvironmentVariable("TAVRIN_HOST_MAP"));
    return *s.entries;
}

} // namespace

QUrl apply(const QUrl &url)
{
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return url;
    // An exact host wins; "*" takes every host not mapped otherwise.
    const QList<Entry> all = entries();
    const Entry *match = nullptr;
    for (const Entry &e : all) {
        if (e.host == host) {
            match = &e;
            break;
        }
        // Keeps the first "*" but goes on looking, since an exact host may follow.
        if (e.host == u"*" && !match)
            match = &e;
    }
    if (match) {
        const Entry &e = *match;
        QUrl mapped = url;
        // Credentials meant for the original host must not reach the mapped one.
        mapped.setUserInfo(QString());
        mapped.setScheme(e.base.scheme());
        mapped.setHost(e.base.host());
        // A base without a port gives -1, which also clears the original URL's port.
        mapped.setPort(e.base.port());
        // The path is already percent-encoded; the default decoded mode would encode each "%"
        // again.
        mapped.setPath(e.basePath + url.path(QUrl::FullyEncoded), QUrl::TolerantMode);
        return mapped;
    }
    return url;
}

bool maps(const QUrl &url)
{
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    const QList<Entry> all = entries();
    return std::any_of(all.begin(), all.end(), [&](const Entry &e) { return e.host == host || e.host == u"*"; });
}

// The first entry in table order wins when several hosts share a base.
QUrl unapply(const QUrl &mapped, const QString &originalScheme)
{
    const QString path = mapped.path(QUrl::FullyEncoded);
    for (const Entry &e : entries()) {
        if (e.host == u"*")
            continue;   // the original host of a catch-all is unknown
        if (mapped.scheme() != e.base.scheme() || mapped.host() != e.base.host()
            || mapped.port() != e.base.port())
            continue;
        // The prefix must end at a segment: "/api" covers "/api/v1" but not "/apiary".
        if (!e.basePath.isEmpty() && path != e.basePath && !path.startsWith(e.basePath + u'/'))
            continue;
        QUrl original = mapped;
        original.setScheme(originalScheme);
        original.setHost(e.host);
        original.setPort(-1);
        original.setPath(path.mid(e.basePath.size()), QUrl::TolerantMode);
        return original;
    }
    return mapped;
}

void setMapForTesting(const QString &text)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    // Even an empty list counts as parsed, so the environment is not read afterwards.
    s.entries = parse(text);
}

} // namespace hostmap
