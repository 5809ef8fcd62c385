/*
 * Turns script records into JSON and back for storage. Writing goes from encodeList through
 * toJson; reading goes from decodeList through fromJson, which checks each field's type and names
 * the offending key in its error. One bad record makes decodeList return that error without the
 * records read before it.
 */
#include "core/engine/importedscriptinfo.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

Error decodingError(const QString &what)
{
    return Error{QStringLiteral("JSON"), -1, what};
}

} // namespace

QJsonObject ImportedScriptInfo::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("uuid"), uuid);
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("version"), version);
    o.insert(QStringLiteral("sourceCount"), sourceCount);
    o.insert(QStringLiteral("content"), content);
    o.insert(QStringLiteral("isEnabled"), isEnabled);
    return o;
}

Result<ImportedScriptInfo> ImportedScriptInfo::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return decodingError(QStringLiteral("record is not an object"));
    const QJsonObject o = value.toObject();
    ImportedScriptInfo info;
    // A record without a uuid keeps the new random one its default initializer made.
    const QJsonValue uuid = o.value(QStringLiteral("uuid"));
    if (uuid.isString())
        info.uuid = uuid.toString();
    else if (!uuid.isUndefined() && !uuid.isNull())
        return decodingError(QStringLiteral("uuid"));
    for (auto [key, target] : {std::pair{"name", &info.name}, {"version", &info.version},
                               {"content", &info.content}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString())
            return decodingError(QLatin1String(key));
        *target = v.toString();
    }
    const QJsonValue count = o.value(QStringLiteral("sourceCount"));
    // Anything but a whole number is refused: 3.0 gives 3, while 3.5 and "3" are errors. The bound
    // 9.0e15 lies just under 2^53, up to which a double holds whole numbers exactly, so the cast
    // to qint64 loses nothing.
    const double n = count.toDouble(std::nan(""));
    if (!count.isDouble() || n != std::trunc(n) || std::abs(n) > 9.0e15)
        return decodingError(QStringLiteral("sourceCount"));
    info.sourceCount = qint64(n);
    const QJsonValue enabled = o.value(QStringLiteral("isEnabled"));
    if (enabled.isBool())
        info.isEnabled = enabled.toBool();
    else if (!enabled.isUndefined() && !enabled.isNull())
        return decodingError(QStringLiteral("isEnabled"));
    return info;
}

QByteArray ImportedScriptInfo::encodeList(const QList<ImportedScriptInfo> &list)
{
    QJsonArray array;
    for (const ImportedScriptInfo &info : list)
        array.append(info.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

Result<QList<ImportedScriptInfo>> ImportedScriptInfo::decodeList(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return decodingError(QStringLiteral("library is not a JSON array"));
    // An empty array is valid and gives an empty list.
    QList<ImportedScriptInfo> list;
    for (const QJsonValue &v : doc.array()) {
        Result<ImportedScriptInfo> info = fromJson(v);
        if (!info)
            return info.error();
        list.append(*info);
    }
    return list;
}
