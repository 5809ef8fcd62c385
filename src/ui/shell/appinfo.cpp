/*
 * Supplies the shell's fixed name and Qt's application version string.
 */
#include "appinfo.h"

#include <QCoreApplication>

QString AppInfo::name() const { return QStringLiteral("Tavrin"); }
QString AppInfo::version() const { return QCoreApplication::applicationVersion(); }
