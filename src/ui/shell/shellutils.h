#pragma once

#include <QObject>
#include <QPointF>
#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Small helpers that QML cannot do well by itself: icon names, blank-text checks, bubble geometry.
class ShellUtils : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The tab bar's height: Theme and the bubble's geometry share this one value.
    Q_PROPERTY(int tabBarHeight READ tabBarHeight CONSTANT FINAL)
public:
    // Made by QML only, through create(), which also gives the engine the provider of our own
    // icons (see iconSource).
    static ShellUtils *create(QQmlEngine *engine, QJSEngine *);

    static int tabBarHeight();

    // The freedesktop icon name for one of the symbol names the screens use, and our own
    // SVG used when the desktop's icon theme lacks it. The SVG comes through an image provider
    // that names its format: Qt Quick, given a file or resource, asks every image plugin first
    // (each loaded with its libraries, about 1 MB).
    Q_INVOKABLE static QString iconName(const QString &symbol);
    Q_INVOKABLE static QUrl iconSource(const QString &symbol);

    // True when text holds nothing but white space and line breaks (the full-width space,
    // tabs, U+000A–U+000D, U+0085 and the line and paragraph separators included).
    Q_INVOKABLE static bool isBlank(const QString &text);
    // The bubble mini player's resting centre, and where a centre dropped at (x, y) comes to rest.
    Q_INVOKABLE static QPointF bubbleAnchor(double width, double height, double topInset, double bottomInset);
    Q_INVOKABLE static QPointF bubbleSnap(double width, double height, double topInset, double bottomInset,
                                          double x, double y);
    // A usable remote address, or an empty one.
    Q_INVOKABLE static QUrl webUrl(const QString &text);
    // Puts text on the system clipboard.
    Q_INVOKABLE static void copyText(const QString &text);
    // Room the mini players (bubble or capsule) cover at the foot of a page, in item units.
    static constexpr double kMiniPlayerRoom = 120;
    // Gives every vertical list or flickable of page that reaches down to its bottom edge at
    // least room of bottom margin, so its last row can scroll up clear of the mini player.
    Q_INVOKABLE static void keepRoomBelow(QQuickItem *page, double room = kMiniPlayerRoom);

private:
    explicit ShellUtils(QObject *parent) : QObject(parent) {}
};
