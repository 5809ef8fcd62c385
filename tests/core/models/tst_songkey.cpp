/*
 * Checks that one song gets one key whichever record it arrives in: a search result, a player
 * track, a favourite or a download. The rows build a SongKey from a record and pair it with the
 * source code and id it should give; derivation compares them, then sends the key through its text
 * form and back. sameSongAcrossManagers compares records of different kinds directly and through a
 * set. The songs share one name and artist, so matches and mismatches come from source, id and raw
 * JSON.
 */
#include "core/library/downloadedsong.h"
#include "core/library/favoriterecords.h"
#include "core/models/records.h"
#include "core/models/songkey.h"
#include "core/player/track.h"

#include <QtTest>

namespace {

Song platformSong(MusicSource source, const QString &sourceId, const std::optional<QString> &custom = std::nullopt,
                  const std::optional<QString> &rawJson = std::nullopt)
{
    Song song;
    song.name = u"晴天"_qs;
    song.artist = u"周杰伦"_qs;
    song.source = source;
    song.sourceId = sourceId;
    song.customSourceId = custom;
    song.rawJson = rawJson;
    return song;
}

} // namespace

class tst_SongKey : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each way a row reaches the screens gives the key the managers use for it.
    void derivation_data()
    {
        QTest::addColumn<SongKey>("key");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("id");

        QTest::newRow("search result") << SongKey::of(platformSong(MusicSource::qq, u"003OUlho2HcRHC"_qs))
                                       << u"tx"_qs << u"003OUlho2HcRHC"_qs;
        // The custom source wins over the kuwo value and is lowercased, and the id loses its outer
        // spaces: "My_Src" and " 77 " become my_src and 77.
        QTest::newRow("search result of a script source")
            << SongKey::of(platformSong(MusicSource::kuwo, u" 77 "_qs, u"My_Src"_qs)) << u"my_src"_qs << u"77"_qs;
        QTest::newRow("track with custom id")
            << SongKey::of(Track(platformSong(MusicSource::netease, u"186016"_qs))) << u"wy"_qs << u"186016"_qs;

        // With sourceId empty the id has to come out of the raw JSON. Both fields are present
        // here, and the key takes rid without its MUSIC_ prefix, 991, rather than the hash ABC.
        Song bare = platformSong(MusicSource::kugou, QString(), std::nullopt,
                                 u"{\"hash\":\"ABC\",\"rid\":\"MUSIC_991\"}"_qs);
        QTest::newRow("track without custom id: platform fields") << SongKey::of(Track(bare)) << u"kg"_qs
                                                                  << u"991"_qs;
        QTest::newRow("song without id: platform fields") << SongKey::of(bare) << u"kg"_qs << u"991"_qs;
        // The JSON holds a number, not a string. It has eight digits, so a default conversion from
        // double would print 1.23457e+07 instead of the id.
        Song numeric = platformSong(MusicSource::kuwo, QString(), std::nullopt, u"{\"id\":12345678}"_qs);
        QTest::newRow("numeric platform id") << SongKey::of(Track(numeric)) << u"kw"_qs << u"12345678"_qs;

        // MiGu's id alone still names the song (it used to fall back to the UUID).
        Song migu = platformSong(MusicSource::migu, QString(), std::nullopt, u"{\"copyrightId\":\"6005970S6G1\"}"_qs);
        QTest::newRow("copyright id alone") << SongKey::of(Track(migu)) << u"mg"_qs << u"6005970S6G1"_qs;

        Song nothing = platformSong(MusicSource::migu, QString());
        // The expected text is taken from this very song, as there is no fixed UUID to write down:
        // upper case, no braces.
        const QString uuid = nothing.id.toString(QUuid::WithoutBraces).toUpper();
        QTest::newRow("track without any id: its UUID") << SongKey::of(Track(nothing)) << u"mg"_qs << uuid;

        FavoritedSong favorite{.id = u"186016"_qs, .name = {}, .artist = {}, .coverUrl = {}, .source = u"网易云"_qs,
                               .rawJson = {}, .favoriteDate = {}};
        QTest::newRow("favourite, platform name as source") << SongKey::of(favorite) << u"wy"_qs << u"186016"_qs;
        // A favourite with no source falls back to kw, while its id is kept.
        FavoritedSong noSource = favorite;
        noSource.source.reset();
        QTest::newRow("favourite without source") << SongKey::of(noSource) << u"kw"_qs << u"186016"_qs;

        DownloadedSong downloaded{.id = u"003OUlho2HcRHC"_qs, .name = {}, .artist = {}, .coverUrl = {},
                                  .source = u"TX"_qs, .quality = {}, .localPath = {}, .downloadDate = {}};
        QTest::newRow("download") << SongKey::of(downloaded) << u"tx"_qs << u"003OUlho2HcRHC"_qs;
        // The id of an imported file keeps its "local:" prefix, spaces and dash. Since derivation
        // also reads the key back from text, a colon inside the id must survive that trip.
        DownloadedSong imported = downloaded;
        imported.id = u"local:周杰伦 - 晴天"_qs;
        imported.source = u"local"_qs;
        QTest::newRow("imported file") << SongKey::of(imported) << u"local"_qs << u"local:周杰伦 - 晴天"_qs;
    }

    void derivation()
    {
        QFETCH(SongKey, key);
        QFETCH(QString, source);
        QFETCH(QString, id);
        QCOMPARE(key.source, source);
        QCOMPARE(key.id, id);
        // Whatever form toString writes, fromString must rebuild an equal key from it.
        QCOMPARE(SongKey::fromString(key.toString()), key);
    }

    // The same song reached four ways matches by key, never by the UUIDs the rows carry.
    void sameSongAcrossManagers()
    {
        const Song searched = platformSong(MusicSource::qq, u"003OUlho2HcRHC"_qs);
        Song again = searched;
        again.id = QUuid::createUuid();
        const Track track(again);
        const FavoritedSong favorite{.id = u"003OUlho2HcRHC"_qs, .name = {}, .artist = {}, .coverUrl = {},
                                     .source = u"tx"_qs, .rawJson = {}, .favoriteDate = {}};
        // The favourite above says tx and this download says qq; both spellings have to end up as
        // the same source.
        const DownloadedSong downloaded{.id = u"003OUlho2HcRHC"_qs, .name = {}, .artist = {}, .coverUrl = {},
                                        .source = u"qq"_qs, .quality = {}, .localPath = {}, .downloadDate = {}};
        QVERIFY(sameSong(searched, track));
        QVERIFY(sameSong(track, favorite));
        QVERIFY(sameSong(favorite, downloaded));
        QVERIFY(sameSong(searched, SongKey::of(downloaded)));

        // Equal ids of two platforms are two songs.
        QVERIFY(!sameSong(searched, platformSong(MusicSource::kugou, u"003OUlho2HcRHC"_qs)));
        // A key without an id names no song.
        QVERIFY(!sameSong(SongKey{}, SongKey{}));

        // Three equal keys collapse to one entry, which holds when the hash agrees with equality.
        QSet<SongKey> keys{SongKey::of(searched), SongKey::of(track), SongKey::of(favorite)};
        QCOMPARE(keys.size(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_SongKey)
#include "tst_songkey.moc"
