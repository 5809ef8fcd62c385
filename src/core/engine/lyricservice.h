#pragma once

#include "platform/error.h"

#include <QString>

#include <functional>

class QObject;
class QUrl;
class SettingsStore;
class UrlSession;

// The lyric web service that the built-in lyric handler asks. The host is a setting
// (settingkeys::kLyricServiceHost) so that a user (or a test) can point it elsewhere; the path
// and query are the service's own.
namespace lyricservice {
inline constexpr char kPath[] = "/API/jhlrcgc.php";

// The address the built-in handler asks for a song's lyric on a platform ("tx" when none).
QUrl lookupUrl(const QString &host, const QString &songId, const QString &source);

// The built-in handler's lookup made in this process, for an engine that runs no script: no
// script host starts only for it. It asks and reads the answer as the handler does (the
// scripts' user agent and body limit, this machine and the local network refused) and fails
// with the engine's own error when the handler would have rejected. completion runs on the
// main thread, after this call returns, unless context is gone.
void lookup(UrlSession &session, const SettingsStore &settings, const QString &songId, const QString &source,
            QObject *context, std::function<void(Result<QString>)> completion);
} // namespace lyricservice
