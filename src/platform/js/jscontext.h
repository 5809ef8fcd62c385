#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// A small layer over JavaScriptCore. Every escaping exception is swallowed: a failed
// evaluation or call yields an invalid Value, which reads as undefined. Values keep their
// context alive, so a stored handler stays callable after its context was replaced.
// Main thread only; promise jobs run when the outermost call into JavaScript returns.
namespace js {

struct ContextData;
class Context;

class Value {
public:
    Value();
    ~Value();
    Value(const Value &other);
    Value &operator=(const Value &other);

    // False for "no value": a failed evaluation or call, or a default-made Value.
    bool isValid() const;
    bool isUndefined() const;           // true for invalid values too
    bool isNull() const;
    bool isUndefinedOrNull() const { return isUndefined() || isNull(); }
    bool isString() const;
    bool isObject() const;
    bool isArray() const;
    bool isFunction() const;

    QString toString() const;           // the script's string conversion
    QByteArray toUtf8() const;          // toString().toUtf8() without the copy in between
    double toNumber() const;
    qint32 toInt32() const;             // ToInt32
    // Text, numbers, booleans, null, arrays and objects as such (the JSON form of the value);
    // undefined, functions and values JSON cannot hold give an undefined QJsonValue.
    QJsonValue toJson() const;
    // An Array whose every element is a whole number from 0 to 255; anything else: nullopt.
    std::optional<QByteArray> toByteList() const;

    Value property(const QString &name) const;
    void setProperty(const QString &name, const Value &value) const;
    // A property that enumeration and JSON text leave out.
    void setHiddenProperty(const QString &name, const Value &value) const;
    // Calls the value as a function; an invalid Value when it is none or when it throws.
    Value call(const QList<Value> &args = {}, const Value &thisObject = Value()) const;
    Value callMethod(const QString &name, const QList<Value> &args = {}) const;

    // The context the value belongs to (invalid for an invalid value).
    Context context() const;

private:
    friend class Context;
    friend struct ValueAccess;
    std::shared_ptr<ContextData> m_ctx;
    const void *m_value = nullptr;      // a protected JSValueRef
};

class Context {
public:
    using Function = std::function<Value(const Context &context, const QList<Value> &args)>;

    Context();                          // no context
    // A new context in a group of its own; every evaluation and call into it is stopped after
    // timeLimitSeconds (0: no limit).
    static Context create(double timeLimitSeconds = 0);

    bool isValid() const { return bool(m_d); }
    void setExecutionTimeLimit(double seconds) const;
    // Called (on the running thread, with the script still on the stack: it must not call into
    // the context) each time the time limit stops a run.
    void setTerminationHook(std::function<void()> hook) const;

    Value evaluate(const QString &script) const;
    // Collects everything unreachable now, then gives the allocator's free pages back to the
    // system. For idle time after heavy work (loading scripts): left alone, the allocator's own
    // thread hands those pages back later, holding locks the next script run waits on.
    void settleHeap() const;
    Value globalObject() const;

    Value undefined() const;
    Value null() const;
    Value boolean(bool value) const;
    Value number(double value) const;
    Value string(const QString &text) const;
    Value object() const;
    Value array(const QList<Value> &elements = {}) const;
    Value fromJson(const QJsonValue &value) const;
    // The script engine's own JSON.parse of text; invalid for text that does not parse.
    Value parseJson(const QString &text) const;
    Value byteList(const QByteArray &bytes) const;
    Value error(const QString &message) const;
    Value function(const QString &name, Function fn) const;

private:
    friend class Value;
    friend struct ValueAccess;
    explicit Context(std::shared_ptr<ContextData> d) : m_d(std::move(d)) {}
    std::shared_ptr<ContextData> m_d;
};

} // namespace js
