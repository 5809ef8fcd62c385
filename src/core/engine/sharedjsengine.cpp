#include "core/engine/jsengine.h"
#include "core/engine/scripthostengine.h"

#include "platform/defaults/settingsstore.h"

ScriptEngine *JSEngine::shared()
{
    static ScriptEngine *instance = new ScriptHostEngine(SettingsStore::shared(), ScriptHostEngine::defaultHostPath());
    return instance;
}
