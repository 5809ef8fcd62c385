#include "core/library/songcovers.h"
#include "core/library/songidentity.h"
#include "core/player/track.h"

#include <QtTest>

namespace {

// Name and artist are fixed because newFavoriteFields expects "A" back. The id is assigned even
// when empty, so rows without one exercise an empty string.
Track makeTrack(const QString &customId, const std::optional<QString> &rawJson, std::optional<QString> cover = std::nullopt)
{
    Song s;
    s.name = QStringLiteral("N");
    s.artist = QStringLiteral("A");
    s.sourceId = customId;
    s.rawJson = rawJson;
    s.coverURL = std::move(cover);
    return Track(s);
}

// Text that does not parse, or whose root is not an object, gives an empty object, so bad output
// shows up as a wrong size or a missing value in the caller.
QJsonObject parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class tst_SongIdentity : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void trackId_data()
    {
        QTest::addColumn<QString>("customId");
        QTest::addColumn<QString>("rawJson");   // empty: none
        QTest::addColumn<QString>("expected");  // "<uuid>": the track's own id
        QTest::newRow("trimmed custom id") << QStringLiteral("  12345\n") << QString() << QStringLiteral("12345");
        // The prefix is cut only from a rid found in the JSON; a custom id is used as it stands
        // apart from trimming.
        QTest::newRow("custom id keeps prefix") << QStringLiteral("MUSIC_123") << QString() << QStringLiteral("MUSIC_123");
        QTest::newRow("rid loses prefix") << QString() << QStringLiteral(R"({"rid":"MUSIC_123"})") << QStringLiteral("123");
        // A blank custom id falls through to the JSON, where the empty mid is passed over and the
        // number 42 becomes text.
        QTest::newRow("blank skipped, number read")
            << QStringLiteral("   ") << QStringLiteral(R"({"mid":"","id":42})") << QStringLiteral("42");
        // A fixed order of preference decides, not the position in the text: id comes first here
        // and still loses.
        QTest::newRow("songmid before id")
            << QString() << QStringLiteral(R"({"id":"1","songmid":"abc"})") << QStringLiteral("abc");
        QTest::newRow("nothing usable") << QString() << QStringLiteral(R"({"name":"x","id":null})") << QStringLiteral("<uuid>");
        QTest::newRow("no raw info") << QString() << QString() << QStringLiteral("<uuid>");
    }

    void trackId()
    {
        QFETCH(QString, customId);
        QFETCH(QString, rawJson);
        QFETCH(QString, expected);
        const Track track = makeTrack(customId, rawJson.isEmpty() ? std::nullopt : std::optional(rawJson));
        // The track's id is known only once the track exists, so the row holds a marker that is
        // replaced here by the upper-case form without braces.
        if (expected == u"<uuid>")
            expected = track.id().toString(QUuid::WithoutBraces).toUpper();
        QCOMPARE(songidentity::resolvedTrackId(track), expected);
    }

    void sourceCodes_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // Blank text must give the same default as an absent source.
        QTest::newRow("spaces") << QStringLiteral("   ") << QStringLiteral("kw");
        QTest::newRow("qq music") << QStringLiteral("  QQ音乐 ") << QStringLiteral("tx");
        QTest::newRow("163") << QStringLiteral("163") << QStringLiteral("wy");
        QTest::newRow("kugou") << QStringLiteral("KuGou") << QStringLiteral("kg");
        QTest::newRow("ov") << QStringLiteral("OV") << QStringLiteral("ov");
        // A name with no short code is not rejected, only trimmed and lower-cased.
        QTest::newRow("script") << QStringLiteral("MyScript ") << QStringLiteral("myscript");
        QTest::newRow("migu") << QStringLiteral("咪咕") << QStringLiteral("mg");
    }

    void sourceCodes()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(songidentity::normalizedSourceId(in), out);
        QCOMPARE(songidentity::normalizedSourceId(std::nullopt), QStringLiteral("kw"));
    }

    void newFavoriteFields()
    {
        const QJsonObject fallback = parse(songidentity::newFavoriteRawJson(makeTrack(QStringLiteral("abc"), std::nullopt),
                                                                            QStringLiteral("abc"), QStringLiteral("kg")));
        // With no raw JSON a 13-field object is built from the song and the two arguments. The id
        // gains the MUSIC_ prefix that resolvedTrackId removes from a rid.
        QCOMPARE(fallback.size(), 13);
        QCOMPARE(fallback.value(u"rid").toString(), QStringLiteral("MUSIC_abc"));
        QCOMPARE(fallback.value(u"singer").toString(), QStringLiteral("A"));
        QCOMPARE(fallback.value(u"artist").toString(), QStringLiteral("A"));
        QCOMPARE(fallback.value(u"source").toString(), QStringLiteral("kg"));

        // Present but empty JSON is not the same as absent JSON: it comes back byte for byte and
        // the 13 fields are not filled in.
        const QByteArray empty = songidentity::newFavoriteRawJson(makeTrack(QStringLiteral("x"), QStringLiteral("{}")),
                                                                  QStringLiteral("x"), QStringLiteral("kw"));
        QCOMPARE(empty, QByteArray("{}"));
        const QJsonObject own = parse(songidentity::newFavoriteRawJson(
            makeTrack(QStringLiteral("x"), QStringLiteral(R"({"songmid":"m","n":[1,{"b":true}]})")), QStringLiteral("x"), QStringLiteral("tx")));
        // QJsonObject returns its keys sorted, hence n before songmid although the input has them
        // the other way round.
        QCOMPARE(own.keys(), (QStringList{QStringLiteral("n"), QStringLiteral("songmid")}));   // no "source" added
    }

    void playbackFields()
    {
        FavoritedSong s{QStringLiteral("id1"), QStringLiteral("N"), QStringLiteral("A"), std::nullopt, QStringLiteral("qq"),
                        QByteArray(R"({"songmid":"x","source":"kuwo"})"), QDateTime()};
        // The JSON says kuwo and the record says qq, but the source argument wins. Playback sets
        // this field, while newFavoriteRawJson leaves the song's own JSON without it.
        QJsonObject played = parse(songidentity::playbackRawJson(s, QStringLiteral("tx")).toUtf8());
        QCOMPARE(played.value(u"songmid").toString(), QStringLiteral("x"));
        QCOMPARE(played.value(u"source").toString(), QStringLiteral("tx"));

        // An array has no place for a source field, so the text passes through unchanged.
        s.rawJson = QByteArray("[1,2]");
        QCOMPARE(songidentity::playbackRawJson(s, QStringLiteral("tx")), QStringLiteral("[1,2]"));

        s.rawJson.reset();
        played = parse(songidentity::playbackRawJson(s, QStringLiteral("tx")).toUtf8());
        QCOMPARE(played.size(), 13);
        QCOMPARE(played.value(u"rid").toString(), QStringLiteral("MUSIC_id1"));
    }

    void inferCover_data()
    {
        QTest::addColumn<QString>("rawJson");   // "<none>": absent data
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");  // empty: absent
        // Expected addresses come from the library's own builders, so these rows test which
        // builder and which id get chosen, not the address format.
        const QString album = songcovers::kugouAlbumImage(QStringLiteral("123"));
        QTest::newRow("size and scheme") << QStringLiteral("{\"picUrl\":\" http://a/{size}/x?r=http://b \"}") << QStringLiteral("kw")
                                         << QStringLiteral("https://a/400/x?r=https://b");
        // The scheme replacement is case-sensitive.
        QTest::newRow("upper-case scheme kept") << QStringLiteral("{\"img\":\"HTTP://a/x.jpg\"}") << QStringLiteral("kw")
                                                << QStringLiteral("HTTP://a/x.jpg");
        QTest::newRow("number skipped") << QStringLiteral("{\"img\":5,\"image\":\"https://i/x.jpg\"}") << QStringLiteral("kw")
                                        << QStringLiteral("https://i/x.jpg");
        QTest::newRow("kg album number") << QStringLiteral(R"({"albumId":123})") << QStringLiteral("kg") << album;
        // An albumId that is present but empty still hides album_id "9", so the trimmed hash is
        // used next.
        QTest::newRow("kg empty albumId wins, hash next")
            << QStringLiteral(R"({"albumId":"","album_id":"9","hash":" abcd "})") << QStringLiteral("kg")
            << songcovers::kugouSongImage(QStringLiteral("abcd"));
        // "nil" in any letter case means no album; without a hash, the third argument "sid"
        // remains.
        QTest::newRow("kg nil album") << QStringLiteral(R"({"album_id":"NiL"})") << QStringLiteral("kg")
                                      << songcovers::kugouSongImage(QStringLiteral("sid"));
        QTest::newRow("kw without image") << QStringLiteral(R"({"albumId":123})") << QStringLiteral("kw") << QString();
        QTest::newRow("no data") << QStringLiteral("<none>") << QStringLiteral("kg") << QString();
        QTest::newRow("not an object") << QStringLiteral("[1]") << QStringLiteral("kg") << QString();
    }

    void inferCover()
    {
        QFETCH(QString, rawJson);
        QFETCH(QString, source);
        QFETCH(QString, expected);
        const std::optional<QByteArray> data = rawJson == u"<none>" ? std::nullopt : std::optional(rawJson.toUtf8());
        const auto cover = songcovers::inferCoverURL(data, source, QStringLiteral("sid"));
        QCOMPARE(cover.value_or(QString()), expected);
        // value_or hides the difference between an absent cover and an empty one, so presence is
        // compared separately.
        QCOMPARE(cover.has_value(), !expected.isEmpty());
    }

    void placeholder_data()
    {
        QTest::addColumn<QString>("url");   // "<none>": absent
        QTest::addColumn<bool>("placeholder");
        QTest::newRow("absent") << QStringLiteral("<none>") << true;
        QTest::newRow("blank") << QStringLiteral("  ") << true;
        QTest::newRow("16 hex") << QStringLiteral("https://h/stdmusic/500/0123456789ABCDEF.jpg") << true;
        // Path and extension match in any letter case, and an all-digit name need not have 16
        // characters.
        QTest::newRow("digits") << QStringLiteral("https://h/STDMUSIC/240/20230101.JPG") << true;
        // Too short for the 16-digit hex form, and the letters rule out the all-digit form.
        QTest::newRow("15 hex with letter") << QStringLiteral("https://h/stdmusic/500/0123456789abcde.jpg") << false;
        QTest::newRow("query") << QStringLiteral("https://h/stdmusic/500/123.jpg?x=1") << false;
        // The digits must be the file name itself, not a folder above it.
        QTest::newRow("template") << QStringLiteral("https://h/stdmusic/500/20230101/cover_abc.jpg") << false;
        QTest::newRow("elsewhere") << QStringLiteral("https://h/img/123.jpg") << false;
        // An address guessed from an album id counts as a placeholder too.
        QTest::newRow("inferred album") << songcovers::kugouAlbumImage(QStringLiteral("42")) << true;
    }

    void placeholder()
    {
        QFETCH(QString, url);
        QFETCH(bool, placeholder);
        QCOMPARE(songcovers::isLikelyPlaceholderKugouCover(url == u"<none>" ? std::nullopt : std::optional(url)), placeholder);
    }
};

QTEST_GUILESS_MAIN(tst_SongIdentity)
#include "tst_songidentity.moc"
