/*
 * Runs music source scripts in one JavaScript context and turns their answers into addresses,
 * lyrics and songs. loadScripts builds the context and evaluates the scripts, whose calls to lx.on
 * and lx.send fill the handler and source tables. A resolve or search call builds a request
 * object, and runWalk offers it to the handlers one after another until one gives a usable answer.
 * m_currentScope and m_activeScript tell which walk step and which script the running code belongs
 * to; timers, request answers and walk steps set both before they call into a script and put the
 * old values back afterwards.
 */
#include "core/engine/jsengine.h"

#include "core/engine/hostscripts.h"
#include "core/engine/lyricservice.h"
#include "core/engine/importedscriptinfo.h"
#include "core/engine/scriptlibrary.h"
#include "core/engine/scriptutilities.h"
#include "core/models/songkey.h"
#include "platform/defaults/settingkeys.h"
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

// Declared ahead of its definition because warmUpContext, which comes first, builds its answer
// with it.
js::Value responseObject(const js::Context &context, int statusCode, const HttpHeaders &headerList,
                         const QByteArray &bytes, js::Value *parsed);

const QString kDomain = QStringLiteral("JSEngine");
const QString kRequestEvent = QStringLiteral("request");
const QString kCustomLyricEvent = QStringLiteral("request_lyric_custom");

Error engineError(int code, const QString &message) { return Error{kDomain, code, message}; }

// The network of a script that runs only to be looked at: every request fails at once.
class RefusingUrlSession final : public UrlSession {
public:
    TaskId dataTask(const UrlRequest &, QObject *context, DataCompletion completion) override
    {
        // Queued, so the completion does not run inside the script's own call to lx.request. In
        // trialRun the engine is the context object and is destroyed before the event loop turns,
        // so there the queued call is dropped with it.
        QMetaObject::invokeMethod(context, [completion] {
            completion(Error{QStringLiteral("JSEngine"), -1, QStringLiteral("no network while the script is looked at")});
        }, Qt::QueuedConnection);
        return ++m_next;
    }
    TaskId downloadTask(const UrlRequest &, QObject *context, Progress, DownloadCompletion completion) override
    {
        QMetaObject::invokeMethod(context, [completion] {
            completion(Error{QStringLiteral("JSEngine"), -1, QStringLiteral("no network")});
        }, Qt::QueuedConnection);
        return ++m_next;
    }
    void cancel(TaskId) override {}

private:
    TaskId m_next = 0;
};


// The text a scalar stands for when it is used as an id.
std::optional<QString> stringValue(const QJsonValue &value)
{
    // Blank text counts as no id, so the caller goes on to its next key; other text is returned
    // with its spaces kept.
    if (value.isString()) {
        const QString text = value.toString();
        if (text.trimmed().isEmpty())
            return std::nullopt;
        return text;
    }
    if (value.isDouble()) {
        const double n = value.toDouble();
        // The bound stays below 2^63, about 9.22e18, so the cast to qint64 is defined. A fraction
        // is cut off: 12345.9 becomes "12345".
        if (!std::isfinite(n) || std::abs(n) >= 9.2e18)
            return std::nullopt;
        return QString::number(qint64(std::trunc(n)));
    }
    return std::nullopt;
}

// The order of the keys is their priority. With the keys hash and rid, an empty hash and a rid of
// 42 give "42".
std::optional<QString> firstNonEmpty(std::initializer_list<const char *> keys, const QJsonObject &info)
{
    for (const char *key : keys) {
        if (auto text = stringValue(info.value(QLatin1String(key))))
            return text;
    }
    return std::nullopt;
}

std::optional<QString> firstNonEmpty(const QList<QLatin1StringView> &keys, const QJsonObject &info)
{
    for (const QLatin1StringView key : keys) {
        if (auto text = stringValue(info.value(key)))
            return text;
    }
    return std::nullopt;
}

QString textMember(const QJsonValue &value, const QString &key)
{
    // toObject gives an empty object for anything that is not one, so a scalar, a missing member
    // and a member that is not text all end as a null string.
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
    // Numbers, booleans and null have been turned away by now, so a handler answering true counts
    // as failed and the walk moves on.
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

// The compact JSON text of any value, scalars included.
QString jsonLiteral(const QJsonValue &value)
{
    // A JSON document holds an array or an object at its top, so a scalar is wrapped in an array
    // and the two brackets are cut off again: the text abc becomes ["abc"] and then "abc", quotes
    // included. injectLyricScript relies on the quotes and escapes to place an address into script
    // source.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

bool isArrayOfObjects(const QJsonValue &value)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    // True for an empty array as well. performSearch then takes it as the result list and looks at
    // no further candidate.
    return std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); });
}

// Takes numbers and numeric text alike, so 215 and "215" both give 215. Text such as "inf" or
// "nan" parses but is dropped by the finite check at the end.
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

// Unlike firstNonEmpty this takes the first key that holds text, even empty text, and passes over
// numbers.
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
    // In the order they are asked, which runWalk may have changed from the order of registration.
    // names and scripts run parallel to it, except that names stays empty when the caller wants no
    // names recorded.
    QList<js::Value> handlers;
    QStringList names;
    QList<int> scripts;
    QJsonObject request;
    bool musicUrl = false;
    WalkCompletion completion;
    // Index of the handler whose answer is awaited, -1 before the first one is asked.
    int step = -1;
    bool finished = false;
    std::optional<QString> captured;   // address candidate from this step's own requests
    // Zero while no deadline is pending; whoever cancels or consumes the timer sets it back.
    Clock::TimerId deadline = 0;

    // Promise callbacks, deadlines and request answers ask this before they touch the walk. A
    // handler that answers after its deadline fails the test, because step has moved on, and its
    // answer is ignored.
    bool isCurrent(int index) const { return !finished && step == index; }
};

// The walk step on whose behalf script code runs; requests made meanwhile belong to it.
struct JSEngine::RequestScope {
    // Weak, because pending timers and requests hold the scope and must not keep a finished walk
    // alive.
    std::weak_ptr<Walk> walk;
    int step = -1;
};

struct JSEngine::Timer {
    // The clock's own id for the next firing. It changes each time a repeating timer is scheduled
    // again, while the id the script knows, the key in m_timers, stays the same.
    Clock::TimerId clockId = 0;
    js::Value function;
    QList<js::Value> args;
    std::chrono::milliseconds interval{0};
    bool repeat = false;
    // The scope in force when the timer was set. A handler that waits with setTimeout before it
    // calls lx.request still has that request counted for its own walk step.
    std::shared_ptr<RequestScope> scope;
    int script = -1;
};

// Marks which script's code runs for as long as it lives.
class JSEngine::ActiveScript {
public:
    // The old index is saved before the new one is set, so nested uses unwind in order. Both
    // changes go through setActiveScript, which tells the activity hook.
    ActiveScript(JSEngine *engine, int script) : m_engine(engine), m_saved(engine->m_activeScript)
    {
        engine->setActiveScript(script);
    }
    ~ActiveScript() { m_engine->setActiveScript(m_saved); }
    ActiveScript(const ActiveScript &) = delete;
    ActiveScript &operator=(const ActiveScript &) = delete;

private:
    JSEngine *m_engine;
    int m_saved;
};

namespace {

// Puts a value into a slot for its own lifetime and moves the old one back at the end, on early
// returns too. It holds a reference, so the slot must outlive it.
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

// Leaves the engine without a context until loadScripts makes one; trialRun uses it so that no
// stored library is loaded first.
JSEngine::JSEngine(SettingsStore *settings, UrlSession *session, Clock *clock, NoRestore, QObject *parent)
    : ScriptEngine(parent), m_settings(settings), m_session(session), m_clock(clock)
{
}

JSEngine::~JSEngine()
{
    // Dropped first so that nothing done while the engine is torn down calls into the hook's
    // owner.
    m_activityHook = nullptr;
    clearAllTimers();
}

void JSEngine::setActiveScript(int script)
{
    // The hook hears about changes only, so entering a script from code that already runs for it
    // is silent.
    if (script == m_activeScript)
        return;
    m_activeScript = script;
    if (m_activityHook)
        m_activityHook(script);
}

QString JSEngine::lastResolvedScriptName() const { return m_lastResolvedScriptName; }
int JSEngine::lastResolvedHandlerIndex() const { return m_lastResolvedHandlerIndex; }

void JSEngine::setExecutionTimeLimit(std::chrono::milliseconds limit)
{
    // Kept as well as applied, because setupContext reads it for the next context. Contexts count
    // in seconds: 1500 ms becomes 1.5.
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
    // Must come before the new context: the pending timers hold functions of the old one and would
    // go on calling them.
    clearAllTimers();
    // The earlier context's heap is torn down on the next turn (once the handlers that still
    // point into it are cleared too), so a load answers without waiting for it.
    if (m_context)
        dispatch::main(this, [old = *m_context] { Q_UNUSED(old); });
    m_context = std::make_unique<js::Context>(
        js::Context::create(double(m_executionTimeLimit.count()) / 1000.0));
    const js::Context &c = *m_context;
    // Runs inside the stopped script: bookkeeping only.
    c.setTerminationHook([this] {
        // walkStep compares this counter before and after a call to learn whether the handler was
        // stopped for running too long.
        ++m_terminations;
        if (m_activeScript >= 0)
            setSlow(m_activeScript, true);
    });
    // The order is needed. kLxData makes the lx object that installHostObject adds on, send and
    // request to, and install puts the utils there that kZlibPrelude then wraps.
    c.evaluate(QLatin1String(hostscripts::kConsole));
    c.evaluate(QLatin1String(hostscripts::kLxData));
    installHostObject();
    installTimers();
    c.evaluate(QLatin1String(hostscripts::kPluginPrelude));
    scriptutils::install(c, c.globalObject().property(QStringLiteral("lx")));
    c.evaluate(QLatin1String(hostscripts::kZlibPrelude));
    if (m_watchHostObject)
        watchHostObjectReads();
}

void JSEngine::watchHostObjectReads()
{
    const js::Context &c = *m_context;
    QPointer<JSEngine> self(this);
    const js::Value mark = c.function(QStringLiteral("mark"), [self](const js::Context &context, const QList<js::Value> &) {
        // The engine reads lx itself around each script, in injectCurrentScriptInfo for example,
        // and those reads pass through the same getter. Only reads made while a script's text is
        // being evaluated are to count.
        if (self && self->m_inScriptText)
            self->m_hostObjectRead = true;
        return context.undefined();
    });
    // The text evaluates to a function that expects the marking function as its argument.
    c.evaluate(QLatin1String(hostscripts::kWatchHostObject)).call({mark});
}

void JSEngine::installHostObject()
{
    const js::Context &c = *m_context;
    const js::Value lx = c.globalObject().property(QStringLiteral("lx"));
    // The functions made below live in the JavaScript heap, which can outlast the engine, so each
    // of them checks this pointer before it uses the engine.
    QPointer<JSEngine> self(this);
    auto arg = [](const js::Context &context, const QList<js::Value> &args, int i) {
        return i < args.size() ? args.at(i) : context.undefined();
    };
    // A missing argument reads as the text "undefined", just as String(undefined) does in
    // JavaScript.
    auto text = [](const QList<js::Value> &args, int i) {
        return i < args.size() ? args.at(i).toString() : QStringLiteral("undefined");
    };

    lx.setProperty(QStringLiteral("on"), c.function(QStringLiteral("on"), [self, arg, text](const js::Context &context, const QList<js::Value> &args) {
        if (!self)
            return context.undefined();
        const QString event = text(args, 0);
        // The handler, its name and its script index are appended together under the same event,
        // so one index describes the same handler in all three lists. runWalk depends on that.
        self->m_eventHandlers[event].append(arg(context, args, 1));
        QString name;
        if (self->m_context) {
            // The name is asked from the context and not from the host, so a script that changed
            // lx.currentScriptInfo.name before registering is listed under the name it gave
            // itself.
            const js::Value v = self->m_context->evaluate(QStringLiteral("lx.currentScriptInfo && lx.currentScriptInfo.name"));
            if (v.isValid())
                name = v.toString();
        }
        self->m_handlerScriptNames[event].append(name);
        self->m_handlerScripts[event].append(self->m_activeScript);
        return context.undefined();
    }));
    lx.setProperty(QStringLiteral("send"), c.function(QStringLiteral("send"), [self, arg, text](const js::Context &context, const QList<js::Value> &args) {
        // Only "inited" has an effect; other events are accepted and ignored.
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

void JSEngine::injectCurrentScriptInfo(const ScriptHeader &header, const QString &rawScript)
{
    if (!m_context)
        return;
    // Built value by value: the script text is never turned into source to be parsed again.
    const js::Context &c = *m_context;
    const js::Value global = c.globalObject();
    // All scripts share the global object, so an earlier one may have overwritten lx. A new object
    // then takes its place, so that the info below has somewhere to go.
    js::Value lx = global.property(QStringLiteral("lx"));
    if (!lx.isObject()) {
        lx = c.object();
        global.setProperty(QStringLiteral("lx"), lx);
    }
    const js::Value info = c.object();
    info.setProperty(QStringLiteral("name"), c.string(header.name));
    info.setProperty(QStringLiteral("description"), c.string(header.description));
    info.setProperty(QStringLiteral("version"), c.string(header.version));
    info.setProperty(QStringLiteral("author"), c.string(header.author));
    info.setProperty(QStringLiteral("homepage"), c.string(header.homepage));
    info.setProperty(QStringLiteral("rawScript"), c.string(rawScript));
    lx.setProperty(QStringLiteral("currentScriptInfo"), info);
}

// ---- Timers ----

void JSEngine::installTimers()
{
    const js::Context &c = *m_context;
    const js::Value global = c.globalObject();
    QPointer<JSEngine> self(this);
    // One pass makes setTimeout and clearTimeout, the other setInterval and clearInterval.
    for (const bool repeat : {false, true}) {
        const QString name = repeat ? QStringLiteral("setInterval") : QStringLiteral("setTimeout");
        global.setProperty(name, c.function(name, [self, repeat](const js::Context &context, const QList<js::Value> &args) {
            return context.number(self ? self->startTimer(args, repeat) : 0);
        }));
        // Both clearing functions do the same thing, because the two kinds of timer share one id
        // range and one table; either function can clear either kind.
        const QString clear = repeat ? QStringLiteral("clearInterval") : QStringLiteral("clearTimeout");
        global.setProperty(clear, c.function(clear, [self](const js::Context &context, const QList<js::Value> &args) {
            if (self && !args.isEmpty())
                self->clearTimer(args.first().toInt32());
            return context.undefined();
        }));
    }
}

int JSEngine::startTimer(const QList<js::Value> &args, bool repeat)
{
    // Past the cap a timer is refused (id 0) instead of piling up work without bound.
    if (args.isEmpty() || !args.first().isFunction() || int(m_timers.size()) >= kMaxPendingTimers)
        return 0;
    // No delay means 0, and one that is not a number comes out as NaN, which the finite check
    // below also turns into 0.
    const double delay = args.size() > 1 ? args.at(1).toNumber() : 0;
    auto timer = std::make_shared<Timer>();
    timer->function = args.first();
    // Arguments after the delay are handed to the function when it fires: setTimeout(f, 10, 'a')
    // calls f('a').
    timer->args = args.mid(2);
    // A repeating timer of 0 would spin the event loop; 1 ms is the floor.
    const qint64 ms = std::isfinite(delay) && delay > 0 ? qint64(qMin(delay, 2147483647.0)) : 0;
    // Fractions are cut off and negative delays become 0, so setTimeout(f, -5) waits 0 ms and
    // setInterval(f, 0.4) ticks every 1 ms. The upper end is 2147483647 ms, the largest 32-bit
    // signed number, a little under 25 days.
    timer->interval = std::chrono::milliseconds(repeat ? qMax<qint64>(1, ms) : ms);
    timer->repeat = repeat;
    timer->scope = m_currentScope;
    timer->script = m_activeScript;
    const int id = m_nextTimerId++;
    m_timers.emplace(id, timer);
    QPointer<JSEngine> self(this);
    timer->clockId = m_clock->schedule(timer->interval, [self, id] {
        if (self)
            self->fireTimer(id);
    });
    return id;
}

void JSEngine::fireTimer(int id)
{
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    // A copy of the pointer, because the function called below may clear its own timer and erase
    // the table entry while it is still running.
    const std::shared_ptr<Timer> timer = it->second;
    // The next tick is scheduled before the function runs, so a clearInterval from inside it finds
    // a pending clock timer to cancel. A one-shot timer leaves the table before its call and so no
    // longer counts towards the cap when the function sets another.
    if (timer->repeat) {
        QPointer<JSEngine> self(this);
        timer->clockId = m_clock->schedule(timer->interval, [self, id] {
            if (self)
                self->fireTimer(id);
        });
    } else {
        m_timers.erase(it);
    }
    Restore<std::shared_ptr<RequestScope>> inScope(m_currentScope, timer->scope);
    ActiveScript active(this, timer->script);
    timer->function.call(timer->args);
}

void JSEngine::clearTimer(int id)
{
    // An id that is unknown, already fired or already cleared is ignored.
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    m_clock->cancel(it->second->clockId);
    m_timers.erase(it);
}

void JSEngine::clearAllTimers()
{
    for (const auto &[id, timer] : m_timers)
        m_clock->cancel(timer->clockId);
    m_timers.clear();
}

void JSEngine::injectLyricScript()
{
    if (!m_context)
        return;
    // The host is read when the text is injected. The flag the handler sets in the context keeps a
    // later injection from replacing it, so a changed setting takes effect with the next context.
    const QString host = settingkeys::read(*m_settings, settingkeys::kLyricServiceHost);
    const QString base = QStringLiteral("https://") + host + QLatin1String(lyricservice::kPath);
    m_context->evaluate(QLatin1String(hostscripts::kLyricHandler).arg(jsonLiteral(base)));
}

// Runs after a script's text, while module.exports still holds what that script exported; the
// adapter returns without effect if there is no musicUrl function or no sources.
void JSEngine::installCeruPluginAdapterIfPresent()
{
    if (m_context)
        m_context->evaluate(QLatin1String(hostscripts::kCeruAdapter));
}

// ---- Loading ----

bool JSEngine::loadSavedScript()
{
    const std::optional<QStringList> stored = ScriptLibrary::storedEnabledScripts(m_settings);
    // An empty stored list is loaded too, which sets up the context and the lyric handler. Without
    // a stored list the constructor does both itself.
    if (stored)
        loadScripts(*stored);
    return stored.has_value();
}

// A song's first address otherwise pays for the context's first promise and its reactions,
// its first calls into and out of the host, its first JSON answer: JavaScriptCore compiles its
// built-in Promise and JSON code on first use, per context, and the host's side meets its
// wrappers for the first time. So once the context is made, before any script runs (only the
// engine's own built-ins are met, none a script replaced), a request of the engine's own goes
// through those steps in the shape of a script's handler: a promise settled from the answer's
// callback, its then and catch taken, the answer built as for a real one. It reaches no
// network and leaves nothing in the context.
void JSEngine::warmUpContext()
{
    const js::Context &c = *m_context;
    const js::Value make = c.evaluate(QLatin1String(hostscripts::kWarmUpHandler));
    if (!make.isFunction())
        return;
    // Takes the three arguments of lx.request but calls back before it returns, so the promise is
    // already resolved when handler.call comes back.
    const js::Value fetch = c.function(QString(), [](const js::Context &context, const QList<js::Value> &args) {
        if (args.size() < 3 || !args.at(2).isFunction())
            return context.undefined();
        const js::Value options = args.at(1);
        if (options.isObject()) {
            // Reads the same members in the same ways as handleRequest does, so these conversions
            // have run once as well.
            options.property(QStringLiteral("method")).toString();
            options.property(QStringLiteral("headers")).toJson();
        }
        js::Value parsed;
        // A JSON body with a matching header takes responseObject through its parsing branch, the
        // one a script's usual answer needs.
        const js::Value response = responseObject(context, 200, {{"Content-Type", "application/json"}},
                                                  QByteArrayLiteral("{\"url\":\"http://localhost/warm.mp3\"}"), &parsed);
        args.at(2).call({context.undefined(), response});
        return context.undefined();
    });
    const js::Value handler = make.call({fetch});
    const QJsonObject request{{QStringLiteral("action"), QStringLiteral("musicUrl")},
                              {QStringLiteral("source"), QStringLiteral("kw")},
                              {QStringLiteral("info"), QJsonObject{{QStringLiteral("type"), QStringLiteral("128k")},
                                                                   {QStringLiteral("musicInfo"), QJsonObject{{QStringLiteral("songmid"), QStringLiteral("0")}}}}}};
    const js::Value result = handler.call({c.fromJson(request)});
    if (!result.isObject() || !result.property(QStringLiteral("then")).isFunction())
        return;
    // Converts the value to JSON as the callback in walkStep does, and otherwise drops it.
    const js::Value settled = c.function(QString(), [](const js::Context &context, const QList<js::Value> &args) {
        if (!args.isEmpty())
            args.first().toJson();
        return context.undefined();
    });
    result.callMethod(QStringLiteral("then"), {settled});
    result.callMethod(QStringLiteral("catch"), {settled});
}

void JSEngine::loadScripts(const QStringList &scripts)
{
    // Everything cleared below belongs to the old context. Handlers kept from it would be called
    // in a heap that is no longer the engine's current one.
    setupContext();
    warmUpContext();
    m_registeredSources.clear();
    m_registeredIds.clear();
    m_sourcesByScript.clear();
    // Moves on for the clearing too, so a change of the number does not by itself mean that
    // sources were added.
    ++m_registrationGeneration;
    m_lastRegistrar = -1;
    m_loadedScriptCount = int(scripts.size());
    // Index i here is the script index used by ActiveScript, m_handlerScripts and
    // m_sourcesByScript. setSlow and runWalk use it to get from an index to the text.
    m_loadedTexts = scripts;
    m_urlWalkOrder.clear();
    m_eventHandlers.clear();
    m_handlerScriptNames.clear();
    m_handlerScripts.clear();
    setLastResolved(QString(), 0);
    // Has to follow the clearing of m_eventHandlers. Injected earlier, its handler would be wiped
    // out, while the flag it leaves in the context would stop any later injection. Coming before
    // the scripts, it is also the first handler registered for its event.
    injectLyricScript();
    for (qsizetype i = 0; i < scripts.size(); ++i) {
        const QString &script = scripts.at(i);
        ActiveScript active(this, int(i));
        // Together with injectCurrentScriptInfo this gives each script an empty module and its own
        // description, although the context is shared.
        m_context->evaluate(QLatin1String(hostscripts::kModuleReset));
        injectCurrentScriptInfo(readScriptHeader(script), script);
        {
            // Marks the script's own text for the host object watch. The text is evaluated inside
            // a function, so its top-level variables stay local and two scripts may use the same
            // names. The line break before the closing brace keeps a line comment at the end of
            // the text from swallowing it.
            Restore<bool> inText(m_inScriptText, true);
            m_context->evaluate(QStringLiteral("(function() {\n") + script + QStringLiteral("\n})();"));
        }
        // Still under this script's ActiveScript, so the sources and the handler the adapter
        // registers are put down to the plugin that exported them.
        installCeruPluginAdapterIfPresent();
    }
    // Posted, so listeners run after the load has returned and see all the tables filled.
    dispatch::main(this, [this] { Q_EMIT didReloadScripts(); });
    // Loading leaves most of what it made behind. Cleared on the next idle turn; left alone, the
    // allocator's own thread hands those pages back during the first song's request, under a
    // lock the script's call then waits on.
    dispatch::main(this, [this] {
        if (m_context)
            m_context->settleHeap();
    });
}

void JSEngine::probeScript(const QString &script, std::function<void(std::optional<TrialRun>)> done)
{
    // The script runs inside this call and can take up to the execution time limit; only the
    // answer is posted, so done is not called before this function returns.
    const TrialRun run = trialRun(script, m_executionTimeLimit);
    dispatch::main(this, [done = std::move(done), run] { done(run); });
}

ScriptEngine::TrialRun JSEngine::trialRun(const QString &script, std::chrono::milliseconds timeLimit)
{
    // A separate engine with its own settings store and a refusing network, so a look at a script
    // touches neither the loaded scripts nor the stored library. These two are declared before the
    // engine because it keeps pointers to them and is destroyed first.
    RefusingUrlSession offline;
    MemorySettingsStore none;
    JSEngine engine(&none, &offline, Clock::system(), NoRestore{});
    // Set before loadScripts, because setupContext reads both the flag and the time limit while it
    // builds the context.
    engine.m_watchHostObject = true;
    engine.setExecutionTimeLimit(timeLimit);
    engine.loadScripts({script});
    // Counts the sources registered by the time the load has returned.
    return TrialRun{int(engine.getRegisteredSources().size()), engine.m_hostObjectRead};
}

void JSEngine::setSlowScripts(const QStringList &texts)
{
    // Slow scripts are remembered by their text and not by index, so a mark survives a reload in
    // another order and is lost when the text changes.
    m_slowScripts = QSet<QString>(texts.begin(), texts.end());
}

void JSEngine::setSlow(int script, bool slow)
{
    // Also covers -1, the index of a handler that belongs to no script.
    if (script < 0 || script >= m_loadedTexts.size())
        return;
    const QString &text = m_loadedTexts.at(script);
    // Nothing changed, so the hook is not called; each step of a walk may report the same state
    // again.
    if (m_slowScripts.contains(text) == slow)
        return;
    if (slow)
        m_slowScripts.insert(text);
    else
        m_slowScripts.remove(text);
    if (m_slowHook)
        m_slowHook(script, slow);
}

void JSEngine::setLastResolved(const QString &name, int index)
{
    // A null and an empty QString compare equal, so the null test is needed to tell "nothing
    // resolved yet" from a script whose name is empty. A change of the index alone sends no
    // signal.
    const bool changed = name != m_lastResolvedScriptName || name.isNull() != m_lastResolvedScriptName.isNull();
    m_lastResolvedScriptName = name;
    m_lastResolvedHandlerIndex = index;
    if (changed)
        Q_EMIT lastResolvedScriptNameChanged();
}

// ---- Source registration ----

void JSEngine::handleInited(const js::Value &data)
{
    // Anything that is not an object ends as an undefined member here and is turned away by the
    // next test.
    const QJsonValue sources = data.toJson().toObject().value(QStringLiteral("sources"));
    if (!sources.isObject())
        return;
    const QJsonObject map = sources.toObject();
    // Capped per script and looked up in a set: a script announcing thousands of sources costs
    // little and cannot swell what the host sends the app.
    int &count = m_sourcesByScript[m_activeScript];
    bool added = false;
    // count refers to the total kept for this script, so the cap holds across several "inited"
    // calls and not for each one anew.
    for (auto it = map.begin(); it != map.end() && count < kMaxSourcesPerScript; ++it) {
        if (!it.value().isObject())
            continue;
        const QString id = it.key();
        // The first script to announce an id keeps it; a later one with the same id is skipped and
        // does not count towards its own cap.
        if (id.size() > 200 || m_registeredIds.contains(id))
            continue;
        const QJsonObject fields = it.value().toObject();
        // Measured on the compact JSON, before the id is added.
        if (QJsonDocument(fields).toJson(QJsonDocument::Compact).size() > kMaxSourceBytes)
            continue;
        QVariantMap source = fields.toVariantMap();
        // Replaces a member the script itself may have called "id", so the map key is what the
        // source is known by.
        source.insert(QStringLiteral("id"), id);
        m_registeredIds.insert(id);
        m_registeredSources.append(source);
        ++count;
        added = true;
    }
    if (added) {
        ++m_registrationGeneration;
        m_lastRegistrar = m_activeScript;
    }
}

QList<int> JSEngine::sourceCountsByScript() const
{
    // Scripts that announced nothing keep their 0. Sources registered while no script was active
    // stand under a negative index and are left out.
    QList<int> counts(m_loadedScriptCount, 0);
    for (auto it = m_sourcesByScript.begin(); it != m_sourcesByScript.end(); ++it) {
        if (it.key() >= 0 && it.key() < counts.size())
            counts[it.key()] = it.value();
    }
    return counts;
}

QList<QVariantMap> JSEngine::getRegisteredSources() const { return m_registeredSources; }

int JSEngine::getHandlerCount(const QString &event) const
{
    return int(m_eventHandlers.value(event).size());
}

// ---- The lx.request bridge ----

namespace {

QByteArray formText(const js::Value &value)
{
    // An undefined or null value is sent as an empty one, not as the word "undefined" or "null".
    return QUrl::toPercentEncoding(value.isUndefinedOrNull() ? QString() : value.toString());
}

// The members of a plain object as name and value pairs; an array value repeats its name.
QList<QPair<QString, js::Value>> formFields(const js::Value &object)
{
    QList<QPair<QString, js::Value>> fields;
    // Object.keys of the value's own context gives its own enumerable members in JavaScript's
    // order, and the fields keep that order. {a: [1, 2], b: 3} becomes a=1, a=2, b=3; an empty
    // array adds no field.
    const js::Value keys = object.context().globalObject().property(QStringLiteral("Object"))
                               .callMethod(QStringLiteral("keys"), {object});
    const int count = keys.property(QStringLiteral("length")).toInt32();
    for (int i = 0; i < count; ++i) {
        const QString key = keys.property(QString::number(i)).toString();
        const js::Value value = object.property(key);
        if (value.isArray()) {
            const int n = value.property(QStringLiteral("length")).toInt32();
            for (int j = 0; j < n; ++j)
                fields.append({key, value.property(QString::number(j))});
        } else {
            fields.append({key, value});
        }
    }
    return fields;
}

// Names and values are percent-encoded, so a space becomes %20 and an & inside a value cannot
// split it: {q: 'a b', n: 1} gives q=a%20b&n=1.
QByteArray urlEncodedForm(const js::Value &form)
{
    QByteArray out;
    for (const auto &[key, value] : formFields(form)) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(key) + '=' + formText(value);
    }
    return out;
}

QByteArray multipartForm(const js::Value &form, const QByteArray &boundary)
{
    QByteArray out;
    for (const auto &[key, value] : formFields(form)) {
        // A quote or line break in a field name would end the quoted name or the header line
        // early, so these three characters are written as percent codes.
        QByteArray name = key.toUtf8();
        name.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
        out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
        out += (value.isUndefinedOrNull() ? QString() : value.toString()).toUtf8() + "\r\n";
    }
    // The closing boundary carries two more dashes and is written even when the form has no
    // fields.
    out += "--" + boundary + "--\r\n";
    return out;
}

std::optional<QString> trimmedText(const js::Value &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// An address candidate in a parsed JSON object: "url", "data.url", "result.url", or "data"
// itself when it is an address text.
std::optional<QString> urlCandidate(const js::Value &object)
{
    // Arrays are turned away here because they would pass as objects.
    if (!object.isObject() || object.isArray())
        return std::nullopt;
    if (auto url = trimmedText(object.property(QStringLiteral("url"))))
        return url;
    // data is tried before result. A data member that is plain text is passed over here and looked
    // at below.
    for (const QString &key : {QStringLiteral("data"), QStringLiteral("result")}) {
        const js::Value inner = object.property(key);
        if (inner.isObject()) {
            if (auto url = trimmedText(inner.property(QStringLiteral("url"))))
                return url;
        }
    }
    if (auto data = trimmedText(object.property(QStringLiteral("data")))) {
        // Unlike a member called url, data may hold any text, an error message for instance, so it
        // counts only with an http or https scheme in front.
        if (data->startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
            || data->startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            return data;
    }
    return std::nullopt;
}

// Looks at the first character that is neither a space nor a byte order mark, so a page starting
// with < is not handed to the JSON parser. Whether the text really is JSON is left to the parser.
bool startsLikeJsonContainer(const QString &text)
{
    for (const QChar c : text) {
        if (c.isSpace() || c == QChar(0xFEFF))
            continue;
        return c == u'{' || c == u'[';
    }
    return false;
}

// What a script's request callback gets for an answer; parsed holds the body's JSON object, if
// it is one.
js::Value responseObject(const js::Context &context, int statusCode, const HttpHeaders &headerList,
                         const QByteArray &bytes, js::Value *parsed)
{
    const js::Value response = context.object();
    // The same number goes under three names because scripts differ in which one they read.
    const js::Value status = context.number(statusCode);
    response.setProperty(QStringLiteral("statusCode"), status);
    response.setProperty(QStringLiteral("status"), status);
    response.setProperty(QStringLiteral("code"), status);
    const js::Value headers = context.object();
    // A header that occurs twice under the same spelling keeps its last value, as the second
    // assignment replaces the first.
    for (const auto &[name, value] : headerList)
        headers.setProperty(QString::fromUtf8(name), context.string(QString::fromUtf8(value)));
    response.setProperty(QStringLiteral("headers"), headers);

    const std::optional<QString> decoded = scriptutils::decodeUtf8(bytes);
    const QString text = decoded.value_or(QString());
    // For bytes that are not valid UTF-8 the text stays empty, but a conversion with replacement
    // characters is still tried as JSON. An object with one broken byte in a title can thus still
    // give its url.
    const QString jsonSource = decoded ? text : QString::fromUtf8(bytes);
    *parsed = js::Value();
    if (startsLikeJsonContainer(jsonSource)) {
        *parsed = context.parseJson(jsonSource);
        // Text that begins like JSON but does not parse is treated as plain text from here on.
        if (!parsed->isObject())
            *parsed = js::Value();
    }
    const js::Value textValue = context.string(text);
    if (parsed->isValid()) {
        // Scripts that parse "body" themselves get the text back from its string conversion.
        parsed->setHiddenProperty(QStringLiteral("toString"),
                                  context.function(QStringLiteral("toString"), [text](const js::Context &c, const QList<js::Value> &) {
            return c.string(text);
        }));
        // One object under three names, so a script that changes body sees the change in data and
        // json as well.
        response.setProperty(QStringLiteral("body"), *parsed);
        response.setProperty(QStringLiteral("json"), *parsed);
        response.setProperty(QStringLiteral("data"), *parsed);
    } else {
        response.setProperty(QStringLiteral("body"), textValue);
    }
    response.setProperty(QStringLiteral("text"), textValue);
    return response;
}

} // namespace

void JSEngine::handleRequest(const QString &urlText, const js::Value &options, const js::Value &callback)
{
    // Taken from the callback and not from m_context: after a reload a function of the earlier
    // context may still ask, and its answer has to be built where it lives.
    const js::Context context = callback.context();
    const QUrl url(urlText.trimmed());
    const QString scheme = url.scheme().toLower();
    // Only http and https addresses with a host go out. Here the callback runs before lx.request
    // returns, unlike for an answer from the session.
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        callback.call({context.string(QStringLiteral("Invalid URL")), context.undefined()});
        return;
    }

    UrlRequest request;
    request.url = url;
    request.timeout = kRequestTimeout;
    // The session stops reading past the cap, so an oversized answer never sits in memory whole.
    request.maxBodyBytes = m_responseBodyLimit;
    request.setHeader("User-Agent", kUserAgent);
    if (options.isObject()) {
        const js::Value method = options.property(QStringLiteral("method"));
        if (method.isString())
            request.method = method.toString().toUpper().toUtf8();
        const QJsonValue headers = options.property(QStringLiteral("headers")).toJson();
        if (headers.isObject()) {
            const QJsonObject h = headers.toObject();
            // The headers are taken together or not at all: { A: 'x', B: 1 } sets neither, because
            // B is not text.
            const bool allText = std::all_of(h.begin(), h.end(), [](const QJsonValue &v) { return v.isString(); });
            if (allText) {
                for (auto it = h.begin(); it != h.end(); ++it)
                    request.setHeader(it.key().toUtf8(), it.value().toString().toUtf8());
            }
        }
        const js::Value body = options.property(QStringLiteral("body"));
        const js::Value form = options.property(QStringLiteral("form"));
        const js::Value formData = options.property(QStringLiteral("formData"));
        // The first usable one of body, form and formData is sent and the others are ignored. A
        // text body goes out as it is, an object or array as compact JSON.
        if (body.isString()) {
            request.body = body.toString().toUtf8();
        } else if (body.isObject()) {
            const QJsonValue json = body.toJson();
            if (json.isObject())
                request.body = QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
            else if (json.isArray())
                request.body = QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact);
        } else if (form.isObject()) {
            // A Content-Type the script set itself is kept for a form. The multipart branch below
            // replaces it, since the header must name the boundary that was just used in the body.
            request.body = urlEncodedForm(form);
            if (request.header("Content-Type").isEmpty())
                request.setHeader("Content-Type", "application/x-www-form-urlencoded");
        } else if (formData.isObject()) {
            const QByteArray boundary = "----TavrinForm" + QUuid::createUuid().toByteArray(QUuid::Id128);
            request.body = multipartForm(formData, boundary);
            request.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
        }
        const js::Value timeout = options.property(QStringLiteral("timeout"));
        // A script can shorten the time allowed but not extend it: longer values are cut to
        // kRequestTimeout, and zero, negative or non-numeric ones leave the default.
        const double ms = timeout.isUndefinedOrNull() ? 0 : timeout.toNumber();
        if (std::isfinite(ms) && ms > 0)
            request.timeout = std::chrono::milliseconds(qint64(qMin(ms, double(kRequestTimeout.count()))));
    }

    // Captured now, because by the time the answer comes the two members describe other code or
    // none. The callback puts them back in force, so requests the script chains from it belong to
    // the same step.
    const std::shared_ptr<RequestScope> scope = m_currentScope;
    const int script = m_activeScript;
    // This machine and the user's network stay closed unless the user opened them to the script.
    request.refusesLocalAddresses = !(script >= 0 && script < m_localNetworkAccess.size() && m_localNetworkAccess.at(script));
    m_session->dataTask(request, this, [this, scope, script, callback](Result<UrlResponse> result) {
        const js::Context context = callback.context();
        Restore<std::shared_ptr<RequestScope>> inScope(m_currentScope, scope);
        ActiveScript active(this, script);
        if (!result) {
            // Reported to the host in addition to the error the script gets, with the index of the
            // script that asked.
            if (const QString host = neterror::refusedHost(result.error()); !host.isEmpty() && m_localRefusedHook)
                m_localRefusedHook(script, host);
            const bool tooLarge = result.error().code == neterror::DataLengthExceedsMaximum;
            callback.call({context.string(tooLarge ? QStringLiteral("Response body exceeds the size limit")
                                                   : result.error().message),
                           context.undefined()});
            return;
        }
        QByteArray bytes = result->bodyOrEmpty();
        // The limit is applied to the body as received and again to the inflated one, because a
        // small compressed body can unfold to many times its size.
        if (bytes.size() > m_responseBodyLimit) {
            callback.call({context.string(QStringLiteral("Response body exceeds the size limit")), context.undefined()});
            return;
        }
        // Decoded whoever asked for the compression: a script's own Accept-Encoding included.
        const QByteArray encoding = result->header("Content-Encoding").trimmed().toLower();
        if (!bytes.isEmpty() && (encoding.contains("gzip") || encoding.contains("deflate"))) {
            bool tooLarge = false;
            // If the bytes do not inflate, and not for their size, they are passed on unchanged;
            // that also serves a body that is already plain while its header still names an
            // encoding.
            if (auto plain = scriptutils::inflateBody(bytes, m_responseBodyLimit, &tooLarge))
                bytes = std::move(*plain);
            if (tooLarge) {
                callback.call({context.string(QStringLiteral("Response body exceeds the size limit")), context.undefined()});
                return;
            }
        }
        js::Value parsed;
        const js::Value response = responseObject(context, result->status, result->headers, bytes, &parsed);
        if (parsed.isValid()) {
            if (const auto candidate = urlCandidate(parsed)) {
                m_lastRequestResolvedMusicURL = candidate;
                // The candidate counts only while the walk still waits for the step that sent this
                // request. An answer that comes after the deadline must not lend its address to
                // another script's handler. It is stored before the callback runs, because the
                // callback may reject the handler's promise at once and the rejection looks for
                // it.
                if (const auto walk = scope ? scope->walk.lock() : nullptr; walk && walk->isCurrent(scope->step))
                    walk->captured = candidate;
            }
        }
        callback.call({context.undefined(), response});
    });
}

// ---- The handler walk ----

void JSEngine::runWalk(const QString &event, const QJsonObject &request, bool recordNames,
                       int startIndex, WalkCompletion completion)
{
    auto walk = std::make_shared<Walk>();
    // Copies, so a handler that registers another one during the walk does not shift the positions
    // being walked.
    const QList<js::Value> handlers = m_eventHandlers.value(event);
    const QStringList names = recordNames ? m_handlerScriptNames.value(event) : QStringList();
    const QList<int> scripts = m_handlerScripts.value(event);
    walk->request = request;
    walk->musicUrl = request.value(QStringLiteral("action")).toString() == QLatin1String("musicUrl");
    // Scripts that timed out lately are asked last, so a song starts with the ones that answer.
    QList<int> order;
    // startIndex is a position in the order of an earlier walk. When the caller goes on from
    // there, that order is used again, even if scripts have become slow or quick since; otherwise
    // a handler could be asked twice or left out. A different number of handlers makes the old
    // order useless and a new one is built.
    if (walk->musicUrl && startIndex > 0 && m_urlWalkOrder.size() == handlers.size()) {
        order = m_urlWalkOrder;
    } else {
        QList<int> slow;
        for (int i = 0; i < int(handlers.size()); ++i) {
            // A handler without a script has -1 here and is not counted as late.
            const int script = scripts.value(i, -1);
            const bool late = script >= 0 && script < m_loadedTexts.size() && m_slowScripts.contains(m_loadedTexts.at(script));
            (late ? slow : order).append(i);
        }
        // Both groups keep the order of registration. With handlers 0, 1 and 2, and the script of
        // 1 marked slow, the walk asks 0, 2, 1.
        order += slow;
        if (walk->musicUrl)
            m_urlWalkOrder = order;
    }
    for (const int i : std::as_const(order)) {
        walk->handlers.append(handlers.at(i));
        walk->scripts.append(scripts.value(i, -1));
        if (names.size() == handlers.size())
            walk->names.append(names.at(i));
    }
    if (names.size() != handlers.size())
        walk->names = names;
    walk->completion = std::move(completion);
    // A negative start counts as 0. One past the last handler ends the walk at once with the error
    // for no handler left.
    walkStep(walk, qMax(0, startIndex));
}

void JSEngine::walkStep(const std::shared_ptr<Walk> &walk, int index)
{
    if (walk->finished)
        return;
    // The previous step's deadline must not fire into this one.
    if (walk->deadline) {
        m_clock->cancel(walk->deadline);
        walk->deadline = 0;
    }
    // A loop, not recursion: any number of handlers that fail at once keep the stack flat.
    for (;; ++index) {
        if (index >= walk->handlers.size()) {
            finishWalk(walk, allHandlersFailedError(), index);
            return;
        }
        // Set before the handler is called: from here on a late answer to an earlier step fails
        // isCurrent.
        walk->step = index;
        if (walk->musicUrl) {
            // An address seen during the step before must not be taken for this handler's.
            walk->captured.reset();
            m_lastRequestResolvedMusicURL.reset();
        }
        const js::Value handler = walk->handlers.at(index);
        const js::Context context = handler.context();
        // A new scope for each step, in force while the handler runs; requests and timers it
        // starts keep it and can be traced back to this step.
        Restore<std::shared_ptr<RequestScope>> inScope(
            m_currentScope, std::make_shared<RequestScope>(RequestScope{walk, index}));
        const int script = walk->scripts.value(index, -1);
        ActiveScript active(this, script);
        const quint64 terminationsBefore = m_terminations;
        const js::Value result = handler.call({context.fromJson(walk->request)});
        const bool stopped = m_terminations != terminationsBefore;
        if (walk->finished || walk->step != index)
            return;   // settled from inside the call

        // Anything with a then member is treated as a promise. Other results are judged at once at
        // the end of the loop body.
        if (result.isObject() && !result.property(QStringLiteral("then")).isUndefinedOrNull()) {
            if (!result.property(QStringLiteral("then")).isFunction())
                continue;   // a "then" that cannot be called never settles
            QPointer<JSEngine> self(this);
            const js::Value onFulfil = context.function(QString(), [self, walk, index, script](const js::Context &c, const QList<js::Value> &args) {
                if (self && walk->isCurrent(index)) {
                    // Any answer in time clears the slow mark, even one that is then judged
                    // unsuccessful.
                    self->setSlow(script, false);
                    const QJsonValue value = args.isEmpty() ? QJsonValue() : args.first().toJson();
                    if (isSuccessful(value))
                        self->finishWalk(walk, value, index);
                    else
                        self->walkStep(walk, index + 1);
                }
                return c.undefined();
            });
            const js::Value onReject = context.function(QString(), [self, walk, index, script](const js::Context &c, const QList<js::Value> &) {
                if (self && walk->isCurrent(index)) {
                    self->setSlow(script, false);
                    // A handler may reject although its own request brought back an address, for
                    // instance because it expected another shape of answer. The address captured
                    // for this step is then used instead of moving on. This holds for music
                    // addresses only.
                    if (walk->musicUrl && walk->captured && !walk->captured->trimmed().isEmpty())
                        self->finishWalk(walk, QJsonValue(QJsonObject{{QStringLiteral("url"), *walk->captured}}), index);
                    else
                        self->walkStep(walk, index + 1);
                }
                return c.undefined();
            });
            // Scheduled before the callbacks are attached. Attaching them can already run them if
            // the promise is settled, and finishWalk or walkStep then finds this timer and cancels
            // it. The callback clears walk->deadline first, since a timer that has fired needs no
            // cancelling.
            walk->deadline = m_clock->schedule(m_handlerDeadline, [self, walk, index, script] {
                if (self && walk->isCurrent(index)) {
                    walk->deadline = 0;
                    self->setSlow(script, true);
                    self->walkStep(walk, index + 1);
                }
            });
            result.callMethod(QStringLiteral("then"), {onFulfil});
            // Attached to the handler's own promise and not to the one then returns, so it hears
            // the handler's rejection alone. If the line above has already moved the walk on,
            // isCurrent makes this callback do nothing.
            result.callMethod(QStringLiteral("catch"), {onReject});
            return;
        }

        // A handler stopped by the time limit also comes back here, with the slow mark just set by
        // the termination hook; clearing it would undo that.
        if (!stopped)
            setSlow(script, false);
        const QJsonValue value = result.toJson();
        if (!result.isUndefinedOrNull() && isSuccessful(value)) {
            finishWalk(walk, value, index);
            return;
        }
    }
}

void JSEngine::finishWalk(const std::shared_ptr<Walk> &walk, Result<QJsonValue> result, int index)
{
    // The first settlement wins; completion is called once for each walk.
    if (walk->finished)
        return;
    walk->finished = true;
    if (walk->deadline) {
        m_clock->cancel(walk->deadline);
        walk->deadline = 0;
    }
    QString name;
    // Only a success in a walk that records names changes the last resolved script. The change is
    // posted, so its signal is not sent from inside a script's callback.
    if (result && index < walk->names.size()) {
        name = walk->names.at(index);
        dispatch::main(this, [this, name, index] { setLastResolved(name, index); });
    }
    // The handlers' functions hold the walk; dropping the list breaks that cycle.
    walk->handlers.clear();
    // Moved out of the walk before it is called, so whatever the completion holds is released when
    // this function ends and not with the walk.
    WalkCompletion completion = std::move(walk->completion);
    completion(std::move(result), index, name);
}

// ---- Requests ----

QJsonObject JSEngine::normalizedMusicInfo(const QJsonObject &info, const QString &source)
{
    // Only missing members are added; one that is present keeps its value, even an empty one. The
    // order matters, as each step can use what the one before filled in. With rid 42 and id 7,
    // hash becomes "42", because rid is asked before id, and songmid becomes "7", because there id
    // is asked before rid.
    QJsonObject out = info;
    // The id a missing "id" gets is the one the rest of the app knows the song by.
    const auto primary = firstNonEmpty(SongKey::idFields(), out);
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
    // A start above 0 goes on behind handlers already tried. An address reported with index 0 that
    // turns out not to play can be followed by a call with 1, which asks the next handler in the
    // same order.
    startIndex = qMax(0, startIndex);
    m_lastRequestResolvedMusicURL.reset();
    if (startIndex == 0)
        m_lastResolvedHandlerIndex = 0;
    // With no handler registered the completion is called before this function returns.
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
        // The handler may answer with the address as plain text or as an object with a url. An
        // object that passed as successful through its list or lyric has no address and ends in
        // the error below.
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
    // Tries the built-in handler once more if none is registered. In a context that already
    // carries its flag the injection does nothing, and the second test then reports the error.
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
        // Only an object with a text lyric member is taken, which is what the built-in handler
        // resolves to; resolveLyrics accepts plain text too.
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
    // Unlike for music addresses, the song's data goes to the script as given, without filling in
    // missing ids.
    const QJsonObject request{
        {QStringLiteral("action"), QStringLiteral("lyric")},
        {QStringLiteral("source"), source},
        {QStringLiteral("info"), QJsonObject{{QStringLiteral("musicInfo"), musicInfo}}}};
    // No names are recorded, so a lyric request leaves the last resolved script as the last music
    // address set it.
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

// Scripts know the search under two action names. The walk runs with "musicSearch" first and, if
// that fails or finds nothing, once more with "search". The second run's outcome is final, be it
// an error or an empty list.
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
        // The retry starts when the first walk ends, so the engine is checked again before it is
        // used.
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
        // Four shapes are understood: a bare array, { list: [...] }, { data: [...] } and { data: {
        // list: [...] } }. An array with any element that is not an object counts as no result.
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
        // An empty list is a valid outcome here and not an error.
        completion(songs);
    });
}

Song JSEngine::songFromSearchItem(const QJsonObject &item, const QString &source)
{
    Song song;
    // Missing names get a placeholder, so an incomplete item still becomes a song.
    song.name = firstText(item, {"name", "song"}).value_or(QStringLiteral("Unknown"));
    song.artist = firstText(item, {"singer", "artist"}).value_or(QStringLiteral("Unknown"));
    song.album = firstText(item, {"albumName", "album"}).value_or(QString());
    song.coverURL = firstText(item, {"pic", "cover", "artwork"});
    const double duration = num(item.value(QStringLiteral("duration"))).value_or(0);
    // Scripts give seconds or milliseconds. Above 10000, which as seconds would be more than two
    // and three quarter hours, the value is taken as milliseconds: 215000 becomes 215, and 215
    // stays.
    song.duration = duration > 10000 ? duration / 1000 : duration;
    // The same fixed value for every search result; which source the item came from is kept in
    // customSourceId.
    song.source = MusicSource::kuwo;
    // Only text is taken from these four keys. An item whose songmid is a number falls through to
    // its id.
    if (auto id = firstText(item, {"hash", "songmid", "rid", "mid"})) {
        song.sourceId = *id;
    } else if (item.contains(QStringLiteral("id"))) {
        const QJsonValue id = item.value(QStringLiteral("id"));
        if (id.isDouble()) {
            const double n = id.toDouble();
            // A whole number is written out in full, 123456789012 as "123456789012"; formatting
            // the double directly would give "1.23457e+11". Only fractions and numbers too large
            // for qint64 are formatted that way.
            song.sourceId = (n == std::trunc(n) && std::abs(n) < 9.2e18) ? QString::number(qint64(n)) : QString::number(n);
        } else if (id.isString()) {
            song.sourceId = id.toString();
        } else {
            song.sourceId = jsonLiteral(id);
        }
    } else {
        // Without any id the song gets a random one, so two such items do not share an id; the
        // same item found again gets another.
        song.sourceId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    }
    song.customSourceId = source;
    // The whole item is kept, so members not copied into the song's fields remain available.
    song.rawJson = QString::fromUtf8(QJsonDocument(item).toJson(QJsonDocument::Compact));
    return song;
}

// Its meta-object is compiled here, not with the library's others, so a binary that never runs
// scripts in process does not pull in the JavaScript runtime.
#include "moc_jsengine.cpp"
