/*
 * Supplies the one policy object for the key "wy", built on the first call and shared by later
 * callers.
 */
#include "core/services/addresspolicy.h"

const PlatformAddressPolicy &neteaseAddressPolicy()
{
    static const PlatformAddressPolicy policy{
        QStringLiteral("wy"),
        [](const QString &h) {
            return h.endsWith(u".music.163.com") || h.endsWith(u".126.net") || h.contains(u"music.163");
        },
        QByteArrayLiteral("https://music.163.com/"),
        {},
        {},
    };
    return policy;
}
