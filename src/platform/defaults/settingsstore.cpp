#include "settingsstore.h"

#include <cmath>

namespace {

std::optional<double> numberFromText(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace

std::optional<SettingsStore::Type> SettingsStore::typeOf(const QString &key) const
{
    if (auto e = load(key))
        return e->type;
    return std::nullopt;
}

std::optional<QString> SettingsStore::string(const QString &key) const
{
    const auto e = load(key);
    if (!e)
        return std::nullopt;
    switch (e->type) {
    case Type::String: return e->value.toString();
    case Type::Int: return QString::number(e->value.toLongLong());
    case Type::Double: return QString::number(e->value.toDouble(), 'g', 17);
    default: return std::nullopt;
    }
}

std::optional<qint64> SettingsStore::integer(const QString &key) const
{
    const auto e = load(key);
    if (!e)
        return std::nullopt;
    switch (e->type) {
    case Type::Int: return e->value.toLongLong();
    case Type::Bool: return e->value.toBool() ? 1 : 0;
    case Type::Double: {
        const double v = e->value.toDouble();
        if (!std::isfinite(v) || std::abs(v) > 9.2e18)
            return std::nullopt;
        return qint64(v);
    }
    case Type::String:
        if (auto v = numberFromText(e->value.toString()); v && std::abs(*v) < 9.2e18)
            return qint64(*v);
        return std::nullopt;
    default: return std::nullopt;
    }
}

std::optional<double> SettingsStore::real(const QString &key) const
{
    const auto e = load(key);
    if (!e)
        return std::nullopt;
    switch (e->type) {
    case Type::Double: return e->value.toDouble();
    case Type::Int: return double(e->value.toLongLong());
    case Type::Bool: return e->value.toBool() ? 1.0 : 0.0;
    case Type::String: return numberFromText(e->value.toString());
    default: return std::nullopt;
    }
}

std::optional<bool> SettingsStore::boolean(const QString &key) const
{
    const auto e = load(key);
    if (!e)
        return std::nullopt;
    switch (e->type) {
    case Type::Bool: return e->value.toBool();
    case Type::Int: return e->value.toLongLong() != 0;
    case Type::Double: return e->value.toDouble() != 0.0;
    case Type::String: {
        const QString t = e->value.toString().trimmed().toLower();
        if (t == u"true" || t == u"yes")
            return true;
        if (t == u"false" || t == u"no")
            return false;
        if (auto v = numberFromText(t))
            return *v != 0.0;
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

std::optional<QByteArray> SettingsStore::data(const QString &key) const
{
    const auto e = load(key);
    if (!e || e->type != Type::Data)
        return std::nullopt;
    return e->value.toByteArray();
}

std::optional<QStringList> SettingsStore::stringList(const QString &key) const
{
    const auto e = load(key);
    if (!e || e->type != Type::StringList)
        return std::nullopt;
    return e->value.toStringList();
}

std::optional<QJsonValue> SettingsStore::json(const QString &key) const
{
    const auto e = load(key);
    if (!e || e->type != Type::Json)
        return std::nullopt;
    return e->value.value<QJsonValue>();
}

void SettingsStore::write(const QString &key, Type type, QVariant value)
{
    store(key, Entry{type, std::move(value)});
    Q_EMIT changed(key);
}

void SettingsStore::setString(const QString &key, const QString &value) { write(key, Type::String, value); }
void SettingsStore::setInteger(const QString &key, qint64 value) { write(key, Type::Int, value); }
void SettingsStore::setReal(const QString &key, double value) { write(key, Type::Double, value); }
void SettingsStore::setBoolean(const QString &key, bool value) { write(key, Type::Bool, value); }
void SettingsStore::setData(const QString &key, const QByteArray &value) { write(key, Type::Data, value); }
void SettingsStore::setStringList(const QString &key, const QStringList &value) { write(key, Type::StringList, value); }
void SettingsStore::setJson(const QString &key, const QJsonValue &value) { write(key, Type::Json, QVariant::fromValue(value)); }

void SettingsStore::remove(const QString &key)
{
    erase(key);
    Q_EMIT changed(key);
}

std::optional<SettingsStore::Entry> MemorySettingsStore::load(const QString &key) const
{
    auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}
