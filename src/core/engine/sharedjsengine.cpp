/*
 * Creates the one script engine on first use, over the shared library, and never deletes it.
 */
#include "core/engine/jsengine.h"
#include "core/engine/scripthostengine.h"
#include "core/engine/scriptlibrary.h"

#include "platform/defaults/settingsstore.h"

ScriptEngine *JSEngine::shared()
{
    static ScriptEngine *instance = new ScriptHostEngine(ScriptLibrary::shared(), ScriptHostEngine::defaultHostPath());
    return instance;
}
