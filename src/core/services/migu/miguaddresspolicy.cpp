/*
 * Supplies the address policy for hosts under .migu.cn, with no scheme change and no cover rule.
 */
#include "core/services/addresspolicy.h"

const PlatformAddressPolicy &miguAddressPolicy()
{
    static const PlatformAddressPolicy policy{
        QStringLiteral("mg"),
        [](const QString &h) { return h.endsWith(u".migu.cn"); },
        QByteArrayLiteral("https://music.migu.cn/"),
        {},
        {},
    };
    return policy;
}
