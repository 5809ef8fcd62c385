#pragma once

#include "platform/json/jsonnode.h"

#include <QByteArray>
#include <QString>

#include <optional>

class Clock;
class SettingsStore;

// Helpers shared by the history and statistics managers for their records in the settings store.
namespace historystorage {

struct StoredRecord {
    QByteArray bytes;   // as stored, for setAside() when only part of it reads
    JsonNode root;
};

// The stored JSON record under key when its top level is of the wanted kind. A value that is
// not is set aside and reads as absent, like a missing key.
std::optional<StoredRecord> readRecord(SettingsStore *settings, const Clock *clock, const QString &key,
                                       JsonNode::Kind wanted);

// Keeps a stored value that could not be read (wholly or in part) under
// "<key>.unreadable-<yyyyMMdd-hhmmss>", so that the next write of key loses nothing. A value kept
// aside already is not kept again. The caller writes back what it could read.
void setAside(SettingsStore *settings, const Clock *clock, const QString &key, const QByteArray &bytes);

// Exact text equality in which canonically equivalent Unicode texts are equal.
bool sameText(const QString &a, const QString &b);

} // namespace historystorage
