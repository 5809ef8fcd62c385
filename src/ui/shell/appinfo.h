/*
 * Exposes two read-only strings to QML as a singleton; being CONSTANT, the version must be set
 * before QML reads it.
 */
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Application facts the shell shows (name, version).
class AppInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString name READ name CONSTANT FINAL)
    Q_PROPERTY(QString version READ version CONSTANT FINAL)
public:
    using QObject::QObject;
    QString name() const;
    QString version() const;
};
