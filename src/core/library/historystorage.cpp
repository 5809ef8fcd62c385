#include "historystorage.h"

#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHistory, "tavrin.core.library.history")

namespace historystorage {

namespace {

// The bytes stored under key: a data value, text as UTF-8, or a JSON or text-list value written
// out as JSON. Absent when the key is missing.
std::optional<QByteArray> readBytes(const SettingsStore *settings, const QString &key)
{
    if (auto bytes = settings->data(key))
        return bytes;
    if (auto text = settings->string(key))
        return text->toUtf8();
    if (auto json = settings->json(key)) {
        if (json->isArray())
            return QJsonDocument(json->toArray()).toJson(QJsonDocument::Compact);
        if (json->isObject())
            return QJsonDocument(json->toObject()).toJson(QJsonDocument::Compact);
    }
    if (auto list = settings->stringList(key))
        return QJsonDocument(QJsonArray::fromStringList(*list)).toJson(QJsonDocument::Compact);
    if (settings->contains(key))
        return QByteArray();   // nothing that can be read back
    return std::nullopt;
}

} // namespace

std::optional<StoredRecord> readRecord(SettingsStore *settings, const Clock *clock, const QString &key,
                                       JsonNode::Kind wanted)
{
    std::optional<QByteArray> bytes = readBytes(settings, key);
    if (!bytes)
        return std::nullopt;
    auto root = JsonNode::parse(*bytes);
    if (!root || root->kind() != wanted) {
        // Nothing of it reads: once kept aside it goes, so the next start does not keep it again.
        setAside(settings, clock, key, *bytes);
        settings->remove(key);
        return std::nullopt;
    }
    return StoredRecord{std::move(*bytes), std::move(root).value()};
}

void setAside(SettingsStore *settings, const Clock *clock, const QString &key, const QByteArray &bytes)
{
    const QString prefix = key + QStringLiteral(".unreadable-");
    for (const QString &existing : settings->keys()) {
        if (existing.startsWith(prefix) && settings->data(existing) == bytes)
            return;   // this very value is kept already
    }
    const QDateTime now = (clock ? clock : Clock::system())->now();
    const QString aside = key + QStringLiteral(".unreadable-") + now.toString(QStringLiteral("yyyyMMdd-hhmmss"));
    qCWarning(lcHistory) << "stored value" << key << "could not be read in full; kept as" << aside;
    settings->setData(aside, bytes);
}

bool sameText(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    if (a.isEmpty() || b.isEmpty())
        return false;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace historystorage
