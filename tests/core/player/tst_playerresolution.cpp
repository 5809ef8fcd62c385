// From play(track:) to a cleaned address with its headers: script resolution over the quality
// chain, handler start index, source switching, address policy, reload, covers and toasts.
#include "playerfixture.h"
#include "platform/defaults/settingkeys.h"

#include <QFile>
#include <QtTest>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// No stored address is given, so play() has to resolve one. The default source myscript sends that
// resolution to the script engine, while tests pass kw or ov to reach other paths. The default
// title and artist are also what switch searches are matched against, so changing them breaks the
// hits those tests prepare.
Track scriptTrack(const QString &name = QStringLiteral("晴天"), const QString &artist = QStringLiteral("周杰伦"),
                  const QString &source = QStringLiteral("myscript"), const QString &songId = QStringLiteral("9"))
{
    return Track(makeSong(name, artist, MusicSource::kuwo, songId, source));
}

// The cover address is built from the id, so id 77 gives a file named 77.jpg and a test can tell
// from the cover which hit was taken. The platform is kuwo whichever source the hit is listed
// under.
Song hit(const QString &name, const QString &artist, const QString &id)
{
    Song s = makeSong(name, artist, MusicSource::kuwo, id);
    s.coverURL = QStringLiteral("https://img.example.org/%1.jpg").arg(id);
    return s;
}

// The key goes into the settings store directly, and each caller does this before build(). The
// choice sets the length of the chain: flac24bit gives four qualities, while 128k gives one, so
// with 128k a single failed request already ends the resolution and source switching can begin.
void setPreferred(PlayerFixture &f, const QString &key)
{
    f.settings.setString(QStringLiteral("preferredAudioQuality"), key);
}

// Keeps request order and repeats, so comparing the list with a chain also catches a quality that
// was asked twice or asked after an earlier one had answered.
QStringList requestedQualities(const PlayerFixture &f)
{
    QStringList out;
    for (const auto &r : f.scripts.urlRequests)
        out.append(r.quality);
    return out;
}

// Each recorded search is one string with the source before the first bar and the keyword after
// it, so "wy|words" yields "wy". The order is the order in which the switch walked its candidates.
QStringList searchedSources(const PlayerFixture &f)
{
    QStringList out;
    for (const QString &s : f.scripts.searches)
        out.append(s.section(QLatin1Char('|'), 0, 0));
    return out;
}

} // namespace

// Every test builds its own PlayerFixture, so no state passes from one row to the next. Fakes are
// set up first, then the player is driven, then the recorded loads, requests and toasts are
// compared. Work the player queues runs only once drainMainQueue() or one of the QTRY macros turns
// the event loop, so a check placed before that sees just what happened inside the call itself.
class tst_PlayerResolution : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ----- Address cleaning and headers -----

    void cleanPlayableURL_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");   // empty: no address
        QTest::newRow("file-space host to https") << "http://antiserver.kuwo.cn/a.mp3?x=1#f"
                                                  << "https://antiserver.kuwo.cn/a.mp3?x=1#f";
        // QUrl lowers scheme and host on parsing, so the host rule has to hold for any spelling.
        // Changing the scheme must leave the explicit port 8080 in place.
        QTest::newRow("file-space host any case, port kept") << "HTTP://AntiServer.KUWO.cn:8080/p"
                                                             << "https://antiserver.kuwo.cn:8080/p";
        QTest::newRow("file-space https stays") << "https://antiserver.kuwo.cn/a" << "https://antiserver.kuwo.cn/a";
        QTest::newRow("cdn to http") << "https://ab.sycdn.kuwo.cn/x.mp3" << "http://ab.sycdn.kuwo.cn/x.mp3";
        QTest::newRow("cdn http stays") << "http://ab.sycdn.kuwo.cn/x.mp3" << "http://ab.sycdn.kuwo.cn/x.mp3";
        // The http rule needs a label in front of the suffix. The suffix alone as host is no match
        // and keeps its scheme.
        QTest::newRow("bare cdn suffix keeps https") << "https://sycdn.kuwo.cn/x" << "https://sycdn.kuwo.cn/x";
        QTest::newRow("dollars in query") << "https://e.example/a.mp3?k$v&z$w" << "https://e.example/a.mp3?k=v&z=w";
        // The address is divided at its only question mark and the whole rest is repaired,
        // fragment included: k$v#f$g becomes k=v#f=g.
        QTest::newRow("dollar in fragment after the only ?") << "https://e.example/a?k$v#f$g"
                                                             << "https://e.example/a?k=v#f=g";
        // With two question marks there is no single query part to repair, so even the first
        // dollar, in b$c, stays.
        QTest::newRow("two ? untouched") << "https://e.example/a?b$c?d$e" << "https://e.example/a?b$c?d$e";
        // Just the part after the question mark is rewritten; the dollar in the path a$b belongs
        // to the file name and stays.
        QTest::newRow("dollar before ? untouched") << "https://e.example/a$b?c$d" << "https://e.example/a$b?c=d";
        QTest::newRow("empty query kept") << "https://e.example/a?" << "https://e.example/a?";
        QTest::newRow("no scheme still repaired") << "song/path?a$b" << "song/path?a=b";
        QTest::newRow("empty") << "" << "";
        // QUrl rejects a space in the host, so there is no address to play. The result is empty
        // instead of a half-parsed address.
        QTest::newRow("space in host") << "http://exa mple.com/" << "";
    }

    void cleanPlayableURL()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const auto url = SourceResolver::cleanPlayableURL(input);
        // A missing result is turned into an empty string so that one column can express both
        // outcomes. The fully encoded form is compared because the default form may decode
        // characters for display and hide a difference.
        QCOMPARE(url ? url->toString(QUrl::FullyEncoded) : QString(), expected);
    }

    void playbackHeaders_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("userAgent");
        QTest::addColumn<QString>("referer");   // empty: none
        const QString qq = QStringLiteral("https://y.qq.com/");
        const QString kw = QStringLiteral("https://www.kuwo.cn/");
        const QString kg = QStringLiteral("https://www.kugou.com/");
        const QString wy = QStringLiteral("https://music.163.com/");
        const QString mg = QStringLiteral("https://music.migu.cn/");
        const QString api = QStringLiteral("https://music-api.gdstudio.xyz/");
        // A file is read without a request, so not even the User-Agent is expected. Every other
        // row expects one, known host or not.
        QTest::newRow("local file") << "file:///music/a.mp3" << false << "";
        QTest::newRow("unknown host") << "https://media.example.org/a.mp3" << true << "";
        QTest::newRow("qq subdomain") << "https://ws.stream.qqmusic.qq.com/a" << true << qq;
        // For this rule the word inside the host name is enough; the domain itself may be a
        // foreign one.
        QTest::newRow("qqmusic word") << "https://dl.qqmusic.example/a" << true << qq;
        // A bare domain has no label before it and so misses the subdomain rule: it gets the
        // User-Agent but no Referer. The other rows named "bare" hold the same rule for their
        // domains.
        QTest::newRow("bare qq") << "https://qq.com/a" << true << "";
        QTest::newRow("kuwo") << "http://Other.KUWO.cn/a" << true << kw;
        QTest::newRow("bare kuwo") << "https://kuwo.cn/a" << true << "";
        QTest::newRow("kugou") << "https://webfs.kugou.com/a" << true << kg;
        QTest::newRow("bare kugou") << "https://kugou.com/a" << true << "";
        QTest::newRow("netease site itself") << "https://music.163.com/song" << true << wy;
        QTest::newRow("netease media") << "https://m701.music.126.net/a" << true << wy;
        QTest::newRow("migu") << "https://freetyst.migu.cn/a" << true << mg;
        QTest::newRow("bare migu") << "https://migu.cn/a" << true << "";
        // This rule accepts the bare domain as well as its hosts, unlike the subdomain rules
        // above.
        QTest::newRow("api bare domain") << "https://gdstudio.xyz/a" << true << api;
        QTest::newRow("api host") << "https://music-api.gdstudio.xyz/a" << true << api;
        // The host satisfies two rules, the word of the first and the domain of the second. The
        // rules are tried in order and one Referer is sent, so reordering them would change this
        // answer.
        QTest::newRow("first row wins") << "https://qqmusic.kuwo.cn/a" << true << qq;
    }

    void playbackHeaders()
    {
        QFETCH(QString, url);
        QFETCH(bool, userAgent);
        QFETCH(QString, referer);
        // Filled in the order the resolver has to produce: User-Agent first, then Referer. The
        // fixed order is also what flacAddressIsProbed relies on when it looks at the first header
        // of a probe.
        HttpHeaders expected;
        if (userAgent)
            expected.append({QByteArrayLiteral("User-Agent"), SourceResolver::userAgent()});
        if (!referer.isEmpty())
            expected.append({QByteArrayLiteral("Referer"), referer.toUtf8()});
        QCOMPARE(SourceResolver::requestHeaders(QUrl(url)), expected);
    }

    // A track with a stored address is loaded inside play() itself, which is why the load is
    // checked without draining the queue. The address is one that cleaning would turn into http,
    // so an unchanged https shows that cleaning was skipped, while the headers are still chosen by
    // host.
    void mediaEngineGetsHeaders()
    {
        PlayerFixture f;
        f.build();
        f.player->play(Track(makeSong(QStringLiteral("歌")), QStringLiteral("https://ab.sycdn.kuwo.cn/a.mp3")));
        // A stored address is played as it is, without cleaning.
        QCOMPARE(f.media.lastLoad().url, QUrl(QStringLiteral("https://ab.sycdn.kuwo.cn/a.mp3")));
        QCOMPARE(f.media.lastLoad().options.userAgent, SourceResolver::userAgent());
        QCOMPARE(f.media.lastLoad().options.referrer, QByteArray("https://www.kuwo.cn/"));
    }

    // ----- Script resolution over the quality chain -----

    void qualityFallbackPlaysLowerQuality()
    {
        PlayerFixture f;
        setPreferred(f, QStringLiteral("flac"));
        // Only 320k gets an address, and that address needs both repairs: the CDN host must go
        // from https to http and k$v must become k=v. One answer thus checks the fallback and the
        // cleaning of script results together.
        f.scripts.urlAnswer = [](const FakeScriptEngine::UrlRequest &r) -> Result<ScriptEngine::ResolvedUrl> {
            if (r.quality == u"320k")
                return FakeScriptEngine::answer(QStringLiteral("https://ab.sycdn.kuwo.cn/s.mp3?k$v"));
            return FakeScriptEngine::failure();
        };
        f.build();
        f.player->play(scriptTrack());
        QTRY_COMPARE_WITH_TIMEOUT(f.media.loads().size(), 1, 20000);
        // The chain stops at the first quality that answers. 128k would come next and must not be
        // asked for.
        QCOMPARE(requestedQualities(f), (QStringList{QStringLiteral("flac"), QStringLiteral("320k")}));
        QCOMPARE(f.media.lastLoad().url, QUrl(QStringLiteral("http://ab.sycdn.kuwo.cn/s.mp3?k=v")));
        QCOMPARE(f.player->currentPlaybackQuality(), std::optional<QString>(QStringLiteral("320k")));
        QCOMPARE(f.player->currentSourceScriptName(), std::optional<QString>(QStringLiteral("测试脚本")));
        QCOMPARE(f.lastToast(),
                 std::optional<QString>(QStringLiteral("播放音质已降级：无损 FLAC → 高音质 320k")));
        f.media.deliverReady();
        QVERIFY(f.player->isPlaying());
        // Time passes after playback has begun so that a second, delayed copy of the message would
        // show up in the count.
        f.advance(2s);
        QCOMPARE(f.toasts.size(), 1);   // said once
    }

    void flacAddressIsProbed_data()
    {
        QTest::addColumn<QString>("outcome");   // "playable", "unplayable", "timeout"
        QTest::addColumn<QString>("quality");
        QTest::newRow("probe says playable") << "playable" << "flac";
        QTest::newRow("probe says no: next quality") << "unplayable" << "320k";
        QTest::newRow("no answer in 1.2 s counts as playable") << "timeout" << "flac";
    }

    void flacAddressIsProbed()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, quality);
        PlayerFixture f;
        setPreferred(f, QStringLiteral("flac"));
        // The suffix is in capitals, so the probe must not depend on a lower-case ending. The 320k
        // answer is an mp3 address, which has to reach the engine without a probe answer of its
        // own; in the unplayable row no further one is given before the load is expected.
        f.scripts.urlAnswer = [](const FakeScriptEngine::UrlRequest &r) -> Result<ScriptEngine::ResolvedUrl> {
            return FakeScriptEngine::answer(r.quality == u"flac" ? QStringLiteral("https://cdn.example.org/a.FLAC")
                                                                 : QStringLiteral("https://cdn.example.org/a.mp3"));
        };
        f.build();
        f.player->play(scriptTrack());
        QTRY_COMPARE_WITH_TIMEOUT(f.media.playableChecks().size(), 1, 20000);
        // The probe is a request to the same host as the later load and needs the same headers, or
        // a server that checks them could refuse the probe and not the stream.
        QCOMPARE(f.media.playableChecks().first().headers.first().first, QByteArray("User-Agent"));
        // Tests the limit from both sides: at 1199 ms nothing may be loaded yet, and 1 ms later,
        // at 1200, the missing answer counts as playable and the load goes out.
        if (outcome == u"timeout") {
            f.advance(1199ms);
            QCOMPARE(f.media.loads().size(), 0);
            f.advance(1ms);
        } else {
            f.media.answerPlayableCheck(outcome == u"playable");
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.media.loads().size(), 1, 20000);
        QCOMPARE(f.player->currentPlaybackQuality(), std::optional<QString>(quality));
        // A late probe answer changes nothing.
        f.media.answerPlayableCheck(false);
        // The load count is taken after the queue has run, as a wrongly accepted late answer would
        // start the next quality from queued work.
        drainMainQueue();
        QCOMPARE(f.media.loads().size(), 1);
    }

    void handlerStartIndexHoldsForEveryQuality()
    {
        // The resolver is called directly because play() gives no way to choose a start index. No
        // script answer is set up, so each request fails and the walk covers the whole chain.
        PlayerFixture f;
        setPreferred(f, QStringLiteral("flac24bit"));
        f.build();
        std::optional<Result<ScriptEngine::ResolvedUrl>> outcome;
        // The 2 is the handler start index. It has to be repeated in each request: if a lower
        // quality began again at 0, the handlers meant to be skipped would be asked after all.
        f.player->sourceResolver()->resolve(QStringLiteral("src"), {}, f.player->sourceResolver()->qualityFallbackKeys(), 0, 2,
                                              [&](std::optional<QString> q, Result<ScriptEngine::ResolvedUrl> r) {
            // A failing QVERIFY leaves just this lambda. In that case outcome stays empty, so the
            // wait below fails too and the test cannot pass by accident.
            QVERIFY(!q);
            outcome = r;
        });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 20000);
        QCOMPARE(requestedQualities(f), (QStringList{QStringLiteral("flac24bit"), QStringLiteral("flac"),
                                                     QStringLiteral("320k"), QStringLiteral("128k")}));
        for (const auto &r : f.scripts.urlRequests)
            QCOMPARE(r.startIndex, 2);
        // When the chain is used up the caller gets the resolver's own summary error, not the
        // failure of the last script request.
        QCOMPARE(outcome->error(), (Error{QStringLiteral("AudioPlayer"), -10, QStringLiteral("All qualities failed")}));
    }

    void musicInfo_data()
    {
        QTest::addColumn<QString>("rawJson");    // empty: none
        QTest::addColumn<QString>("customId");   // "-": absent
        QTest::addColumn<QJsonObject>("expected");
        // Builds the expected object by filling gaps only, so values the object already has win.
        // With {"id":1} and id 9, the number 1 stays under "id", the eight other id keys become
        // "9", and name, singer and source are added.
        const auto full = [](const QString &id, QJsonObject o) {
            for (const char *k : {"id", "songId", "rid", "hash", "songmid", "strMediaMid", "copyrightId", "mid", "mediaId"}) {
                if (!o.contains(QLatin1StringView(k)))
                    o.insert(QLatin1StringView(k), id);
            }
            for (auto [k, v] : {std::pair{"name", "歌"}, std::pair{"singer", "人"}, std::pair{"source", "src"}}) {
                if (!o.contains(QLatin1StringView(k)))
                    o.insert(QLatin1StringView(k), QString::fromUtf8(v));
            }
            return o;
        };
        // An object that already has both id and songmid is taken as complete. It passes through
        // as it is, without even name, singer or source being added.
        QTest::newRow("both ids: unchanged") << R"({"id":1,"songmid":"m"})" << "9"
                                             << QJsonObject{{"id", 1}, {"songmid", "m"}};
        QTest::newRow("only id") << R"({"id":1})" << "9" << full("9", QJsonObject{{"id", 1}});
        QTest::newRow("no rawInfo") << "" << "9" << full("9", {});
        QTest::newRow("keeps own name") << R"({"name":"原名"})" << "9" << full("9", QJsonObject{{"name", "原名"}});
    }

    void musicInfo()
    {
        QFETCH(QString, rawJson);
        QFETCH(QString, customId);
        QFETCH(QJsonObject, expected);
        // Title and artist equal the fill values used by full(). The source value comes from the
        // argument passed to musicInfo, not from the song.
        Song s = makeSong(QStringLiteral("歌"), QStringLiteral("人"), MusicSource::kuwo, customId);
        if (!rawJson.isEmpty())
            s.rawJson = rawJson;
        // The test calls the static helper directly, without a player, since the result depends on
        // the track and the source name alone.
        QCOMPARE(SourceResolver::musicInfo(Track(s), QStringLiteral("src")), expected);
    }

    // Two resolutions that overlap: only the newest may start playback, whatever order their
    // answers come in.
    void onlyNewestResolutionPlays_data()
    {
        QTest::addColumn<bool>("sameTrack");
        QTest::addColumn<bool>("newestAnswersFirst");
        QTest::newRow("same track, newest first") << true << true;
        QTest::newRow("same track, oldest first") << true << false;
        QTest::newRow("other track, newest first") << false << true;
        QTest::newRow("other track, oldest first") << false << false;
    }

    void onlyNewestResolutionPlays()
    {
        QFETCH(bool, sameTrack);
        QFETCH(bool, newestAnswersFirst);
        PlayerFixture f;
        // With 128k each play() sends exactly one request, so the two held requests below stand
        // for the two resolutions and none is a quality retry.
        setPreferred(f, QStringLiteral("128k"));
        f.scripts.holdUrlRequests = true;
        f.build();
        const Track first = scriptTrack();
        f.player->play(first);
        // Playing the same track again before it has an address must start a second resolution,
        // not act as a pause toggle. The count of two held requests below depends on that.
        f.player->play(sameTrack ? first : scriptTrack(QStringLiteral("七里香"), QStringLiteral("周杰伦"),
                                                       QStringLiteral("myscript"), QStringLiteral("10")));
        QCOMPARE(f.scripts.heldRequests.size(), 2);
        const auto older = FakeScriptEngine::answer(QStringLiteral("https://cdn.example.org/old.mp3"));
        const auto newer = FakeScriptEngine::answer(QStringLiteral("https://cdn.example.org/new.mp3"));
        if (newestAnswersFirst) {
            // Index 1 is the newer request and index 0 the older. Held entries keep their place
            // after being released, so the indexes mean the same in both branches.
            f.scripts.releaseHeld(1, newer);
            // The first answer is handled completely before the second arrives. Without this both
            // would be waiting at once and the order under test would be lost.
            drainMainQueue();
            f.scripts.releaseHeld(0, older);
        } else {
            f.scripts.releaseHeld(0, older);
            drainMainQueue();
            f.scripts.releaseHeld(1, newer);
        }
        drainMainQueue();
        // Exactly one load: the older answer must be dropped when it comes first as well, not be
        // played briefly and then replaced.
        QCOMPARE(f.media.loads().size(), 1);
        QCOMPARE(f.media.lastLoad().url, QUrl(QStringLiteral("https://cdn.example.org/new.mp3")));
    }

    // ----- Address policy -----

    // The address request leaves first; the player leaves the old track (stop, the new current
    // track and its shown state) within the same call, before anything can answer.
    void requestLeavesBeforeTheOldTrackIsLeft()
    {
        PlayerFixture f;
        setPreferred(f, QStringLiteral("128k"));
        f.build();
        f.player->play(addressedTracks(1).first());
        drainMainQueue();
        f.media.deliverReady();
        drainMainQueue();
        QVERIFY(f.player->isPlaying());
        // Calls made for the first track are removed, so what is recorded from here on belongs to
        // the change of track.
        f.media.clearCalls();
        QSignalSpy trackChanges(f.player.get(), &PlayerControl::currentTrackChanged);
        QStringList atRequest;
        // The fake runs this inside play(), at the moment the request leaves, and so captures the
        // state in between: the shown title, the engine calls so far and the number of track
        // signals.
        f.scripts.urlAnswer = [&](const FakeScriptEngine::UrlRequest &) -> Result<ScriptEngine::ResolvedUrl> {
            atRequest << f.player->currentTrack()->name() << f.media.calls() << QString::number(trackChanges.size());
            return FakeScriptEngine::answer(QStringLiteral("https://cdn.example.org/new.mp3"));
        };
        f.player->play(scriptTrack());
        // Two strings, not three: the engine call list was still empty and appends nothing. An
        // earlier stop would add an entry, and an earlier track change would turn the "0" into "1"
        // and the title into the new one.
        QCOMPARE(atRequest, (QStringList{QStringLiteral("歌曲0"), QStringLiteral("0")}));
        // Once play returns, the old track is left and the new one shown, not yet playing.
        QCOMPARE(f.media.calls(), QStringList{QStringLiteral("stop")});
        QCOMPARE(f.player->currentTrack()->name(), QStringLiteral("晴天"));
        QCOMPARE(trackChanges.size(), 1);
        QVERIFY(!f.player->isPlaying());
        // Progress and duration already describe the new track although nothing is loaded, so the
        // 200 seconds come from the song's own data and not from the engine.
        QCOMPARE(f.player->progress(), 0.0);
        QCOMPARE(f.player->duration(), 200.0);
        // The script has answered already, but the answer is handled from the queue. That is why
        // the load appears only after draining, and the state above could be seen without it.
        drainMainQueue();
        QCOMPARE(f.media.lastLoad().url, QUrl(QStringLiteral("https://cdn.example.org/new.mp3")));
        QCOMPARE(f.scripts.urlRequests.size(), 1);
    }

    void onlyWebAndOwnFilesReachTheEngine_data()
    {
        QTest::addColumn<QString>("address");   // "@data/..." is inside the data folder
        QTest::addColumn<bool>("played");
        QTest::newRow("https") << "https://cdn.example.org/a.mp3" << true;
        QTest::newRow("http") << "http://cdn.example.org/a.mp3" << true;
        QTest::newRow("own file") << "@data/Downloads/a.mp3" << true;
        QTest::newRow("foreign file") << "file:///etc/passwd" << false;
        // The path begins with the data folder as text but leads out of it. A check that compares
        // prefixes without resolving the dots would let it through.
        QTest::newRow("escaping own folder") << "@data/../../etc/passwd" << false;
        QTest::newRow("ftp") << "ftp://cdn.example.org/a.mp3" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("data") << "data:audio/mp3;base64,AAAA" << false;
    }

    void onlyWebAndOwnFilesReachTheEngine()
    {
        QFETCH(QString, address);
        QFETCH(bool, played);
        // One address is offered by three routes in turn: a script answer, the address stored on a
        // track and the record of a download. The policy has to hold for each, so an allowed
        // address gives 1, 2 and 3 loads and a refused one stays at 0.
        PlayerFixture f;
        setPreferred(f, QStringLiteral("128k"));
        f.build();
        if (address.startsWith(u"@data")) {
            // mid(5) cuts off the five characters of "@data" and keeps the slash, so
            // "@data/Downloads/a.mp3" becomes the data folder followed by "/Downloads/a.mp3".
            const QString path = f.files.dataDir + address.mid(5);
            // The allowed row gets a real, empty file in the fixture's folder. The escaping row
            // gets none, as it must be refused because of where it points.
            if (address.contains(u"Downloads")) {
                QDir().mkpath(QFileInfo(path).absolutePath());
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
            address = QUrl::fromLocalFile(path).toString();
        }

        // From a script.
        f.scripts.urlAnswer = [address](const FakeScriptEngine::UrlRequest &) -> Result<ScriptEngine::ResolvedUrl> {
            return FakeScriptEngine::answer(address);
        };
        f.player->play(scriptTrack());
        // Only the script route needs the queue to run. The next two routes load within play(), so
        // their counts are checked at once.
        drainMainQueue();
        QCOMPARE(f.media.loads().size(), played ? 1 : 0);

        // Stored on the track.
        f.player->play(Track(makeSong(QStringLiteral("存")), address));
        QCOMPARE(f.media.loads().size(), played ? 2 : 0);

        // From the downloads.
        f.localTracks.files.insert(QStringLiteral("dl"), {QUrl(address), QStringLiteral("flac")});
        f.player->play(Track(makeSong(QStringLiteral("下"), QStringLiteral("载"), MusicSource::kuwo, QStringLiteral("dl"))));
        QCOMPARE(f.media.loads().size(), played ? 3 : 0);
        // Refused addresses leave the list empty and skip this loop. File addresses go through
        // QUrl on both sides so that a mere difference in spelling does not count.
        for (const auto &load : f.media.loads())
            QCOMPARE(load.url.toString(), address.startsWith(u"file:") ? QUrl(address).toString() : address);
    }

    // ----- Automatic source switching -----

    void switchCandidatesInOrder()
    {
        PlayerFixture f;
        setPreferred(f, QStringLiteral("128k"));
        // Script sources come before the built-in ones. The entry without an id gives nothing to
        // search and is passed over, and kw is the track's own source, the one that has just
        // failed.
        f.scripts.sources = {QVariantMap{{QStringLiteral("id"), QStringLiteral("wy")}},
                             QVariantMap{{QStringLiteral("name"), QStringLiteral("无编号")}},
                             QVariantMap{{QStringLiteral("id"), QStringLiteral("kw")}}};
        f.build();
        f.player->play(scriptTrack(QStringLiteral("晴天"), QStringLiteral("周杰伦"), QStringLiteral("kw")));
        drainMainQueue();
        // wy comes first because the scripts list it, then the built-in sources follow without
        // repeating it. kw is missing since it is the source being left.
        QCOMPARE(searchedSources(f), (QStringList{QStringLiteral("wy"), QStringLiteral("kg"), QStringLiteral("tx"),
                                                  QStringLiteral("mg")}));
        // The keyword is the artist, a space and then the title, the reverse of the order used by
        // the cover search.
        QCOMPARE(f.scripts.searches.first().section(QLatin1Char('|'), 1), QStringLiteral("周杰伦 晴天"));
        QCOMPARE(f.lastToast(), std::optional<QString>(QStringLiteral("自动切换失败：无可用音源")));
        QCOMPARE(f.media.loads().size(), 0);
    }

    // A switch plays only the same song: another song's stream must never play under this title.
    void switchPlaysOnlyTheSameSong()
    {
        PlayerFixture f;
        setPreferred(f, QStringLiteral("128k"));
        // The first source has the artist with another title, so the walk must go on to the next
        // source instead of taking the best of a poor list.
        f.scripts.searchAnswers.insert(QStringLiteral("kw"), QList<Song>{hit(QStringLiteral("雨天"), QStringLiteral("周杰伦"), QStringLiteral("1"))});
        // Within one source the first hit is no default either: id 2 has the right title by
        // another artist and must be passed over for id 3.
        f.scripts.searchAnswers.insert(QStringLiteral("kg"), QList<Song>{hit(QStringLiteral("晴天"), QStringLiteral("翻唱者"), QStringLiteral("2")),
                                                                         hit(QStringLiteral("晴天"), QStringLiteral("周杰伦"), QStringLiteral("3"))});
        // Failing only the original source forces the switch. The address is built from the id in
        // the request, so a wrong choice would show as 1.mp3 or 2.mp3.
        f.scripts.urlAnswer = [](const FakeScriptEngine::UrlRequest &r) -> Result<ScriptEngine::ResolvedUrl> {
            if (r.source == u"myscript")
                return FakeScriptEngine::failure();
            return FakeScriptEngine::answer(QStringLiteral("https://cdn.example.org/%1.mp3").arg(r.musicInfo.value(u"id").toString()));
        };
        f.build();
        const Track track = scriptTrack();
        f.player->play(track);
        QTRY_COMPARE_WITH_TIMEOUT(f.media.loads().size(), 1, 20000);
        QCOMPARE(f.media.lastLoad().url, QUrl(QStringLiteral("https://cdn.example.org/3.mp3")));
        const auto &request = f.scripts.urlRequests.last();
        // The request for a hit carries five keys with the hit's own id and source. This is a
        // smaller object than the one musicInfo builds for a track, and the comparison fails on an
        // extra key too.
        QCOMPARE(request.musicInfo, (QJsonObject{{"name", "晴天"}, {"singer", "周杰伦"}, {"source", "kg"},
                                                 {"id", "3"}, {"songId", "3"}}));
        // The track itself stays; only the stream changed.
        QCOMPARE(f.player->currentTrack()->source(), track.source());
        // The stream no longer comes from the script named on the track, so no script name may be
        // shown, while the quality that was asked for is still reported.
        QCOMPARE(f.player->currentSourceScriptName(), std::nullopt);
        QCOMPARE(f.player->currentPlaybackQuality(), std::optional<QString>(QStringLiteral("128k")));
    }

    // The same song may carry a bracketed suffix and a longer artist line on another source.
    void switchSongMatching_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<bool>("plays");
        QTest::newRow("exact") << QStringLiteral("晴天") << QStringLiteral("周杰伦") << true;
        QTest::newRow("live suffix") << QStringLiteral("晴天 (Live)") << QStringLiteral("周杰伦") << true;
        QTest::newRow("full-width suffix") << QStringLiteral("晴天（Live）") << QStringLiteral("周杰伦") << true;
        QTest::newRow("square suffix") << QStringLiteral("晴天 [2003]") << QStringLiteral("周杰伦") << true;
        QTest::newRow("shared artist") << QStringLiteral("晴天") << QStringLiteral("周杰伦、五月天") << true;
        QTest::newRow("shared artist, slash") << QStringLiteral("晴天") << QStringLiteral("五月天 / 周杰伦") << true;
        QTest::newRow("suffix and shared artist") << QStringLiteral("晴天 (Live)") << QStringLiteral("周杰伦 & 五月天") << true;
        // Extra characters outside brackets make another title, so comparing the beginnings of
        // titles would be too loose.
        QTest::newRow("other title") << QStringLiteral("晴天天") << QStringLiteral("周杰伦") << false;
        QTest::newRow("other title with suffix") << QStringLiteral("雨天 (Live)") << QStringLiteral("周杰伦") << false;
        QTest::newRow("other artist") << QStringLiteral("晴天") << QStringLiteral("翻唱者") << false;
        // An artist line is split into names and whole names are compared. A search for one name
        // inside the text would wrongly accept this longer one.
        QTest::newRow("artist name inside another") << QStringLiteral("晴天") << QStringLiteral("周杰伦伦") << false;
        // A bracket is dropped only at the end of a title. Here the words before the real title
        // remain and the titles differ.
        QTest::newRow("prefix, not suffix") << QStringLiteral("(Live) 晴天") << QStringLiteral("周杰伦") << false;
    }
    void switchSongMatching()
    {
        QFETCH(QString, name);
        QFETCH(QString, artist);
        QFETCH(bool, plays);
        PlayerFixture f;
        setPreferred(f, QStringLiteral("128k"));
        // Only kg has a prepared search answer and only kg can resolve, so the row's name and
        // artist alone decide between playing and the failure message.
        f.scripts.searchAnswers.insert(QStringLiteral("kg"), QList<Song>{hit(name, artist, QStringLiteral("5"))});
        f.scripts.resolveOnly(QStringLiteral("kg"), QStringLiteral("https://cdn.example.org/5.mp3"));
        f.build();
        f.player->play(scriptTrack());
        const QString failed = QStringLiteral("自动切换失败：无可用音源");
        // Rows that must not play never produce a load, so the wait ends on either outcome.
        // Waiting for a load alone would run into the full 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!f.media.loads().isEmpty() || f.lastToast() == failed, 20000);
        // Lets anything still queued finish, so that a load arriving after the failure message
        // would be counted.
        drainMainQueue();
        QCOMPARE(f.media.loads().size(), plays ? 1 : 0);
        if (!plays)
            QCOMPARE(f.lastToast(), std::optional<QString>(failed));
    }

    void songMatchIgnoresLetterCase()
    {
        PlayerFixture f;
        setPreferred(f, QStringLiteral("128k"));
        // Title and artist both differ from the track in letter case alone, one in small letters
        // and the other in capitals, so the comparison has to fold both fields.
        f.scripts.searchAnswers.insert(QStringLiteral("kg"), QList<Song>{hit(QStringLiteral("hello"), QStringLiteral("ADELE"), QStringLiteral("7"))});
        f.scripts.resolveOnly(QStringLiteral("kg"), QStringLiteral("https://cdn.example.org/7.mp3"));
        f.build();
        f.player->play(scriptTrack(QStringLiteral("Hello"), QStringLiteral("Adele")));
        QTRY_COMPARE_WITH_TIMEOUT(f.media.loads().size(), 1, 20000);
    }

    // After a search error the walk no longer carries the wish to play; the user still wants
    // sound, so the switched stream must start playing.
    void switchAfterSearchErrorKeepsPlaying()
    {
        PlayerFixture f;
        setPreferred(f, QStringLiteral("128k"));
        // "kw" errs (no answer), "kg" finds the song.
        f.scripts.searchAnswers.insert(QStringLiteral("kg"), QList<Song>{hit(QStringLiteral("晴天"), QStringLiteral("周杰伦"), QStringLiteral("3"))});
        f.scripts.resolveOnly(QStringLiteral("kg"), QStringLiteral("https://cdn.example.org/3.mp3"));
        f.build();
        f.player->play(scriptTrack());
        QTRY_COMPARE_WITH_TIMEOUT(f.media.loads().size(), 1, 20000);
        f.media.deliverReady();
        // Looks for the engine command as well as the player's state, because the player could
        // report playing while the engine was loaded and never started.
        QVERIFY(f.media.calls().contains(QStringLiteral("play")));
        QVERIFY(f.player->isPlaying());
    }

    void switchDroppedWhenTrackChanges()
    {
        PlayerFixture f;
        setPreferred(f, QStringLiteral("128k"));
        f.scripts.searchAnswers.insert(QStringLiteral("kw"), QList<Song>{hit(QStringLiteral("晴天"), QStringLiteral("周杰伦"), QStringLiteral("3"))});
        f.scripts.resolveOnly(QStringLiteral("kw"), QStringLiteral("https://cdn.example.org/3.mp3"));
        // The search is kept open so that the track can change exactly while the switch waits for
        // its result.
        f.scripts.holdSearches = true;
        f.build();
        f.player->play(scriptTrack());
        // Let the first resolution fail and the switch start searching, then change track.
        QTRY_VERIFY_WITH_TIMEOUT(!f.scripts.heldSearches.isEmpty(), 20000);
        const Track other = addressedTracks(1).first();
        f.player->play(other);
        // The held search now delivers a hit that matches the old track and could be resolved.
        // Only the change of track stands between it and a load.
        f.scripts.heldSearches.first()();
        drainMainQueue();
        // The single load is the stored address of the other track, so the late switch neither
        // played nor replaced anything.
        QCOMPARE(f.media.loads().size(), 1);
        QCOMPARE(f.media.lastLoad().url, QUrl(*other.audioUrl()));
    }

    void autoSwitchSettingDecidesForUnforcedResolution_data()
    {
        QTest::addColumn<bool>("setting");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }

    void autoSwitchSettingDecidesForUnforcedResolution()
    {
        QFETCH(bool, setting);
        PlayerFixture f;
        setPreferred(f, QStringLiteral("128k"));
        f.settings.setBoolean(settingkeys::kAutoSwitchSource.name, setting);
        f.build();
        // The track has a stored address, so play() makes it current without sending a script
        // request. The searches counted at the end can then come only from the direct resolve()
        // call.
        const Track t(makeSong(QStringLiteral("歌"), QStringLiteral("人"), MusicSource::kuwo, QStringLiteral("9"),
                               QStringLiteral("myscript")),
                      QStringLiteral("https://cdn.example.org/a.mp3"));
        f.player->play(t);
        // The flags are all false, so nothing forces a switch. The request fails because no answer
        // was set up, and the setting alone decides whether a search follows.
        f.player->trackStarter()->resolve(t, QStringLiteral("myscript"), std::nullopt, false, false, false);
        drainMainQueue();
        QCOMPARE(!f.scripts.searches.isEmpty(), setting);
    }

    // ----- Starting a track -----

    void sameTrackToggles_data()
    {
        QTest::addColumn<QString>("idA");
        QTest::addColumn<QString>("sourceA");
        QTest::addColumn<QString>("idB");
        QTest::addColumn<QString>("sourceB");
        QTest::addColumn<bool>("sameUuid");
        QTest::addColumn<bool>("toggles");
        QTest::newRow("same platform id and source") << "1" << "kw" << "1" << "kw" << false << true;
        // Equal platform ids name the same song only within one source. The source decides here
        // even though the uuid is the same.
        QTest::newRow("same platform id, other source") << "1" << "kw" << "1" << "kg" << true << false;
        QTest::newRow("other platform ids, same uuid") << "1" << "kw" << "2" << "kw" << true << false;
        // Without a platform id the uuid is the only identity left. Two songs with empty ids must
        // not count as equal for being empty, which the next row checks.
        QTest::newRow("empty platform id, same uuid") << "" << "kw" << "" << "kw" << true << true;
        QTest::newRow("empty platform id, other uuid") << "" << "kw" << "" << "kw" << false << false;
    }

    void sameTrackToggles()
    {
        QFETCH(QString, idA);
        QFETCH(QString, sourceA);
        QFETCH(QString, idB);
        QFETCH(QString, sourceB);
        QFETCH(bool, sameUuid);
        QFETCH(bool, toggles);
        PlayerFixture f;
        f.build();
        Song a = makeSong(QStringLiteral("甲"), QStringLiteral("人"), MusicSource::kuwo, idA, sourceA);
        Song b = makeSong(QStringLiteral("乙"), QStringLiteral("人"), MusicSource::kuwo, idB, sourceB);
        // makeSong gives each song a uuid of its own, so rows that need equal ones copy it over.
        if (sameUuid)
            b.id = a.id;
        f.player->play(Track(a, QStringLiteral("https://cdn.example.org/a.mp3")));
        f.media.deliverReady();
        QVERIFY(f.player->isPlaying());
        f.player->play(Track(b, QStringLiteral("https://cdn.example.org/b.mp3")));
        QCOMPARE(f.media.loads().size(), toggles ? 1 : 2);
        // False in both cases for different reasons: a toggle pauses the running track, and a
        // different track has been loaded but is not ready yet. The load count above tells the two
        // apart.
        QCOMPARE(f.player->isPlaying(), false);
        // History is written from the queue, so even the first play is not recorded yet. After
        // draining, a toggle leaves one start and a new track makes two.
        QCOMPARE(f.history.starts.size(), 0);
        drainMainQueue();
        QCOMPARE(f.history.starts.size(), toggles ? 1 : 2);
    }

    void sideWorkWaitsForTheLoad_data()
    {
        QTest::addColumn<bool>("resolves");
        QTest::newRow("address resolved") << true;
        QTest::newRow("resolution failed") << false;
    }

    // Lyrics, history, the snapshot and the cover of a new track wait until the load has been
    // issued (or the resolution ended without one); the old lines and the title change at once.
    void sideWorkWaitsForTheLoad()
    {
        QFETCH(bool, resolves);
        PlayerFixture f;
        f.build();
        // The old track runs through its own side work first. Its snapshot, history entry and
        // lyric count are then cleared, so whatever appears later belongs to the new track.
        f.player->play(Track(makeSong(QStringLiteral("旧歌")), QStringLiteral("https://cdn.example.org/old.mp3")));
        drainMainQueue();
        f.settings.remove(settingkeys::kPlaybackSnapshot.name);
        f.history.starts.clear();
        f.scripts.lyricRequests = 0;
        // -1 marks that no lyrics were requested yet. The first request stores how many loads had
        // been issued by then, which gives the order of the two events.
        qsizetype loadsAtFirstLyricRequest = -1;
        f.scripts.onLyricRequest = [&] {
            if (loadsAtFirstLyricRequest < 0)
                loadsAtFirstLyricRequest = f.media.loads().size();
        };
        f.scripts.holdUrlRequests = true;

        const Song song = makeSong(QStringLiteral("新歌"), QStringLiteral("人"), MusicSource::kuwo,
                                   QStringLiteral("7"), QStringLiteral("myscript"));
        f.player->play(Track(song));
        drainMainQueue();
        QCOMPARE(f.scripts.heldRequests.size(), 1);
        // The one load is still that of the old track. The queue has been drained with the address
        // pending, so side work that was merely queued would have run by now and failed the checks
        // below.
        QCOMPARE(f.media.loads().size(), 1);
        QVERIFY(f.player->lyrics().isEmpty());
        // The loading state is shown before any lyric request has been sent, so the player does
        // not look as if the new track had no lyrics.
        QVERIFY(f.player->isLyricsLoading());
        QCOMPARE(f.player->nowPlayingInfo()->title, QStringLiteral("新歌"));
        QCOMPARE(f.scripts.lyricRequests, 0);
        QVERIFY(f.history.starts.isEmpty());
        QVERIFY(!f.settings.data(settingkeys::kPlaybackSnapshot.name));

        f.scripts.holdUrlRequests = false;   // later qualities fail at once
        if (resolves)
            f.scripts.releaseHeld(0, FakeScriptEngine::answer(QStringLiteral("https://cdn.example.org/new.mp3")));
        else
            f.scripts.releaseHeld(0, FakeScriptEngine::failure());
        drainMainQueue();
        QCOMPARE(f.media.loads().size(), resolves ? 2 : 1);
        QVERIFY(f.scripts.lyricRequests > 0);
        // Lyrics are asked for after the load: the stored count is 2 when the address resolved.
        // When resolution failed it is 1, the old load, and the side work must still take place.
        QCOMPARE(loadsAtFirstLyricRequest, f.media.loads().size());
        QCOMPARE(f.history.starts.size(), 1);
        QCOMPARE(f.history.starts.first().name, QStringLiteral("新歌"));
        QVERIFY(f.settings.data(settingkeys::kPlaybackSnapshot.name));
        QVERIFY(!f.player->isLyricsLoading());
    }

    void supersededStartStillCountsAsPlayed()
    {
        PlayerFixture f;
        f.build();
        f.scripts.holdUrlRequests = true;
        f.player->play(Track(makeSong(QStringLiteral("甲"), QStringLiteral("人"), MusicSource::kuwo,
                                      QStringLiteral("1"), QStringLiteral("myscript"))));
        f.player->play(Track(makeSong(QStringLiteral("乙"), QStringLiteral("人"), MusicSource::kuwo,
                                      QStringLiteral("2"), QStringLiteral("myscript"))));
        // The second start closes the first one, whose history entry is then written. The second
        // is still waiting for its address, so it adds no entry, and lyrics are requested for
        // neither track.
        drainMainQueue();
        QCOMPARE(f.history.starts.size(), 1);
        QCOMPARE(f.history.starts.first().name, QStringLiteral("甲"));
        QCOMPARE(f.scripts.lyricRequests, 0);
    }

    void startResetsStateAndRecordsPlay()
    {
        PlayerFixture f;
        f.build();
        // NaN stands for an unknown length. The player has to show it as 0, while the history
        // entry below keeps the NaN so that unknown is not stored as a real length of zero.
        Song s = makeSong(QStringLiteral("歌"), QStringLiteral("人"), MusicSource::kuwo, QStringLiteral("5"), std::nullopt, NAN);
        // "album" holds a number here, so the album name has to be taken from "albumName".
        s.rawJson = QStringLiteral(R"({"album":3,"albumName":"专辑"})");
        Track t(s, QStringLiteral("https://cdn.example.org/a.mp3"));
        f.player->play(t);
        QCOMPARE(f.player->duration(), 0.0);
        QCOMPARE(f.player->progress(), 0.0);
        // The stored address is loaded within play(), so the snapshot is already written when the
        // call returns. The history entry follows only after the queue has run.
        QVERIFY(f.settings.data(settingkeys::kPlaybackSnapshot.name));
        drainMainQueue();
        QCOMPARE(f.history.starts.size(), 1);
        const Song &recorded = f.history.starts.first();
        QCOMPARE(recorded.id, t.id());
        QCOMPARE(recorded.album, QStringLiteral("专辑"));
        QVERIFY(std::isnan(recorded.duration));
        // The song has no custom source, so the entry is given the short key of its platform.
        // Without it the record would not say where the song came from.
        QCOMPARE(recorded.customSourceId, std::optional<QString>(QStringLiteral("kw")));
    }

    void downloadedCopyWins()
    {
        PlayerFixture f;
        f.build();
        const QString path = f.files.dataDir + QStringLiteral("/Downloads/m.flac");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        f.localTracks.files.insert(QStringLiteral("mid-7"), {QUrl::fromLocalFile(path), QStringLiteral("flac")});
        // This track could also be played from its stored address or resolved by a script. The
        // downloaded file has to win over both, and no script may be asked.
        f.player->play(Track(makeSong(QStringLiteral("歌"), QStringLiteral("人"), MusicSource::kuwo,
                                      QStringLiteral("mid-7"), QStringLiteral("myscript")),
                             QStringLiteral("https://cdn.example.org/a.mp3")));
        QCOMPARE(f.media.lastLoad().url, QUrl::fromLocalFile(path));
        // The quality is taken from the download record, and since no script supplied the file
        // there is no script name.
        QCOMPARE(f.player->currentPlaybackQuality(), std::optional<QString>(QStringLiteral("flac")));
        QCOMPARE(f.player->currentSourceScriptName(), std::nullopt);
        QVERIFY(f.scripts.urlRequests.isEmpty());
        f.media.deliverReady();
        QVERIFY(f.player->isPlaying());
    }

    void orvekPreview_data()
    {
        QTest::addColumn<QString>("answer");   // "-": none
        QTest::addColumn<QString>("played");   // empty: toast instead
        QTest::newRow("address cleaned") << "https://ov.example.org/p.mp3?a$b" << "https://ov.example.org/p.mp3?a=b";
        QTest::newRow("no address") << "-" << "";
        QTest::newRow("not an address") << "http://exa mple/" << "";
    }

    void orvekPreview()
    {
        QFETCH(QString, answer);
        QFETCH(QString, played);
        PlayerFixture f;
        QStringList askedIds;
        // The hook answers at once and notes the id it was asked for. "-" becomes a missing
        // address, which is a different case from an address that cannot be parsed.
        f.orvek = [&](const QString &id, std::function<void(std::optional<QString>)> done) {
            askedIds.append(id);
            done(answer == u"-" ? std::nullopt : std::optional<QString>(answer));
        };
        f.build();
        // The source ov leads to this lookup in place of the scripts. The script request list must
        // stay empty even when the lookup fails, so there is no fallback between the two.
        f.player->play(scriptTrack(QStringLiteral("歌"), QStringLiteral("人"), QStringLiteral("ov"), QStringLiteral("o1")));
        drainMainQueue();
        QCOMPARE(askedIds, QStringList{QStringLiteral("o1")});
        QVERIFY(f.scripts.urlRequests.isEmpty());
        if (played.isEmpty()) {
            QCOMPARE(f.media.loads().size(), 0);
            QCOMPARE(f.lastToast(), std::optional<QString>(QStringLiteral("Orvek试听地址获取失败")));
        } else {
            QCOMPARE(f.media.lastLoad().url.toString(), played);
        }
    }

    void orvekLateAnswerIgnored()
    {
        PlayerFixture f;
        std::function<void(std::optional<QString>)> pending;
        // The callback is kept instead of called, so the answer can be given after the user has
        // moved on.
        f.orvek = [&](const QString &, std::function<void(std::optional<QString>)> done) { pending = done; };
        f.build();
        f.player->play(scriptTrack(QStringLiteral("歌"), QStringLiteral("人"), QStringLiteral("ov"), QStringLiteral("o1")));
        f.player->play(addressedTracks(1).first());
        // A missing address normally raises the failure message. Here it belongs to a track that
        // was left, and a message would seem to be about the one now playing.
        pending(std::nullopt);
        drainMainQueue();
        QCOMPARE(f.lastToast(), std::nullopt);
    }

    // ----- Reload at the preferred quality -----

    void reloadResumesInSamePlayState_data()
    {
        QTest::addColumn<double>("position");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<double>("startSeconds");
        QTest::newRow("paused at 95.3") << 95.3 << false << 95.3;
        QTest::newRow("playing at 95") << 95.0 << true << 95.0;
        // A position has to be greater than 0.2 to be resumed, so exactly 0.2 starts at the
        // beginning.
        QTest::newRow("exactly 0.2 starts over") << 0.2 << true << 0.0;
        // NaN fails every comparison and would also be no usable seek target, so an unknown
        // position counts as the start.
        QTest::newRow("unknown time starts over") << double(NAN) << false << 0.0;
    }

    void reloadResumesInSamePlayState()
    {
        QFETCH(double, position);
        QFETCH(bool, playing);
        QFETCH(double, startSeconds);
        PlayerFixture f;
        setPreferred(f, QStringLiteral("320k"));
        // Each answer gets a new number, 1.mp3 and then 2.mp3, so the reload receives an address
        // that differs from the one already loaded.
        int served = 0;
        f.scripts.urlAnswer = [&served](const FakeScriptEngine::UrlRequest &) -> Result<ScriptEngine::ResolvedUrl> {
            return FakeScriptEngine::answer(QStringLiteral("https://cdn.example.org/%1.mp3").arg(++served));
        };
        f.build();
        f.player->play(scriptTrack());
        QTRY_COMPARE_WITH_TIMEOUT(f.media.loads().size(), 1, 20000);
        f.media.deliverReady();
        if (!playing)
            f.player->togglePlayPause();
        f.media.setPosition(position);
        // The preference changes only after playback has begun, so the first load uses 320k and
        // just the reload asks for flac. Clearing the calls afterwards keeps the play command of
        // the first start out of the check below; the list of loads is not cleared by it.
        f.quality->setPreferred(AudioQualityManager::Quality::flac);
        f.media.clearCalls();

        f.player->reloadCurrentTrackWithPreferredQuality();
        QTRY_COMPARE_WITH_TIMEOUT(f.media.loads().size(), 2, 20000);
        QCOMPARE(f.scripts.urlRequests.last().quality, QStringLiteral("flac"));
        f.media.deliverReady();
        f.media.deliverSeekFinished();   // the engine may seek to the resume position once ready
        drainMainQueue();
        QCOMPARE(f.media.position(), startSeconds);
        // For a paused track the engine must not get a play command at all. A short start followed
        // by a pause would be audible and would be caught here.
        QCOMPARE(f.media.calls().contains(QStringLiteral("play")), playing);
        QCOMPARE(f.player->isPlaying(), playing);
    }

    void reloadLeavesSomeTracksAlone_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("address");
        // A source of nothing but white space counts as no source, so there is nothing to ask for
        // another quality.
        QTest::newRow("blank source") << " \n" << "";
        QTest::newRow("local file") << "myscript" << "file:///music/a.mp3";
    }

    void reloadLeavesSomeTracksAlone()
    {
        QFETCH(QString, source);
        QFETCH(QString, address);
        PlayerFixture f;
        f.build();
        Song s = makeSong(QStringLiteral("歌"), QStringLiteral("人"), MusicSource::kuwo, QStringLiteral("1"), source);
        f.player->setPlaylist({Track(s, address.isEmpty() ? std::nullopt : std::optional<QString>(address))}, 0);
        drainMainQueue();
        // Making the track current may have sent requests of its own. Comparing with this count
        // isolates what the reload adds.
        const qsizetype before = f.scripts.urlRequests.size();
        // Called with true as well, the reload must leave these tracks alone.
        f.player->reloadCurrentTrackWithPreferredQuality(true);
        drainMainQueue();
        QCOMPARE(f.scripts.urlRequests.size(), before);
    }

    void scriptReloadResolvesCurrentTrackAgain()
    {
        PlayerFixture f;
        setPreferred(f, QStringLiteral("128k"));
        f.scripts.urlAnswer = [](const FakeScriptEngine::UrlRequest &) -> Result<ScriptEngine::ResolvedUrl> {
            return FakeScriptEngine::answer(QStringLiteral("https://cdn.example.org/a.mp3"));
        };
        f.build();
        f.scripts.loadScripts({});   // nothing current: only the name is cleared
        drainMainQueue();
        QVERIFY(f.scripts.urlRequests.isEmpty());

        f.player->play(scriptTrack());
        QTRY_COMPARE_WITH_TIMEOUT(f.media.loads().size(), 1, 20000);
        QVERIFY(f.player->currentSourceScriptName());
        // From here on the same request fails, so the reload cannot succeed and its effect on the
        // name and on switching becomes visible.
        f.scripts.urlAnswer = [](const FakeScriptEngine::UrlRequest &) -> Result<ScriptEngine::ResolvedUrl> {
            return FakeScriptEngine::failure();
        };
        f.scripts.loadScripts({});
        drainMainQueue();
        QCOMPARE(f.player->currentSourceScriptName(), std::nullopt);
        // One request from play() and one from the reload. With 128k there is no lower quality to
        // try, so a third would mean that the track was resolved twice.
        QCOMPARE(f.scripts.urlRequests.size(), 2);
        // Switching is forced after a script reload.
        QVERIFY(!f.scripts.searches.isEmpty());
    }

    void scriptReloadDuringStartKeepsThePlayRequest()
    {
        // A reload that lands while the track is still resolving must not leave it paused.
        PlayerFixture f;
        setPreferred(f, QStringLiteral("128k"));
        f.scripts.holdUrlRequests = true;
        f.build();
        f.player->play(scriptTrack());
        drainMainQueue();
        QCOMPARE(f.scripts.heldRequests.size(), 1);
        // Nothing is loaded yet, so the player reports not playing although the user has asked for
        // it. A reload that copied this state would resolve the track and leave it paused.
        QVERIFY(!f.player->isPlaying());
        // The first request stays held while those made from now on are answered directly, so the
        // resolution begun by the reload overtakes it.
        f.scripts.holdUrlRequests = false;
        f.scripts.urlAnswer = [](const FakeScriptEngine::UrlRequest &) -> Result<ScriptEngine::ResolvedUrl> {
            return FakeScriptEngine::answer(QStringLiteral("https://cdn.example.org/a.mp3"));
        };
        f.scripts.loadScripts({});
        QTRY_COMPARE_WITH_TIMEOUT(f.media.loads().size(), 1, 20000);
        f.media.deliverReady();
        drainMainQueue();
        QVERIFY(f.media.calls().contains(QStringLiteral("play")));
        QVERIFY(f.player->isPlaying());
        // The first, overtaken resolution answering late starts nothing.
        f.scripts.releaseHeld(0, FakeScriptEngine::answer(QStringLiteral("https://cdn.example.org/old.mp3")));
        drainMainQueue();
        QCOMPARE(f.media.loads().size(), 1);
    }

    // ----- Covers -----

    void kuwoCoverOnlyFromSameSongId()
    {
        PlayerFixture f;
        // Both hits have the right title and artist, and the one with the wrong id comes first.
        // Only a comparison by song id leads to the cover of 77.
        f.kuwo.answer = QList<Song>{hit(QStringLiteral("晴天"), QStringLiteral("周杰伦"), QStringLiteral("78")),
                                    hit(QStringLiteral("晴天"), QStringLiteral("周杰伦"), QStringLiteral("77"))};
        f.build();
        const Track t(makeSong(QStringLiteral("晴天"), QStringLiteral("周杰伦"), MusicSource::kuwo, QStringLiteral("77")),
                      QStringLiteral("https://cdn.example.org/a.mp3"));
        f.player->setPlaylist({addressedTracks(1).first(), t}, 1);
        drainMainQueue();
        QCOMPARE(f.kuwo.keywords, QStringList{QStringLiteral("晴天 周杰伦")});
        QCOMPARE(f.player->currentTrack()->coverUrl(), std::optional<QString>(QStringLiteral("https://img.example.org/77.jpg")));
        // The cover is written into a copy of the track, so its identity and stored address must
        // survive, and the playlist entry has to receive the same cover.
        QCOMPARE(f.player->currentTrack()->id(), t.id());
        QCOMPARE(f.player->currentTrack()->audioUrl(), t.audioUrl());
        QCOMPARE(f.player->playlist().at(1).coverUrl(), f.player->currentTrack()->coverUrl());

        // Played again: from the cache, without a search.
        f.player->play(addressedTracks(1).first());
        // The local t was made before the search and still has no cover. The cover it shows after
        // this second start can come only from the cache, as the keyword count stays at one.
        f.player->play(t);
        drainMainQueue();
        QCOMPARE(f.kuwo.keywords.size(), 1);
        QCOMPARE(f.player->currentTrack()->coverUrl(), std::optional<QString>(QStringLiteral("https://img.example.org/77.jpg")));
    }

    void kugouCover_data()
    {
        QTest::addColumn<QString>("cover");         // "-": none
        QTest::addColumn<bool>("searched");
        QTest::addColumn<QString>("expected");
        QTest::newRow("good cover") << "https://img.example.org/own.jpg" << false << "https://img.example.org/own.jpg";
        QTest::newRow("no cover") << "-" << true << "https://img.example.org/first.jpg";
        // A picture from the default folder is a placeholder and is treated like no cover. The
        // folder name is in capitals to show that letter case does not matter.
        QTest::newRow("placeholder any case") << "https://x.kugou.com/STDMUSIC/500/1.jpg" << true << "https://img.example.org/first.jpg";
    }

    void kugouCover()
    {
        QFETCH(QString, cover);
        QFETCH(bool, searched);
        QFETCH(QString, expected);
        PlayerFixture f;
        // The first hit is taken although its title differs from the song's, since this search has
        // no id rule like the one above. Its cover has spaces and a line break around it, which
        // must be trimmed.
        Song first = hit(QStringLiteral("别的"), QStringLiteral("人"), QStringLiteral("x"));
        first.coverURL = QStringLiteral("  https://img.example.org/first.jpg \n");
        f.kugou.answer = QList<Song>{first, hit(QStringLiteral("也不是"), QStringLiteral("人"), QStringLiteral("y"))};
        f.build();
        Song s = makeSong(QStringLiteral("歌"), QStringLiteral("人"), MusicSource::kugou, QStringLiteral("ABC"));
        if (cover != u"-")
            s.coverURL = cover;
        f.player->play(Track(s, QStringLiteral("https://cdn.example.org/a.mp3")));
        drainMainQueue();
        QCOMPARE(!f.kugou.keywords.isEmpty(), searched);
        QCOMPARE(f.player->currentTrack()->coverUrl().value_or(QString()), expected);
    }

    // ----- Toasts -----

    // The player keeps no toast of its own: each message is one request to the shell, in order,
    // a repeated one too; only the missing-script message offers an action.
    void toastsAreRequestsInOrder()
    {
        PlayerFixture f;
        f.build();
        f.player->showToast(QStringLiteral("甲"));
        f.advance(1s);
        f.player->showToast(QStringLiteral("乙"));
        f.advance(3s);
        f.player->showToast(QStringLiteral("甲"));
        // Sent twice in a row without time passing, so that dropping equal neighbours would reduce
        // the count from four.
        f.player->showToast(QStringLiteral("甲"));
        QCOMPARE(f.toasts, (QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("甲"), QStringLiteral("甲")}));
        QCOMPARE(f.toastActions, QStringList(4, QString()));
    }

    void qualityToast_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("resolved");   // "-": none
        QTest::addColumn<QString>("toast");      // empty: none
        QTest::newRow("case only") << "flac" << "FLAC" << "";
        QTest::newRow("down") << "flac" << "320k" << "播放音质已降级：无损 FLAC → 高音质 320k";
        // Any difference apart from letter case raises the message; the direction of the change is
        // not looked at.
        QTest::newRow("up") << "128k" << "flac24bit" << "播放音质已降级：标准 128k → Hi-Res FLAC 24bit";
        // Keys without a known label are shown in capitals. "Flac" appears as plain FLAC because
        // the labels are looked up by exact spelling, while the comparison of the two keys ignores
        // case.
        QTest::newRow("unknown keys") << "hires" << "Flac" << "播放音质已降级：HIRES → FLAC";
        QTest::newRow("absent") << "flac" << "-" << "";
        QTest::newRow("empty") << "flac" << "" << "";
    }

    void qualityToast()
    {
        QFETCH(QString, requested);
        QFETCH(QString, resolved);
        QFETCH(QString, toast);
        PlayerFixture f;
        f.build();
        // The last argument is the word that opens the message, so the same text can serve actions
        // other than playback.
        f.player->showQualityFallbackToastIfNeeded(
            requested, resolved == u"-" ? std::nullopt : std::optional<QString>(resolved), QStringLiteral("播放"));
        QCOMPARE(f.lastToast(), toast.isEmpty() ? std::nullopt : std::optional<QString>(toast));
    }
};

// Runs on a core application without a window system, so no display is needed. The include below
// has to follow the class, because the Q_OBJECT class is defined in this source file and its
// generated code must see the full definition.
QTEST_GUILESS_MAIN(tst_PlayerResolution)
#include "tst_playerresolution.moc"
