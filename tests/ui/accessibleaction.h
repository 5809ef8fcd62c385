#pragma once

#include <QAccessible>
#include <QQuickItem>
#include <QString>

// Runs an accessible action ("Press", "Increase", ...) on an item as a screen reader does over
// AT-SPI: false when the item does not offer that action.
inline bool runAccessibleAction(QObject *object, const QString &action)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    QAccessibleInterface *iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    QAccessibleActionInterface *actions = iface ? iface->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(action))
        return false;
    actions->doAction(action);
    return true;
}

// Whether a screen reader hears the item as checked.
inline bool accessibleCheckedOf(QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    QAccessibleInterface *iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return iface && iface->state().checked;
}

// The accessible name a screen reader reads for the item.
inline QString accessibleNameOf(QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    QAccessibleInterface *iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QString();
}
