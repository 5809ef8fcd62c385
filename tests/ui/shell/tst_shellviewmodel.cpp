/*
 * Drives the shell and mini player view models through fakes and checks what they expose: toast
 * text and action, the lyric line, the full player state and song links. Before a test or data row
 * runs, init() builds fresh fakes and installs them in AppServices, so a view model must be
 * created inside the test, after that step. Tests then push events in through the fakes or the
 * navigation object and read the result straight away. Toast time passes by advancing the manual
 * clock, so no test really waits.
 */
#include "appfakes/fakedownloadsstore.h"
#include "appfakes/fakefavoritesstore.h"
#include "appfakes/fakeplayercontrol.h"
#include "appservices.h"
#include "miniplayerviewmodel.h"
#include "playerappearancemanager.h"
#include "shellnavigation.h"
#include "shellviewmodel.h"

#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"

#include <QtTest>

using namespace std::chrono_literals;

// The shell's view models, built the way QML builds them, on fake services.
class tst_ShellViewModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_player = std::make_unique<FakePlayerControl>();
        m_favorites = std::make_unique<FakeFavoritesStore>();
        m_downloads = std::make_unique<FakeDownloadsStore>();
        m_clock = std::make_unique<ManualClock>();
        m_settings = std::make_unique<MemorySettingsStore>();
        // The settings store has to exist first, because the manager is given its raw pointer.
        m_appearance = std::make_unique<PlayerAppearanceManager>(m_settings.get());
        m_navigation = std::make_unique<ShellNavigation>(nullptr);
        AppServices services;
        services.player = m_player.get();
        services.favorites = m_favorites.get();
        services.downloads = m_downloads.get();
        services.clock = m_clock.get();
        services.settings = m_settings.get();
        services.appearance = m_appearance.get();
        services.navigation = m_navigation.get();
        // AppServices receives plain pointers while the fixture keeps ownership, so the fields
        // must be filled before this call.
        AppServices::install(services);
    }

    // Qt Test calls this after a test function or data row, even a failed one. The view models are
    // locals of the test and are already destroyed, so none of them outlives the installed
    // services.
    void cleanup() { AppServices::uninstall(); }

    // One toast for the whole app: the newest message wins and shows for 2 s.
    void oneToastStream_data()
    {
        // The two lists run in parallel: shown needs an entry for every step, including the waits.
        QTest::addColumn<QStringList>("steps");      // "<source> <text>" or "wait <ms>"
        QTest::addColumn<QStringList>("shown");      // toastText after each step
        // Pins the exact end of the 2 s: the text is still there at 1999 ms and gone at 2000 ms.
        QTest::newRow("player") << QStringList{u"player 已切换音源"_qs, u"wait 1999"_qs, u"wait 1"_qs}
                                << QStringList{u"已切换音源"_qs, u"已切换音源"_qs, QString()};
        QTest::newRow("favourites") << QStringList{u"favorites 已收藏到「我喜欢」"_qs, u"wait 2000"_qs}
                                    << QStringList{u"已收藏到「我喜欢」"_qs, QString()};
        QTest::newRow("a screen") << QStringList{u"screen 歌曲文件不存在，无法播放"_qs, u"wait 2000"_qs}
                                  << QStringList{u"歌曲文件不存在，无法播放"_qs, QString()};
        // The second message arrives at 1500 ms. At 2500 ms the first one's time is long over, yet
        // the text stays, because the second has had 1000 of its 2000 ms; it goes at 3500 ms.
        QTest::newRow("a newer message keeps its full time")
            << QStringList{u"downloads 开始下载: 晴天"_qs, u"wait 1500"_qs, u"player 播放失败"_qs, u"wait 1000"_qs,
                           u"wait 1000"_qs}
            << QStringList{u"开始下载: 晴天"_qs, u"开始下载: 晴天"_qs, u"播放失败"_qs, u"播放失败"_qs, QString()};
        // An equal text must restart the time too. 3000 ms after the first toast it still shows,
        // being 1500 ms into the second, so a repeat can't be skipped as unchanged.
        QTest::newRow("the same text again") << QStringList{u"favorites 已移出: 晴天"_qs, u"wait 1500"_qs,
                                                            u"favorites 已移出: 晴天"_qs, u"wait 1500"_qs}
                                             << QStringList{u"已移出: 晴天"_qs, u"已移出: 晴天"_qs,
                                                            u"已移出: 晴天"_qs, u"已移出: 晴天"_qs};
    }

    void oneToastStream()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, shown);
        ShellViewModel shell;
        for (int i = 0; i < steps.size(); ++i) {
            // Splits at the first space, so the message itself may contain spaces: "downloads
            // 开始下载: 晴天" gives "downloads" and "开始下载: 晴天". A source not named in the chain below
            // goes to the downloads fake.
            const QString who = steps.at(i).section(u' ', 0, 0);
            const QString rest = steps.at(i).section(u' ', 1);
            if (who == u"wait")
                m_clock->advance(std::chrono::milliseconds(rest.toInt()));
            else if (who == u"player")
                m_player->raiseToast(rest);
            else if (who == u"favorites")
                m_favorites->raiseToast(rest);
            else if (who == u"screen")
                m_navigation->showToast(rest);
            else
                m_downloads->raiseToast(rest);
            QCOMPARE(shell.toastText(), shown.at(i));
        }
    }

    // Names from outside are shown as the confirmation shows them: no direction overrides,
    // isolates, invisible or control characters, on one line, a huge one cut short.
    void toastNamesAreCleaned_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("shown");
        // With U+202E left in, "gnp.exe" would be displayed reversed, as "exe.png". The letters
        // keep their order; just the two direction characters go.
        QTest::newRow("right-to-left override") << u"开始下载: \u202Egnp.exe\u202C晴天"_qs << u"开始下载: gnp.exe晴天"_qs;
        QTest::newRow("isolates and marks") << u"已收藏 \u2066a\u2069\u200F\u061Cb"_qs << u"已收藏 ab"_qs;
        QTest::newRow("invisible joiners") << u"下载完成: x\u200By\uFEFFz\u2060"_qs << u"下载完成: xyz"_qs;
        // Line breaks become a space, so words stay apart, while other control characters vanish:
        // the bell between a and b leaves "ab", but the newline and U+2028 give "b c d".
        QTest::newRow("control characters and breaks") << u"下载失败: a\u0007b\nc\u2028d\u009B"_qs << u"下载失败: ab c d"_qs;
        QTest::newRow("plain text unchanged") << u"已切换音源 (QQ) — Ça va"_qs << u"已切换音源 (QQ) — Ça va"_qs;
        const QString huge = u"开始下载: "_qs + QString(4 * 1024 * 1024, u'名');
        // The limit counts the "开始下载: " prefix as well, and the ellipsis comes on top of it, so
        // the result is kMaxToastChars + 1 characters long.
        QTest::newRow("huge name") << huge << huge.left(ShellViewModel::kMaxToastChars) + u"…"_qs;
    }
    void toastNamesAreCleaned()
    {
        QFETCH(QString, raw);
        QFETCH(QString, shown);
        ShellViewModel shell;
        m_downloads->raiseToast(raw);
        QCOMPARE(shell.toastText(), shown);
        m_player->raiseToast(raw);
        QCOMPARE(shell.toastText(), shown);
    }

    // A toast that says a script is needed offers the script library, and stays long enough
    // to reach its button; the next plain toast offers nothing.
    void toastOffersTheScriptLibrary()
    {
        ShellViewModel shell;
        m_player->raiseToast(u"播放需要自定义音源脚本"_qs, u"openScriptLibrary"_qs);
        QCOMPARE(shell.toastAction(), u"openScriptLibrary"_qs);
        // One millisecond past the life of a plain toast, this one must still show.
        m_clock->advance(std::chrono::milliseconds(ShellViewModel::kToastMs + 1));
        QCOMPARE(shell.toastText(), u"播放需要自定义音源脚本"_qs);
        // The total is now kToastMs + 1 + kActionToastMs, beyond the longer life, so text and
        // action must both be cleared.
        m_clock->advance(std::chrono::milliseconds(ShellViewModel::kActionToastMs));
        QCOMPARE(shell.toastText(), QString());
        QCOMPARE(shell.toastAction(), QString());
        m_player->raiseToast(u"已切换音源"_qs);
        QCOMPARE(shell.toastAction(), QString());
    }

    // The capsule's line follows the lyric index, not the clock: progress ticks change no line.
    void miniPlayerLineFollowsTheLyricIndex()
    {
        Song song;
        song.name = u"晴天"_qs;
        song.sourceId = u"1"_qs;
        m_player->setCurrent(Track(song));
        // Built after the track is set, so the title has to come from the player's present state
        // and not from a change signal. The spy is attached later still and counts from zero.
        MiniPlayerViewModel vm;
        QCOMPARE(vm.lineText(), u"晴天"_qs);
        QVERIFY(!vm.isShowingLyric());
        QSignalSpy line(&vm, &MiniPlayerViewModel::lineChanged);

        m_player->setLyricLines({LyricLine(0, u"故事的小黄花"_qs, std::nullopt), LyricLine(5, u" "_qs, std::nullopt)});
        QCOMPARE(line.count(), 0);   // no index yet: still the title
        m_player->setCurrentLyricIndex(0);
        QCOMPARE(vm.lineText(), u"故事的小黄花"_qs);
        QVERIFY(vm.isShowingLyric());
        QCOMPARE(line.count(), 1);

        // Progress runs from 0.1 to 4.9 with the index left at 0; the count must stay at 1.
        for (int t = 1; t < 50; ++t)
            m_player->setProgress(t / 10.0, 200);
        QCOMPARE(line.count(), 1);

        m_player->setCurrentLyricIndex(1);   // a blank line shows the title
        QCOMPARE(vm.lineText(), u"晴天"_qs);
        QVERIFY(!vm.isShowingLyric());
        QCOMPARE(line.count(), 2);
    }

    // The full player is the shell's state: the mini player opens it, the shell shows and
    // closes it; the player itself is not asked.
    void fullPlayerIsTheShells()
    {
        ShellViewModel shell;
        MiniPlayerViewModel mini;
        QSignalSpy shown(&shell, &ShellViewModel::showFullPlayerChanged);
        QVERIFY(!shell.showFullPlayer());
        // The two view models don't know each other. The call reaches the shell through the shared
        // navigation object, whose state is checked as well.
        mini.openPlayer();
        QVERIFY(shell.showFullPlayer());
        QVERIFY(m_navigation->showFullPlayer());
        QCOMPARE(shown.count(), 1);
        shell.openPlayer();   // already open: no change
        QCOMPARE(shown.count(), 1);
        shell.setShowFullPlayer(false);
        QVERIFY(!m_navigation->showFullPlayer());
        QVERIFY(!shell.showFullPlayer());
        QCOMPARE(shown.count(), 2);
        m_navigation->openFullPlayer();   // e.g. a song tapped in a list
        QVERIFY(shell.showFullPlayer());
        QCOMPARE(shown.count(), 3);
        // The fake logs the commands it receives, so an empty list shows that opening and closing
        // never went through the player.
        QVERIFY(m_player->calls.isEmpty());
    }

    // Opening a song link plays the track it describes, which makes hasCurrentTrack true with a
    // single signal. A link of another scheme is refused by returning false.
    void shellFollowsThePlayer()
    {
        ShellViewModel shell;
        QSignalSpy has(&shell, &ShellViewModel::hasCurrentTrackChanged);
        QVERIFY(!shell.hasCurrentTrack());
        QVERIFY(shell.openLink(u"veltune://song?id=123&name=A&artist=B&source=kg"_qs));
        QCOMPARE(m_player->calls, QStringList{u"play A"_qs});
        QVERIFY(shell.hasCurrentTrack());
        QCOMPARE(has.count(), 1);
        // The key comes from the link's source and id, not from its name or artist.
        QCOMPARE(m_player->currentSongKey(), SongKey::make(u"kg"_qs, u"123"_qs));
        QVERIFY(!shell.openLink(u"https://example.com/"_qs));
    }

    // The link of the song already current starts it again and never pauses it; another song's
    // link plays that song.
    void linkOfTheCurrentSongNeverPauses_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("while playing") << true << QStringList{u"seek 0"_qs};
        // Seeking alone would leave a paused song silent, so a toggle follows. While playing, that
        // same toggle would pause it, hence its absence from the row above.
        QTest::newRow("while paused") << false << QStringList{u"seek 0"_qs, u"togglePlayPause"_qs};
    }
    void linkOfTheCurrentSongNeverPauses()
    {
        QFETCH(bool, playing);
        QFETCH(QStringList, calls);
        ShellViewModel shell;
        const QString link = u"veltune://song?id=123&name=A&artist=B&source=kg"_qs;
        QVERIFY(shell.openLink(link));
        m_player->setPlaying(playing);
        // Drops the "play A" logged by the first opening, so that the comparison sees just what
        // the second one causes.
        m_player->calls.clear();
        QVERIFY(shell.openLink(link));
        QCOMPARE(m_player->calls, calls);
        QVERIFY(m_player->isPlaying());
        m_player->calls.clear();
        // Only id and name differ here, and that is enough to count as another song: it is played,
        // not rewound.
        QVERIFY(shell.openLink(u"veltune://song?id=124&name=C&artist=B&source=kg"_qs));
        QCOMPARE(m_player->calls, QStringList{u"play C"_qs});
    }

private:
    // Members are destroyed in reverse order, so the appearance manager goes before the settings
    // store it was given. Keep it declared after m_settings.
    std::unique_ptr<FakePlayerControl> m_player;
    std::unique_ptr<FakeFavoritesStore> m_favorites;
    std::unique_ptr<FakeDownloadsStore> m_downloads;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<MemorySettingsStore> m_settings;
    std::unique_ptr<PlayerAppearanceManager> m_appearance;
    std::unique_ptr<ShellNavigation> m_navigation;
};

// A core application without a GUI is enough, since no QML or window is created here.
QTEST_GUILESS_MAIN(tst_ShellViewModel)
#include "tst_shellviewmodel.moc"
