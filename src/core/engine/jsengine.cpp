#include "core/engine/jsengine.h"

#include "core/engine/hostscripts.h"
#include "core/engine/lyricservice.h"
#include "core/engine/importedscriptinfo.h"
#include "core/engine/scriptutilities.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/js/jscontext.h"
#include "platform/net/urlsession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

#include <cmath>

namespace {

const QString kDomain = QStringLiteral("JSEngine");
const QString kRequestEvent = QStringLiteral("request");
const QString kCustomLyricEvent = QStringLiteral("request_lyric_custom");
constexpr char kUserAgent[] =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "lx-music-mobile/2.12.0 Mobile Safari/605.1.15";

Error engineError(int code, const QString &message) { return Error{kDomain, code, message}; }
Error noHandlerError() { return engineError(-1, QStringLiteral("未找到请求处理器")); }

// The text a scalar stands for when it is used as an id.
std::optional<QString> stringValue(const QJsonValue &value)
{
    if (value.isString()) {
        const QString text = value.toString();
        if (text.trimmed().isEmpty())
            return std::nullopt;
        return text;
    }
    if (value.isDouble()) {
        const double n = value.toDouble();
        if (!std::isfinite(n) || std::abs(n) >= 9.2e18)
            return std::nullopt;
        return QString::number(qint64(std::trunc(n)));
    }
    return std::nullopt;
}

std::optional<QString> firstNonEmpty(std::initializer_list<const char *> keys, const QJsonObject &info)
{
    for (const char *key : keys) {
        if (auto text = stringValue(info.value(QLatin1String(key))))
            return text;
    }
    return std::nullopt;
}

QString textMember(const QJsonValue &value, const QString &key)
{
    const QJsonValue member = value.toObject().value(key);
    return member.isString() ? member.toString() : QString();
}

// Whether a handler's answer counts: a non-empty text, a non-empty array, or an object with a
// non-empty text "url" or "lyric" or a non-empty "list".
bool isSuccessful(const QJsonValue &value)
{
    if (value.isString())
        return !value.toString().isEmpty();
    if (value.isArray())
        return !value.toArray().isEmpty();
    if (!value.isObject())
        return false;
    const QJsonValue list = value.toObject().value(QStringLiteral("list"));
    return !textMember(value, QStringLiteral("url")).isEmpty()
        || (list.isArray() && !list.toArray().isEmpty())
        || !textMember(value, QStringLiteral("lyric")).isEmpty();
}

// The answer's own text, or else its text member key.
QString answerText(const QJsonValue &value, const QString &key)
{
    return value.isString() ? value.toString() : textMember(value, key);
}

std::optional<QString> trimmedNonEmpty(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

std::optional<QString> extractURLCandidate(const QJsonObject &object)
{
    if (auto url = trimmedNonEmpty(object.value(QStringLiteral("url"))))
        return url;
    for (const char *key : {"data", "result"}) {
        const QJsonValue inner = object.value(QLatin1String(key));
        if (inner.isObject()) {
            if (auto url = trimmedNonEmpty(inner.toObject().value(QStringLiteral("url"))))
                return url;
        }
    }
    return std::nullopt;
}

// The compact JSON text of any value, scalars included.
QString jsonLiteral(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

bool isArrayOfObjects(const QJsonValue &value)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    return std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); });
}

std::optional<double> num(const QJsonValue &value)
{
    double n = 0;
    if (value.isDouble()) {
        n = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        n = value.toString().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return std::isfinite(n) ? std::optional<double>(n) : std::nullopt;
}

std::optional<QString> firstText(const QJsonObject &item, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue v = item.value(QLatin1String(key));
        if (v.isString())
            return v.toString();
    }
    return std::nullopt;
}

} // namespace

// One walk over a handler list; each resolution has its own, so concurrent ones never mix.
struct JSEngine::Walk {
    QList<js::Value> handlers;
    QStringList names;
    QJsonObject request;
    bool musicUrl = false;
    WalkCompletion completion;
    int step = -1;
    bool finished = false;
    std::optional<QString> captured;   // address candidate from this step's own requests
    Clock::TimerId deadline = 0;

    bool isCurrent(int index) const { return !finished && step == index; }
};

// The walk step on whose behalf script code runs; requests made meanwhile belong to it.
struct JSEngine::RequestScope {
    std::weak_ptr<Walk> walk;
    int step = -1;
};

namespace {

template <typename T>
class Restore {
public:
    Restore(T &slot, T value) : m_slot(slot), m_saved(std::exchange(slot, std::move(value))) {}
    ~Restore() { m_slot = std::move(m_saved); }
    Restore(const Restore &) = delete;
    Restore &operator=(const Restore &) = delete;

private:
    T &m_slot;
    T m_saved;
};

} // namespace

JSEngine::JSEngine(SettingsStore *settings, UrlSession *session, Clock *clock, QObject *parent)
    : ScriptEngine(parent), m_settings(settings), m_session(session), m_clock(clock)
{
    // A stored library builds its own context; only an empty start needs the bare one.
    if (!loadSavedScript()) {
        setupContext();
        injectLyricScript();
    }
}

JSEngine::~JSEngine() = default;

QString JSEngine::lastResolvedScriptName() const { return m_lastResolvedScriptName; }
int JSEngine::lastResolvedHandlerIndex() const { return m_lastResolvedHandlerIndex; }

void JSEngine::setExecutionTimeLimit(std::chrono::milliseconds limit)
{
    m_executionTimeLimit = limit;
    if (m_context)
        m_context->setExecutionTimeLimit(double(limit.count()) / 1000.0);
}

QJsonValue JSEngine::evaluate(const QString &script)
{
    return m_context ? m_context->evaluate(script).toJson() : QJsonValue(QJsonValue::Undefined);
}

// ---- Context set-up ----

void JSEngine::setupContext()
{
    m_context = std::make_unique<js::Context>(
        js::Context::create(double(m_executionTimeLimit.count()) / 1000.0));
    const js::Context &c = *m_context;
    c.evaluate(QLatin1String(hostscripts::kConsole));
    c.evaluate(QLatin1String(hostscripts::kLxData));
    installHostObject();
    c.evaluate(QLatin1String(hostscripts::kPluginPrelude));
    scriptutils::install(c, c.globalObject().property(QStringLiteral("lx")));
    c.evaluate(QLatin1String(hostscripts::kZlibPrelude));
}

void JSEngine::installHostObject()
{
    const js::Context &c = *m_context;
    const js::Value lx = c.globalObject().property(QStringLiteral("lx"));
    QPointer<JSEngine> self(this);
    auto arg = [](const js::Context &context, const QList<js::Value> &args, int i) {
        return i < args.size() ? args.at(i) : context.undefined();
    };
    auto text = [](const QList<js::Value> &args, int i) {
        return i < args.size() ? args.at(i).toString() : QStringLiteral("undefined");
    };

    lx.setProperty(QStringLiteral("on"), c.function(QStringLiteral("on"), [self, arg, text](const js::Context &context, const QList<js::Value> &args) {
        if (!self)
            return context.undefined();
        const QString event = text(args, 0);
        self->m_eventHandlers[event].append(arg(context, args, 1));
        QString name;
        if (self->m_context) {
            const js::Value v = self->m_context->evaluate(QStringLiteral("lx.currentScriptInfo && lx.currentScriptInfo.name"));
            if (v.isValid())
                name = v.toString();
        }
        self->m_handlerScriptNames[event].append(name);
        return context.undefined();
    }));
    lx.setProperty(QStringLiteral("send"), c.function(QStringLiteral("send"), [self, arg, text](const js::Context &context, const QList<js::Value> &args) {
        if (self && text(args, 0) == QLatin1String("inited"))
            self->handleInited(arg(context, args, 1));
        return context.undefined();
    }));
    lx.setProperty(QStringLiteral("request"), c.function(QStringLiteral("request"), [self, arg, text](const js::Context &context, const QList<js::Value> &args) {
        if (self)
            self->handleRequest(text(args, 0), arg(context, args, 1), arg(context, args, 2));
        return context.undefined();
    }));
}

void JSEngine::injectCurrentScriptInfo(const QString &name, const QString &description,
                                       const QString &rawScript)
{
    if (!m_context)
        return;
    const QJsonObject info{{QStringLiteral("name"), name},
                           {QStringLiteral("description"), description},
                           {QStringLiteral("rawScript"), rawScript}};
    const QString json = QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact));
    m_context->evaluate(QStringLiteral("globalThis.lx = globalThis.lx || {}; globalThis.lx.currentScriptInfo = ")
                        + json + QLatin1Char(';'));
}

void JSEngine::injectLyricScript()
{
    if (!m_context)
        return;
    const QString host = m_settings->string(QLatin1String(lyricservice::kHostSettingKey),
                                            QLatin1String(lyricservice::kDefaultHost));
    const QString base = QStringLiteral("https://") + host + QLatin1String(lyricservice::kPath);
    m_context->evaluate(QLatin1String(hostscripts::kLyricHandler).arg(jsonLiteral(base)));
}

void JSEngine::installCeruPluginAdapterIfPresent()
{
    if (m_context)
        m_context->evaluate(QLatin1String(hostscripts::kCeruAdapter));
}

// ---- Loading ----

std::pair<QString, QString> JSEngine::extractUserscriptMeta(const QString &script)
{
    static const QRegularExpression nameTag(QStringLiteral("@name\\s+(.+)"));
    static const QRegularExpression descriptionTag(QStringLiteral("@description\\s+(.+)"));
    const QRegularExpressionMatch name = nameTag.match(script);
    const QRegularExpressionMatch description = descriptionTag.match(script);
    return {name.hasMatch() ? name.captured(1).trimmed() : QString(),
            description.hasMatch() ? description.captured(1).trimmed() : QString()};
}

bool JSEngine::loadSavedScript()
{
    if (const auto stored = m_settings->data(QLatin1String(scriptstore::kImportedScriptInfo))) {
        const auto library = ImportedScriptInfo::decodeList(*stored);
        if (library) {
            const bool autoSwitch = m_settings->boolean(QLatin1String(scriptstore::kAutoSwitchSource), false);
            QStringList scripts;
            for (const ImportedScriptInfo &info : *library) {
                if (!info.isEnabled)
                    continue;
                scripts.append(info.content);
                if (!autoSwitch)
                    break;
            }
            loadScripts(scripts, false);
            return true;
        }
    }
    const auto saved = m_settings->stringList(QLatin1String(scriptstore::kSavedJSScripts));
    if (saved)
        loadScripts(*saved, false);
    return bool(saved);
}

void JSEngine::loadScripts(const QStringList &scripts, bool persist)
{
    setupContext();
    m_registeredSources.clear();
    m_eventHandlers.clear();
    m_handlerScriptNames.clear();
    setLastResolved(QString(), 0);
    injectLyricScript();
    for (const QString &script : scripts) {
        m_context->evaluate(QLatin1String(hostscripts::kModuleReset));
        const auto [name, description] = extractUserscriptMeta(script);
        injectCurrentScriptInfo(name, description, script);
        m_context->evaluate(QStringLiteral("(function() {\n") + script + QStringLiteral("\n})();"));
        installCeruPluginAdapterIfPresent();
    }
    if (persist)
        m_settings->setStringList(QLatin1String(scriptstore::kSavedJSScripts), scripts);
    dispatch::main(this, [this] { Q_EMIT didReloadScripts(); });
}

void JSEngine::setLastResolved(const QString &name, int index)
{
    const bool changed = name != m_lastResolvedScriptName || name.isNull() != m_lastResolvedScriptName.isNull();
    m_lastResolvedScriptName = name;
    m_lastResolvedHandlerIndex = index;
    if (changed)
        Q_EMIT lastResolvedScriptNameChanged();
}

// ---- Source registration ----

void JSEngine::handleInited(const js::Value &data)
{
    const QJsonValue sources = data.toJson().toObject().value(QStringLiteral("sources"));
    if (!sources.isObject())
        return;
    const QJsonObject map = sources.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QString id = it.key();
        const bool known = std::any_of(m_registeredSources.begin(), m_registeredSources.end(),
                                       [&](const QVariantMap &s) { return s.value(QStringLiteral("id")).toString() == id; });
        if (known)
            continue;
        QVariantMap source = it.value().toObject().toVariantMap();
        source.insert(QStringLiteral("id"), id);
        m_registeredSources.append(source);
    }
}

QList<QVariantMap> JSEngine::getRegisteredSources() const { return m_registeredSources; }

int JSEngine::getHandlerCount(const QString &event) const
{
    return int(m_eventHandlers.value(event).size());
}

// ---- The lx.request bridge ----

void JSEngine::handleRequest(const QString &urlText, const js::Value &options, const js::Value &callback)
{
    const js::Context context = callback.context();
    const QUrl url(urlText.trimmed());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        callback.call({context.string(QStringLiteral("Invalid URL")), context.undefined()});
        return;
    }

    UrlRequest request;
    request.url = url;
    request.timeout = kRequestTimeout;
    request.setHeader("User-Agent", kUserAgent);
    if (options.isObject()) {
        const js::Value method = options.property(QStringLiteral("method"));
        if (method.isString())
            request.method = method.toString().toUpper().toUtf8();
        const QJsonValue headers = options.property(QStringLiteral("headers")).toJson();
        if (headers.isObject()) {
            const QJsonObject h = headers.toObject();
            const bool allText = std::all_of(h.begin(), h.end(), [](const QJsonValue &v) { return v.isString(); });
            if (allText) {
                for (auto it = h.begin(); it != h.end(); ++it)
                    request.setHeader(it.key().toUtf8(), it.value().toString().toUtf8());
            }
        }
        const js::Value body = options.property(QStringLiteral("body"));
        if (body.isString()) {
            request.body = body.toString().toUtf8();
        } else if (body.isObject()) {
            const QJsonValue json = body.toJson();
            if (json.isObject())
                request.body = QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
            else if (json.isArray())
                request.body = QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact);
        }
    }

    const std::shared_ptr<RequestScope> scope = m_currentScope;
    m_session->dataTask(request, this, [this, scope, callback](Result<UrlResponse> result) {
        const js::Context context = callback.context();
        Restore<std::shared_ptr<RequestScope>> inScope(m_currentScope, scope);
        if (!result) {
            callback.call({context.string(result.error().message), context.undefined()});
            return;
        }
        QJsonObject response;
        response.insert(QStringLiteral("statusCode"), result->status);
        response.insert(QStringLiteral("status"), result->status);
        response.insert(QStringLiteral("code"), result->status);
        QJsonObject headers;
        for (const auto &[name, value] : result->headers)
            headers.insert(QString::fromUtf8(name), QString::fromUtf8(value));
        response.insert(QStringLiteral("headers"), headers);
        const QByteArray bytes = result->bodyOrEmpty();
        const QString text = scriptutils::decodeUtf8(bytes).value_or(QString());
        response.insert(QStringLiteral("body"), text);
        response.insert(QStringLiteral("text"), text);
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        if (doc.isObject() || doc.isArray()) {
            const QJsonValue parsed = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
            response.insert(QStringLiteral("json"), parsed);
            response.insert(QStringLiteral("data"), parsed);
            if (doc.isObject()) {
                if (const auto candidate = extractURLCandidate(doc.object())) {
                    m_lastRequestResolvedMusicURL = candidate;
                    if (const auto walk = scope ? scope->walk.lock() : nullptr; walk && walk->isCurrent(scope->step))
                        walk->captured = candidate;
                }
            }
        }
        callback.call({context.undefined(), context.fromJson(response)});
    });
}

// ---- The handler walk ----

void JSEngine::runWalk(const QString &event, const QJsonObject &request, bool recordNames,
                       int startIndex, WalkCompletion completion)
{
    auto walk = std::make_shared<Walk>();
    walk->handlers = m_eventHandlers.value(event);
    if (recordNames)
        walk->names = m_handlerScriptNames.value(event);
    walk->request = request;
    walk->musicUrl = request.value(QStringLiteral("action")).toString() == QLatin1String("musicUrl");
    walk->completion = std::move(completion);
    walkStep(walk, qMax(0, startIndex));
}

void JSEngine::walkStep(const std::shared_ptr<Walk> &walk, int index)
{
    if (walk->finished)
        return;
    if (walk->deadline) {
        m_clock->cancel(walk->deadline);
        walk->deadline = 0;
    }
    if (index >= walk->handlers.size()) {
        finishWalk(walk, engineError(-5, QStringLiteral("所有处理器执行均失败")), index);
        return;
    }
    walk->step = index;
    if (walk->musicUrl) {
        walk->captured.reset();
        m_lastRequestResolvedMusicURL.reset();
    }
    const js::Value handler = walk->handlers.at(index);
    const js::Context context = handler.context();
    Restore<std::shared_ptr<RequestScope>> inScope(
        m_currentScope, std::make_shared<RequestScope>(RequestScope{walk, index}));
    const js::Value result = handler.call({context.fromJson(walk->request)});

    if (result.isObject() && !result.property(QStringLiteral("then")).isUndefinedOrNull()) {
        if (!result.property(QStringLiteral("then")).isFunction()) {
            walkStep(walk, index + 1);   // a "then" that cannot be called never settles
            return;
        }
        QPointer<JSEngine> self(this);
        const js::Value onFulfil = context.function(QString(), [self, walk, index](const js::Context &c, const QList<js::Value> &args) {
            if (self && walk->isCurrent(index)) {
                const QJsonValue value = args.isEmpty() ? QJsonValue() : args.first().toJson();
                if (isSuccessful(value))
                    self->finishWalk(walk, value, index);
                else
                    self->walkStep(walk, index + 1);
            }
            return c.undefined();
        });
        const js::Value onReject = context.function(QString(), [self, walk, index](const js::Context &c, const QList<js::Value> &) {
            if (self && walk->isCurrent(index)) {
                if (walk->musicUrl && walk->captured && !walk->captured->trimmed().isEmpty())
                    self->finishWalk(walk, QJsonValue(QJsonObject{{QStringLiteral("url"), *walk->captured}}), index);
                else
                    self->walkStep(walk, index + 1);
            }
            return c.undefined();
        });
        walk->deadline = m_clock->schedule(m_handlerDeadline, [self, walk, index] {
            if (self && walk->isCurrent(index)) {
                walk->deadline = 0;
                self->walkStep(walk, index + 1);
            }
        });
        result.callMethod(QStringLiteral("then"), {onFulfil});
        result.callMethod(QStringLiteral("catch"), {onReject});
        return;
    }

    const QJsonValue value = result.toJson();
    if (!result.isUndefinedOrNull() && isSuccessful(value))
        finishWalk(walk, value, index);
    else
        walkStep(walk, index + 1);
}

void JSEngine::finishWalk(const std::shared_ptr<Walk> &walk, Result<QJsonValue> result, int index)
{
    if (walk->finished)
        return;
    walk->finished = true;
    if (walk->deadline) {
        m_clock->cancel(walk->deadline);
        walk->deadline = 0;
    }
    QString name;
    if (result && index < walk->names.size()) {
        name = walk->names.at(index);
        dispatch::main(this, [this, name, index] { setLastResolved(name, index); });
    }
    // The handlers' functions hold the walk; dropping the list breaks that cycle.
    walk->handlers.clear();
    WalkCompletion completion = std::move(walk->completion);
    completion(std::move(result), index, name);
}

// ---- Requests ----

QJsonObject JSEngine::normalizedMusicInfo(const QJsonObject &info, const QString &source)
{
    QJsonObject out = info;
    const auto primary = firstNonEmpty({"hash", "songmid", "id", "rid", "songId", "mid",
                                        "strMediaMid", "mediaId", "copyrightId"}, out);
    if (!out.contains(QStringLiteral("id")) && primary)
        out.insert(QStringLiteral("id"), *primary);
    if (!out.contains(QStringLiteral("hash"))) {
        if (auto hash = firstNonEmpty({"hash", "rid", "id", "songId", "songmid", "mid"}, out); hash || primary)
            out.insert(QStringLiteral("hash"), hash ? *hash : *primary);
    }
    if (!out.contains(QStringLiteral("songmid"))) {
        if (auto mid = firstNonEmpty({"songmid", "mid", "strMediaMid", "mediaId", "id", "rid", "hash"}, out); mid || primary)
            out.insert(QStringLiteral("songmid"), mid ? *mid : *primary);
    }
    if (!out.contains(QStringLiteral("source")))
        out.insert(QStringLiteral("source"), source);
    return out;
}

void JSEngine::resolveMusicUrl(const QString &source, const QJsonObject &musicInfo,
                               const QString &quality, int startIndex, UrlCompletion completion)
{
    startIndex = qMax(0, startIndex);
    m_lastRequestResolvedMusicURL.reset();
    if (startIndex == 0)
        m_lastResolvedHandlerIndex = 0;
    if (m_eventHandlers.value(kRequestEvent).isEmpty()) {
        completion(noHandlerError());
        return;
    }
    const QJsonObject request{
        {QStringLiteral("action"), QStringLiteral("musicUrl")},
        {QStringLiteral("source"), source},
        {QStringLiteral("info"), QJsonObject{{QStringLiteral("type"), quality},
                                             {QStringLiteral("musicInfo"), normalizedMusicInfo(musicInfo, source)}}}};
    runWalk(kRequestEvent, request, true, startIndex,
            [completion](Result<QJsonValue> result, int index, const QString &name) {
        if (!result) {
            completion(result.error());
            return;
        }
        const QString url = answerText(*result, QStringLiteral("url"));
        // A blank address is as useless as none.
        if (url.trimmed().isEmpty()) {
            completion(engineError(-2, QStringLiteral("未能获取音频地址")));
            return;
        }
        completion(ResolvedUrl{url, name, index});
    });
}

void JSEngine::resolveCustomLyrics(const QString &songId, const QString &source, TextCompletion completion)
{
    if (m_eventHandlers.value(kCustomLyricEvent).isEmpty()) {
        injectLyricScript();
        if (m_eventHandlers.value(kCustomLyricEvent).isEmpty()) {
            completion(engineError(-1, QStringLiteral("Custom lyric handler not ready")));
            return;
        }
    }
    const QJsonObject request{
        {QStringLiteral("info"), QJsonObject{{QStringLiteral("songmid"), songId}}},
        {QStringLiteral("source"), source.isEmpty() ? QStringLiteral("tx") : source}};
    runWalk(kCustomLyricEvent, request, false, 0,
            [completion](Result<QJsonValue> result, int, const QString &) {
        if (!result) {
            completion(result.error());
            return;
        }
        const QString lyric = textMember(*result, QStringLiteral("lyric"));
        if (lyric.isEmpty())
            completion(engineError(-2, QStringLiteral("Empty lyric")));
        else
            completion(lyric);
    });
}

void JSEngine::resolveLyrics(const QString &source, const QJsonObject &musicInfo, TextCompletion completion)
{
    if (m_eventHandlers.value(kRequestEvent).isEmpty()) {
        completion(noHandlerError());
        return;
    }
    const QJsonObject request{
        {QStringLiteral("action"), QStringLiteral("lyric")},
        {QStringLiteral("source"), source},
        {QStringLiteral("info"), QJsonObject{{QStringLiteral("musicInfo"), musicInfo}}}};
    runWalk(kRequestEvent, request, false, 0,
            [completion](Result<QJsonValue> result, int, const QString &) {
        if (!result) {
            completion(result.error());
            return;
        }
        const QString lyric = answerText(*result, QStringLiteral("lyric"));
        if (lyric.isEmpty())
            completion(engineError(-2, QStringLiteral("未能获取歌词")));
        else
            completion(lyric);
    });
}

void JSEngine::searchSongs(const QString &source, const QString &keyword, int page, SongsCompletion completion)
{
    if (m_eventHandlers.value(kRequestEvent).isEmpty()) {
        completion(noHandlerError());
        return;
    }
    performSearch(source, keyword, page, QStringLiteral("musicSearch"), std::move(completion));
}

void JSEngine::performSearch(const QString &source, const QString &keyword, int page,
                             const QString &action, SongsCompletion completion)
{
    const QJsonObject request{
        {QStringLiteral("action"), action},
        {QStringLiteral("source"), source},
        {QStringLiteral("info"), QJsonObject{{QStringLiteral("keyword"), keyword},
                                             {QStringLiteral("page"), page},
                                             {QStringLiteral("limit"), 30}}}};
    const bool firstAttempt = action == QLatin1String("musicSearch");
    QPointer<JSEngine> self(this);
    auto retry = [self, source, keyword, page, completion] {
        if (self)
            self->performSearch(source, keyword, page, QStringLiteral("search"), completion);
    };
    runWalk(kRequestEvent, request, false, 0,
            [completion, retry, firstAttempt, source](Result<QJsonValue> result, int, const QString &) {
        if (!result) {
            if (firstAttempt)
                retry();
            else
                completion(result.error());
            return;
        }
        QJsonArray items;
        if (result->isArray()) {
            if (isArrayOfObjects(*result))
                items = result->toArray();
        } else {
            const QJsonObject object = result->toObject();
            const QJsonValue data = object.value(QStringLiteral("data"));
            for (const QJsonValue &candidate : {object.value(QStringLiteral("list")), data,
                                                data.toObject().value(QStringLiteral("list"))}) {
                if (isArrayOfObjects(candidate)) {
                    items = candidate.toArray();
                    break;
                }
            }
        }
        if (items.isEmpty() && firstAttempt) {
            retry();
            return;
        }
        QList<Song> songs;
        for (const QJsonValue &item : items)
            songs.append(songFromSearchItem(item.toObject(), source));
        completion(songs);
    });
}

Song JSEngine::songFromSearchItem(const QJsonObject &item, const QString &source)
{
    Song song;
    song.name = firstText(item, {"name", "song"}).value_or(QStringLiteral("Unknown"));
    song.artist = firstText(item, {"singer", "artist"}).value_or(QStringLiteral("Unknown"));
    song.album = firstText(item, {"albumName", "album"}).value_or(QString());
    song.coverURL = firstText(item, {"pic", "cover", "artwork"});
    const double duration = num(item.value(QStringLiteral("duration"))).value_or(0);
    song.duration = duration > 10000 ? duration / 1000 : duration;
    song.source = MusicSource::kuwo;
    if (auto id = firstText(item, {"hash", "songmid", "rid", "mid"})) {
        song.sourceId = *id;
    } else if (item.contains(QStringLiteral("id"))) {
        const QJsonValue id = item.value(QStringLiteral("id"));
        if (id.isDouble()) {
            const double n = id.toDouble();
            song.sourceId = (n == std::trunc(n) && std::abs(n) < 9.2e18) ? QString::number(qint64(n)) : QString::number(n);
        } else if (id.isString()) {
            song.sourceId = id.toString();
        } else {
            song.sourceId = jsonLiteral(id);
        }
    } else {
        song.sourceId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    }
    song.customSourceId = source;
    song.rawJson = QString::fromUtf8(QJsonDocument(item).toJson(QJsonDocument::Compact));
    return song;
}
