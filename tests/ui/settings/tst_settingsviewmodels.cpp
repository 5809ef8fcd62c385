/*
 * Drives the settings, car and theme view models through their setters and checks the result on
 * three levels: the view model's own value, the object behind it and the settings store. The tab's
 * tests share a fixture with a manual clock and a fake session, so retries and tap pauses pass
 * without real waiting. The car tests use a real player on fake media, and the theme tests an
 * appearance manager on a memory store. Several tests build a second manager on the same store to
 * see what a restart would read.
 */
#include "carsystemsettingsviewmodel.h"
#include "core/player/playerfixture.h"
#include "core/player/mprisbridge.h"
#include "core/library/updatechecker.h"
#include "core/player/seekcache.h"
#include "fakes/fakeurlsession.h"
#include "platform/defaults/settingkeys.h"
#include "platform/system/mpriscontroller.h"
#include "playerappearancemanager.h"
#include "appservices.h"
#include "settingsviewmodel.h"
#include "themesettingsviewmodel.h"
#include "thememanager.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Has to match the owner and repository that the fixture stores, because check() routes its answer
// to exactly this address.
const QString kLatestRelease = QStringLiteral("https://api.github.com/repos/tavrin-player/tavrin/releases/latest");

// Without a download address the answer has no assets at all, which is how a release with nothing
// to fetch is set up.
FakeUrlSession::Canned releaseAnswer(const QString &tag, const QString &download = QString())
{
    QJsonObject o{{"tag_name", tag}, {"published_at", "2026-03-09T10:00:00Z"}, {"body", "修复若干问题"}};
    if (!download.isEmpty())
        o.insert(u"assets", QJsonArray{QJsonObject{{"name", "tavrin.tar.gz"}, {"browser_download_url", download}}});
    return {200, QJsonDocument(o).toJson()};
}

FakeUrlSession::Canned notFound()
{
    return {404, QByteArrayLiteral(R"({"message":"Not Found"})")};
}

// The settings tab on fakes: a private settings store, a seek cache in a temporary folder, a
// manual clock for taps and retries, canned release answers.
struct SettingsFixture {
    // The order of the members matters: the file locations lie under root, the theme and the cache
    // point at settings, and the view model comes last so that it is destroyed before the services
    // it was given.
    QTemporaryDir root;
    FileLocations files = FileLocations::under(root.path());
    MemorySettingsStore settings;
    ManualClock clock;
    FakeUrlSession session;
    ThemeManager theme{&settings, nullptr};
    SeekCacheManager cache{&settings, files};
    QList<QUrl> opened;
    std::unique_ptr<SettingsViewModel> vm;

    SettingsFixture()
    {
        settings.setString(QString(settingkeys::kUpdateOwner.name), QStringLiteral("tavrin-player"));
        settings.setString(QString(settingkeys::kUpdateRepository.name), QStringLiteral("tavrin"));
        AppServices services;
        services.theme = &theme;
        services.seekCache = &cache;
        services.settings = &settings;
        services.session = &session;
        services.clock = &clock;
        // Addresses are recorded here in place of being opened, so a test can check both what was
        // opened and how often.
        services.openUrl = [this](const QUrl &url) { opened << url; };
        vm = std::make_unique<SettingsViewModel>(services);
        // Fixes the running version, so the release tags in the tests are newer or equal whatever
        // the build's own version is.
        vm->setAppVersionForTesting(QStringLiteral("1.2.0"));
    }

    // Runs one check to its end, moving the clock over the pauses between attempts.
    void check(const FakeUrlSession::Canned &answer)
    {
        // The answer stays routed for the whole check, so a failing one is met again at each
        // retry.
        session.route(kLatestRelease, answer);
        vm->checkForUpdates();
        QVERIFY(vm->isCheckingUpdate());
        // Each round waits until the check has ended or a retry timer is pending, then moves the
        // clock over one pause. The limit of ten keeps a check that goes on retrying from looping
        // forever.
        for (int round = 0; round < 10 && vm->isCheckingUpdate(); ++round) {
            QTRY_VERIFY_WITH_TIMEOUT(!vm->isCheckingUpdate() || clock.pendingCount() > 0, 30000);
            if (clock.pendingCount() > 0)
                clock.advance(UpdateChecker::kRetryDelay);
        }
        // After the last advance the final answer may still be on its way.
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isCheckingUpdate(), 30000);
    }
    void writeCacheFile(const QString &name, qsizetype bytes)
    {
        // The same folder the cache manager works on, since both get it from the same file
        // locations.
        const QString dir = seekcache::folder(files);
        QDir().mkpath(dir);
        QFile f(dir + u'/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
    }
};

} // namespace

class tst_SettingsViewModels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ----- The settings tab -----

    void tapsRevealAndAppearHides_data()
    {
        QTest::addColumn<QString>("steps");   // t: tap, w: wait past the series, a: appear
        QTest::addColumn<QList<bool>>("shown");   // after each step
        QTest::newRow("three taps") << "ttt" << QList<bool>{false, false, true};
        QTest::newRow("two taps") << "tt" << QList<bool>{false, false};
        // Neither pair reaches three, because the wait starts the count again.
        QTest::newRow("a pause breaks the series") << "ttwtt" << QList<bool>{false, false, false, false, false};
        // The first tap is forgotten over the pause, so the row shows at the third tap after it
        // and not at the second.
        QTest::newRow("series after a pause") << "twttt" << QList<bool>{false, false, false, false, true};
        QTest::newRow("appear hides") << "ttta" << QList<bool>{false, false, true, false};
        QTest::newRow("more taps keep it") << "tttttt" << QList<bool>{false, false, true, true, true, true};
        // Without the reset, the tap after "a" would be the third and would reveal the row.
        QTest::newRow("appear resets the count") << "ttat" << QList<bool>{false, false, false, false};
        QTest::newRow("again after appear") << "tttattt" << QList<bool>{false, false, true, false, false, false, true};
    }
    void tapsRevealAndAppearHides()
    {
        QFETCH(QString, steps);
        QFETCH(QList<bool>, shown);
        SettingsFixture f;
        QVERIFY(!f.vm->showHiddenHealthCenter());
        for (int i = 0; i < steps.size(); ++i) {
            switch (steps.at(i).unicode()) {
            // The 100 ms between taps stays inside the series interval, so only a "w" step breaks
            // a series.
            case 't': f.vm->versionTapped(); f.clock.advance(100ms); break;
            // One millisecond past the interval is enough, and taking the constant keeps the test
            // right if the interval changes.
            case 'w': f.clock.advance(std::chrono::milliseconds(settingslogic::kMultiTapIntervalMs + 1)); break;
            case 'a': f.vm->appeared(); break;
            }
            // Checked after every step, with the step number in the message, so a reveal that
            // comes too early is caught as well as a missing one.
            QVERIFY2(f.vm->showHiddenHealthCenter() == shown.at(i), qPrintable(QStringLiteral("step %1").arg(i)));
        }
    }

    void updateAlertFollowsEachCheck()
    {
        SettingsFixture f;
        QSignalSpy alerts(f.vm.get(), &SettingsViewModel::updateAlertChanged);

        // The tag equals the running version once its leading "v" is dropped, so the check ends in
        // the "already latest" alert.
        f.check(releaseAnswer(QStringLiteral("v1.2.0")));
        QVERIFY(f.vm->showUpdateAlert());
        QCOMPARE(f.vm->alertTitle(), QStringLiteral("当前已是最新版本"));
        f.vm->dismissUpdateAlert();
        QVERIFY(!f.vm->showUpdateAlert());

        f.check(releaseAnswer(QStringLiteral("v1.10.0"), QStringLiteral("https://example.com/t.tar.gz")));
        QVERIFY(f.vm->showUpdateAlert());
        QCOMPARE(f.vm->alertTitle(), QStringLiteral("发现新版本 1.10.0"));
        QCOMPARE(f.vm->alertMessage(), QStringLiteral("修复若干问题"));
        QCOMPARE(f.vm->alertPrimaryButton(), QStringLiteral("前往下载"));
        QCOMPARE(f.vm->alertSecondaryButton(), QStringLiteral("以后再说"));
        // Opens the release's address and also closes the alert, as the check two lines down
        // shows.
        f.vm->openDownload();
        QCOMPARE(f.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/t.tar.gz"))});
        QVERIFY(!f.vm->showUpdateAlert());

        // The same release again raises the alert again.
        const qsizetype before = alerts.size();
        f.check(releaseAnswer(QStringLiteral("v1.10.0"), QStringLiteral("https://example.com/t.tar.gz")));
        QVERIFY(f.vm->showUpdateAlert());
        // The alert's content is the same as before, so the signal is what tells the screen to
        // show it again.
        QVERIFY(alerts.size() > before);
        f.vm->dismissUpdateAlert();

        // A failure after that find shows the failure.
        f.check(notFound());
        QVERIFY(f.vm->showUpdateAlert());
        QCOMPARE(f.vm->alertTitle(), QStringLiteral("检查更新失败"));
        // The text after the colon comes from the message field of the 404 answer's body.
        QCOMPARE(f.vm->alertMessage(), QStringLiteral("GitHub API错误: Not Found"));
        QCOMPARE(f.vm->alertSecondaryButton(), QString());
        f.vm->openDownload();   // not offered: opens nothing
        QCOMPARE(f.opened.size(), 1);
        // The three successful checks took one request each and the failed one used up
        // kMaxRetries, so that constant counts all attempts, the first included.
        QCOMPARE(f.session.requests().size(), 3 + UpdateChecker::kMaxRetries);
    }

    void releaseWithoutAddressOpensNothing()
    {
        SettingsFixture f;
        // The release is newer but carries no assets, so the alert appears with nothing behind its
        // download button. Pressing it still closes the alert.
        f.check(releaseAnswer(QStringLiteral("v9.0")));
        QCOMPARE(f.vm->alertTitle(), QStringLiteral("发现新版本 9.0"));
        f.vm->openDownload();
        QVERIFY(f.opened.isEmpty());
        QVERIFY(!f.vm->showUpdateAlert());
    }

    void checkCannotStartTwice()
    {
        SettingsFixture f;
        // Holding the answer back keeps the first check running, so the second call must be
        // ignored: one request, not two.
        f.session.setAutoRespond(false);
        f.vm->checkForUpdates();
        f.vm->checkForUpdates();
        QCOMPARE(f.session.requests().size(), 1);
        QVERIFY(f.vm->isCheckingUpdate());
    }

    void clearCacheConfirmsThenSizeFollows()
    {
        SettingsFixture f;
        // The two files add up to 1,500,000 bytes, shown as 1.5 MB in decimal units.
        f.writeCacheFile(QStringLiteral("a.aac"), 600'000);
        f.writeCacheFile(QStringLiteral("b.aac"), 900'000);
        // Appearing starts the measuring, and the text may follow later, so it is polled.
        f.vm->appeared();
        QTRY_COMPARE_WITH_TIMEOUT(f.vm->cacheSizeText(), QStringLiteral("1.5 MB"), 30000);

        f.vm->setShowClearCacheDialog(true);
        QVERIFY(f.vm->showClearCacheDialog());
        f.vm->setShowClearCacheDialog(false);   // cancel: nothing removed
        QVERIFY(QFile::exists(seekcache::folder(f.files) + QStringLiteral("/a.aac")));

        f.vm->setShowClearCacheDialog(true);
        // The spy is in place before the clearing starts, so the change cannot slip by before
        // wait() is called.
        QSignalSpy size(f.vm.get(), &SettingsViewModel::cacheSizeTextChanged);
        f.vm->confirmClearCache();
        QVERIFY(!f.vm->showClearCacheDialog());
        QVERIFY(size.wait(30000));
        QCOMPARE(f.vm->cacheSizeText(), QStringLiteral("0 KB"));
        // Clearing removes the files but keeps the folder itself.
        QVERIFY(QFileInfo(seekcache::folder(f.files)).isDir());
        QVERIFY(!QFile::exists(seekcache::folder(f.files) + QStringLiteral("/a.aac")));
    }

    void themePicker()
    {
        SettingsFixture f;
        QCOMPARE(f.vm->themeLabels(), (QStringList{QStringLiteral("跟随系统"), QStringLiteral("浅色模式"), QStringLiteral("深色模式")}));
        // The index follows the order of the labels: 0 is the system's theme, 1 light and 2 dark.
        // An empty store gives 0.
        QCOMPARE(f.vm->themeIndex(), 0);
        QSignalSpy writes(&f.settings, &SettingsStore::changed);
        f.vm->setThemeIndex(0);   // already chosen: nothing written
        QCOMPARE(writes.size(), 0);
        f.vm->setThemeIndex(2);
        QCOMPARE(f.theme.selectedTheme(), ThemeManager::AppTheme::Dark);
        // The store holds the label text itself, not the index, so rewording a label also changes
        // what is written and read as the saved choice.
        QCOMPARE(f.settings.string(QStringLiteral("selectedTheme"), QString()), QStringLiteral("深色模式"));
        QSignalSpy index(f.vm.get(), &SettingsViewModel::themeIndexChanged);
        f.theme.setSelectedTheme(ThemeManager::AppTheme::Light);   // elsewhere
        QCOMPARE(index.size(), 1);
        QCOMPARE(f.vm->themeIndex(), 1);
        // Outside the range 0 to 2, so the choice made above stays.
        f.vm->setThemeIndex(7);
        QCOMPARE(f.vm->themeIndex(), 1);
    }

    void feedbackGroupOpensItsLink()
    {
        SettingsFixture f;
        QVERIFY(f.vm->openFeedbackGroup());
        QCOMPARE(f.opened.size(), 1);
        // Only the scheme and the host are fixed here, so the group's path can change without
        // touching this test.
        QCOMPARE(f.opened.first().scheme(), QStringLiteral("https"));
        QCOMPARE(f.opened.first().host(), QStringLiteral("t.me"));
    }

    void screensOfOtherModules()
    {
        // A screen counts as available when its resource is built into the program. A missing
        // resource is refused, and so is a file address, whether or not the file exists; a bundled
        // picture stands in for a screen in the positive case.
        QVERIFY(!SettingsViewModel::isScreenAvailable(QUrl(QStringLiteral("qrc:/qt/qml/Tavrin/Nowhere/X.qml"))));
        QVERIFY(!SettingsViewModel::isScreenAvailable(QUrl(QStringLiteral("file:///etc/passwd"))));
        QVERIFY(SettingsViewModel::isScreenAvailable(QUrl(QStringLiteral("qrc:/qt/qml/Tavrin/Settings/images/zs.png"))));
    }

    // ----- Car and system controls, on the real player -----

    void skipInterval_data()
    {
        QTest::addColumn<double>("input");
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("text");
        // The input is rounded to whole seconds and held between 5 and 60: 4.4 rounds to 4 and is
        // raised to 5, 15.5 becomes 16, 61 drops to 60 and -3 rises to 5.
        QTest::newRow("4.4") << 4.4 << 5.0 << QStringLiteral("5秒");
        QTest::newRow("4.5") << 4.5 << 5.0 << QStringLiteral("5秒");
        QTest::newRow("15.5 rounds up") << 15.5 << 16.0 << QStringLiteral("16秒");
        QTest::newRow("61") << 61.0 << 60.0 << QStringLiteral("60秒");
        QTest::newRow("-3") << -3.0 << 5.0 << QStringLiteral("5秒");
        QTest::newRow("30") << 30.0 << 30.0 << QStringLiteral("30秒");
    }
    void skipInterval()
    {
        QFETCH(double, input);
        QFETCH(double, stored);
        QFETCH(QString, text);
        PlayerFixture p;
        p.build();
        CarSystemSettingsViewModel vm(p.player->playerSettings());
        QVERIFY(vm.available());
        // A store without a saved interval gives 15 seconds.
        QCOMPARE(vm.skipIntervalText(), QStringLiteral("15秒"));
        QSignalSpy changed(&vm, &CarSystemSettingsViewModel::remoteSkipIntervalChanged);
        vm.setRemoteSkipInterval(input);
        QCOMPARE(vm.remoteSkipInterval(), stored);
        QCOMPARE(p.player->playerSettings()->remoteSkipInterval(), stored);
        QCOMPARE(vm.skipIntervalText(), text);
        // The store gets the corrected value, not the raw input, so a restart reads a valid
        // interval.
        QCOMPARE(p.settings.real(settingkeys::kRemoteSkipInterval.name), std::optional<double>(stored));
        QVERIFY(changed.size() >= 1);   // also when the player kept its value: the slider snaps back
    }

    void lockScreenLyricsFlips()
    {
        PlayerFixture p;
        p.build();
        CarSystemSettingsViewModel vm(p.player->playerSettings());
        // Lock screen lyrics are on until the user turns them off.
        QVERIFY(vm.lockScreenLyricsEnabled());
        QSignalSpy changed(&vm, &CarSystemSettingsViewModel::lockScreenLyricsEnabledChanged);
        vm.setLockScreenLyricsEnabled(false);
        QVERIFY(!p.player->playerSettings()->lockScreenLyricsEnabled());
        QCOMPARE(p.settings.boolean(settingkeys::kLockScreenLyrics.name), std::optional<bool>(false));
        vm.setLockScreenLyricsEnabled(true);
        // One signal for each flip. The spy was made after the first read, so the default does not
        // count.
        QCOMPARE(changed.size(), 2);
        // A change made elsewhere shows at once.
        p.player->playerSettings()->setRemoteSkipInterval(42);
        QCOMPARE(vm.skipIntervalText(), QStringLiteral("42秒"));
    }

    // The desktop's Seek moves by the offset it carries; the chosen skip interval does not
    // change it.
    void desktopSeekUsesItsOffset_data()
    {
        QTest::addColumn<double>("interval");
        QTest::addColumn<double>("offset");
        QTest::addColumn<QString>("seek");
        // Each row starts at 50 seconds: 50 + 5 gives 55, 50 - 0.5 gives 49.5, and 50 - 70 would
        // be -20 and is held at 0. None of the results contains the interval of 20 or 60.
        QTest::newRow("forward") << 20.0 << 5.0 << QStringLiteral("seek 55");
        QTest::newRow("back") << 20.0 << -0.5 << QStringLiteral("seek 49.5");
        QTest::newRow("back past the start") << 60.0 << -70.0 << QStringLiteral("seek 0");
    }
    void desktopSeekUsesItsOffset()
    {
        QFETCH(double, interval);
        QFETCH(double, offset);
        QFETCH(QString, seek);
        PlayerFixture p;
        p.build();
        // The 300 second item leaves room on both sides of the starting point, so only the last
        // row meets a limit.
        p.media.setItemDuration(300);
        p.player->setPlaylist(addressedTracks(1), 0);
        // The player learns of readiness and of a finished seek through queued work, so the queue
        // is drained after each before the test goes on.
        p.media.deliverReady();
        drainMainQueue();
        p.player->seek(50);
        p.media.setPosition(50);
        p.media.deliverSeekFinished();
        drainMainQueue();
        QCOMPARE(p.player->progress(), 50.0);
        CarSystemSettingsViewModel vm(p.player->playerSettings());
        vm.setRemoteSkipInterval(interval);
        MprisController mpris;
        MprisBridge bridge(p.player.get(), &mpris);
        // Forgets the seek to 50 made during setup, so that only the desktop's own seek is left to
        // compare.
        p.media.clearCalls();
        // Emitting the controller's signal directly takes the path of a desktop request without
        // needing a session bus.
        Q_EMIT mpris.seekRequested(offset);
        drainMainQueue();
        // Compares the whole list, so a second seek would fail the test as well as a wrong target.
        QCOMPARE(p.media.calls().filter(QStringLiteral("seek")), QStringList{seek});
    }

    void withoutPlayerNothingHappens()
    {
        CarSystemSettingsViewModel vm(static_cast<PlayerSettings *>(nullptr));
        QVERIFY(!vm.available());
        // With no player settings behind the view model both setters do nothing, and the text
        // below keeps the 15 second default rather than showing 30.
        vm.setRemoteSkipInterval(30);
        vm.setLockScreenLyricsEnabled(false);
        QCOMPARE(vm.skipIntervalText(), QStringLiteral("15秒"));
    }

    // ----- Theme editor -----

    void tabRule_data()
    {
        QTest::addColumn<QString>("flips");   // tab letters h s f d, in order, each switched off
        QTest::addColumn<QString>("after");   // the shown tabs afterwards
        // At least one tab has to stay. With s, f and d gone, switching h off would leave none, so
        // home comes back.
        QTest::newRow("home last springs back") << "sfdh" << "h";
        // Home is already off here when the last other tab goes, and it is still home that
        // returns, not the tab just switched off.
        QTest::newRow("home first, download last") << "hsfd" << "h";
        QTest::newRow("two off") << "sf" << "hd";
        // Home has no special protection while other tabs remain.
        QTest::newRow("home off alone") << "h" << "sfd";
        QTest::newRow("favorites last") << "hdsf" << "h";
    }
    void tabRule()
    {
        QFETCH(QString, flips);
        QFETCH(QString, after);
        MemorySettingsStore settings;
        PlayerAppearanceManager manager(&settings);
        ThemeSettingsViewModel vm(&manager);
        // The switches are flipped on the manager the view model exposes, the same object a screen
        // would bind to.
        PlayerAppearanceManager *a = vm.appearance();
        for (const QChar c : flips) {
            switch (c.unicode()) {
            case 'h': a->setShowHomeTab(false); break;
            case 's': a->setShowSearchTab(false); break;
            case 'f': a->setShowFavoritesTab(false); break;
            case 'd': a->setShowDownloadTab(false); break;
            }
        }
        // Built in the fixed order h, s, f, d, which is the order the expected strings use.
        QString shown;
        if (a->showHomeTab()) shown += u'h';
        if (a->showSearchTab()) shown += u's';
        if (a->showFavoritesTab()) shown += u'f';
        if (a->showDownloadTab()) shown += u'd';
        QCOMPARE(shown, after);
        // What a restart reads back.
        PlayerAppearanceManager reread(&settings);
        // The home tab that came back by itself must be stored too, or a restart would show no
        // tabs.
        QCOMPARE(reread.showHomeTab(), a->showHomeTab());
        QCOMPARE(reread.showDownloadTab(), a->showDownloadTab());
    }

    void highlightColour()
    {
        MemorySettingsStore settings;
        PlayerAppearanceManager manager(&settings);
        ThemeSettingsViewModel vm(&manager);
        // With nothing stored, the highlight is the built-in pink.
        QCOMPARE(manager.lyricHighlightColor(), PlayerAppearanceManager::veltunePink());

        // The picker has no opacity: what it reports is stored opaque, and read back the same.
        vm.pickHighlightColor(QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.3f));
        const QColor picked = manager.lyricHighlightColor();
        QCOMPARE(picked.alphaF(), 1.0f);
        PlayerAppearanceManager reread(&settings);
        // Compared as 8 bits per channel, so tiny differences from storing the parts as numbers do
        // not matter.
        QCOMPARE(reread.lyricHighlightColor().rgba(), picked.rgba());

        vm.pickHighlightColor(QColor());   // nothing picked
        QCOMPARE(manager.lyricHighlightColor().rgba(), picked.rgba());

        // Three numbers lack the fourth part, the opacity, so the stored value is rejected as a
        // whole and the default colour is used.
        settings.setData(QStringLiteral("playerLyricHighlightRGBA"), QByteArrayLiteral("[0.1,0.2,0.3]"));
        PlayerAppearanceManager wrongLength(&settings);
        QCOMPARE(wrongLength.lyricHighlightColor(), PlayerAppearanceManager::veltunePink());
    }

    void capsuleRowsAndOffsetText()
    {
        MemorySettingsStore settings;
        PlayerAppearanceManager manager(&settings);
        ThemeSettingsViewModel vm(&manager);
        // The default style is not the capsule, so its rows start hidden, although the offset
        // already has its default of 8.
        QVERIFY(!vm.capsuleRowsShown());
        QCOMPARE(vm.capsuleOffsetText(), QStringLiteral("8"));
        QSignalSpy rows(&vm, &ThemeSettingsViewModel::capsuleRowsShownChanged);
        manager.setFloatingPlayerStyle(PlayerAppearanceManager::FloatingPlayerStyle::Capsule);
        QVERIFY(vm.capsuleRowsShown());
        // Exactly one signal for the change of style, so the rows are not laid out twice.
        QCOMPARE(rows.size(), 1);
        manager.setCapsuleBottomOffset(-100);
        QCOMPARE(vm.capsuleOffsetText(), QStringLiteral("-100"));
        // The text drops the fraction toward zero, so -7.9 reads -7 and not -8.
        manager.setCapsuleBottomOffset(-7.9);
        QCOMPARE(vm.capsuleOffsetText(), QStringLiteral("-7"));
    }

    // The translation switch shown among the looks is the player's own setting.
    void lyricTranslationSwitchIsThePlayers()
    {
        MemorySettingsStore settings;
        PlayerAppearanceManager manager(&settings);
        // The player's settings and the appearance manager share one store, but the view model
        // gets the switch from the player object.
        PlayerSettings player(&settings);
        ThemeSettingsViewModel vm(&manager, &player);
        QVERIFY(vm.autoTranslateLyrics());
        QSignalSpy changed(&vm, &ThemeSettingsViewModel::autoTranslateLyricsChanged);
        vm.setAutoTranslateLyrics(false);
        QVERIFY(!player.autoTranslateLyrics());
        // The change made on the view model has passed through the player's settings into the
        // store.
        QCOMPARE(settings.boolean(QStringLiteral("autoTranslateLyrics")), std::optional<bool>(false));
        player.setAutoTranslateLyrics(true);
        QVERIFY(vm.autoTranslateLyrics());
        // One signal for the view model's own change and one for the change made on the player, so
        // the switch also follows changes from elsewhere.
        QCOMPARE(changed.count(), 2);
    }
};

QTEST_MAIN(tst_SettingsViewModels)
#include "tst_settingsviewmodels.moc"
