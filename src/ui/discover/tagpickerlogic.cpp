/*
 * Builds the two fixed tags, converts tags and their categories to and from the maps that QML
 * uses, and tells which fixed chip is lit for a selected id. Nothing is kept between calls.
 */
#include "tagpickerlogic.h"

namespace hometags {

Tag defaultTag()
{
    return Tag{kDefaultId, QStringLiteral("全部"), std::nullopt};
}

Tag rankListTag()
{
    return Tag{kRankListId, QStringLiteral("排行榜"), std::nullopt};
}

QVariantMap toVariant(const Tag &tag)
{
    QVariantMap map{{QStringLiteral("id"), tag.id}, {QStringLiteral("name"), tag.name}};
    if (tag.digest)
        map.insert(QStringLiteral("digest"), *tag.digest);
    return map;
}

Tag fromVariant(const QVariantMap &map)
{
    const QString id = map.value(QStringLiteral("id")).toString();
    // Trimmed for this test only: an id with spaces around it is kept as it came. A blank id drops
    // the map's name and digest as well, since the default tag replaces the whole map.
    if (id.trimmed().isEmpty())
        return defaultTag();
    Tag tag{id, map.value(QStringLiteral("name")).toString(), std::nullopt};
    const QVariant digest = map.value(QStringLiteral("digest"));
    // QML hands an absent digest over as undefined or null.
    if (digest.isValid() && !digest.isNull())
        tag.digest = digest.toString();
    return tag;
}

QVariantList categoriesToVariant(const QList<TagCategory> &categories)
{
    QVariantList out;
    out.reserve(categories.size());
    for (const TagCategory &category : categories) {
        QVariantList tags;
        tags.reserve(category.tags.size());
        for (const Tag &tag : category.tags)
            tags.append(toVariant(tag));
        out.append(QVariantMap{{QStringLiteral("key"), category.id.toString(QUuid::WithoutBraces)},
                               {QStringLiteral("name"), category.name},
                               {QStringLiteral("tags"), tags}});
    }
    return out;
}

} // namespace hometags

bool TagPickerLogic::defaultHighlighted(const QString &selectedId)
{
    // Two ids light this chip, but the id itself is not rewritten: a selected "new" stays "new"
    // for its other users.
    return selectedId == hometags::kDefaultId || selectedId == u"new";
}

bool TagPickerLogic::rankListHighlighted(const QString &selectedId)
{
    return selectedId == hometags::kRankListId;
}
