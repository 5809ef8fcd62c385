#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The bytes of a file in the fixtures folder beside these tests.
inline QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(TAVRIN_TEST_SOURCE_DIR "/fixtures/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}
