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

