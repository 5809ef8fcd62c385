/*
 * Answers each request for the engine, settings or session with the object set by
 * installForTesting(), or with the production one when that pointer is null. Each of the three
 * falls back on its own, so a test may replace just one.
 */
#include "scriptsservices.h"

#include "core/engine/jsengine.h"
#include "platform/defaults/settingsstore.h"
#include "platform/net/networkurlsession.h"
#include "scriptimport.h"

namespace {
ScriptEngine *s_engine = nullptr;
SettingsStore *s_settings = nullptr;
UrlSession *s_session = nullptr;
} // namespace

namespace scriptsservices {

ScriptEngine *engine()
{
    return s_engine ? s_engine : JSEngine::shared();
}

SettingsStore *settings()
{
    return s_settings ? s_settings : SettingsStore::shared();
}

UrlSession *session()
{
    if (s_session)
        return s_session;
    // Built at the first call that finds no installed session, then reused by later ones.
    static NetworkUrlSession *session = makeImportSession().release();   // lives for the process
    return session;
}

std::unique_ptr<NetworkUrlSession> makeImportSession()
{
    auto session = std::make_unique<NetworkUrlSession>();
    session->setMaxRedirects(scriptimport::kMaxRedirects);
    session->setMaxBodyBytes(scriptimport::kMaxScriptBytes);
    return session;
}

void installForTesting(ScriptEngine *engine, SettingsStore *settings, UrlSession *session)
{
    s_engine = engine;
    s_settings = settings;
    s_session = session;
}

} // namespace scriptsservices
