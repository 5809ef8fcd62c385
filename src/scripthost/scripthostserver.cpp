#include "scripthostserver.h"

#include "core/engine/lyricservice.h"
#include "platform/dispatch/clock.h"
#include "platform/net/networkurlsession.h"

#include <QCborArray>
#include <QCborValue>
#include <QCoreApplication>
#include <QJsonDocument>

#include <cerrno>
#include <unistd.h>

namespace {

const QString kOp = QStringLiteral("op");
const QString kId = QStringLiteral("id");

QCborMap failure(const Error &error)
{
    QCborMap map;
    map.insert(QStringLiteral("ok"), false);
    map.insert(QStringLiteral("error"), scripthost::errorMap(error));
    return map;
}

QJsonObject jsonObject(const QCborValue &value)
{
    return value.toMap().toJsonObject();
}

} // namespace

ScriptHostServer::ScriptHostServer(int inFd, int outFd, QObject *parent)
    : QObject(parent), m_in(inFd), m_out(outFd), m_notifier(inFd, QSocketNotifier::Read),
      m_session(std::make_unique<NetworkUrlSession>())
{
    m_engine = std::make_unique<JSEngine>(&m_settings, m_session.get(), Clock::system(), JSEngine::NoRestore{});
    m_engine->setScriptActivityHook([this](int script) {
        send(QCborMap{{kOp, QStringLiteral("active")}, {QStringLiteral("script"), script}});
    });
    connect(&m_notifier, &QSocketNotifier::activated, this, &ScriptHostServer::readInput);
}

ScriptHostServer::~ScriptHostServer()
{
    m_engine.reset();
}

void ScriptHostServer::readInput()
{
    char buffer[64 * 1024];
    const ssize_t n = ::read(m_in, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        // The app is gone or closed the pipe: nothing is left to serve.
        m_notifier.setEnabled(false);
        QCoreApplication::exit(0);
        return;
    }
    m_reader.append(QByteArray(buffer, qsizetype(n)));
    while (auto message = m_reader.next())
        handle(*message);
    if (m_reader.isBroken())
        QCoreApplication::exit(2);
}

void ScriptHostServer::send(const QCborMap &message)
{
    const QByteArray bytes = scripthost::frame(message);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_out, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            QCoreApplication::exit(3);
            return;
        }
        done += n;
    }
}

void ScriptHostServer::reply(qint64 id, QCborMap fields)
{
    // The state goes first, so the app has it when the answer's completion runs.
    sendStateIfChanged();
    fields.insert(kOp, QStringLiteral("reply"));
    fields.insert(kId, id);
    send(fields);
}

void ScriptHostServer::sendStateIfChanged()
{
    QCborArray sources;
    for (const QVariantMap &source : m_engine->getRegisteredSources())
        sources.append(QCborMap::fromVariantMap(source));
    QCborMap counts;
    for (const QString &event : {QStringLiteral("request"), QStringLiteral("request_lyric_custom")})
        counts.insert(event, m_engine->getHandlerCount(event));
    const QCborMap state{{kOp, QStringLiteral("state")}, {QStringLiteral("sources"), sources},
                         {QStringLiteral("counts"), counts}};
    if (state == m_lastState)
        return;
    m_lastState = state;
    send(state);
}

void ScriptHostServer::handle(const QCborMap &message)
{
    const QString op = message.value(kOp).toString();
    const qint64 id = message.value(kId).toInteger();
    QPointer<ScriptHostServer> self(this);
    auto textReply = [self, id](Result<QString> result) {
        if (!self)
            return;
        if (!result) {
            self->reply(id, failure(result.error()));
            return;
        }
        self->reply(id, QCborMap{{QStringLiteral("ok"), true}, {QStringLiteral("text"), *result}});
    };

    if (op == QLatin1String("load")) {
        m_settings.setString(QLatin1String(lyricservice::kHostSettingKey), message.value(QStringLiteral("lyricHost")).toString());
        m_engine->setResponseBodyLimit(message.value(QStringLiteral("bodyLimit")).toInteger(JSEngine::kDefaultResponseBodyLimit));
        m_engine->setExecutionTimeLimit(std::chrono::milliseconds(
            message.value(QStringLiteral("timeLimitMs")).toInteger(JSEngine::kDefaultExecutionTimeLimit.count())));
        QStringList scripts;
        for (const QCborValue &v : message.value(QStringLiteral("scripts")).toArray())
            scripts.append(v.toString());
        m_engine->loadScripts(scripts, false);
        reply(id, QCborMap{{QStringLiteral("ok"), true}});
    } else if (op == QLatin1String("url")) {
        m_engine->resolveMusicUrl(message.value(QStringLiteral("source")).toString(), jsonObject(message.value(QStringLiteral("info"))),
                                  message.value(QStringLiteral("quality")).toString(),
                                  int(message.value(QStringLiteral("start")).toInteger()),
                                  [self, id](Result<ScriptEngine::ResolvedUrl> result) {
            if (!self)
                return;
            if (!result) {
                self->reply(id, failure(result.error()));
                return;
            }
            self->reply(id, QCborMap{{QStringLiteral("ok"), true}, {QStringLiteral("url"), result->url},
                                     {QStringLiteral("script"), result->scriptName},
                                     {QStringLiteral("scriptIsNull"), result->scriptName.isNull()},
                                     {QStringLiteral("index"), result->handlerIndex}});
        });
    } else if (op == QLatin1String("customLyric")) {
        m_engine->resolveCustomLyrics(message.value(QStringLiteral("songId")).toString(),
                                      message.value(QStringLiteral("source")).toString(), textReply);
    } else if (op == QLatin1String("lyric")) {
        m_engine->resolveLyrics(message.value(QStringLiteral("source")).toString(),
                                jsonObject(message.value(QStringLiteral("info"))), textReply);
    } else if (op == QLatin1String("search")) {
        m_engine->searchSongs(message.value(QStringLiteral("source")).toString(), message.value(QStringLiteral("keyword")).toString(),
                              int(message.value(QStringLiteral("page")).toInteger()), [self, id](Result<QList<Song>> result) {
            if (!self)
                return;
            if (!result) {
                self->reply(id, failure(result.error()));
                return;
            }
            QCborArray songs;
            for (const Song &song : *result)
                songs.append(QJsonDocument(song.toJson()).toJson(QJsonDocument::Compact));
            self->reply(id, QCborMap{{QStringLiteral("ok"), true}, {QStringLiteral("songs"), songs}});
        });
    } else if (op == QLatin1String("eval")) {
        const QJsonValue value = m_engine->evaluate(message.value(QStringLiteral("text")).toString());
        reply(id, QCborMap{{QStringLiteral("ok"), true}, {QStringLiteral("value"), QCborValue::fromJsonValue(value)},
                           {QStringLiteral("undefined"), value.isUndefined()}});
    } else {
        reply(id, failure(Error{QStringLiteral("JSEngine"), -1, QStringLiteral("unknown request")}));
    }
    sendStateIfChanged();
}
