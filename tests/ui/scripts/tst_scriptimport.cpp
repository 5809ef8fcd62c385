/*
 * Feeds tables of input to the free functions of scriptimport and compares what comes back: the
 * header read from a script, the address accepted or rewritten, the text decoded from a file or a
 * download, and the name given when one is taken. Each _data() function fills rows that QtTest
 * hands to the function of the same name, one call per row. readsFilesWithLimit() has no table,
 * since it works on real files.
 */
#include "scriptimport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace scriptimport;

// The pure helpers of the script library, as tables.
class tst_ScriptImport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void extractsHeader_data();
    void extractsHeader();
    void rewritesRawAddress_data();
    void rewritesRawAddress();
    void checksAddress_data();
    void checksAddress();
    void decodesFileBytes_data();
    void decodesFileBytes();
    void readsFilesWithLimit();
    void makesUniqueNames_data();
    void makesUniqueNames();
    void recognisesDownloadedText_data();
    void recognisesDownloadedText();
};

void tst_ScriptImport::extractsHeader_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("sources");
    QTest::newRow("no header") << "console.log(1)" << "未命名脚本" << "未知" << 0;
    // A value runs to the end of its line, so the closing comment mark on that line stays part of
    // the version.
    QTest::newRow("name and version") << "/* @name 小蜗源\n@version 1.2.3 */" << "小蜗源" << "1.2.3 */" << 0;
    QTest::newRow("doc comment") << "/**\n * @name Alpha\n * @version v2.0\n */" << "Alpha" << "2.0" << 0;
    // Just the leading V goes; the rest of the version keeps its case and suffix.
    QTest::newRow("upper V dropped, rest kept") << "@version V2.0Beta" << "未命名脚本" << "2.0Beta" << 0;
    // When nothing follows the marker on its own line, the value is taken from the next one,
    // trimmed.
    QTest::newRow("name on next line") << "@name\n   Beta Source\nrest" << "Beta Source" << "未知" << 0;
    QTest::newRow("second marker on the line cuts") << "@name one @name two" << "one" << "未知" << 0;
    // The next line is blank here, so there is no value to take and the placeholder name is used.
    QTest::newRow("marker without value") << "@name\n\n" << "未命名脚本" << "未知" << 0;
    QTest::newRow("crlf trimmed") << "@name Gamma\r\n@version 3\r\n" << "Gamma" << "3" << 0;
    QTest::newRow("case-sensitive marker") << "@NAME Loud" << "未命名脚本" << "未知" << 0;
    QTest::newRow("five markers") << "tx: wy: kw: mg: kg:" << "未命名脚本" << "未知" << 5;
    // The count is of different markers, not of occurrences: ten times tx: is still one source.
    QTest::newRow("repeated marker counts once") << QString(QStringLiteral("tx:")).repeated(10) << "未命名脚本" << "未知" << 1;
    // Only kg: matches exactly, so the count is 1 and not 3.
    QTest::newRow("markers are case-sensitive") << "TX: Kw: kg:" << "未命名脚本" << "未知" << 1;
    // Each field is read on its own: a huge line before the version leaves it in reach.
    const QString hugeName(qsizetype(4.5 * 1024 * 1024), u'N');
    // The name is 4,718,592 characters long. It is cut to kMaxHeaderFieldChars, yet the version
    // behind it is still found.
    QTest::newRow("huge name line") << "/**\n * @name " + hugeName + "\n * @version 9.9\n */"
                                    << hugeName.left(kMaxHeaderFieldChars) << "9.9" << 0;
    QTest::newRow("huge line before both") << "// " + hugeName + "\n// @name Late\n// @version 2\n"
                                           << "Late" << "2" << 0;
}

void tst_ScriptImport::extractsHeader()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, version);
    QFETCH(int, sources);
    const ScriptHeader header = extractScriptInfo(text);
    QCOMPARE(header.name, name);
    QCOMPARE(header.version, version);
    QCOMPARE(header.sourceCount, sources);
}

void tst_ScriptImport::rewritesRawAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");   // empty: no valid address
    QTest::newRow("github blob") << "https://github.com/o/r/blob/main/s.js"
                                 << "https://raw.githubusercontent.com/o/r/main/s.js";
    // Here only refs/heads/ is dropped and the host changed; the raw segment stays in the path,
    // unlike blob in the row above.
    QTest::newRow("github refs/heads") << "https://github.com/o/r/raw/refs/heads/main/s.js"
                                       << "https://raw.githubusercontent.com/o/r/raw/main/s.js";
    QTest::newRow("gitee blob") << "https://gitee.com/o/r/blob/master/s.js" << "https://gitee.com/o/r/raw/master/s.js";
    QTest::newRow("gitlab blob") << "https://gitlab.com/o/r/-/blob/main/s.js" << "https://gitlab.com/o/r/-/raw/main/s.js";
    // A GitLab address is rewritten only where /-/blob/ appears; a plain /blob/ passes through
    // unchanged.
    QTest::newRow("gitlab without dash kept") << "https://gitlab.com/o/r/blob/main/s.js"
                                              << "https://gitlab.com/o/r/blob/main/s.js";
    QTest::newRow("raw github unchanged") << "https://raw.githubusercontent.com/o/r/main/s.js"
                                          << "https://raw.githubusercontent.com/o/r/main/s.js";
    QTest::newRow("other host unchanged") << "https://example.com/blob/s.js" << "https://example.com/blob/s.js";
    // The space makes the host invalid, so the function returns an invalid QUrl, which an empty
    // expected value stands for.
    QTest::newRow("invalid") << "https://exa mple.com/s.js" << QString();
}

void tst_ScriptImport::rewritesRawAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);
    const QUrl url = convertToRawUrl(address);
    QCOMPARE(url.isValid(), !expected.isEmpty());
    if (!expected.isEmpty())
        QCOMPARE(url.toString(), expected);
}

void tst_ScriptImport::checksAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("message");
    // The kinds go into the table as int, matching the column type, and checksAddress() casts the
    // result the same way.
    const int refused = AddressCheck::Refused, secure = AddressCheck::Secure, insecure = AddressCheck::Insecure;
    QTest::newRow("blank") << " \n\t " << refused << QString() << "请输入脚本地址";
    QTest::newRow("https trimmed") << "  https://example.com/a.js\n" << secure << "https://example.com/a.js" << QString();
    // The rewriting to a raw address is part of the check, so callers get the address to download
    // and not the page that was typed.
    QTest::newRow("github page rewritten") << "https://github.com/o/r/blob/main/a.js" << secure
                                           << "https://raw.githubusercontent.com/o/r/main/a.js" << QString();
    QTest::newRow("http asks") << "http://example.com/a.js" << insecure << "http://example.com/a.js" << QString();
    // QUrl lowers the scheme while parsing, so an upper-case HTTPS counts as secure.
    QTest::newRow("HTTPS upper case") << "HTTPS://example.com/a.js" << secure << "https://example.com/a.js" << QString();
    QTest::newRow("ftp") << "ftp://example.com/a.js" << refused << QString() << "仅支持 https 地址";
    QTest::newRow("file") << "file:///etc/passwd" << refused << QString() << "仅支持 https 地址";
    QTest::newRow("javascript") << "javascript:alert(1)" << refused << QString() << "仅支持 https 地址";
    QTest::newRow("no scheme") << "example.com/a.js" << refused << QString() << "仅支持 https 地址";
    // The scheme is accepted here and the missing host is what fails, hence a different message
    // from the rows above.
    QTest::newRow("no host") << "https:///a.js" << refused << QString() << "无效的地址";
    // A space in the path is encoded, whereas one in the host makes the address invalid.
    QTest::newRow("space encoded") << "https://example.com/my script.js" << secure
                                   << "https://example.com/my%20script.js" << QString();
}

void tst_ScriptImport::checksAddress()
{
    QFETCH(QString, typed);
    QFETCH(int, kind);
    QFETCH(QString, url);
    QFETCH(QString, message);
    const AddressCheck check = checkAddress(typed);
    QCOMPARE(int(check.kind), kind);
    QCOMPARE(check.message, message);
    // Refused rows leave the url column empty, and for them only the kind and the message are
    // compared.
    if (!url.isEmpty())
        QCOMPARE(check.url.toString(QUrl::FullyEncoded), url);
}

void tst_ScriptImport::decodesFileBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");   // empty: refused
    QTest::addColumn<int>("code");
    const QString cjk = QStringLiteral("// @name 音源 ü");
    // Both arrays start with their byte order mark. The loop then adds each UTF-16 unit low byte
    // first or high byte first: "/" (U+002F) becomes 2F 00 in le and 00 2F in be.
    QByteArray le("\xFF\xFE", 2), be("\xFE\xFF", 2);
    for (const QChar c : cjk) {
        le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    QTest::newRow("utf-8") << cjk.toUtf8() << cjk << 0;
    QTest::newRow("utf-8 with bom") << QByteArray("\xEF\xBB\xBF") + cjk.toUtf8() << cjk << 0;
    QTest::newRow("utf-16le bom") << le << cjk << 0;
    QTest::newRow("utf-16be bom") << be << cjk << 0;
    // Bytes that are not valid UTF-8 are read as Latin-1, provided no control characters other
    // than those of ordinary text, such as tab and line ends, turn up.
    QTest::newRow("latin-1 text") << QByteArray("// caf\xE9\r\n\tx = 1\n") << QStringLiteral("// café\r\n\tx = 1\n") << 0;
    QTest::newRow("empty") << QByteArray() << QString() << 2;
    // The length is passed because the data holds zero bytes. The literal is split after \x7F,
    // since the E that follows would otherwise be read as another hex digit.
    QTest::newRow("binary with nul") << QByteArray("\x7F" "ELF\x02\x01\x00\x00", 8) << QString() << 3;
    QTest::newRow("png header") << QByteArray("\x89PNG\r\n\x1A\n\x00\x00", 10) << QString() << 3;
    QTest::newRow("latin-1 with control byte") << QByteArray("abc\xE9\x1B[0m") << QString() << 3;
    // 0x85 lies in 0x80 to 0x9F, the second block of control characters in Latin-1, so the Latin-1
    // reading is refused as well.
    QTest::newRow("latin-1 with c1 control") << QByteArray("abc\xE9\x85") << QString() << 3;
    // Without a mark these bytes would pass as UTF-8 with zero characters in it, and a zero
    // character means binary.
    QTest::newRow("utf-16 without bom") << QByteArray("a\x00" "b\x00", 4) << QString() << 3;
    // After the mark comes the unit D800, the first half of a surrogate pair, followed by a plain
    // "a" instead of the second half.
    QTest::newRow("utf-16 bom, lone surrogate") << QByteArray("\xFF\xFE\x00\xD8" "a\x00", 6) << QString() << 3;
}

void tst_ScriptImport::decodesFileBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, code);
    const Result<QString> result = decodeFileBytes(bytes);
    if (code == 0) {
        QVERIFY2(result.hasValue(), qPrintable(result.hasValue() ? QString() : result.error().message));
        QCOMPARE(*result, text);
    } else {
        QVERIFY(!result.hasValue());
        QCOMPARE(result.error().domain, QStringLiteral("SourceImport"));
        QCOMPARE(result.error().code, code);
    }
}

void tst_ScriptImport::readsFilesWithLimit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The QFile closes when the lambda returns, so the bytes are on disk before readScriptFile()
    // opens the same path.
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(QStringLiteral("ok.js"), QByteArray("// @name ok\n"));
    // Exactly kMaxScriptBytes is still accepted and one byte more is refused, so the limit is
    // inclusive.
    write(QStringLiteral("limit.js"), QByteArray(kMaxScriptBytes, 'a'));
    write(QStringLiteral("big.js"), QByteArray(kMaxScriptBytes + 1, 'a'));
    QCOMPARE(*readScriptFile(dir.filePath(QStringLiteral("ok.js"))), QStringLiteral("// @name ok\n"));
    QCOMPARE(readScriptFile(dir.filePath(QStringLiteral("limit.js")))->size(), kMaxScriptBytes);
    QCOMPARE(readScriptFile(dir.filePath(QStringLiteral("big.js"))).error().code, int(fileerror::TooLarge));
    QCOMPARE(readScriptFile(dir.filePath(QStringLiteral("missing.js"))).error().code, int(fileerror::EmptyOrUnreadable));
    // A directory gives the same error as a missing file, not a separate one.
    QCOMPARE(readScriptFile(dir.path()).error().code, int(fileerror::EmptyOrUnreadable));
}

void tst_ScriptImport::makesUniqueNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free") << "Alpha" << QStringList{"Beta"} << "Alpha";
    QTest::newRow("taken") << "Alpha" << QStringList{"Alpha"} << "Alpha (2)";
    QTest::newRow("(2) taken too") << "Alpha" << QStringList{"Alpha", "Alpha (2)"} << "Alpha (3)";
    // The search starts at 2 and takes the first free number, so a higher number in use does not
    // push it further.
    QTest::newRow("gap reused") << "Alpha" << QStringList{"Alpha", "Alpha (3)"} << "Alpha (2)";
    QTest::newRow("exact match only") << "alpha" << QStringList{"Alpha"} << "alpha";
}

void tst_ScriptImport::makesUniqueNames()
{
    QFETCH(QString, name);
    QFETCH(QStringList, taken);
    QFETCH(QString, expected);
    QCOMPARE(uniqueName(name, taken), expected);
}

void tst_ScriptImport::recognisesDownloadedText_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("text");
    QTest::addColumn<bool>("html");
    QTest::newRow("script") << QByteArray("// @name x\nconsole.log('<b>')") << true << false;
    QTest::newRow("html page") << QByteArray("<!DOCTYPE html><html><body>") << true << true;
    QTest::newRow("html tag only") << QByteArray("\n<html lang=en>") << true << true;
    // The check for a page is case-sensitive, and this body has no html tag that could match
    // instead.
    QTest::newRow("doctype in lower case is a script") << QByteArray("<!doctype html>") << true << false;
    QTest::newRow("latin-1") << QByteArray("caf\xE9") << false << false;
    // A zero byte is valid UTF-8, so it needs a refusal of its own.
    QTest::newRow("nul byte") << QByteArray("a\x00" "b", 3) << false << false;
}

void tst_ScriptImport::recognisesDownloadedText()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, text);
    QFETCH(bool, html);
    const std::optional<QString> decoded = decodeDownloadedText(body);
    QCOMPARE(decoded.has_value(), text);
    // Refused rows have no text to look at, so their html column is not compared.
    if (decoded)
        QCOMPARE(looksLikeHtml(*decoded), html);
}

// Nothing here opens a window, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(tst_ScriptImport)
#include "tst_scriptimport.moc"
