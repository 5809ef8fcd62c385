#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

// One script of the user's script library, as stored under "importedScriptInfo".
struct ImportedScriptInfo {
    QString uuid = newUuidText();
    QString name;
    QString version;
    qint64 sourceCount = 0;
    QString content;
    bool isEnabled = true;

    QString id() const { return uuid; }

    // The six keys, in field order.
    QJsonObject toJson() const;
    // "uuid" and "isEnabled" may be missing or null; the other keys are required and typed.
    static Result<ImportedScriptInfo> fromJson(const QJsonValue &value);

    // The stored form: UTF-8 JSON text of an array of records. Decoding fails as a whole.
    static QByteArray encodeList(const QList<ImportedScriptInfo> &list);
    static Result<QList<ImportedScriptInfo>> decodeList(const QByteArray &data);

    static QString newUuidText() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

    friend bool operator==(const ImportedScriptInfo &, const ImportedScriptInfo &) = default;
};

// Keys of the script store.
namespace scriptstore {
inline constexpr char kImportedScriptInfo[] = "importedScriptInfo";
inline constexpr char kAutoSwitchSource[] = "kAutoSwitchSource";
inline constexpr char kSavedJSScripts[] = "savedJSScripts";
// Ids of the scripts the user let reach this machine and the local network (kept apart from
// the records, whose format other copies of the library read).
inline constexpr char kLocalNetworkAccess[] = "scriptLocalNetworkAccess";
} // namespace scriptstore
