/*
 * Wraps JavaScriptCore's C API in two copyable handles. Context and Value share a ContextData that
 * owns the engine's global context, which is released when the last handle goes. Raw engine values
 * enter through ValueAccess::make, which protects them from the garbage collector, and leave
 * through refIn, which turns values of a different context into undefined. In the other direction,
 * Context::function hangs a C++ callable on a script object, and the class callback wraps the
 * arguments, calls it and unwraps the result.
 */
#include "platform/js/jscontext.h"

#include <JavaScriptCore/JavaScript.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstring>
#include <vector>
#include <dlfcn.h>

// Exported by JavaScriptCore but declared only in a private header that is not installed.
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void *context);
// The limit is in seconds. The callback gets context back unchanged, so what it points to must
// outlive the runs that can reach the limit.
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback,
                                                   void *context);
JS_EXPORT void JSContextGroupClearExecutionTimeLimit(JSContextGroupRef group);
JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);
}

namespace js {

// Shared by the Context copies and Values of one JavaScript context; the last holder to let go
// runs the destructor.
struct ContextData {
    JSGlobalContextRef ctx = nullptr;
    // Script helpers for byte lists, made before any script runs (so they hold the original
    // Array and Uint8Array): one call converts a whole list instead of one call per byte.
    JSObjectRef toBytes = nullptr;
    // Null if its script failed to evaluate; byteList() then returns an invalid Value.
    JSObjectRef fromBytes = nullptr;
    // A Uint8Array kept between byte list results: a new one per call is zero-filled and
    // paged in first, which costs as much as the copy into the script array itself.
    JSObjectRef scratch = nullptr;
    // Capacity of scratch in bytes, not the length of the last list: the tail can hold bytes of an
    // earlier, longer one.
    size_t scratchSize = 0;
    // Set while fromBytes reads scratch, so that a nested byteList() takes a buffer of its own.
    bool scratchBusy = false;
    // Told each time the time limit stops a run.
    std::function<void()> onTerminate;
    // Unprotects before releasing, because JSValueUnprotect needs a live context. The helpers and
    // scratch were protected once when stored, which is balanced here.
    ~ContextData()
    {
        if (ctx) {
            if (toBytes)
                JSValueUnprotect(ctx, toBytes);
            if (fromBytes)
                JSValueUnprotect(ctx, fromBytes);
            if (scratch)
                JSValueUnprotect(ctx, scratch);
            JSGlobalContextRelease(ctx);
        }
    }
};

namespace {

// Owns one JSStringRef. Copying is deleted because two owners would release the same reference
// twice.
class JsString {
public:
    explicit JsString(const QString &text)
        : m_ref(JSStringCreateWithCharacters(reinterpret_cast<const JSChar *>(text.utf16()),
                                             size_t(text.size())))
    {
    }
    // Takes over a reference returned by a Create or Copy function, without retaining it again.
    // Null is accepted, since JSValueToStringCopy returns null when the conversion throws.
    explicit JsString(JSStringRef adopted) : m_ref(adopted) {}
    ~JsString()
    {
        if (m_ref)
            JSStringRelease(m_ref);
    }
    JsString(const JsString &) = delete;
    JsString &operator=(const JsString &) = delete;
    JSStringRef get() const { return m_ref; }
    QString toQString() const
    {
        if (!m_ref)
            return {};
        return QString(reinterpret_cast<const QChar *>(JSStringGetCharactersPtr(m_ref)),
                       qsizetype(JSStringGetLength(m_ref)));
    }

private:
    JSStringRef m_ref;
};

// Private data of a script function object, deleted by the class finalizer. The owner is weak
// because a strong pointer would close a loop: ContextData owns the context, whose heap holds the
// function, which would hold ContextData, and none would be freed.
struct NativeFunction {
    Context::Function fn;
    std::weak_ptr<ContextData> owner;
};

} // namespace

struct ValueAccess {
    // Protects the value once, which ~Value() undoes. A null reference, the engine's answer to a
    // failed call, becomes an invalid Value, so callers can pass results straight in.
    static Value make(const std::shared_ptr<ContextData> &ctx, JSValueRef value)
    {
        Value v;
        if (!ctx || !value)
            return v;
        v.m_ctx = ctx;
        v.m_value = value;
        JSValueProtect(ctx->ctx, value);
        return v;
    }
    static JSValueRef ref(const Value &v) { return static_cast<JSValueRef>(v.m_value); }
    static JSContextRef ctx(const Value &v) { return v.m_ctx ? v.m_ctx->ctx : nullptr; }
    // Null for primitives, which JSValueToObject would box into a temporary wrapper. As a result,
    // property() on a string gives an invalid Value.
    static JSObjectRef object(const Value &v)
    {
        if (!v.isObject())
            return nullptr;
        return JSValueToObject(ctx(v), ref(v), nullptr);
    }
    // A value of another context cannot be handed to this one.
    static JSValueRef refIn(const Value &v, JSContextRef target)
    {
        // The target has to be the global context held in ContextData. Invalid Values come out as
        // undefined too, so argument lists need no check for them.
        if (!v.m_value || !v.m_ctx || v.m_ctx->ctx != target)
            return JSValueMakeUndefined(target);
        return ref(v);
    }
    static Context context(const std::shared_ptr<ContextData> &d) { return Context(d); }
};

namespace {

// One class serves the native functions of all contexts; it is made on first use and kept for the
// life of the process.
JSClassRef nativeFunctionClass()
{
    static JSClassRef cls = [] {
        JSClassDefinition def = kJSClassDefinitionEmpty;
        def.className = "NativeFunction";
        // Runs when the collector frees the function object, and frees the C++ callable with what
        // it captured.
        def.finalize = [](JSObjectRef object) {
            delete static_cast<NativeFunction *>(JSObjectGetPrivate(object));
        };
        def.callAsFunction = [](JSContextRef, JSObjectRef function, JSObjectRef,
                                size_t argc, const JSValueRef argv[],
                                JSValueRef *) -> JSValueRef {
            auto *native = static_cast<NativeFunction *>(JSObjectGetPrivate(function));
            // Keeps the context alive until the C++ function has returned. The lock fails once
            // ContextData is being destroyed, and the call then does nothing.
            std::shared_ptr<ContextData> owner = native ? native->owner.lock() : nullptr;
            if (!owner)
                return nullptr;   // undefined
            QList<Value> args;
            args.reserve(qsizetype(argc));
            for (size_t i = 0; i < argc; ++i)
                args.append(ValueAccess::make(owner, argv[i]));
            const Value result = native->fn(ValueAccess::context(owner), args);
            return ValueAccess::refIn(result, owner->ctx);
        };
        return JSClassCreate(&def);
    }();
    return cls;
}

} // namespace

// ---- Value ----

Value::Value() = default;

// The body runs before m_ctx is destroyed. That order matters for the last handle: the value must
// be unprotected while the context still exists.
Value::~Value()
{
    if (m_value && m_ctx)
        JSValueUnprotect(m_ctx->ctx, static_cast<JSValueRef>(m_value));
}

// A copy adds its own protection, so handles can be destroyed independently. No move constructor
// is declared, so moving a Value lands here as well.
Value::Value(const Value &other) : m_ctx(other.m_ctx), m_value(other.m_value)
{
    if (m_value && m_ctx)
        JSValueProtect(m_ctx->ctx, static_cast<JSValueRef>(m_value));
}

// Copy and swap: the new value is protected before the old one is let go, and the old one is
// unprotected in its own context when copy is destroyed. Assignment between contexts therefore
// works.
Value &Value::operator=(const Value &other)
{
    if (this != &other) {
        Value copy(other);
        std::swap(m_ctx, copy.m_ctx);
        std::swap(m_value, copy.m_value);
    }
    return *this;
}

bool Value::isValid() const { return m_value && m_ctx; }

#define JS_TYPE_TEST(test) \
    (isValid() && test(m_ctx->ctx, static_cast<JSValueRef>(m_value)))

bool Value::isUndefined() const { return !isValid() || JSValueIsUndefined(m_ctx->ctx, ValueAccess::ref(*this)); }
bool Value::isNull() const { return JS_TYPE_TEST(JSValueIsNull); }
bool Value::isString() const { return JS_TYPE_TEST(JSValueIsString); }
bool Value::isObject() const { return JS_TYPE_TEST(JSValueIsObject); }
bool Value::isArray() const { return JS_TYPE_TEST(JSValueIsArray); }
#undef JS_TYPE_TEST

bool Value::isFunction() const
{
    JSObjectRef object = ValueAccess::object(*this);
    return object && JSObjectIsFunction(m_ctx->ctx, object);
}

// Converting an object can run its script toString or valueOf. If that throws, the result is a
// null QString, while an invalid Value reads as the text "undefined".
QString Value::toString() const
{
    if (!isValid())
        return QStringLiteral("undefined");
    JSValueRef exception = nullptr;
    JsString text(JSValueToStringCopy(m_ctx->ctx, ValueAccess::ref(*this), &exception));
    return exception ? QString() : text.toQString();
}

// The view borrows the engine's UTF-16 buffer, so the JsString has to live until the bytes have
// been produced.
QByteArray Value::toUtf8() const
{
    if (!isValid())
        return QByteArrayLiteral("undefined");
    JSValueRef exception = nullptr;
    JsString text(JSValueToStringCopy(m_ctx->ctx, ValueAccess::ref(*this), &exception));
    if (exception || !text.get())
        return {};
    return QStringView(reinterpret_cast<const QChar *>(JSStringGetCharactersPtr(text.get())),
                       qsizetype(JSStringGetLength(text.get()))).toUtf8();
}

// NaN covers an invalid Value and a conversion that threw, so neither can be told from a real NaN.
double Value::toNumber() const
{
    if (!isValid())
        return std::nan("");
    JSValueRef exception = nullptr;
    const double n = JSValueToNumber(m_ctx->ctx, ValueAccess::ref(*this), &exception);
    return exception ? std::nan("") : n;
}

qint32 Value::toInt32() const
{
    const double n = toNumber();
    if (!std::isfinite(n))
        return 0;
    // ToInt32: truncate, then wrap modulo 2^32 into the signed range.
    const double wrapped = std::fmod(std::trunc(n), 4294967296.0);
    // fmod keeps the sign, so wrapped lies between -2^32 and 2^32, and negatives are shifted up.
    // 4294967297.5 truncates and wraps to 1; 3000000000 passes unchanged and reads as -1294967296
    // once signed; -1 becomes 4294967295 and then -1 again.
    const quint32 bits = quint32(qint64(wrapped < 0 ? wrapped + 4294967296.0 : wrapped));
    return qint32(bits);
}

// Undefined and functions are caught up front because the wrapping array would turn them into
// null. A cyclic object makes the stringifying throw and gives Undefined as well.
QJsonValue Value::toJson() const
{
    if (!isValid() || isUndefined() || isFunction())
        return QJsonValue(QJsonValue::Undefined);
    JSContextRef ctx = m_ctx->ctx;
    // Wrapped in an array so that strings and numbers come back through the same parser.
    JSValueRef element = ValueAccess::ref(*this);
    JSValueRef exception = nullptr;
    JSObjectRef wrapper = JSObjectMakeArray(ctx, 1, &element, &exception);
    if (exception || !wrapper)
        return QJsonValue(QJsonValue::Undefined);
    JsString json(JSValueCreateJSONString(ctx, wrapper, 0, &exception));
    if (exception || !json.get())
        return QJsonValue(QJsonValue::Undefined);
    const QJsonDocument doc = QJsonDocument::fromJson(json.toQString().toUtf8());
    if (!doc.isArray() || doc.array().isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    return doc.array().at(0);
}

// The toBytes helper checks and converts in one call into the engine, and returns null at the
// first unsuitable element: [0, 255] gives two bytes, [1, 2.5] gives nullopt. An empty array gives
// an empty list, not nullopt.
std::optional<QByteArray> Value::toByteList() const
{
    if (!isArray())
        return std::nullopt;
    JSContextRef ctx = m_ctx->ctx;
    if (!m_ctx->toBytes)
        return std::nullopt;
    JSValueRef arg = static_cast<JSValueRef>(m_value);
    JSValueRef exception = nullptr;
    JSValueRef result = JSObjectCallAsFunction(ctx, m_ctx->toBytes, nullptr, 1, &arg, &exception);
    if (exception || !result || !JSValueIsObject(ctx, result))
        return std::nullopt;
    JSObjectRef typed = JSValueToObject(ctx, result, nullptr);
    if (JSValueGetTypedArrayType(ctx, result, nullptr) != kJSTypedArrayTypeUint8Array)
        return std::nullopt;
    const size_t length = JSObjectGetTypedArrayByteLength(ctx, typed, nullptr);
    const auto *bytes = static_cast<const char *>(JSObjectGetTypedArrayBytesPtr(ctx, typed, nullptr));
    if (!bytes && length > 0)
        return std::nullopt;
    const size_t offset = JSObjectGetTypedArrayByteOffset(ctx, typed, nullptr);
    return QByteArray(bytes ? bytes + offset : "", qsizetype(length));
}

// May run a getter. A missing property gives a valid Value holding undefined; an invalid one means
// that this is no object or that the getter threw.
Value Value::property(const QString &name) const
{
    JSObjectRef object = ValueAccess::object(*this);
    if (!object)
        return {};
    JSValueRef exception = nullptr;
    JsString key(name);
    JSValueRef result = JSObjectGetProperty(m_ctx->ctx, object, key.get(), &exception);
    return exception ? Value() : ValueAccess::make(m_ctx, result);
}

// A setter that throws goes unreported, and a value of another context is stored as undefined.
void Value::setProperty(const QString &name, const Value &value) const
{
    JSObjectRef object = ValueAccess::object(*this);
    if (!object)
        return;
    JSValueRef exception = nullptr;
    JsString key(name);
    JSObjectSetProperty(m_ctx->ctx, object, key.get(), ValueAccess::refIn(value, m_ctx->ctx),
                        kJSPropertyAttributeNone, &exception);
}

void Value::setHiddenProperty(const QString &name, const Value &value) const
{
    if (!isObject())
        return;
    // The C API's attributes do not apply to a name the prototype chain already has
    // ("toString"), so define it the way scripts do.
    const Context context(m_ctx);
    // Writable and configurable match a plain assignment, so scripts can still change or delete
    // the property.
    const Value descriptor = context.object();
    descriptor.setProperty(QStringLiteral("value"), value);
    descriptor.setProperty(QStringLiteral("writable"), context.boolean(true));
    descriptor.setProperty(QStringLiteral("configurable"), context.boolean(true));
    descriptor.setProperty(QStringLiteral("enumerable"), context.boolean(false));
    context.globalObject().property(QStringLiteral("Object"))
        .callMethod(QStringLiteral("defineProperty"), {*this, context.string(name), descriptor});
}

// Foreign or invalid arguments arrive as undefined, so positions do not shift. A thisObject that
// is no object of the same context is ignored.
Value Value::call(const QList<Value> &args, const Value &thisObject) const
{
    if (!isFunction())
        return {};
    JSContextRef ctx = m_ctx->ctx;
    std::vector<JSValueRef> argv;
    argv.reserve(size_t(args.size()));
    // The references in argv are bare; the Values in args keep them protected during the call.
    for (const Value &arg : args)
        argv.push_back(ValueAccess::refIn(arg, ctx));
    // When this stays null, JavaScriptCore uses the global object as this.
    JSObjectRef self = nullptr;
    if (thisObject.isObject() && thisObject.m_ctx == m_ctx)
        self = ValueAccess::object(thisObject);
    JSValueRef exception = nullptr;
    // Keep the context alive for the whole call even if the last handle is dropped inside it.
    const std::shared_ptr<ContextData> keep = m_ctx;
    JSValueRef result = JSObjectCallAsFunction(ctx, ValueAccess::object(*this), self,
                                               argv.size(), argv.data(), &exception);
    if (exception || !result)
        return {};
    // Built from keep, not m_ctx: the callee can have destroyed the Value this was called on.
    return ValueAccess::make(keep, result);
}

Value Value::callMethod(const QString &name, const QList<Value> &args) const
{
    return property(name).call(args, *this);
}

Context Value::context() const { return Context(m_ctx); }

// ---- Context ----

Context::Context() = default;

// The order matters: engine options are set before the context is made, the helpers are compiled
// before a caller's script can run, and the time limit comes last.
Context Context::create(double timeLimitSeconds)
{
    // Signal-based interruption of JIT code does not always stop a tight loop; polled traps
    // do. Options are read once, when JavaScriptCore first starts.
    static const bool pollingTraps = [] {
        // A setting already in the environment wins.
        if (!qEnvironmentVariableIsSet("JSC_usePollingTraps"))
            qputenv("JSC_usePollingTraps", "true");
        return true;
    }();
    Q_UNUSED(pollingTraps);
    auto d = std::make_shared<ContextData>();
    d->ctx = JSGlobalContextCreate(nullptr);   // a new context group of its own
    // Evaluates a function expression and protects the result until ~ContextData(). Failure gives
    // null, which the byte list conversions check for.
    auto helper = [&d](const char *source) -> JSObjectRef {
        JsString text(QString::fromLatin1(source));
        JSValueRef exception = nullptr;
        JSValueRef value = JSEvaluateScript(d->ctx, text.get(), nullptr, nullptr, 1, &exception);
        if (exception || !value || !JSValueIsObject(d->ctx, value))
            return nullptr;
        JSValueProtect(d->ctx, value);
        return JSValueToObject(d->ctx, value, nullptr);
    };
    // A byte list (every element a whole number 0..255) to a Uint8Array, or null.
    d->toBytes = helper("(function (U8) { return function (a) {"
                        " var n = a.length >>> 0, u = new U8(n);"
                        " for (var i = 0; i < n; i++) { var v = a[i];"
                        "  if (typeof v !== 'number' || !(v >= 0 && v <= 255) || v % 1 !== 0) return null;"
                        "  u[i] = v; }"
                        " return u; }; })(Uint8Array)");
    d->fromBytes = helper("(function (A) { return function (u, n) {"
                          " var a = new A(n); for (var i = 0; i < n; i++) a[i] = u[i]; return a; }; })(Array)");
    Context context(std::move(d));
    context.setExecutionTimeLimit(timeLimitSeconds);
    return context;
}

namespace {
// Runs the hook, then ends the run. The interrupted evaluate() or call() sees an exception and
// returns an invalid Value.
bool shouldTerminate(JSContextRef, void *data)
{
    auto *d = static_cast<ContextData *>(data);
    if (d->onTerminate)
        d->onTerminate();
    return true;
}
} // namespace

// Stored in ContextData, so it applies to all copies of this Context; an empty function removes
// it.
void Context::setTerminationHook(std::function<void()> hook) const
{
    if (m_d)
        m_d->onTerminate = std::move(hook);
}

// The limit belongs to the context group, and create() gives each context its own, so other
// contexts are unaffected. Zero or less removes the limit.
void Context::setExecutionTimeLimit(double seconds) const
{
    if (!m_d)
        return;
    JSContextGroupRef group = JSContextGetGroup(m_d->ctx);
    if (seconds > 0)
        JSContextGroupSetExecutionTimeLimit(group, seconds, shouldTerminate, m_d.get());
    else
        JSContextGroupClearExecutionTimeLimit(group);
}

void Context::settleHeap() const
{
    if (!m_d)
        return;
    // JSGarbageCollect only hints that a collection would be welcome.
    JSSynchronousGarbageCollectForDebugging(m_d->ctx);
    // WTF::releaseFastMallocFreeMemory(): exported, but in no installed header, so looked up;
    // without it the pages still go back, only later.
    using Release = void (*)();
    // Resolved once; a failed lookup is remembered too, and the step is then skipped.
    static const auto release = reinterpret_cast<Release>(dlsym(RTLD_DEFAULT, "_ZN3WTF27releaseFastMallocFreeMemoryEv"));
    if (release)
        release();
}

// Returns the script's completion value, so "1; 2" gives 2. Syntax errors, exceptions and the time
// limit look the same to the caller; the termination hook is what marks a timeout.
Value Context::evaluate(const QString &script) const
{
    if (!m_d)
        return {};
    JsString source(script);
    JSValueRef exception = nullptr;
    // A native function called by the script may drop the last Context, this one included.
    const std::shared_ptr<ContextData> keep = m_d;
    JSValueRef result = JSEvaluateScript(m_d->ctx, source.get(), nullptr, nullptr, 1, &exception);
    if (exception || !result)
        return {};
    return ValueAccess::make(keep, result);
}

Value Context::globalObject() const
{
    if (!m_d)
        return {};
    return ValueAccess::make(m_d, JSContextGetGlobalObject(m_d->ctx));
}

// Without a context, these return an invalid Value. With one, undefined() is valid, though
// isUndefined() is true for both.
Value Context::undefined() const { return m_d ? ValueAccess::make(m_d, JSValueMakeUndefined(m_d->ctx)) : Value(); }
Value Context::null() const { return m_d ? ValueAccess::make(m_d, JSValueMakeNull(m_d->ctx)) : Value(); }
Value Context::boolean(bool value) const { return m_d ? ValueAccess::make(m_d, JSValueMakeBoolean(m_d->ctx, value)) : Value(); }
Value Context::number(double value) const { return m_d ? ValueAccess::make(m_d, JSValueMakeNumber(m_d->ctx, value)) : Value(); }

Value Context::string(const QString &text) const
{
    if (!m_d)
        return {};
    JsString s(text);
    return ValueAccess::make(m_d, JSValueMakeString(m_d->ctx, s.get()));
}

Value Context::object() const
{
    return m_d ? ValueAccess::make(m_d, JSObjectMake(m_d->ctx, nullptr, nullptr)) : Value();
}

// Invalid elements and those of another context become undefined and keep their index.
Value Context::array(const QList<Value> &elements) const
{
    if (!m_d)
        return {};
    std::vector<JSValueRef> refs;
    refs.reserve(size_t(elements.size()));
    for (const Value &e : elements)
        refs.push_back(ValueAccess::refIn(e, m_d->ctx));
    JSValueRef exception = nullptr;
    JSObjectRef a = JSObjectMakeArray(m_d->ctx, refs.size(), refs.data(), &exception);
    return exception ? Value() : ValueAccess::make(m_d, a);
}

Value Context::fromJson(const QJsonValue &value) const
{
    switch (value.type()) {
    case QJsonValue::Null:
        return null();
    case QJsonValue::Bool:
        return boolean(value.toBool());
    case QJsonValue::Double:
        return number(value.toDouble());
    case QJsonValue::String:
        return string(value.toString());
    case QJsonValue::Array: {
        QList<Value> elements;
        for (const QJsonValue &e : value.toArray())
            elements.append(fromJson(e));
        return array(elements);
    }
    case QJsonValue::Object: {
        Value o = object();
        // QJsonObject keeps its keys sorted, so the properties are created in that order, not in
        // the order of the original text.
        const QJsonObject source = value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it)
            o.setProperty(it.key(), fromJson(it.value()));
        return o;
    }
    case QJsonValue::Undefined:
        break;
    }
    return undefined();
}

// Text that does not parse comes back as a null reference, which make() turns into an invalid
// Value; the text null gives a valid one.
Value Context::parseJson(const QString &text) const
{
    if (!m_d)
        return {};
    JsString source(text);
    return ValueAccess::make(m_d, JSValueMakeFromJSONString(m_d->ctx, source.get()));
}

namespace {

// Larger results get a buffer of their own rather than one the context keeps for good.
constexpr size_t kMaxScratchBytes = 4 * 1024 * 1024;

} // namespace

// Copies the bytes into a Uint8Array at once, then lets fromBytes build a plain Array from it.
// Lists up to 4 MiB share the context's scratch array; larger ones, and those asked for while
// scratch is being read, get a temporary array.
Value Context::byteList(const QByteArray &bytes) const
{
    if (!m_d || !m_d->fromBytes)
        return {};
    ContextData &d = *m_d;
    const size_t size = size_t(bytes.size());
    JSValueRef exception = nullptr;
    // The helper's writes into the new Array can reach a script's setter on Array.prototype,
    // which may ask for another byte list while this one is still being read.
    const bool useScratch = !d.scratchBusy && size <= kMaxScratchBytes;
    JSObjectRef typed = nullptr;
    if (useScratch && size <= d.scratchSize && d.scratch) {
        typed = d.scratch;
    } else {
        // Doubling spares slowly growing lists an allocation each time. With scratchSize at 1000,
        // a list of 1500 bytes gives max(1500, min(4194304, 2000)) = 2000, and a later one of 1900
        // reuses that. Temporary arrays get the exact size.
        const size_t capacity = useScratch ? std::max(size, std::min(kMaxScratchBytes, 2 * d.scratchSize)) : size;
        typed = JSObjectMakeTypedArray(d.ctx, kJSTypedArrayTypeUint8Array, capacity, &exception);
        if (exception || !typed)
            return {};
        // Scratch is replaced after the new array exists, so a failed allocation leaves the old
        // one and its size in place.
        if (useScratch) {
            JSValueProtect(d.ctx, typed);
            if (d.scratch)
                JSValueUnprotect(d.ctx, d.scratch);
            d.scratch = typed;
            d.scratchSize = capacity;
        }
    }
    if (size > 0) {
        void *target = JSObjectGetTypedArrayBytesPtr(d.ctx, typed, nullptr);
        if (!target)
            return {};
        std::memcpy(static_cast<char *>(target) + JSObjectGetTypedArrayByteOffset(d.ctx, typed, nullptr),
                    bytes.constData(), size);
    }
    // Declared before busy and so destroyed after it: busy writes the flag back into ContextData,
    // which must still exist then.
    const std::shared_ptr<ContextData> keep = m_d;
    // Restores the earlier value instead of clearing the flag. A nested call saves true and puts
    // true back, so the outer call's claim stands until its own exit restores false.
    struct Busy {
        bool &flag;
        bool was;
        ~Busy() { flag = was; }
    } busy{d.scratchBusy, d.scratchBusy};
    d.scratchBusy = d.scratchBusy || useScratch;
    // The count comes from here: the buffer may be longer, and a script may have replaced the
    // length getter of typed arrays.
    const JSValueRef args[] = {typed, JSValueMakeNumber(d.ctx, double(size))};
    JSValueRef result = JSObjectCallAsFunction(d.ctx, d.fromBytes, nullptr, 2, args, &exception);
    return exception ? Value() : ValueAccess::make(m_d, result);
}

// Makes an Error object without throwing it; a native function that returns it hands the script an
// ordinary value.
Value Context::error(const QString &message) const
{
    if (!m_d)
        return {};
    JsString text(message);
    JSValueRef arg = JSValueMakeString(m_d->ctx, text.get());
    JSValueRef exception = nullptr;
    JSObjectRef e = JSObjectMakeError(m_d->ctx, 1, &arg, &exception);
    return exception ? Value() : ValueAccess::make(m_d, e);
}

Value Context::function(const QString &name, Function fn) const
{
    if (!m_d)
        return {};
    // The script object takes over native, and the class finalizer deletes it.
    auto *native = new NativeFunction{std::move(fn), m_d};
    JSObjectRef f = JSObjectMake(m_d->ctx, nativeFunctionClass(), native);
    // Protects f before the lookups below, which can allocate and so start a collection.
    Value value = ValueAccess::make(m_d, f);
    // Give it the usual function members (call, apply, bind) and a name.
    Value prototype = globalObject().property(QStringLiteral("Function")).property(QStringLiteral("prototype"));
    if (prototype.isObject())
        JSObjectSetPrototype(m_d->ctx, f, ValueAccess::ref(prototype));
    JsString key(QStringLiteral("name"));
    JsString text(name);
    JSObjectSetProperty(m_d->ctx, f, key.get(), JSValueMakeString(m_d->ctx, text.get()),
                        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum, nullptr);
    return value;
}

} // namespace js
