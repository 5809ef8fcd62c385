/*
 * Gathers the platforms' address rules and one extra host rule into a single list, built on first
 * use, and answers lookups by source code, host or scheme by scanning it in order until one fits.
 * The order of the list therefore decides which rule wins. A separate helper picks the song id for
 * a preview.
 */
#include "addresspolicy.h"

#include "sourceservices.h"

namespace {

// A mirror API that scripts often answer with; it is no platform of its own.
const PlatformAddressPolicy &mirrorAddressPolicy()
{
    // With an empty source and no scheme or cover function, this entry only takes part in
    // refererFor.
    static const PlatformAddressPolicy policy{
        {},
        [](const QString &h) { return h.endsWith(u"gdstudio.xyz"); },
        QByteArrayLiteral("https://music-api.gdstudio.xyz/"),
        {},
        {},
    };
    return policy;
}

} // namespace

namespace addresspolicy {

const QList<const PlatformAddressPolicy *> &all()
{
    // The list keeps pointers for the rest of the program, so each policy() must return a
    // reference to an object that lives as long.
    static const QList<const PlatformAddressPolicy *> policies = [] {
        QList<const PlatformAddressPolicy *> first;
        QList<const PlatformAddressPolicy *> rest;
        for (MusicSource source : musicsource::allCases()) {
            // Sources without a policy are skipped. If only the third of three is triedFirst, the
            // result is third, first, second, then the mirror.
            if (const auto policy = platformServices(source).addressPolicy)
                (policy().triedFirst ? first : rest).append(&policy());
        }
        return first + rest + QList<const PlatformAddressPolicy *>{&mirrorAddressPolicy()};
    }();
    return policies;
}

const PlatformAddressPolicy *forSource(const QString &code)
{
    // Without this check an empty code would match the mirror entry, whose source is empty too.
    if (code.isEmpty())
        return nullptr;
    for (const PlatformAddressPolicy *policy : all()) {
        if (policy->source == code)
            return policy;
    }
    return nullptr;
}

QByteArray refererFor(const QString &host)
{
    for (const PlatformAddressPolicy *policy : all()) {
        if (policy->refererHost && policy->refererHost(host))
            return policy->referer;
    }
    return {};
}

QString schemeFor(const QString &scheme, const QString &host)
{
    for (const PlatformAddressPolicy *policy : all()) {
        if (!policy->schemeFor)
            continue;
        // An empty answer means the policy has no say, so the scan goes on to the next one.
        if (const QString moved = policy->schemeFor(scheme, host); !moved.isEmpty())
            return moved;
    }
    return {};
}

} // namespace addresspolicy

namespace orvekpolicy {

QString previewSongId(const std::optional<QString> &customId, const std::optional<QJsonObject> &fields,
                      const QUuid &trackId)
{
    // Presence alone decides: an id that is set but empty is still returned, and the fields are
    // not consulted.
    if (customId)
        return *customId;
    if (fields) {
        for (const char *key : {"id", "songId", "sourceId"}) {
            const QJsonValue v = fields->value(QLatin1StringView(key));
            // A numeric id is passed over rather than converted, so {"id": 5, "songId": "x"}
            // yields x.
            if (v.isString())
                return v.toString();
        }
    }
    return trackId.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace orvekpolicy
