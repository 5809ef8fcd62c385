#pragma once

#include <QString>

// Every NetEase host the adapter talks to: one web host serves the forward endpoint, the APIs
// named in forward envelopes and the plain requests.
namespace neteasehosts {
inline const QString kWebApi = QStringLiteral("music.163.com");
} // namespace neteasehosts
