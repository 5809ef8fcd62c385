/*
 * Pins down the text rules of the search screen: cleaning typed input, shortening history entries,
 * finding a playlist id in a link, choosing a playable address, and building comparison keys and
 * row labels. The first four run as tables, where a _data slot supplies rows to the slot of the
 * same name and each row is one input with its exact expected output. The remaining two compare
 * hand-built songs and playlists directly. Only the address test touches the disk, in a temporary
 * folder.
 */
#include "core/player/track.h"
#include "searchresultmodels.h"
#include "searchtext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Qt Test runs each private slot as a test, except that a slot ending in _data is called first to
// fill the table for its partner. Renaming one of a pair without the other breaks the link.
class tst_SearchText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void leadingWhitespace_data();
    void leadingWhitespace();
    void historyLabel_data();
    void historyLabel();
    void preferredId_data();
    void preferredId();
    void trackAddress_data();
    void trackAddress();
    void keys();
    void rowTexts();
};

// Only whitespace at the start goes; trailing and inner spaces stay, so a user can type a space
// between two words. The full-width space U+3000 counts as whitespace too. Input of nothing but
// whitespace becomes empty, and QString() matches that because a null and an empty string compare
// equal.
void tst_SearchText::leadingWhitespace_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("space") << QStringLiteral(" ") << QString();
    QTest::newRow("tab") << QStringLiteral("\t") << QString();
    QTest::newRow("ideographic space") << QStringLiteral("\u3000") << QString();
    QTest::newRow("line break") << QStringLiteral("\n晴天") << QStringLiteral("晴天");
    QTest::newRow("letter then space") << QStringLiteral("a ") << QStringLiteral("a ");
    QTest::newRow("pasted") << QStringLiteral("  abc ") << QStringLiteral("abc ");
    QTest::newRow("inner kept") << QStringLiteral(" 周 杰伦") << QStringLiteral("周 杰伦");
}

void tst_SearchText::leadingWhitespace()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QCOMPARE(searchtext::trimmedLeadingWhitespace(typed), stored);
}

// Plain terms are trimmed at both ends. Links are reduced to host and id, or host and last path
// part when no id is found. Either result is cut if it is longer than 34 characters.
void tst_SearchText::historyLabel_data()
{
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("label");
    const QString t34 = QString(34, QLatin1Char('a'));
    const QString t35 = QString(35, QLatin1Char('b'));
    QTest::newRow("plain") << QStringLiteral("晴天") << QStringLiteral("晴天");
    QTest::newRow("trimmed") << QStringLiteral("  晴天 ") << QStringLiteral("晴天");
    QTest::newRow("34 whole") << t34 << t34;
    // The cut keeps 31 characters and adds three dots, so the label is again 34 long.
    QTest::newRow("35 cut") << t35 << QString(31, QLatin1Char('b')) + QStringLiteral("...");
    // The same limit holds for U+6B4C, so the length is counted in characters and not in UTF-8
    // bytes, of which it has three.
    QTest::newRow("CJK counted as characters") << QString(35, QChar(0x6B4C))
                                               << QString(31, QChar(0x6B4C)) + QStringLiteral("...");
    QTest::newRow("www host and id") << QStringLiteral("https://www.kugou.com/yy/special?specialid=123")
                                     << QStringLiteral("kugou.com/123");
    // The www part is dropped from the middle of a host as well as from its start.
    QTest::newRow("www inside host") << QStringLiteral("https://m.www.kuwo.cn/x?id=5") << QStringLiteral("m.kuwo.cn/5");
    // The kind of key decides, not its position in the link: playlistid beats an id that comes
    // earlier.
    QTest::newRow("playlistid wins") << QStringLiteral("https://a.cn/p?id=1&playlistid=2") << QStringLiteral("a.cn/2");
    QTest::newRow("mixed case key") << QStringLiteral("https://a.cn/p?PlayListId=7") << QStringLiteral("a.cn/7");
    QTest::newRow("empty playlistid falls to id") << QStringLiteral("https://a.cn/p?playlistid=&id=3") << QStringLiteral("a.cn/3");
    // The slash at the end does not count as an empty last component, so abc is still found.
    QTest::newRow("last path component") << QStringLiteral("https://a.cn/share/abc/") << QStringLiteral("a.cn/abc");
    QTest::newRow("host alone") << QStringLiteral("https://a.cn") << QStringLiteral("a.cn");
    QTest::newRow("16 id whole") << QStringLiteral("https://a.cn/?id=1234567890123456") << QStringLiteral("a.cn/1234567890123456");
    // Ids over 16 characters keep the first six and the last four: 123456, three dots, 4567.
    QTest::newRow("17 id shortened") << QStringLiteral("https://a.cn/?id=12345678901234567") << QStringLiteral("a.cn/123456...4567");
    // The whole label would be music.example-long-host-name.com/123456, 39 characters, so the cut
    // at 31 falls inside .com and the id is lost.
    QTest::newRow("long label cut") << QStringLiteral("https://music.example-long-host-name.com/?id=123456")
                                    << QStringLiteral("music.example-long-host-name.co...");
}

void tst_SearchText::historyLabel()
{
    QFETCH(QString, term);
    QFETCH(QString, label);
    QCOMPARE(searchtext::displayHistoryText(term), label);
}

void tst_SearchText::preferredId_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("id");   // empty: none
    QTest::newRow("none") << QStringLiteral("https://a.cn/p?x=1") << QString();
    // disstid ranks above listid although it comes second in the link.
    QTest::newRow("order of keys") << QStringLiteral("https://a.cn/p?listid=5&disstid=4") << QStringLiteral("4");
    QTest::newRow("decoded") << QStringLiteral("https://a.cn/p?id=%E6%AD%8C") << QStringLiteral("歌");
    // Only the first value of a repeated key is looked at. Here the first id is empty, so id=9 is
    // passed over and the search moves on to specialid.
    QTest::newRow("first of a name only") << QStringLiteral("https://a.cn/p?id=&id=9&specialid=8") << QStringLiteral("8");
}

void tst_SearchText::preferredId()
{
    QFETCH(QString, url);
    QFETCH(QString, id);
    // A missing id is turned into an empty string so that it can be compared with the table.
    QCOMPARE(searchtext::preferredId(QUrl(url)).value_or(QString()), id);
}

// previewUrl is tried before audioUrl, and an empty one counts as absent. An address is accepted
// as http, https or a file inside the data folder; anything else, including JSON that is not an
// object, leaves the track without an address.
void tst_SearchText::trackAddress_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("address");   // "@" stands for the data folder
    QTest::newRow("no raw") << QString() << QString();
    QTest::newRow("preview") << QStringLiteral("{\"previewUrl\":\"https://x.cn/a.mp3\",\"audioUrl\":\"https://x.cn/b.mp3\"}")
                             << QStringLiteral("https://x.cn/a.mp3");
    QTest::newRow("empty preview, audio") << QStringLiteral("{\"previewUrl\":\"\",\"audioUrl\":\"http://x.cn/b.mp3\"}")
                                          << QStringLiteral("http://x.cn/b.mp3");
    QTest::newRow("array") << QStringLiteral("[\"https://x.cn/a.mp3\"]") << QString();
    QTest::newRow("not json") << QStringLiteral("previewUrl=https://x.cn") << QString();
    QTest::newRow("wrong type") << QStringLiteral("{\"previewUrl\":5}") << QString();
    QTest::newRow("other scheme") << QStringLiteral("{\"previewUrl\":\"smb://host/a.mp3\"}") << QString();
    QTest::newRow("foreign file") << QStringLiteral("{\"audioUrl\":\"file:///etc/passwd\"}") << QString();
    QTest::newRow("own file") << QStringLiteral("{\"audioUrl\":\"file://@/song.mp3\"}") << QStringLiteral("file://@/song.mp3");
    QTest::newRow("escaping own folder") << QStringLiteral("{\"audioUrl\":\"file://@/../x.mp3\"}") << QString();
}

void tst_SearchText::trackAddress()
{
    QFETCH(QString, raw);
    QFETCH(QString, address);
    QTemporaryDir dir;
    const QString data = dir.path() + QStringLiteral("/data");
    QDir().mkpath(data);
    QFile song(data + QStringLiteral("/song.mp3"));
    QVERIFY(song.open(QIODevice::WriteOnly));
    song.close();
    // This file really exists beside the data folder, so the row with /../ is refused for where it
    // points and not because the file is missing.
    QFile outside(dir.path() + QStringLiteral("/x.mp3"));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.close();
    // The folder's path is known only at run time, so both the input and the expected address get
    // it here.
    raw.replace(QLatin1Char('@'), data);
    address.replace(QLatin1Char('@'), data);

    Song s;
    s.name = QStringLiteral("晴天");
    s.artist = QStringLiteral("周杰伦");
    if (!raw.isEmpty())
        s.rawJson = raw;
    // Broken or refused raw data costs the track its address only; the name still has to come
    // through, which the last check confirms for every row.
    const Track track = searchtext::trackFromSearchSong(s, data);
    QCOMPARE(track.audioUrl().value_or(QString()), address);
    QCOMPARE(track.name(), s.name);
}

void tst_SearchText::keys()
{
    Song a;
    a.name = QStringLiteral("Hello");
    a.artist = QStringLiteral("ADELE");
    Song b = a;
    b.name = QStringLiteral("hELLO");
    b.artist = QStringLiteral("adele");
    b.source = MusicSource::qq;
    // The song key ignores case and platform: b differs from a in both and still counts as the
    // same song.
    QCOMPARE(searchtext::songDedupKey(a), searchtext::songDedupKey(b));
    // Spaces are not trimmed for the key, so one leading space makes a different song.
    b.artist = QStringLiteral(" adele");
    QVERIFY(searchtext::songDedupKey(a) != searchtext::songDedupKey(b));

    Playlist p;
    p.title = QStringLiteral("华语");
    p.author = QStringLiteral("小明");
    Playlist q = p;
    QCOMPARE(searchtext::playlistDedupKey(p), searchtext::playlistDedupKey(q));
    // Unlike songs, playlists with the same title and author stay apart when their platforms
    // differ.
    q.source = MusicSource::netease;
    QVERIFY(searchtext::playlistDedupKey(p) != searchtext::playlistDedupKey(q));

    // The content key ignores the fresh identity every answer carries.
    Song c = a;
    c.sourceId = QStringLiteral("1");
    Song d = c;
    d.id = QUuid::createUuid();
    QCOMPARE(searchtext::songContentKey(c), searchtext::songContentKey(d));
    // The custom source is part of the content key, so the same song from another script counts as
    // changed.
    d.customSourceId = QStringLiteral("zz");
    QVERIFY(searchtext::songContentKey(c) != searchtext::songContentKey(d));
}

void tst_SearchText::rowTexts()
{
    Song s;
    s.artist = QStringLiteral("周杰伦");
    s.album = QStringLiteral("叶惠美");
    s.source = MusicSource::netease;
    QCOMPARE(searchrows::songBadge(s), QStringLiteral("WY"));
    // A custom source id replaces the platform's short code on the badge and is shown in upper
    // case.
    s.customSourceId = QStringLiteral("myjs");
    QCOMPARE(searchrows::songBadge(s), QStringLiteral("MYJS"));
    QCOMPARE(searchrows::songSubtitle(s), QStringLiteral("周杰伦 · 叶惠美"));
    Playlist p;
    p.author = QStringLiteral("小明");
    // A total of zero is still written out as a count, not left off.
    p.total = 0;
    QCOMPARE(searchrows::playlistSubtitle(p), QStringLiteral("小明 · 0 首"));
    // Text that is no web link, or a link to a local file, gives an empty address; the https link
    // passes unchanged.
    QCOMPARE(searchrows::webAddress(QStringLiteral("not a url")), QString());
    QCOMPARE(searchrows::webAddress(QStringLiteral("file:///x.png")), QString());
    QCOMPARE(searchrows::webAddress(QStringLiteral("https://img.cn/a.jpg")), QStringLiteral("https://img.cn/a.jpg"));
}

QTEST_MAIN(tst_SearchText)
#include "tst_searchtext.moc"
