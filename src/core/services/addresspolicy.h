#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// How the streams of one platform are opened: which hosts get which Referer, which scheme a host
// must be reached over, and when a track's cover is to be looked up again. Each platform keeps
// its own in its folder, reached through platformServices(); addresspolicy::all() lists them for
// the one resolver that applies them.
struct PlatformAddressPolicy {
    QString source;                                         // "kw", ...; empty: a host rule only
    std::function<bool(const QString &host)> refererHost;   // host lower-cased
    QByteArray referer;
    // The scheme this host must be opened with ("http"/"https"), or empty to leave it.
    std::function<QString(const QString &scheme, const QString &host)> schemeFor;
    // Whether a current track of this platform with this cover gets its cover looked up.
    std::function<bool(const std::optional<QString> &cover)> coverNeedsLookup;
    // Tried before the others: a rule matching inside other platforms' hosts must win there.
    bool triedFirst = false;
};

const PlatformAddressPolicy &kuwoAddressPolicy();
const PlatformAddressPolicy &kugouAddressPolicy();
const PlatformAddressPolicy &qqmusicAddressPolicy();
const PlatformAddressPolicy &neteaseAddressPolicy();
const PlatformAddressPolicy &miguAddressPolicy();

namespace addresspolicy {
// Every platform's policy, then the host-only rules, in the order their Referer rules are tried
// (the first host match wins): those tried first, then the platforms' order.
const QList<const PlatformAddressPolicy *> &all();
// The policy of a source code, or null.
const PlatformAddressPolicy *forSource(const QString &code);
// The Referer for a host (lower-cased), or empty.
QByteArray refererFor(const QString &host);
// The scheme a host must be opened with, or empty.
QString schemeFor(const QString &scheme, const QString &host);
} // namespace addresspolicy

// The built-in Orvek web source: the id its preview link is asked for is the track's platform
// id, else the first text of "id", "songId" and "sourceId" in its fields, else its UUID text.
namespace orvekpolicy {
inline constexpr char kSource[] = "ov";
QString previewSongId(const std::optional<QString> &customId, const std::optional<QJsonObject> &fields,
                      const QUuid &trackId);
} // namespace orvekpolicy
