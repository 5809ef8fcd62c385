#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class Clock;
class SettingsStore;

// Helpers shared by the history and statistics managers for their records in the settings store.
namespace historystorage {

// The bytes stored under key: a data value, or text as UTF-8. Absent when the key is missing.
std::optional<QByteArray> readBytes(const SettingsStore *settings, const QString &key);

// Keeps a stored value that could not be read (wholly or in part) under
// "<key>.unreadable-<yyyyMMdd-hhmmss>", so that the next write of key loses nothing.
void setAside(SettingsStore *settings, const Clock *clock, const QString &key, const QByteArray &bytes);

// Exact text equality in which canonically equivalent Unicode texts are equal.
bool sameText(const QString &a, const QString &b);

} // namespace historystorage
