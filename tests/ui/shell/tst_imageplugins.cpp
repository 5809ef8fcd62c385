/*
 * Decodes one tiny picture per format and builds one QML icon, and checks which image plugin
 * libraries the process gained each time. Both tests snapshot the plugin names before the work, do
 * it, snapshot again and compare the set difference with the expected name. Since that difference
 * is relative to the running process, the result depends on what earlier rows and tests have
 * loaded.
 */
#include "imageloader.h"

#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSet>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// The module is linked in statically, so this reference registers its plugin for the import in the
// icon test.
Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)

namespace {
// The image plugins this process has loaded, by file name.
QSet<QString> loadedImagePlugins()
{
    // A set, because the kernel lists a library once for each mapped segment, so the same file
    // name turns up on several lines. If the maps file can't be opened the result is empty.
    QSet<QString> names;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return names;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // The search text is 14 characters long, so a line ending in /imageformats/libqjpeg.so
        // gives libqjpeg.so. Lines without that folder give -1 and are skipped.
        const int at = line.indexOf("/imageformats/");
        if (at >= 0)
            names.insert(QString::fromLatin1(line.mid(at + 14).trimmed()));
    }
    return names;
}
} // namespace

// Each image plugin brings its own libraries (libtiff, libmng, libLerc, libjbig...): a picture
// the app shows loads the plugin of its own format and no other. Plugins once loaded stay, so
// each case looks at what it added, each format once.
class tst_ImagePlugins : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pictureLoadsOnlyItsOwnPlugin_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("plugin");   // empty: a format Qt reads without a plugin
        QTest::newRow("jpeg") << QByteArray::fromBase64(
            "/9j/4AAQSkZJRgABAgAAAQABAAD//gAQTGF2YzU5LjM3LjEwMAD/2wBDAAgEBAQEBAUFBQUFBQYGBgYGBgYGBgYGBgYHBwcICAgHBwcGBgcHCAgICAkJCQgI"
            "CAgJCQoKCgwMCwsODg4RERT/xABMAAEBAAAAAAAAAAAAAAAAAAAABgEBAQAAAAAAAAAAAAAAAAAABgcQAQAAAAAAAAAAAAAAAAAAAAARAQAAAAAAAAAAAAAA"
            "AAAAAAD/wAARCAACAAIDASIAAhEAAxEA/9oADAMBAAIRAxEAPwCLAFF/f//Z")
                              << QSize(2, 2) << QStringLiteral("libqjpeg.so");
        QTest::newRow("webp") << QByteArray::fromBase64(
            "UklGRjwAAABXRUJQVlA4IDAAAADQAQCdASoCAAIAAgA0JaACdLoB+AADsAD+8Oj3/yC5YXXI1/8gP+QH/ID/+PIAAAA=")
                              << QSize(2, 2) << QStringLiteral("libqwebp.so");
        QTest::newRow("gif") << QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs=") << QSize(1, 1)
                             << QStringLiteral("libqgif.so");
        QTest::newRow("png") << QByteArray::fromBase64(
            "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAACXBIWXMAAAABAAAAAQBPJcTWAAAAEElEQVR4nGP4y8AARAwQCgAfrgP19hgqWQAAAABJRU5ErkJggg==")
                             << QSize(2, 2) << QString();
        QTest::newRow("bmp") << QByteArray::fromBase64(
            "Qk1GAAAAAAAAADYAAAAoAAAAAgAAAAIAAAABABgAAAAAABAAAAAAAAAAAAAAAAAAAAAAAAAAAAD9AAD9AAAAAP0AAP0AAA==")
                             << QSize(2, 2) << QString();
    }

    void pictureLoadsOnlyItsOwnPlugin()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(QString, plugin);
        // Must be taken before decode(), or the plugin would be in both snapshots and the
        // difference would be empty.
        const QSet<QString> before = loadedImagePlugins();
        const QImage image = ImageLoader::decode(bytes);
        QCOMPARE(image.size(), size);
        const QSet<QString> added = loadedImagePlugins() - before;
        // The whole set is compared, so an extra plugin fails the row just as a missing one does.
        // The png and bmp rows expect an empty set.
        QCOMPARE(added, plugin.isEmpty() ? QSet<QString>{} : QSet<QString>{plugin});
    }

    // Test slots run in declaration order, so the plugins of the picture rows are already in the
    // first snapshot and drop out of the difference.
    void iconLoadsOnlyTheSvgPlugin()
    {
        const QSet<QString> before = loadedImagePlugins();
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import Tavrin.Shell
SymbolIcon { symbol: "heart.fill"; size: 22 }
)", QUrl());
        // The caller owns the created object. Declared after the engine, it is destroyed before
        // it.
        std::unique_ptr<QObject> icon(component.create());
        QVERIFY2(icon, qPrintable(component.errorString()));
        // Drawn at its size, from the SVG (Image.Ready).
        QTRY_COMPARE_WITH_TIMEOUT(icon->property("status").toInt(), 1, 30000);
        QCOMPARE(icon->property("paintedWidth").toReal(), 22.0);
        // Read only once the icon reports ready, as the plugin is needed no earlier than the
        // loading of the picture.
        QCOMPARE(loadedImagePlugins() - before, QSet<QString>{QStringLiteral("libqsvg.so")});
    }
};

QTEST_MAIN(tst_ImagePlugins)
#include "tst_imageplugins.moc"
