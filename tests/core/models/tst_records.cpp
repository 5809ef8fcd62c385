/*
 * Checks the record types Song, Playlist, Tag and TagCategory: their defaults, equality and
 * hashing, and for Song the JSON form as well. Round trips go through real JSON text: toJson gives
 * an object, compact turns it into bytes, and read parses and decodes those. The reading tests
 * start from one valid stored song, kStored, and edit its text to make each case.
 */
#include "core/models/records.h"
#include "platform/json/jsonnode.h"

#include <QtTest>

namespace {

// The id is left out, so each call creates a new one and two samples differ. Tests that need equal
// songs must copy one.
Song sampleSong()
{
    return Song{.name = u"晴天"_qs, .artist = u"周杰伦"_qs, .album = u"叶惠美"_qs, .coverURL = u"https://img.example/c.jpg"_qs,
                .duration = 269.5, .source = MusicSource::qq, .sourceId = u"0039MnYb0qxYhV"_qs,
                .customSourceId = std::nullopt, .rawJson = uR"({"songmid":"0039MnYb0qxYhV","albummid":"x"})"_qs};
}

Result<Song> read(const QByteArray &json)
{
    auto node = JsonNode::parse(json);
    if (!node)
        return node.error();
    return Song::fromJson(*node);
}

QByteArray compact(const QJsonObject &o)
{
    // Compact output has no spaces, which the text search for the duration in songJsonForm relies
    // on.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The rows of songReading_data edit this text by exact match. If a key, its order or the spacing
// changes, a replacement may find nothing and leave the song valid, so rows that expect failure
// would break.
const QByteArray kStored = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","artist":"a","album":"b","duration":180,"source":"kw","sourceId":"1"})";

} // namespace

class tst_Records : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void songDefaults()
    {
        // Fields left out of the initializer take the defaults declared in the struct, which the
        // checks below pin.
        const Song a{.name = u"n"_qs, .artist = u"a"_qs, .album = u"b"_qs, .coverURL = std::nullopt,
                     .customSourceId = std::nullopt, .rawJson = std::nullopt};
        QVERIFY(!a.id.isNull());
        QCOMPARE(a.duration, 0.0);
        QCOMPARE(a.source, MusicSource::kuwo);
        QCOMPARE(a.sourceId, QString());
        // With no customSourceId, the code comes from the source enum.
        QCOMPARE(a.sourceCode(), u"kw"_qs);
    }

    void songEquality()
    {
        const Song a = sampleSong();
        const Song b = sampleSong();   // built separately from the same row
        QVERIFY(a.id != b.id);
        QVERIFY(a != b);
        const Song copy = a;
        QVERIFY(copy == a);
        // Equal songs must hash alike, or lookups in a QHash or QSet would miss them.
        QCOMPARE(qHash(copy), qHash(a));
        Song otherCover = a;
        // The id stays the same, so this shows that equality looks at more than the id.
        otherCover.coverURL = std::nullopt;
        QVERIFY(otherCover != a);
        Song emptyCover = a;
        emptyCover.coverURL = QString();   // present but empty is not absent
        QVERIFY(emptyCover != otherCover);
        // Unequal songs are allowed to share a hash in general; this asks that the hash also tells
        // an empty cover from an absent one.
        QVERIFY(qHash(emptyCover) != qHash(otherCover));
    }

    void songRoundTrip_data()
    {
        QTest::addColumn<Song>("song");
        QTest::newRow("all fields") << sampleSong();
        Song custom = sampleSong();
        custom.source = MusicSource::kuwo;
        custom.customSourceId = u"ov"_qs;
        custom.coverURL = std::nullopt;
        custom.rawJson = std::nullopt;
        custom.duration = 0.001;
        QTest::newRow("custom source") << custom;
        // Optional texts that are present but empty must come back present. A writer that skipped
        // them would return nullopt and fail the comparison. QString() equals a non-null empty
        // string, so losing the null state in JSON does no harm.
        Song empty{.name = QString(), .artist = QString(), .album = QString(), .coverURL = QString(),
                   .customSourceId = QString(), .rawJson = QString()};
        QTest::newRow("empty texts present") << empty;
    }

    void songRoundTrip()
    {
        QFETCH(Song, song);
        const auto back = read(compact(song.toJson()));
        // The message is chosen by a condition so that error() is not called on a Result that
        // holds a song.
        QVERIFY2(back, qPrintable(back ? QString() : back.error().message));
        QCOMPARE(*back, song);
    }

    void songJsonForm()
    {
        const Song s{.name = u"n"_qs, .artist = u"a"_qs, .album = u"b"_qs, .coverURL = std::nullopt, .duration = 180,
                     .source = MusicSource::migu, .sourceId = u"1"_qs, .customSourceId = std::nullopt, .rawJson = std::nullopt};
        const QJsonObject o = s.toJson();
        QStringList keys = o.keys();
        keys.sort();
        // Absent optionals are left out instead of being written as null: coverURL, customSourceId
        // and rawJson have no key here.
        QCOMPARE(keys, (QStringList{u"album"_qs, u"artist"_qs, u"duration"_qs, u"id"_qs, u"name"_qs, u"source"_qs, u"sourceId"_qs}));
        QCOMPARE(o.value(u"source").toString(), u"mg"_qs);
        const QString id = o.value(u"id").toString();
        // 32 hex digits and 4 hyphens. QUuid's default text has 38 characters because of its
        // braces, and it is in lower case, so the writer must change both.
        QCOMPARE(id.size(), 36);
        QCOMPARE(id, id.toUpper());
        QCOMPARE(QUuid::fromString(id), s.id);
        // The comma fixes the end of the number, so 180.5 or 180.0 would not match.
        QVERIFY(compact(o).contains("\"duration\":180,"));
        // rawJson is one string value, not a nested object.
        QVERIFY(sampleSong().toJson().value(u"rawJson").isString());
    }

    void songReading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("sourceCode");
        QTest::addColumn<double>("duration");
        QTest::addColumn<bool>("hasCover");
        // Drops the closing brace of a copy, then adds a comma, the extra members and a new brace.
        // The spelled-out return type forces a real QByteArray, even where + builds a lazy
        // expression that refers to the local j.
        auto with = [](const char *extra) -> QByteArray {
            QByteArray j = kStored;
            j.chop(1);
            return j + ',' + extra + '}';
        };
        // replace() edits in place and hits each occurrence, so it works on a copy, and the search
        // text must occur only where the change is meant.
        auto replaced = [](const char *from, const char *to) -> QByteArray { return QByteArray(kStored).replace(from, to); };
        QTest::newRow("plain") << kStored << true << u"kw"_qs << 180.0 << false;
        // For an optional field, null reads the same as an absent key; "name null" below shows
        // that a required field refuses it.
        QTest::newRow("null cover") << with(R"("coverURL":null)") << true << u"kw"_qs << 180.0 << false;
        QTest::newRow("cover") << with(R"("coverURL":"c")") << true << u"kw"_qs << 180.0 << true;
        QTest::newRow("unknown key ignored") << with(R"("extra":{"x":1})") << true << u"kw"_qs << 180.0 << false;
        // Only sourceCode() changes to "ov"; the source field still reads as kuwo, which
        // songReading checks for each accepted row.
        QTest::newRow("custom source ov") << with(R"("customSourceId":"ov")") << true << u"ov"_qs << 180.0 << false;
        QTest::newRow("null custom source") << with(R"("customSourceId":null,"rawJson":null)") << true << u"kw"_qs << 180.0 << false;
        QTest::newRow("fractional duration") << replaced("180", "12.25") << true << u"kw"_qs << 12.25 << false;
        QTest::newRow("lower-case id") << replaced("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f")
                                       << true << u"kw"_qs << 180.0 << false;
        // The text accepted above as a customSourceId is an error in the source field, with no
        // fallback to a default platform.
        QTest::newRow("source ov") << replaced("\"kw\"", "\"ov\"") << false << QString() << 0.0 << false;
        QTest::newRow("source empty") << replaced("\"kw\"", "\"\"") << false << QString() << 0.0 << false;
        QTest::newRow("source upper-case") << replaced("\"kw\"", "\"KW\"") << false << QString() << 0.0 << false;
        // Types are not converted: a number in quotes is refused, as is a number where text
        // belongs.
        QTest::newRow("duration as text") << replaced("180", "\"180\"") << false << QString() << 0.0 << false;
        QTest::newRow("name as number") << replaced("\"name\":\"n\"", "\"name\":5") << false << QString() << 0.0 << false;
        QTest::newRow("name null") << replaced("\"name\":\"n\"", "\"name\":null") << false << QString() << 0.0 << false;
        QTest::newRow("sourceId missing") << replaced(",\"sourceId\":\"1\"", "") << false << QString() << 0.0 << false;
        QTest::newRow("id not a UUID") << replaced("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "song-1") << false << QString() << 0.0 << false;
        // QUuid::fromString accepts braces, so the reader has to be stricter than that call.
        QTest::newRow("id in braces") << replaced("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}")
                                      << false << QString() << 0.0 << false;
        // An optional field may be absent, null or text; any other type fails the whole song
        // instead of counting as absent.
        QTest::newRow("cover of wrong type") << with(R"("coverURL":1)") << false << QString() << 0.0 << false;
        QTest::newRow("not an object") << QByteArray("[1]") << false << QString() << 0.0 << false;
    }

    void songReading()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(QString, sourceCode);
        QFETCH(double, duration);
        QFETCH(bool, hasCover);
        const auto song = read(json);
        QCOMPARE(song.hasValue(), ok);
        if (!ok) {
            QCOMPARE(song.error().domain, u"JSON"_qs);
            // Failing rows carry only filler in the other columns, and there is no song to read
            // through ->.
            return;
        }
        // Compared as UUID values, so the row with the lower-case id matches too.
        QCOMPARE(song->id, QUuid::fromString(u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
        QCOMPARE(song->sourceCode(), sourceCode);
        QCOMPARE(song->source, MusicSource::kuwo);
        QCOMPARE(song->duration, duration);
        QCOMPARE(song->coverURL.has_value(), hasCover);
    }

    void playlistDefaults()
    {
        const Playlist p{.title = u"t"_qs, .coverURL = QString(), .playCount = u"1.2万"_qs, .description = std::nullopt};
        QCOMPARE(p.author, u"未知"_qs);
        QCOMPARE(p.total, 0);
        QCOMPARE(p.source, MusicSource::kuwo);
        QCOMPARE(p.sourceId, QString());
        QVERIFY(!p.id.isNull());
        const Playlist q{.title = u"t"_qs, .coverURL = QString(), .playCount = u"1.2万"_qs, .description = std::nullopt};
        // Both were built from the same values, so the generated id is what sets them apart.
        QVERIFY(p != q);
        const Playlist copy = p;
        QVERIFY(copy == p);
        QCOMPARE(qHash(copy), qHash(p));
    }

    void tagsAndCategories()
    {
        const Tag plain{u"1"_qs, u"流行"_qs, std::nullopt};
        const Tag digest{u"1"_qs, u"流行"_qs, u"10000"_qs};
        QVERIFY(plain != digest);
        // A Tag has no generated id: the one it holds is given by the caller, so separately built
        // tags with the same three values are equal.
        QVERIFY(plain == (Tag{u"1"_qs, u"流行"_qs, std::nullopt}));
        const TagCategory a(u"风格"_qs, {plain, digest});
        const TagCategory b(u"风格"_qs, {plain, digest});
        QVERIFY(a.id != b.id);
        // Each TagCategory gets its own id when built, so the contents are compared through tags
        // and not through the whole objects.
        QCOMPARE(a.tags, b.tags);
    }
};

QTEST_GUILESS_MAIN(tst_Records)
#include "tst_records.moc"
