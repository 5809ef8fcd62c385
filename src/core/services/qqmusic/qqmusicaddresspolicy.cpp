/*
 * Supplies one shared, immutable policy record, built on the first call, whose predicate accepts
 * hosts ending in ".qq.com" or containing "qqmusic".
 */
#include "core/services/addresspolicy.h"

const PlatformAddressPolicy &qqmusicAddressPolicy()
{
    static const PlatformAddressPolicy policy{
        QStringLiteral("tx"),
        [](const QString &h) { return h.endsWith(u".qq.com") || h.contains(u"qqmusic"); },
        QByteArrayLiteral("https://y.qq.com/"),
        {},
        {},
        true,
    };
    return policy;
}
