/*
 * Checks the favourites records and their JSON files: what is encoded must decode to equal
 * records, and the bytes must keep their stored form. Records built in memory go through
 * favoritesfile's encoders and decoders, then are compared as whole lists and, where the form
 * matters, key by key in the parsed JSON. A fixture and a table of damaged inputs cover files that
 * were not written by the encoder. The tests share no state, so they can run in any order. The
 * sort option labels are tested here too, since they are text that gets stored.
 */
#include "core/library/favoriterecords.h"
#include "core/models/ranklistitem.h"
#include "core/models/records.h"

#include "fixtures.h"

#include <QtTest>

namespace {

// The 890 ms in the date make every record carry a fractional second, so a format that dropped
// fractions would fail the comparisons. The values are given in member order, so reordering
// FavoritedSong's members means changing this line.
FavoritedSong song(const QString &id, std::optional<QByteArray> rawJson = std::nullopt)
{
    return FavoritedSong{id, QStringLiteral("名字 ") + id, QStringLiteral("Artist"), std::nullopt, QStringLiteral("kg"),
                         std::move(rawJson), QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 890), Qt::UTC)};
}

// Replaces every occurrence and leaves the argument untouched, so rows can share one base text. If
// the pattern is not found the text comes back unchanged, and a row meant to be damaged would then
// test the good file.
QByteArray replaceIn(const QByteArray &json, const char *from, const char *to)
{
    QByteArray out = json;
    out.replace(from, to);
    return out;
}

} // namespace

class tst_FavoriteRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void playlistsRoundTrip()
    {
        FavoritedSong full = song(QStringLiteral("a"), QByteArray(R"({"hash":"abc"})"));
        full.coverUrl = QStringLiteral("https://img.example/a.jpg");
        FavoritedSong bare = song(QStringLiteral("b"));
        bare.source.reset();
        // The same song stands twice in one playlist on purpose: duplicates and their order must
        // survive, and a playlist without songs must come back as an empty list.
        const QList<FavoritePlaylist> playlists{
            FavoritePlaylist{QStringLiteral("liked"), QStringLiteral("我喜欢"),
                             QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 600), Qt::UTC), {full, bare, full}},
            FavoritePlaylist{QStringLiteral("E"), QStringLiteral("Empty"), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC), {}}};
        const QByteArray bytes = favoritesfile::encodePlaylists(playlists);
        QVERIFY(!bytes.contains('\n'));
        // An absent optional has to be left out, not written as null. None of the test values
        // contains that word, so one hit would mean a null was written.
        QVERIFY(!bytes.contains("null"));
        auto decoded = favoritesfile::decodePlaylists(bytes);
        // The message reads error() only when there is no value, so building the text is valid for
        // both outcomes.
        QVERIFY2(decoded, qPrintable(decoded.hasValue() ? QString() : decoded.error().message));
        QCOMPARE(*decoded, playlists);

        // The stored forms: dates as seconds since 2001, rawJson as Base64, absent keys left out.
        const QJsonArray array = QJsonDocument::fromJson(bytes).array();
        // The empty playlist was created exactly at the start of 2001 UTC, the zero point of the
        // stored dates, so its number is 0.
        QCOMPARE(array.at(1).toObject().value(u"createdAt").toDouble(), 0.0);
        const QJsonObject first = array.at(0).toObject().value(u"songs").toArray().at(0).toObject();
        QCOMPARE(first.value(u"rawJson").toString(), QString::fromLatin1(QByteArray(R"({"hash":"abc"})").toBase64()));
        const QJsonObject second = array.at(0).toObject().value(u"songs").toArray().at(1).toObject();
        QVERIFY(!second.contains(u"source"));
        QVERIFY(!second.contains(u"coverUrl"));
        QVERIFY(!second.contains(u"rawJson"));
    }

    // The playlists file is written without a JSON tree, byte for byte as the tree would be.
    void playlistsWrittenAsTheTreeWouldBe()
    {
        FavoritedSong odd = song(QStringLiteral("x\"\\/\u0001\t"), QByteArray("\x00\xff{}"));
        // Mixes a two-byte letter, a Chinese character, a character outside the basic plane and
        // half a surrogate pair, which has no valid UTF-8 form. The writer must treat the lone
        // half just as QJsonDocument does.
        odd.name = QStringLiteral("\u00e9\u6b4c\U0001F3B5 \xd83d lone") ;
        odd.coverUrl = QStringLiteral("https://img.example/a b.jpg?x=1&y=\"2\"");
        // Gives a negative number with a fraction: the 366 days of 2000 plus 0.999 s, that is
        // -31622400.999.
        odd.favoriteDate = QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 1), Qt::UTC);   // before 2001
        FavoritedSong whole = song(QStringLiteral("w"));
        whole.favoriteDate = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10), Qt::UTC);   // whole seconds
        whole.source.reset();
        FavoritedSong far = song(QStringLiteral("f"), QByteArray(R"({"a":1})"));
        // One byte encodes to "ew==" and two bytes to "e30=", so both lengths of padding are
        // compared.
        FavoritedSong one = song(QStringLiteral("1"), QByteArray("{"));   // Base64 padding of each length
        FavoritedSong two = song(QStringLiteral("2"), QByteArray("{}"));
        // Empty but present, which differs from an absent rawJson: the key has to be treated as
        // the tree treats it.
        FavoritedSong none = song(QStringLiteral("0"), QByteArray(""));
        far.favoriteDate = QDateTime(QDate(2999, 6, 7), QTime(8, 9, 10, 999), Qt::UTC);
        const QList<FavoritePlaylist> playlists{
            FavoritePlaylist{QStringLiteral("liked"), QStringLiteral("我喜欢\n"), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 600), Qt::UTC),
                             {odd, whole, far, one, two, none, song(QStringLiteral("plain"))}},
            FavoritePlaylist{QStringLiteral("E"), QString(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC), {}}};
        // The reference output comes from toJson() on each playlist. QJsonObject keeps its keys
        // sorted, so the direct writer must emit them in that order, and a new field has to be
        // added in both places.
        QJsonArray tree;
        for (const FavoritePlaylist &p : playlists)
            tree.append(p.toJson());
        QCOMPARE(favoritesfile::encodePlaylists(playlists), QJsonDocument(tree).toJson(QJsonDocument::Compact));
        QCOMPARE(favoritesfile::encodePlaylists({}), QByteArray("[]"));
    }

    // Covers the two ways a starred record is made, from a platform playlist and from a rank list,
    // and then the file round trip for both.
    void starredRoundTrip()
    {
        Playlist platform;
        platform.sourceId = QStringLiteral("123");
        platform.title = QStringLiteral("Hits");
        platform.author = QStringLiteral("DJ");
        platform.total = 42;
        platform.source = MusicSource::kuwo;
        const QDateTime now(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::UTC);
        const StarredPlaylist fromPlaylist = StarredPlaylist::fromPlaylist(platform, now);
        QCOMPARE(fromPlaylist.id, QStringLiteral("kw_123"));
        QCOMPARE(fromPlaylist.coverUrl, std::optional<QString>(QString()));   // empty stays empty
        QCOMPARE(fromPlaylist.type, std::optional<QString>(QStringLiteral("playlist")));

        RankListItem board{RankListItem::makeId(MusicSource::kugou, QStringLiteral("16")), QStringLiteral("飙升榜"),
                           QStringLiteral("16"), MusicSource::kugou, std::nullopt};
        QCOMPARE(board.id, QStringLiteral("kg__16"));
        const StarredPlaylist fromBoard = StarredPlaylist::fromRankList(board, 0, now);
        // The rank list's own id "kg__16" is not reused. The word in the middle keeps board 16
        // apart from playlist 16 of the same source, whose id would be "kg_16".
        QCOMPARE(fromBoard.id, QStringLiteral("kg_leaderboard_16"));
        QVERIFY(!fromBoard.author);
        QVERIFY(!fromBoard.coverUrl);

        StarredPlaylist big = fromBoard;
        // This is 2^53 + 1. Passing through a double would turn it into 9007199254740992, so the
        // total has to stay an integer both when written and when read.
        big.total = 9007199254740993;   // beyond a double's exact integers
        const QList<StarredPlaylist> list{fromPlaylist, fromBoard, big};
        auto decoded = favoritesfile::decodeStarred(favoritesfile::encodeStarred(list));
        QVERIFY(decoded);
        QCOMPARE(*decoded, list);
    }

    void readsHandWrittenFile()
    {
        auto decoded = favoritesfile::decodePlaylists(fixture("favorite_playlists.json"));
        QVERIFY(decoded);
        QCOMPARE(decoded->size(), 2);
        const FavoritedSong &s = decoded->at(0).songs.at(0);
        // The fixture holds 690000100.25 for this date: 7986 days after the start of 2001 come to
        // 13 November 2022, and the remaining 9700.25 s are 02:41:40.250.
        QCOMPARE(s.favoriteDate, QDateTime(QDate(2022, 11, 13), QTime(2, 41, 40, 250), Qt::UTC));
        QVERIFY(!s.rawJson);
    }

    // Every row but the first changes one thing in a readable file, or replaces the whole text.
    // One bad song makes the whole file unreadable; it is not skipped, because a later save would
    // then lose it.
    void strictReading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        // The playlist and its song use different ids and names ("p" and "s", "P" and "n"), so a
        // replacement hits just the song.
        const QByteArray good = R"([{"id":"p","name":"P","createdAt":1,"songs":[{"id":"s","name":"n","artist":"a","favoriteDate":2}]}])";
        QTest::newRow("good") << good << true;
        // A null for an optional key reads the same as a missing key, although the encoder does
        // not write one.
        QTest::newRow("optional null") << replaceIn(good, R"("artist":"a")", R"("artist":"a","coverUrl":null,"source":null,"rawJson":null)") << true;
        QTest::newRow("no favoriteDate") << replaceIn(good, R"(,"favoriteDate":2)", "") << false;
        QTest::newRow("null name") << replaceIn(good, R"("name":"n")", R"("name":null)") << false;
        QTest::newRow("number as id") << replaceIn(good, R"("id":"s")", R"("id":5)") << false;
        QTest::newRow("bad base64") << replaceIn(good, R"("artist":"a")", R"("artist":"a","rawJson":"***")") << false;
        QTest::newRow("cover of wrong type") << replaceIn(good, R"("artist":"a")", R"("artist":"a","coverUrl":3)") << false;
        QTest::newRow("object at top") << QByteArray(R"({"id":"p"})") << false;
        // Cutting the text in the middle stands for a save that was interrupted.
        QTest::newRow("half written") << good.left(good.size() / 2) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void strictReading()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        const auto decoded = favoritesfile::decodePlaylists(json);
        QCOMPARE(decoded.hasValue(), readable);
        // The value may be looked at only in readable rows; in the others there is an error
        // instead of a list.
        if (readable)
            QVERIFY(!decoded->at(0).songs.at(0).coverUrl);
    }

    // The text form exists only when the stored bytes are valid UTF-8. The bytes ff and fe occur
    // nowhere in UTF-8, so they give nothing, just as a missing rawJson does.
    void rawJsonString()
    {
        QCOMPARE(song(QStringLiteral("x"), QByteArray("{\"k\":\"值\"}")).rawJsonString(),
                 std::optional<QString>(QStringLiteral("{\"k\":\"值\"}")));
        QVERIFY(!song(QStringLiteral("x"), QByteArray("\xff\xfe")).rawJsonString());
        QVERIFY(!song(QStringLiteral("x")).rawJsonString());
    }

    void sortOptionLabels()
    {
        // A new sort option has to be added to allCases() and counted here; the loop below then
        // checks that its label leads back to it.
        QCOMPARE(playlistsort::allCases().size(), 6);
        QCOMPARE(playlistsort::fromRawValue(QStringLiteral("名称 (A-Z)")), std::optional(PlaylistSortOption::nameAsc));
        // The stored value is the label shown to the user, matched exactly: neither the case name
        // nor a label in another letter case is accepted. Changing a label therefore makes
        // settings saved with it unreadable.
        QVERIFY(!playlistsort::fromRawValue(QStringLiteral("nameAsc")));
        QVERIFY(!playlistsort::fromRawValue(QStringLiteral("名称 (a-z)")));
        for (PlaylistSortOption o : playlistsort::allCases())
            QCOMPARE(playlistsort::fromRawValue(playlistsort::rawValue(o)), std::optional(o));
    }
};

// The class is declared in a .cpp file, so the moc output has to be included after it; without
// that the meta-object Q_OBJECT declares has no definition.
QTEST_GUILESS_MAIN(tst_FavoriteRecords)
#include "tst_favoriterecords.moc"
