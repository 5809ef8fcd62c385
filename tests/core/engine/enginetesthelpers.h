#pragma once

#include "core/engine/jsengine.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QtTest>

#include <optional>

// Runs one engine call whose completion takes a Result<T> and waits for it (on the event
// loop, with a generous bound). Counts completions so that tests can check "exactly once".
template <typename T>
struct Outcome {
    std::optional<Result<T>> result;
    int calls = 0;

    auto sink()
    {
        return [this](Result<T> r) {
            ++calls;
            if (!result)
                result = std::move(r);
        };
    }
    bool wait() { return QTest::qWaitFor([this] { return result.has_value(); }, 20000); }
    bool ok() const { return result && result->hasValue(); }
    Error error() const { return result && !result->hasValue() ? result->error() : Error{}; }
};

inline Outcome<ScriptEngine::ResolvedUrl> resolveUrl(ScriptEngine &engine, const QJsonObject &info,
                                                     int start = 0, const QString &source = QStringLiteral("kw"),
                                                     const QString &quality = QStringLiteral("128k"))
{
    Outcome<ScriptEngine::ResolvedUrl> out;
    engine.resolveMusicUrl(source, info, quality, start, out.sink());
    out.wait();
    return out;
}

inline Outcome<QString> resolveLyrics(ScriptEngine &engine, const QJsonObject &info,
                                      const QString &source = QStringLiteral("kw"))
{
    Outcome<QString> out;
    engine.resolveLyrics(source, info, out.sink());
    out.wait();
    return out;
}

inline Outcome<QString> resolveCustomLyrics(ScriptEngine &engine, const QString &id, const QString &source)
{
    Outcome<QString> out;
    engine.resolveCustomLyrics(id, source, out.sink());
    out.wait();
    return out;
}

inline Outcome<QList<Song>> search(ScriptEngine &engine, const QString &source, const QString &keyword, int page = 1)
{
    Outcome<QList<Song>> out;
    engine.searchSongs(source, keyword, page, out.sink());
    out.wait();
    return out;
}

inline Error engineError(int code, const QString &message)
{
    return Error{QStringLiteral("JSEngine"), code, message};
}

// Lets queued main-thread work (the recording of the answering handler, the reload signal) run.
inline void drainMainQueue()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
