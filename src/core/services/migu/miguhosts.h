#pragma once

#include <QString>

// Every Migu host the adapter talks to.
namespace miguhosts {
inline const QString kAppApi = QStringLiteral("app.c.nf.migu.cn");       // square, tags, playlist songs
inline const QString kAppContent = QStringLiteral("c.musicapp.migu.cn"); // playlist header
inline const QString kImage = QStringLiteral("d.musicapp.migu.cn");      // relative cover paths
inline const QString kMobileWeb = QStringLiteral("m.music.migu.cn");     // referer
inline const QString kSearch = QStringLiteral("jadeite.migu.cn");        // signed search
} // namespace miguhosts
