#include "platform/defaults/settingkeys.h"

#include "platform/defaults/settingsstore.h"

#include <QJsonValue>

namespace settingkeys {

bool read(const SettingsStore &store, SettingKey<bool> key) { return store.boolean(key.name, key.fallback); }
qint64 read(const SettingsStore &store, SettingKey<qint64> key) { return store.integer(key.name, key.fallback); }
double read(const SettingsStore &store, SettingKey<double> key) { return store.real(key.name, key.fallback); }

QString read(const SettingsStore &store, SettingKey<QStringView> key)
{
    return store.string(key.name).value_or(key.fallback.toString());
}

QByteArray read(const SettingsStore &store, SettingKey<QByteArrayView> key)
{
    return store.data(key.name).value_or(key.fallback.toByteArray());
}

QStringList read(const SettingsStore &store, SettingKey<TextList> key)
{
    return store.stringList(key.name).value_or(QStringList());
}

QJsonValue read(const SettingsStore &store, SettingKey<Json> key)
{
    return store.json(key.name).value_or(QJsonValue());
}

std::optional<double> stored(const SettingsStore &store, SettingKey<double> key) { return store.real(key.name); }
std::optional<QByteArray> stored(const SettingsStore &store, SettingKey<QByteArrayView> key) { return store.data(key.name); }
std::optional<QStringList> stored(const SettingsStore &store, SettingKey<TextList> key) { return store.stringList(key.name); }

void write(SettingsStore &store, SettingKey<bool> key, bool value) { store.setBoolean(key.name, value); }
void write(SettingsStore &store, SettingKey<qint64> key, qint64 value) { store.setInteger(key.name, value); }
void write(SettingsStore &store, SettingKey<double> key, double value) { store.setReal(key.name, value); }
void write(SettingsStore &store, SettingKey<QStringView> key, const QString &value) { store.setString(key.name, value); }
void write(SettingsStore &store, SettingKey<QByteArrayView> key, const QByteArray &value) { store.setData(key.name, value); }
void write(SettingsStore &store, SettingKey<TextList> key, const QStringList &value) { store.setStringList(key.name, value); }
void write(SettingsStore &store, SettingKey<Json> key, const QJsonValue &value) { store.setJson(key.name, value); }

} // namespace settingkeys
