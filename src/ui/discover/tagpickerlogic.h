#pragma once

#include "core/models/records.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// Tags as the home screen and its tag picker pass them around in QML: {id, name, digest},
// with digest left out when the tag has none.
namespace hometags {
inline const QString kDefaultId = QStringLiteral("hot");
inline const QString kRankListId = QStringLiteral("leaderboard");
Tag defaultTag();       // "hot" / "全部"
Tag rankListTag();   // "leaderboard" / "排行榜"
QVariantMap toVariant(const Tag &tag);
// A map without an id, or with a blank one, gives the default tag.
Tag fromVariant(const QVariantMap &map);
// [{key, name, tags: [tag maps]}], in the platform's order.
QVariantList categoriesToVariant(const QList<TagCategory> &categories);
} // namespace hometags

// What the tag picker decides: its two fixed chips and which chip is highlighted for the
// selected tag (by id alone). Stateless.
class TagPickerLogic : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantMap defaultTag READ defaultTag CONSTANT FINAL)
    Q_PROPERTY(QVariantMap rankListTag READ rankListTag CONSTANT FINAL)
public:
    using QObject::QObject;

    static QVariantMap defaultTag() { return hometags::toVariant(hometags::defaultTag()); }
    static QVariantMap rankListTag() { return hometags::toVariant(hometags::rankListTag()); }
    // The default chip also stands for the platforms' "new" tag.
    Q_INVOKABLE static bool defaultHighlighted(const QString &selectedId);
    Q_INVOKABLE static bool rankListHighlighted(const QString &selectedId);
};
