#include "core/engine/scriptengine.h"

#include "platform/dispatch/dispatch.h"

void ScriptEngine::afterLoad(std::function<void()> done)
{
    // Engines that load at once have nothing to wait for.
    dispatch::main(this, std::move(done));
}

void ScriptEngine::probeScript(const QString &script, std::function<void(std::optional<TrialRun>)> done)
{
    Q_UNUSED(script);
    dispatch::main(this, [done = std::move(done)] { done(std::nullopt); });
}
