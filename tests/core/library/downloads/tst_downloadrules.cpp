/*
 * Pins down the pure rules that turn a song into a saved file: its name, cleaned address, request
 * headers, retry address, extension, quality label, lyric lookup key and ids. Most tests come in
 * pairs, where a _data slot fills a table and Qt Test then runs the slot of the same name once per
 * row, reading the columns by name with QFETCH. The column names and types in the two halves must
 * therefore agree. No state passes between tests, and only the audio answer test touches the disk,
 * in a temporary folder of its own.
 */
#include "core/library/downloadrules.h"
#include "core/player/sourceresolver.h"
#include "core/player/track.h"
#include "platform/media/audioprobe.h"

#include <QTemporaryDir>
#include <QTest>

using namespace downloadrules;

// Qt Test finds the tests as private slots through the meta-object, so a new test must be declared
// here under private Q_SLOTS. Because the class lives in a .cpp file, the moc output has to be
// included at the end.
class tst_DownloadRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileNamesStayInsideTheFolder_data();
    void fileNamesStayInsideTheFolder();
    void fileNameLimits();
    void songFileNamesKeepTheArtist_data();
    void songFileNamesKeepTheArtist();
    void songTitleCleaning_data();
    void songTitleCleaning();
    void addressCleaning_data();
    void addressCleaning();
    void requestHeaders_data();
    void requestHeaders();
    void retryAddress_data();
    void retryAddress();
    void audioAnswerAndExtension_data();
    void audioAnswerAndExtension();
    void addressQuality_data();
    void addressQuality();
    void measuredQuality_data();
    void measuredQuality();
    void downgradeMessages();
    void lyricKeys_data();
    void lyricKeys();
    void lyricKeyCleaning();
    void lrcTimeTags_data();
    void lrcTimeTags();
    void songIdsAndScriptInfo();
};

void tst_DownloadRules::fileNamesStayInsideTheFolder_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("parent") << u".."_qs << u"Veltune"_qs;
    // Slashes become underscores and leading dots are dropped, so the text passes through
    // ".._.._etc_passwd" and ends as "_.._etc_passwd". The inner ".." is harmless to the path once
    // no separator is left beside it.
    QTest::newRow("traversal") << u"../../etc/passwd"_qs << u"_.._etc_passwd"_qs;
    QTest::newRow("absolute") << u"/etc/passwd"_qs << u"_etc_passwd"_qs;
    QTest::newRow("hidden") << u".bashrc"_qs << u"bashrc"_qs;
    // Leading dots and blanks go together, however they alternate. Dropping one kind and then the
    // other just once would leave some of them in front of the x.
    QTest::newRow("dots and blanks") << u" . . x"_qs << u"x"_qs;
    QTest::newRow("backslash") << u"..\\..\\win"_qs << u"_.._win"_qs;
    QTest::newRow("nul") << QString(u"a"_qs + QChar(0) + u"b"_qs) << u"a b"_qs;
    // Two control characters in a row give one blank, not two. The printable rest of the escape
    // sequence stays as plain text.
    QTest::newRow("controls") << u"a\u0007\u001b[31mb"_qs << u"a [31mb"_qs;
    QTest::newRow("reserved") << u"A/B:C?D%E*F|G\"H<I>J"_qs << u"A_B_C_D_E_F_G_H_I_J"_qs;
    QTest::newRow("blanks") << u"  a\t\tb\r\nc  "_qs << u"a b c"_qs;
    // A name with nothing left gets the fallback, as ".." does above. The next row shows the limit
    // of that: slashes turn into underscores, which count as content.
    QTest::newRow("empty") << QString() << u"Veltune"_qs;
    QTest::newRow("only slashes") << u"///"_qs << u"___"_qs;
}

void tst_DownloadRules::fileNamesStayInsideTheFolder()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    const QString name = sanitizeFileName(input);
    QCOMPARE(name, expected);
    // The cleaner and the checker must agree: whatever the first produces, the second has to
    // accept, also with the lyric extension added.
    QVERIFY(isSafeFileName(name));
    QVERIFY(isSafeFileName(name + u".lrc"_qs));
}

void tst_DownloadRules::fileNameLimits()
{
    // The length cap is 140 UTF-16 units, which is what QString::size() counts.
    QCOMPARE(sanitizeFileName(QString(200, u'a')).size(), 140);
    // The input has 142 units, so the cut at 140 removes the blank and the b but leaves " -" at
    // the end. A plain cut knows nothing about title and artist; songFileBaseName has to share out
    // the room before this point.
    QCOMPARE(sanitizeFileName(QString(138, u'a') + u" - b"_qs), QString(138, u'a') + u" -"_qs);
    // Chinese text fits the file system's byte limit with room for a counter and extension.
    const QString cjk = sanitizeFileName(QString(140, QChar(0x6B4C)));
    // The character takes three bytes in UTF-8, so 140 of them pass the length cap but make 420
    // bytes. Under the 200 byte cap at most 66 fit, which is 198 bytes.
    QVERIFY(cjk.toUtf8().size() <= 200);
    QVERIFY(isSafeFileName(cjk + u" (12).flac"_qs));
    // A grapheme made of two code points is never split.
    QString flags;
    // Each pair is two units and three bytes, together 200 units and 300 bytes. The byte cap bites
    // first: 66 pairs make 198 bytes but only 132 units. A cut that ended on a bare e would have
    // lost its accent.
    for (int i = 0; i < 100; ++i)
        flags += u"e\u0301"_qs;
    const QString cut = sanitizeFileName(flags);
    QVERIFY(cut.toUtf8().size() <= 200);
    QVERIFY(cut.endsWith(QChar(0x0301)));

    QVERIFY(!isSafeFileName(u"a/b"_qs));
    QVERIFY(!isSafeFileName(u".."_qs));
    // One over the usual 255 byte limit for a file name.
    QVERIFY(!isSafeFileName(QString(256, u'a')));
    // Extensions are lowered in case. One holding a separator, or six letters long, is refused
    // with nullopt and not shortened.
    QCOMPARE(safeExtension(u"MP3"_qs), u"mp3"_qs);
    QCOMPARE(safeExtension(u"m/3"_qs), std::nullopt);
    QCOMPARE(safeExtension(u"abcdef"_qs), std::nullopt);
}

void tst_DownloadRules::songFileNamesKeepTheArtist_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("expected");   // empty: only the limits and the artist are checked
    QTest::newRow("short") << u"晴天"_qs << u"周杰伦"_qs << u"晴天 - 周杰伦"_qs;
    QTest::newRow("reserved characters") << u"A/B"_qs << u"C:D"_qs << u"A_B - C_D"_qs;
    // The artist's part " - Artist" takes 9 units, which leaves 140 - 9 = 131 for the title.
    QTest::newRow("long latin title") << QString(300, u't') << u"Artist"_qs << QString(131, u't') + u" - Artist"_qs;
    // Here bytes decide: " - 周杰伦" takes 3 + 9 = 12 of the 200, and the remaining 188 hold 62
    // characters of three bytes each.
    QTest::newRow("long chinese title") << QString(100, QChar(0x6B4C)) << u"周杰伦"_qs
                                        << QString(62, QChar(0x6B4C)) + u" - 周杰伦"_qs;
    // The title's share of 131 units would end on the blank after the 130 letters. That blank is
    // trimmed, otherwise two would stand before the dash.
    QTest::newRow("title cut on a blank") << QString(130, u't') + u"   tail"_qs << u"Artist"_qs
                                          << QString(130, u't') + u" - Artist"_qs;
    // Neither part fits, so no exact split is fixed here; the general checks in the test still
    // apply.
    QTest::newRow("long artist too") << QString(300, u't') << QString(300, u'a') << QString();
}

void tst_DownloadRules::songFileNamesKeepTheArtist()
{
    QFETCH(QString, title);
    QFETCH(QString, artist);
    QFETCH(QString, expected);
    const QString name = songFileBaseName(title, artist);
    if (!expected.isEmpty())
        QCOMPARE(name, expected);
    QVERIFY(name.toUtf8().size() <= 200);
    QVERIFY(name.size() <= 140);
    // What the folder gets is this name unchanged, room left for a counter and an extension.
    QCOMPARE(sanitizeFileName(name), name);
    QVERIFY(isSafeFileName(name + u" (12).flac"_qs));
    QVERIFY(name.contains(u" - "_qs));
    // The title may be shortened but must not vanish, even when the artist alone could fill the
    // name.
    QVERIFY(!name.startsWith(u" - "_qs));
    // A short artist must come through whole, in its cleaned form: "C:D" is expected as "C_D". The
    // 300 letter artist has to be cut itself and is left out of this check.
    if (artist.size() < 50)
        QVERIFY(name.endsWith(u" - "_qs + sanitizeFileName(artist)));
}

void tst_DownloadRules::songTitleCleaning_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    // What goes is a closing pair of parentheses holding six or more letters and digits mixed. The
    // rows below fix the edges: "abc12" is too short, "abc.12345" holds another character, and
    // "Remastered" has no digit.
    QTest::newRow("id tag") << u"Word (0039MnYb0q)"_qs << u"Word"_qs;
    QTest::newRow("no space") << u"Word(0039MnYb0q)"_qs << u"Word"_qs;
    QTest::newRow("eight") << u"Song (abc12345) "_qs << u"Song"_qs;
    QTest::newRow("five") << u"Song (abc12)"_qs << u"Song (abc12)"_qs;
    // A title that is nothing but a tag is kept, since removing it would leave the song without a
    // name.
    QTest::newRow("only a tag") << u"(abc123456)"_qs << u"(abc123456)"_qs;
    QTest::newRow("other char") << u"Song (abc.12345)"_qs << u"Song (abc.12345)"_qs;
    QTest::newRow("a word stays") << u"Song (Remastered)"_qs << u"Song (Remastered)"_qs;
    QTest::newRow("two words stay") << u"Song (Acoustic) (Extended)"_qs << u"Song (Acoustic) (Extended)"_qs;
    // Both tags must go in one call. Removing only the last would leave "Song (abc123)", and the
    // next cleaning would change the title again.
    QTest::newRow("two ids at once") << u"Song (abc123) (def456)"_qs << u"Song"_qs;
    QTest::newRow("trimmed") << u"  Song  "_qs << u"Song"_qs;
}

void tst_DownloadRules::songTitleCleaning()
{
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(sanitizedSongTitle(title), expected);
    // Cleaning at every load must not wear the title down further.
    QCOMPARE(sanitizedSongTitle(expected), expected);
}

void tst_DownloadRules::addressCleaning_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");   // empty: no address
    // The scheme depends on the host: the sycdn host is moved to http, the antiserver host to
    // https. An address already on the right scheme stays as it is, and the scheme is recognised
    // in capitals too.
    QTest::newRow("cdn https->http") << u"https://er.sycdn.kuwo.cn/a.mp3"_qs << u"http://er.sycdn.kuwo.cn/a.mp3"_qs;
    QTest::newRow("cdn capitals") << u"HTTPS://er.sycdn.kuwo.cn/a.mp3"_qs << u"http://er.sycdn.kuwo.cn/a.mp3"_qs;
    QTest::newRow("cdn http stays") << u"http://er.sycdn.kuwo.cn/a.mp3"_qs << u"http://er.sycdn.kuwo.cn/a.mp3"_qs;
    QTest::newRow("file space http->https") << u"http://antiserver.kuwo.cn/a"_qs << u"https://antiserver.kuwo.cn/a"_qs;
    QTest::newRow("file space https stays") << u"https://antiserver.kuwo.cn/a"_qs << u"https://antiserver.kuwo.cn/a"_qs;
    // A dollar sign standing where the query needs an equals sign is replaced, so x$1 becomes x=1.
    // With a second question mark, as in the next row, the query is left untouched.
    QTest::newRow("dollar query") << u"http://h.example/a?x$1&y$2"_qs << u"http://h.example/a?x=1&y=2"_qs;
    QTest::newRow("two ?") << u"http://h.example/a?x$1?y$2"_qs << u"http://h.example/a?x$1?y$2"_qs;
    QTest::newRow("no address") << u"not an address"_qs << QString();
}

void tst_DownloadRules::addressCleaning()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    const auto url = cleanAudioURL(input, FileLocations{});
    if (expected.isEmpty())
        QVERIFY(!url);
    else
        QCOMPARE(url.value_or(QUrl()).toString(QUrl::FullyEncoded), expected);
}

void tst_DownloadRules::requestHeaders_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("referer");   // empty: no Referer header
    QTest::newRow("kuwo") << u"http://er.sycdn.kuwo.cn/a.mp3"_qs << u"https://www.kuwo.cn/"_qs;
    QTest::newRow("qq") << u"https://ws.stream.qqmusic.qq.com/a"_qs << u"https://y.qq.com/"_qs;
    QTest::newRow("netease") << u"https://m7.music.126.net/a"_qs << u"https://music.163.com/"_qs;
    QTest::newRow("other host") << u"https://example.org/a"_qs << QString();
}

void tst_DownloadRules::requestHeaders()
{
    QFETCH(QString, url);
    QFETCH(QString, referer);
    const HttpHeaders headers = buildRequestHeaders(QUrl(url));
    QString found;
    for (const auto &[name, value] : headers) {
        if (name == "Referer")
            found = QString::fromLatin1(value);
    }
    QCOMPARE(found, referer);
    // Just the agent for an unknown host, agent and Referer for a known one. The agent comes first
    // in the list.
    QCOMPARE(headers.size(), referer.isEmpty() ? 1 : 2);
    QCOMPARE(headers.first().second, QByteArray(kUserAgent));
    // A local file is not requested over HTTP, so it gets no headers at all, not even the agent.
    QVERIFY(buildRequestHeaders(QUrl::fromLocalFile(u"/tmp/a.mp3"_qs)).isEmpty());
}

void tst_DownloadRules::retryAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected");
    // The retry swaps the scheme in either direction, http to https and back, and keeps host and
    // path.
    QTest::newRow("timeout http") << u"http://er.sycdn.kuwo.cn/a"_qs << int(neterror::TimedOut) << u"https://er.sycdn.kuwo.cn/a"_qs;
    QTest::newRow("lost https") << u"https://er.sycdn.kuwo.cn/a"_qs << int(neterror::NetworkConnectionLost) << u"http://er.sycdn.kuwo.cn/a"_qs;
    // Without a connection the other scheme would fail as well, so there is no retry. The next row
    // shows that a timeout alone is not enough either: the host must be one the rule covers.
    QTest::newRow("not connected") << u"http://er.sycdn.kuwo.cn/a"_qs << int(neterror::NotConnectedToInternet) << QString();
    QTest::newRow("other host") << u"http://example.org/a"_qs << int(neterror::TimedOut) << QString();
}

void tst_DownloadRules::retryAddress()
{
    QFETCH(QString, url);
    QFETCH(int, code);
    QFETCH(QString, expected);
    const auto retry = buildRetryURLIfNeeded(QUrl(url), neterror::make(neterror::Code(code), QString()));
    QCOMPARE(retry ? retry->toString() : QString(), expected);
    // The same number in another error domain means something else. The code alone must not
    // trigger a retry.
    QVERIFY(!buildRetryURLIfNeeded(QUrl(url), Error{u"Other"_qs, code, QString()}));
}

void tst_DownloadRules::audioAnswerAndExtension_data()
{
    QTest::addColumn<QString>("contentType");   // "-" for none
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<QString>("extension");
    // The explicit length is needed because the bytes contain zeros; without it QByteArray would
    // stop at the first one. Keep the number in step when changing the literal.
    const QByteArray id3("ID3\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 14);
    const QByteArray flac("fLaC\x00\x00\x00\x22\x00\x00\x00\x00\x00\x00", 14);
    const QByteArray html = "<!DOCTYPE html><html><body>404</body></html>";
    const QByteArray unknown = "0123456789abcdef";
    QTest::newRow("mpeg charset") << u"audio/mpeg; charset=x"_qs << id3 << u"http://h/a"_qs << u"320k"_qs << true << u"mp3"_qs;
    QTest::newRow("X-FLAC") << u"AUDIO/X-FLAC"_qs << flac << u"http://h/a"_qs << u"320k"_qs << true << u"flac"_qs;
    // For the extension the declared type outranks the content: FLAC bytes sent as audio/mpeg are
    // still named mp3.
    QTest::newRow("type wins") << u"audio/mpeg"_qs << flac << u"http://h/a"_qs << u"320k"_qs << true << u"mp3"_qs;
    // A text type is refused even when the body begins like an MP3. The two rows after it show the
    // reverse, where an HTML body is refused whatever the type says.
    QTest::newRow("html with id3") << u"text/html"_qs << id3 << u"http://h/a"_qs << u"320k"_qs << false << u"mp3"_qs;
    QTest::newRow("octet html page") << u"application/octet-stream"_qs << html << u"http://h/a"_qs << u"320k"_qs << false << u"mp3"_qs;
    QTest::newRow("audio typed html") << u"audio/mpeg"_qs << html << u"http://h/a"_qs << u"320k"_qs << false << u"mp3"_qs;
    // A playlist only points to audio, so it is not accepted as a song, although its type is an
    // audio type in the next row.
    QTest::newRow("hls playlist") << u"application/vnd.apple.mpegurl"_qs << QByteArray("#EXTM3U\n#EXTINF:10,\nseg.ts\n") << u"http://h/a.m3u8"_qs << u"320k"_qs << false << u"m4a"_qs;
    QTest::newRow("audio mpegurl") << u"audio/x-mpegurl"_qs << QByteArray("http://h/other.mp3\n") << u"http://h/a"_qs << u"320k"_qs << false << u"m4a"_qs;
    // At 11 bytes the body is too short to be judged, even with the FLAC mark in front, so the
    // extension follows the quality. The ADTS row below has 12 bytes and is accepted.
    QTest::newRow("no type, 11 bytes") << u"-"_qs << QByteArray("fLaC1234567") << u"http://h/a"_qs << u"128k"_qs << false << u"mp3"_qs;
    QTest::newRow("no type, flac") << u"-"_qs << flac << u"http://h/a"_qs << u"128k"_qs << true << u"flac"_qs;
    QTest::newRow("adts as mp3") << u"-"_qs << QByteArray("\xFF\xF1\x50\x80\x00\x1F\xFC\x00\x00\x00\x00\x00", 12) << u"http://h/a"_qs << u"128k"_qs << true << u"mp3"_qs;
    // With no type and unknown bytes the address comes next, but php is no audio extension, so the
    // requested quality decides. It is read without regard to case, as the next row shows.
    QTest::newRow("php, flac24") << u"-"_qs << unknown << u"http://h/play.php"_qs << u"flac24bit"_qs << false << u"flac"_qs;
    QTest::newRow("php, FLAC") << u"-"_qs << unknown << u"http://h/play.php"_qs << u"FLAC"_qs << false << u"flac"_qs;
    // An audio extension in the path beats the requested quality, which would have given mp3.
    QTest::newRow("opus path") << u"-"_qs << unknown << u"http://h/a.opus"_qs << u"320k"_qs << false << u"opus"_qs;
    QTest::newRow("6-letter ext") << u"-"_qs << unknown << u"http://h/get.action"_qs << u"320k"_qs << false << u"mp3"_qs;
    // The %2F decodes to a slash, and an extension holding one could lead out of the folder. It is
    // dropped and the quality gives mp3.
    QTest::newRow("hostile ext") << u"-"_qs << unknown << u"http://h/a.m%2Fp3"_qs << u"320k"_qs << false << u"mp3"_qs;
}

void tst_DownloadRules::audioAnswerAndExtension()
{
    QFETCH(QString, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, url);
    QFETCH(QString, quality);
    QFETCH(bool, audio);
    QFETCH(QString, extension);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"body"_qs);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(body);
    // Closing flushes the buffered bytes; the two rules open the file by its path and would
    // otherwise find it empty.
    file.close();
    const std::optional<QString> type = contentType == u"-" ? std::nullopt : std::optional<QString>(contentType);
    QCOMPARE(isLikelyAudioResponse(type, path), audio);
    QCOMPARE(resolvedAudioExtension(QUrl(url), quality, type, path), extension);
}

void tst_DownloadRules::addressQuality_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("HiRes") << u"http://h/a?type=HiRes"_qs << u"flac24bit"_qs;
    QTest::newRow(".flac") << u"http://h/a.flac"_qs << u"flac"_qs;
    QTest::newRow("br") << u"http://h/a?br=320000"_qs << u"320k"_qs;
    // When an address names two qualities, the lossless one wins.
    QTest::newRow("flac and 320k") << u"http://h/320k/a.flac"_qs << u"flac"_qs;
    QTest::newRow("128k") << u"http://h/128k/a"_qs << u"128k"_qs;
    // An mp3 ending says nothing about the bit rate, so no quality is guessed.
    QTest::newRow("none") << u"http://h/a.mp3"_qs << QString();
}

void tst_DownloadRules::addressQuality()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(inferQuality(QUrl(url)).value_or(QString()), expected);
}

void tst_DownloadRules::measuredQuality_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<qint64>("bitRate");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("measured");
    QTest::addColumn<QString>("expected");
    // FLAC needs no measurement to be called lossless. Only the step up to flac24bit depends on
    // the measured bit depth.
    QTest::newRow("FLAC unmeasured") << u"FLAC"_qs << qint64(0) << 0 << false << u"flac"_qs;
    QTest::newRow("flac 16") << u"flac"_qs << qint64(900000) << 16 << true << u"flac"_qs;
    QTest::newRow("flac 24") << u"flac"_qs << qint64(2000000) << 24 << true << u"flac24bit"_qs;
    // From 700000 bits per second on, the rate alone counts as lossless, whatever the extension.
    // Below that, 250000 divides 320k from 128k, and both limits belong to the higher label.
    QTest::newRow("700k") << u"mp3"_qs << qint64(700000) << 0 << true << u"flac"_qs;
    QTest::newRow("under 700k") << u"mp3"_qs << qint64(699999) << 0 << true << u"320k"_qs;
    QTest::newRow("250k") << u"m4a"_qs << qint64(250000) << 0 << true << u"320k"_qs;
    QTest::newRow("under 250k") << u"m4a"_qs << qint64(249999) << 0 << true << u"128k"_qs;
    QTest::newRow("wav 24") << u"wav"_qs << qint64(2304000) << 24 << true << u"flac24bit"_qs;
    // A rate of 0 means the probe found none, and opus has no label in this scale, so both give no
    // quality instead of the lowest one.
    QTest::newRow("rate 0") << u"mp3"_qs << qint64(0) << 0 << true << QString();
    QTest::newRow("opus") << u"opus"_qs << qint64(128000) << 0 << true << QString();
}

void tst_DownloadRules::measuredQuality()
{
    QFETCH(QString, extension);
    QFETCH(qint64, bitRate);
    QFETCH(int, bits);
    QFETCH(bool, measured);
    QFETCH(QString, expected);
    AudioInfo info;
    info.bitRate = bitRate;
    info.bitsPerSample = bits;
    const auto quality = qualityFromAudioInfo(extension, measured ? std::optional(info) : std::nullopt);
    QCOMPARE(quality.value_or(QString()), expected);
}

void tst_DownloadRules::downgradeMessages()
{
    // Downloads name their downgrades through the player's message, in their own scene.
    const QString scene = u"下载"_qs;
    QCOMPARE(SourceResolver::qualityFallbackMessage(u"320k"_qs, u"128k"_qs, scene), u"下载音质已降级：高音质 320k → 标准 128k"_qs);
    QCOMPARE(SourceResolver::qualityFallbackMessage(u"128k"_qs, u"320k"_qs, scene), u"下载音质已降级：标准 128k → 高音质 320k"_qs);
    // Spelling in other case is the same quality, so there is nothing to report. An empty or
    // absent second quality gives no message either.
    QCOMPARE(SourceResolver::qualityFallbackMessage(u"flac"_qs, u"FLAC"_qs, scene), std::nullopt);
    QCOMPARE(SourceResolver::qualityFallbackMessage(u"flac"_qs, QString(), scene), std::nullopt);
    QCOMPARE(SourceResolver::qualityFallbackMessage(u"flac"_qs, std::nullopt, scene), std::nullopt);
    QCOMPARE(SourceResolver::qualityDisplayName(u"flac24bit"_qs), u"Hi-Res FLAC 24bit"_qs);
    // A name without a label of its own is shown in capitals.
    QCOMPARE(SourceResolver::qualityDisplayName(u"local"_qs), u"LOCAL"_qs);
}

void tst_DownloadRules::lyricKeys_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("lookup");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<bool>("matches");
    QTest::newRow("same") << u"Song - Artist"_qs << u"Song - Artist (320k)"_qs << u"Artist"_qs << true;
    QTest::newRow("title with artist") << u"Song - Artist"_qs << u"Song"_qs << u"Artist"_qs << true;
    QTest::newRow("separators") << u"Some_Artist - Song-Title (FLAC)"_qs << u"some artist song title"_qs << QString() << true;
    // A short file name must not match merely because the lookup begins with the same word.
    QTest::newRow("one letter file") << u"a"_qs << u"a song"_qs << u"band"_qs << false;
    // The title alone is not enough: the rest of the file name has to be the artist asked for, and
    // without a known artist such a match is refused.
    QTest::newRow("another singer") << u"Song - Other"_qs << u"Song"_qs << u"Artist"_qs << false;
    // Titles are compared by whole words, so "Song" does not find "Songbook".
    QTest::newRow("inside a word") << u"Songbook - Artist"_qs << u"Song"_qs << u"Artist"_qs << false;
    QTest::newRow("artist unknown") << u"Song - Artist"_qs << u"Song"_qs << QString() << false;
    // The quality suffix is the whole name, so its key is empty. An empty text is contained in any
    // other and would match any song if it were let through.
    QTest::newRow("empty key") << u"(320k)"_qs << u"x"_qs << u"x"_qs << false;
}

void tst_DownloadRules::lyricKeys()
{
    QFETCH(QString, fileName);
    QFETCH(QString, lookup);
    QFETCH(QString, artist);
    QFETCH(bool, matches);
    // The matcher gets keys that are already normalised on both sides; it is tested only with that
    // kind of input.
    QCOMPARE(lyricKeyMatches(normalizeForMatch(fileName), normalizeForMatch(lookup), normalizeForMatch(artist)), matches);
}

void tst_DownloadRules::lyricKeyCleaning()
{
    // The results differ by order: a quality at the very end goes first, then a square bracket
    // before it. Here the bracket is last, so it goes and the quality stays.
    QCOMPARE(stripQualitySuffix(u"Song (320k) [x]"_qs), u"Song (320k)"_qs);
    QCOMPARE(stripQualitySuffix(u"Song [x] (Hi-Res)"_qs), u"Song"_qs);
    QCOMPARE(normalizeForMatch(u"Some_Artist - Song-Title (320k)"_qs), u"some artist song title"_qs);
}

void tst_DownloadRules::lrcTimeTags_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("tag");
    // 0.125 s is 12.5 hundredths, rounded up to 13. The value is exact in binary, so the row tests
    // the rounding and not a representation error.
    QTest::newRow("half up") << 0.125 << u"[00:00.13]"_qs;
    QTest::newRow("negative") << -0.5 << u"[00:00.00]"_qs;
    QTest::newRow("65 s") << 65.0 << u"[01:05.00]"_qs;
    // Minutes do not roll over into hours: 3725.5 = 62 * 60 + 5.5. The next row lets them grow to
    // three digits.
    QTest::newRow("long") << 3725.5 << u"[62:05.50]"_qs;
    QTest::newRow("100 min") << 6000.0 << u"[100:00.00]"_qs;
    QTest::newRow("nan") << qQNaN() << u"[00:00.00]"_qs;
}

void tst_DownloadRules::lrcTimeTags()
{
    QFETCH(double, seconds);
    QFETCH(QString, tag);
    QCOMPARE(lrcTimeTag(seconds), tag);
}

void tst_DownloadRules::songIdsAndScriptInfo()
{
    Song song;
    song.name = u"N"_qs;
    song.artist = u"A"_qs;
    song.sourceId = u"abc"_qs;
    QCOMPARE(songIdOf(Track(song)), u"abc"_qs);
    const QJsonObject info = scriptMusicInfo(Track(song), u"kw"_qs);
    QCOMPARE(info.size(), 12);
    QCOMPARE(info.value(u"strMediaMid").toString(), u"abc"_qs);
    QCOMPARE(info.value(u"singer").toString(), u"A"_qs);
    // The extra parentheses are needed: the preprocessor would take the commas inside the braces
    // as separators between macro arguments.
    QCOMPARE(lyricMusicInfo(Track(song)), (QJsonObject{{u"id"_qs, u"abc"_qs}, {u"songmid"_qs, u"abc"_qs}}));

    // An empty platform id is no id: the id comes from the platform fields as the rows read it,
    // numbers included.
    song.sourceId.clear();
    // songmid is read before mid and id, and its number 7 becomes the text "7".
    song.rawJson = u"{\"songmid\": 7, \"mid\": \"m1\", \"id\": \"i\"}"_qs;
    QCOMPARE(songIdOf(Track(song)), u"7"_qs);
    song.rawJson = u"{\"id\": \"x\", \"songmid\": \"y\"}"_qs;
    // Platform fields that already carry both ids are handed on as they are, with nothing added,
    // unlike the 12 fields built above.
    QCOMPARE(scriptMusicInfo(Track(song), u"kw"_qs), (QJsonObject{{u"id"_qs, u"x"_qs}, {u"songmid"_qs, u"y"_qs}}));
    // A blank customId is no id: the scripts get the platform field's id, not empty texts.
    song.rawJson = u"{\"rid\": \"MUSIC_9001\"}"_qs;
    // The id comes from rid with its MUSIC_ prefix removed, while rid itself keeps the full text.
    // The singer is filled in from the song, as the platform fields hold none.
    const QJsonObject kuwo = scriptMusicInfo(Track(song), u"kw"_qs);
    QCOMPARE(kuwo.value(u"songmid").toString(), u"9001"_qs);
    QCOMPARE(kuwo.value(u"copyrightId").toString(), u"9001"_qs);
    QCOMPARE(kuwo.value(u"rid").toString(), u"MUSIC_9001"_qs);
    QCOMPARE(kuwo.value(u"singer").toString(), u"A"_qs);
    // Without any id a track is only itself: its own UUID, the same for every lookup of it.
    song.rawJson.reset();
    // One Track value serves both sides of the comparison, because the fallback is that track's
    // own UUID.
    const Track bare(song);
    QCOMPARE(songIdOf(bare), bare.id().toString(QUuid::WithoutBraces).toUpper());

    // Only the first " - " divides, so later ones stay in the title.
    QCOMPARE(parseArtistAndName(u"A - B - C"_qs), (QPair<QString, QString>(u"A"_qs, u"B - C"_qs)));
    // A dash without blanks is part of the name, and the artist becomes the placeholder. With a
    // separator but nothing before it, as in the next line, the artist is empty instead.
    QCOMPARE(parseArtistAndName(u"A-B"_qs), (QPair<QString, QString>(u"未知歌手"_qs, u"A-B"_qs)));
    QCOMPARE(parseArtistAndName(u" - Title"_qs), (QPair<QString, QString>(QString(), u"Title"_qs)));
}

QTEST_GUILESS_MAIN(tst_DownloadRules)
#include "tst_downloadrules.moc"
