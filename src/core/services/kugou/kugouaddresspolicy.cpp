#include "core/services/addresspolicy.h"

// A KuGou cover is looked up only when it is missing or the album-number placeholder.
const PlatformAddressPolicy &kugouAddressPolicy()
{
    static const PlatformAddressPolicy policy{
        QStringLiteral("kg"),
        [](const QString &h) { return h.endsWith(u".kugou.com"); },
        QByteArrayLiteral("https://www.kugou.com/"),
        {},
        [](const std::optional<QString> &cover) {
            const QString trimmed = cover.value_or(QString()).trimmed();
            return trimmed.isEmpty() || trimmed.toLower().contains(u"/stdmusic/500/");
        },
    };
    return policy;
}
