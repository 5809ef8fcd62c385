/*
 * Checks how the theme and the player's appearance settings travel between the settings store and
 * their two managers. Tests of reading fill a fresh in-memory store, build a manager on it and
 * compare what the manager reports, so the store has to be filled first. Tests of writing go the
 * other way: they call setters and look at the stored values or count the store's change signals.
 * Stored choices are Chinese labels, so English names fall back to the defaults.
 */
#include "playerappearancemanager.h"
#include "thememanager.h"

#include "platform/defaults/settingsstore.h"
#include "platform/desktop/systemcolorscheme.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using PAM = PlayerAppearanceManager;

class tst_Appearance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void themeFromStore_data();
    void themeFromStore();
    void themeWritesEveryAssignment();
    void themeFollowsSystemOnlyWhenAsked();

    void freshInstallWritesNothing();
    void choicesReadByLabel_data();
    void choicesReadByLabel();
    void storedZeroAndFalseAreKept();
    void highlightColour_data();
    void highlightColour();
    void highlightColourRoundTrip();
    void allTabsOffAtStartTurnsHomeOn();
    void turningOffLastTabTurnsHomeBackOn_data();
    void turningOffLastTabTurnsHomeBackOn();
    void everyAssignmentIsWritten();
};

void tst_Appearance::themeFromStore_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<ThemeManager::AppTheme>("expected");
    // An invalid QVariant stands for a key that was never stored.
    QTest::newRow("nothing") << QVariant() << ThemeManager::AppTheme::System;
    QTest::newRow("dark label") << QVariant(QStringLiteral("深色模式")) << ThemeManager::AppTheme::Dark;
    QTest::newRow("light label") << QVariant(QStringLiteral("浅色模式")) << ThemeManager::AppTheme::Light;
    // The stored form is the Chinese label, so neither spelling of the English name is recognised
    // and both give System.
    QTest::newRow("english name") << QVariant(QStringLiteral("dark")) << ThemeManager::AppTheme::System;
    QTest::newRow("capitalised") << QVariant(QStringLiteral("Dark")) << ThemeManager::AppTheme::System;
}

void tst_Appearance::themeFromStore()
{
    QFETCH(QVariant, stored);
    QFETCH(ThemeManager::AppTheme, expected);
    MemorySettingsStore store;
    if (stored.isValid())
        store.setString(QStringLiteral("selectedTheme"), stored.toString());
    SystemColorScheme system;
    ThemeManager theme(&store, &system);
    QCOMPARE(theme.selectedTheme(), expected);
    // Reading never writes: an unknown text stays until the next assignment.
    QCOMPARE(store.string(QStringLiteral("selectedTheme")).has_value(), stored.isValid());
    if (stored.isValid())
        QCOMPARE(*store.string(QStringLiteral("selectedTheme")), stored.toString());
}

void tst_Appearance::themeWritesEveryAssignment()
{
    MemorySettingsStore store;
    SystemColorScheme system;
    ThemeManager theme(&store, &system);
    // Light is set once before the spies exist, so the counted assignment repeats the present
    // value; it must still signal and write once.
    theme.setSelectedTheme(ThemeManager::AppTheme::Light);
    QSignalSpy changed(&theme, &ThemeManager::selectedThemeChanged);
    QSignalSpy writes(&store, &SettingsStore::changed);
    theme.setSelectedTheme(ThemeManager::AppTheme::Light);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(writes.count(), 1);
    QCOMPARE(*store.string(QStringLiteral("selectedTheme")), QStringLiteral("浅色模式"));
}

void tst_Appearance::themeFollowsSystemOnlyWhenAsked()
{
    MemorySettingsStore store;
    SystemColorScheme system;
    ThemeManager theme(&store, &system);
    QSignalSpy dark(&theme, &ThemeManager::darkChanged);
    QVERIFY(!theme.isDark());   // unknown desktop preference reads as light
    system.setDark(true);
    QVERIFY(theme.isDark());
    QCOMPARE(dark.count(), 1);
    theme.setSelectedTheme(ThemeManager::AppTheme::Light);
    QVERIFY(!theme.isDark());
    // The desktop is already dark, so it goes light first to make the next call a real change.
    system.setDark(false);
    system.setDark(true);
    QVERIFY(!theme.isDark());   // forced light ignores the desktop
    theme.setSelectedTheme(ThemeManager::AppTheme::Dark);
    QVERIFY(theme.isDark());
}

void tst_Appearance::freshInstallWritesNothing()
{
    MemorySettingsStore store;
    PAM m(&store);
    // Building the manager must leave the store empty: the defaults checked below come from the
    // manager and are not written until something is assigned.
    QVERIFY(store.keys().isEmpty());
    QCOMPARE(m.coverShape(), PAM::CoverShapeStyle::Circle);
    QCOMPARE(m.playerPresentation(), PAM::PlayerPresentationStyle::Sheet);
    QCOMPARE(m.floatingPlayerStyle(), PAM::FloatingPlayerStyle::Bubble);
    QCOMPARE(m.capsuleBottomOffset(), 8.0);
    QCOMPARE(m.capsuleTimeDisplayStyle(), PAM::CapsuleTimeDisplayStyle::Remaining);
    QCOMPARE(m.capsuleShowNextButton(), false);
    QCOMPARE(m.lyricDisplayStyle(), PAM::LyricDisplayStyle::Standard);
    QCOMPARE(m.homeLandingStyle(), PAM::HomeLandingStyle::Playlist);
    QVERIFY(m.showHomeTab() && m.showSearchTab() && m.showFavoritesTab() && m.showDownloadTab());
    QCOMPARE(m.lyricHighlightColor(), QColor(235, 77, 75));
}

void tst_Appearance::choicesReadByLabel_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected");
    // fullScreen is not a stored label, so the value falls back to 0, the default; the label in
    // the next row gives 1.
    QTest::newRow("presentation case name") << "playerPresentationStyle" << "fullScreen" << 0;
    QTest::newRow("presentation label") << "playerPresentationStyle" << QStringLiteral("全屏") << 1;
    // The same text means circle for the cover and bubble for the floating player, so it has to be
    // read by key; both are value 0.
    QTest::newRow("bubble shares a label with circle") << "floatingPlayerStyle" << QStringLiteral("圆形") << 0;
    QTest::newRow("capsule") << "floatingPlayerStyle" << QStringLiteral("胶囊") << 1;
    QTest::newRow("cover circle") << "playerCoverShape" << QStringLiteral("圆形") << 0;
    QTest::newRow("cover square") << "playerCoverShape" << QStringLiteral("方形") << 1;
    QTest::newRow("lyric left") << "lyricDisplayStyle" << QStringLiteral("左侧贴边") << 2;
    QTest::newRow("capsule both") << "capsuleTimeDisplayStyle" << QStringLiteral("播放+总时长") << 2;
    QTest::newRow("home rank list") << "homeLandingStyle" << QStringLiteral("排行榜") << 1;
}

void tst_Appearance::choicesReadByLabel()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(int, expected);
    MemorySettingsStore store;
    store.setString(key, stored);
    PAM m(&store);
    const QMetaObject *mo = m.metaObject();
    const QHash<QString, const char *> properties{
        {QStringLiteral("playerPresentationStyle"), "playerPresentation"},
        {QStringLiteral("floatingPlayerStyle"), "floatingPlayerStyle"},
        {QStringLiteral("playerCoverShape"), "coverShape"},
        {QStringLiteral("lyricDisplayStyle"), "lyricDisplayStyle"},
        {QStringLiteral("capsuleTimeDisplayStyle"), "capsuleTimeDisplayStyle"},
        {QStringLiteral("homeLandingStyle"), "homeLandingStyle"}};
    // The six choices are of different enum types, so they are read through the meta-object and
    // compared as plain ints. Key and property names differ for two of them, as with
    // playerCoverShape and coverShape.
    const QMetaProperty p = mo->property(mo->indexOfProperty(properties.value(key)));
    QCOMPARE(p.read(&m).toInt(), expected);
    QCOMPARE(*store.string(key), stored);   // left as it was
}

void tst_Appearance::storedZeroAndFalseAreKept()
{
    MemorySettingsStore store;
    // Zero and false are also what a missing value could be taken for, so the manager has to tell
    // stored from absent: absent would give 8 and a shown tab.
    store.setReal(QStringLiteral("capsuleBottomOffset"), 0);
    store.setBoolean(QStringLiteral("showSearchTab"), false);
    PAM m(&store);
    QCOMPARE(m.capsuleBottomOffset(), 0.0);
    QVERIFY(!m.showSearchTab());
}

void tst_Appearance::highlightColour_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QColor>("expected");
    const QColor pink(235, 77, 75);
    // The colour needs an array of four JSON numbers. Three numbers, four strings, or text that is
    // no JSON give the default pink.
    QTest::newRow("three numbers") << QByteArray("[1,0,0]") << pink;
    QTest::newRow("four texts") << QByteArray(R"(["1","0","0","1"])") << pink;
    QTest::newRow("not json") << QByteArray("ff0000") << pink;
    QColor red;
    red.setRgbF(1, 0, 0, 0.5);
    QTest::newRow("four numbers") << QByteArray("[1,0,0,0.5]") << red;
}

void tst_Appearance::highlightColour()
{
    QFETCH(QByteArray, data);
    QFETCH(QColor, expected);
    MemorySettingsStore store;
    store.setData(QStringLiteral("playerLyricHighlightRGBA"), data);
    PAM m(&store);
    // Compared as 8-bit channels, so small rounding of the stored fractions does not matter.
    QCOMPARE(m.lyricHighlightColor().rgba(), expected.rgba());
}

void tst_Appearance::highlightColourRoundTrip()
{
    MemorySettingsStore store;
    {
        // The inner scope ends the first manager, so the second can know the colour from the store
        // alone.
        PAM m(&store);
        m.setLyricHighlightColor(QColor(10, 200, 30, 128));
        const QJsonArray a = QJsonDocument::fromJson(*store.data(QStringLiteral("playerLyricHighlightRGBA"))).array();
        QCOMPARE(a.size(), 4);
    }
    PAM again(&store);
    QCOMPARE(again.lyricHighlightColor().rgba(), QColor(10, 200, 30, 128).rgba());
}

void tst_Appearance::allTabsOffAtStartTurnsHomeOn()
{
    MemorySettingsStore store;
    for (const char *key : {"showHomeTab", "showSearchTab", "showFavoritesTab", "showDownloadTab"})
        store.setBoolean(QString::fromLatin1(key), false);
    PAM m(&store);
    QVERIFY(m.showHomeTab());
    QVERIFY(!m.showSearchTab() && !m.showFavoritesTab() && !m.showDownloadTab());
    // The correction is written back, so the store no longer holds four tabs off.
    QCOMPARE(*store.boolean(QStringLiteral("showHomeTab")), true);
}

void tst_Appearance::turningOffLastTabTurnsHomeBackOn_data()
{
    QTest::addColumn<QString>("lastOn");
    QTest::newRow("downloads last") << "showDownloadTab";
    QTest::newRow("home last") << "showHomeTab";
}

void tst_Appearance::turningOffLastTabTurnsHomeBackOn()
{
    QFETCH(QString, lastOn);
    MemorySettingsStore store;
    PAM m(&store);
    // Switches off three tabs and leaves lastOn as the one still shown. Properties are set by name
    // so the row can choose the tab.
    for (const char *p : {"showHomeTab", "showSearchTab", "showFavoritesTab", "showDownloadTab"}) {
        if (QString::fromLatin1(p) != lastOn)
            m.setProperty(p, false);
    }
    QVERIFY(m.property(lastOn.toLatin1()).toBool());
    // The spy starts here so that the earlier switching off of home is not counted.
    QSignalSpy homeChanged(&m, &PAM::showHomeTabChanged);
    m.setProperty(lastOn.toLatin1(), false);
    QVERIFY(m.showHomeTab());
    QCOMPARE(*store.boolean(QStringLiteral("showHomeTab")), true);
    if (lastOn == u"showHomeTab") {
        QCOMPARE(homeChanged.count(), 2);   // observers see it go off and back on
    } else {
        // With downloads last, home was switched off before the spy, so coming back on is its one
        // signal.
        QCOMPARE(homeChanged.count(), 1);
        QCOMPARE(*store.boolean(lastOn), false);
    }
}

void tst_Appearance::everyAssignmentIsWritten()
{
    MemorySettingsStore store;
    PAM m(&store);
    QSignalSpy writes(&store, &SettingsStore::changed);
    m.setCoverShape(m.coverShape());
    m.setCapsuleBottomOffset(m.capsuleBottomOffset());
    m.setCapsuleShowNextButton(m.capsuleShowNextButton());
    // Shown is the default, so this too repeats the present value.
    m.setShowSearchTab(true);
    m.setLyricHighlightColor(m.lyricHighlightColor());
    // Five setters, five writes: equal values are not skipped, and the defaults thereby reach a
    // store that was empty before.
    QCOMPARE(writes.count(), 5);
    QCOMPARE(*store.string(QStringLiteral("playerCoverShape")), QStringLiteral("圆形"));
    QCOMPARE(*store.real(QStringLiteral("capsuleBottomOffset")), 8.0);
}

// Runs without a GUI application, as nothing here opens a window.
QTEST_GUILESS_MAIN(tst_Appearance)
#include "tst_appearance.moc"
