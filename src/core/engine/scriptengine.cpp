/*
 * Holds the two shared errors and the defaults for engines that load synchronously and cannot
 * trial-run scripts. Both defaults post their callback through dispatch::main, so it never runs
 * inside the caller's own call.
 */
#include "core/engine/scriptengine.h"

#include "platform/dispatch/dispatch.h"

Error ScriptEngine::noHandlerError() { return Error{QStringLiteral("JSEngine"), -1, QStringLiteral("未找到请求处理器")}; }
Error ScriptEngine::allHandlersFailedError() { return Error{QStringLiteral("JSEngine"), -5, QStringLiteral("所有处理器执行均失败")}; }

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
