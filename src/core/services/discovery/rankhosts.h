#pragma once

#include "core/services/migu/miguhosts.h"
#include "core/services/netease/neteasehosts.h"

#include <QString>

// The hosts of the platforms' rank-list interfaces. KuWo, KuGou and QQMusic rank lists live on
// hosts of their own; the NetEase and Migu ones share the adapters' hosts.
namespace rankhosts {
inline const QString kKuWoTree = QStringLiteral("qukudata.kuwo.cn");       // the rank-list tree
inline const QString kKuWoSongs = QStringLiteral("kbangserver.kuwo.cn");   // rank-list songs
inline const QString kKuWoWeb = QStringLiteral("www.kuwo.cn");             // referer
inline const QString kKuGouMobile = QStringLiteral("mobilecdnbj.kugou.com");
inline const QString kKuGouAlbumImage = QStringLiteral("imge.kugou.com");
inline const QString kQQList = QStringLiteral("c.y.qq.com");
inline const QString kQQUnified = QStringLiteral("u.y.qq.com");
inline const QString kQQWeb = QStringLiteral("y.qq.com");                  // referer
inline const QString kQQImage = QStringLiteral("y.gtimg.cn");
inline const QString &kNetEaseWeb = neteasehosts::kWebApi;
inline const QString &kMiguRank = miguhosts::kAppApi;
inline const QString &kMiguImage = miguhosts::kImage;
} // namespace rankhosts
