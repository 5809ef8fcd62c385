#pragma once

#include "core/engine/scriptengine.h"
#include "scriptimport.h"

// A script engine that only records what it is asked to load.
class RecordingScriptEngine final : public ScriptEngine {
    Q_OBJECT
public:
    QList<QStringList> loads;   // the texts of every loadScripts call, in order
    // What probeScript() answers; unset: the engine cannot tell.
    std::function<std::optional<TrialRun>(const QString &)> probe;

    // Each load as the names of its scripts, joined by ","; e.g. {"A", ""}.
    QStringList loadedNames() const
    {
        QStringList out;
        for (const QStringList &texts : loads) {
            QStringList names;
            for (const QString &text : texts)
                names.append(scriptimport::extractScriptInfo(text).name);
            out.append(names.join(u','));
        }
        return out;
    }

    void loadScripts(const QStringList &scripts) override { loads.append(scripts); }
    void probeScript(const QString &script, std::function<void(std::optional<TrialRun>)> done) override
    {
        if (!probe)
            return ScriptEngine::probeScript(script, std::move(done));
        QMetaObject::invokeMethod(this, [this, script, done] { done(probe(script)); }, Qt::QueuedConnection);
    }
    void resolveMusicUrl(const QString &, const QJsonObject &, const QString &, int, UrlCompletion completion) override
    {
        completion(Error{QStringLiteral("test"), -1, QStringLiteral("未找到请求处理器")});
    }
    void resolveCustomLyrics(const QString &, const QString &, TextCompletion completion) override
    {
        completion(Error{QStringLiteral("test"), -1, QStringLiteral("未找到请求处理器")});
    }
    void resolveLyrics(const QString &, const QJsonObject &, TextCompletion completion) override
    {
        completion(Error{QStringLiteral("test"), -1, QStringLiteral("未找到请求处理器")});
    }
    void searchSongs(const QString &, const QString &, int, SongsCompletion completion) override
    {
        completion(Error{QStringLiteral("test"), -1, QStringLiteral("未找到请求处理器")});
    }
    QList<QVariantMap> getRegisteredSources() const override { return {}; }
    int getHandlerCount(const QString &) const override { return 0; }
    QString lastResolvedScriptName() const override { return {}; }
    int lastResolvedHandlerIndex() const override { return 0; }
};

// A small script of our own with a header and the given source markers in its body.
inline QString fixtureScript(const QString &name, const QString &version = QStringLiteral("1.0"),
                             const QString &markers = QStringLiteral("kw:"))
{
    return QStringLiteral("/**\n * @name %1\n * @version %2\n */\nconst sources = '%3'\nlx.on('request', function () {})\n")
        .arg(name, version, markers);
}
