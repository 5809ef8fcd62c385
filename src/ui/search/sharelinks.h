#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class UrlSession;

// The platforms' public web domains (a link containing one is tried with that platform's
// patterns) and the hosts of their short share links. One table, so tests can point it at a
// loopback server.
struct ShareLinkTable {
    QHash<QString, QString> webDomains;   // platform code -> lower-case domain
    QStringList shortHosts;               // lower-case hosts whose links are followed

    static const ShareLinkTable &standard();
};

// A playlist named by a share link: platform code and the playlist id as written.
struct PlaylistLinkTarget {
    QString source;
    QString id;
    friend bool operator==(const PlaylistLinkTarget &, const PlaylistLinkTarget &) = default;
};

namespace sharelinks {

// Group 1 of the first case-insensitive match; none when the pattern has no group or fails.
std::optional<QString> firstMatch(const QString &text, const QString &pattern);
// The playlist id in text by the patterns of one platform, when text contains its domain.
std::optional<QString> parseBySource(const ShareLinkTable &table, const QString &code, const QString &text);
// The selected platform is tried first, then every platform in the order of musicsource::rows().
std::optional<PlaylistLinkTarget> parseSharedPlaylistTarget(const ShareLinkTable &table, const QString &text,
                                                           const QString &selectedSource);
bool isLikelyShortShareURL(const ShareLinkTable &table, const QString &text);

} // namespace sharelinks

// Recognises a pasted playlist link, following a short link to where it leads. Main thread.
class ShareLinkResolver {
public:
    using Completion = std::function<void(std::optional<PlaylistLinkTarget>)>;
    static constexpr std::chrono::milliseconds kShortLinkTimeout{10000};

    ShareLinkResolver(UrlSession *session, ShareLinkTable table,
                      std::chrono::milliseconds timeout = kShortLinkTimeout);

    const ShareLinkTable &table() const { return m_table; }
    // Answers at once for a plain link or no link, else after the short link's request ended
    // (on the main thread; dropped when context is gone).
    void resolve(const QString &text, const QString &selectedSource, QObject *context, Completion completion);

private:
    UrlSession *m_session;
    ShareLinkTable m_table;
    std::chrono::milliseconds m_timeout;
};
