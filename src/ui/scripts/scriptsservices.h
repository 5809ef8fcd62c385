#pragma once

#include <memory>

class ScriptEngine;
class SettingsStore;
class NetworkUrlSession;
class UrlSession;

// Where the script library finds the app's engine, settings and network session. The one place
// that names the production objects, so the library's screens get fakes in tests.
namespace scriptsservices {
ScriptEngine *engine();
SettingsStore *settings();
// The session of address imports: its own, with fewer redirects and a cap on the body.
UrlSession *session();
std::unique_ptr<NetworkUrlSession> makeImportSession();
// Makes the three calls above answer with these until called again with null pointers.
void installForTesting(ScriptEngine *engine, SettingsStore *settings, UrlSession *session);
} // namespace scriptsservices
