#include "core/services/addresspolicy.h"

// KuWo's file-space host answers over https only; its stream CDN is reliable over http only.
// Every current KuWo track has its cover looked up: the stored one is often a small or stale
// picture.
const PlatformAddressPolicy &kuwoAddressPolicy()
{
    static const PlatformAddressPolicy policy{
        QStringLiteral("kw"),
        [](const QString &h) { return h.endsWith(u".kuwo.cn"); },
        QByteArrayLiteral("https://www.kuwo.cn/"),
        [](const QString &scheme, const QString &host) -> QString {
            if (scheme == u"http" && host == u"antiserver.kuwo.cn")
                return QStringLiteral("https");
            if (scheme == u"https" && host.endsWith(u".sycdn.kuwo.cn"))
                return QStringLiteral("http");
            return {};
        },
        [](const std::optional<QString> &) { return true; },
    };
    return policy;
}
