#include "core/engine/jsengine.h"

#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/net/urlsession.h"

JSEngine *JSEngine::shared()
{
    static JSEngine *instance = new JSEngine(SettingsStore::shared(), UrlSession::shared(), Clock::system());
    return instance;
}
