#pragma once

#include <QQuickItem>
#include <QString>

// The first item named name below root, searching the visual tree: delegates, a layout's items
// and popups have their view, Loader or overlay as parent item only.
inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}
