/*
 * Turns script files, downloads and typed addresses into text and links fit for import, or into
 * the message that explains a refusal. A picked file goes from readScriptFile() through
 * scriptFileText() to decodeFileBytes(), which guesses the encoding; a download has the stricter
 * decodeDownloadedText(). The decoded text is judged by refuseByContent() on its form and by
 * refuseAfterTrialRun() on its behaviour, and extractScriptInfo() reads its header. The functions
 * share no changing state. Header fields are cleaned by sanitizedText(), since they come from the
 * script itself.
 */
#include "scriptimport.h"

#include "core/engine/scriptlibrary.h"
#include "platform/net/networkurlsession.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringDecoder>

namespace scriptimport {

namespace {

// The piece after the marker in the first "marker <text>" match, trimmed; nullopt without one.
bool isLineBreak(QChar c)
{
    // Besides CR and LF these are the Unicode line and paragraph separators, NEL, vertical tab and
    // form feed.
    return c == u'\r' || c == u'\n' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85)
        || c == QChar(0x0B) || c == QChar(0x0C);
}

// The value after the first "marker" followed by white space, up to the end of its line,
// trimmed and capped; nullopt without one. Only the start of the text is looked at, and the
// value is never read past its cap, so a huge one-line header costs nothing.
// The start of the text with every line cut to what a header field can use, so that one huge
// line (a 4 MB name) cannot push the other fields out of reach: each is found on its own.
QString headerWindow(const QString &text)
{
    // Twice the field limit, because sanitizedText() may drop characters later and enough should
    // remain to fill the field; the 64 leaves room for the marker and what stands before it.
    constexpr qsizetype kLineChars = kMaxHeaderFieldChars * 2 + 64;
    QString window;
    qsizetype from = 0;
    while (from < text.size() && window.size() < kHeaderScanChars) {
        qsizetype end = text.indexOf(u'\n', from);
        if (end < 0)
            end = text.size();
        // Adds at most kLineChars per line, so the window overshoots its limit by no more than one
        // cut line before the truncate below.
        window += QStringView(text).mid(from, qMin(end - from, kLineChars));
        if (end < text.size())
            window += u'\n';
        from = end + 1;
    }
    window.truncate(kHeaderScanChars);
    return window;
}

std::optional<QString> headerValue(const QString &window, const QString &marker)
{
    const QStringView scan(window);
    qsizetype from = 0;
    while ((from = scan.indexOf(marker, from)) >= 0) {
        qsizetype i = from + marker.size();
        // Moves past this marker first, so that each continue below searches on from here and the
        // loop comes to an end.
        from = i;
        // White space must follow the marker: "@namespace x" does not count as "@name".
        if (i >= scan.size() || !scan.at(i).isSpace())
            continue;
        while (i < scan.size() && scan.at(i).isSpace() && !isLineBreak(scan.at(i)))
            ++i;
        // Blank to the end of the line: the value starts on a later line, as a regular
        // expression's "\s+" would find it.
        while (i < scan.size() && scan.at(i).isSpace())
            ++i;
        qsizetype end = i;
        while (end < scan.size() && end - i < kMaxHeaderFieldChars * 2 && !isLineBreak(scan.at(end)))
            ++end;
        // Line breaks were skipped as white space above, so the value is empty only at the end of
        // the window.
        if (end == i)
            continue;
        // The marker inside the value ends it, as splitting on it did.
        QStringView value = scan.mid(i, end - i);
        if (const qsizetype inner = value.indexOf(marker); inner >= 0)
            value = value.left(inner);
        // Cleaned before the cut, so hidden characters use up none of the field's length. The
        // second trim removes white space that the cleaning or the cut has left at an end.
        return sanitizedText(value.trimmed().toString()).left(kMaxHeaderFieldChars).trimmed();
    }
    return std::nullopt;
}

bool isHiddenOrControl(char32_t c)
{
    // Tabs and line breaks fall under this too, which keeps a cleaned text on one line.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    // Zero-width characters, direction marks, embeddings, overrides and isolates, and the byte
    // order mark: they are invisible, and some reorder the text around them on screen.
    switch (c) {
    case 0x061C: case 0x180E:
    case 0x200B: case 0x200C: case 0x200D: case 0x200E: case 0x200F:
    case 0x2028: case 0x2029:
    case 0x202A: case 0x202B: case 0x202C: case 0x202D: case 0x202E:
    case 0x2060: case 0x2061: case 0x2062: case 0x2063: case 0x2064:
    case 0x2066: case 0x2067: case 0x2068: case 0x2069:
    case 0xFEFF:
        return true;
    default:
        return false;
    }
}

bool isControlByte(uchar b)
{
    // White space that is ordinary in a text file, so it does not speak against reading the bytes
    // as Latin-1.
    if (b == '\t' || b == '\n' || b == '\r' || b == '\f')
        return false;
    return b < 0x20 || (b >= 0x7F && b <= 0x9F);
}

std::optional<QString> strictDecode(QStringConverter::Encoding encoding, const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error instead of something
    // kept for a next call.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || !text.isValidUtf16() || text.contains(QChar(0)))
        return std::nullopt;
    return text;
}

} // namespace

QString sanitizedText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Goes by code points, so a character stored as a surrogate pair is kept or dropped whole.
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (!isHiddenOrControl(c))
            out.append(QChar::fromUcs4(c));
    }
    return out;
}

QString shownText(const QString &text)
{
    // Cleaned from a bounded piece only: a huge stored value costs no more than a short one.
    return sanitizedText(text.left(kMaxHeaderFieldChars * 2)).left(kMaxHeaderFieldChars);
}

ScriptHeader extractScriptInfo(const QString &text)
{
    // These values stay for fields the text lacks; hasName tells a found name from the
    // placeholder.
    ScriptHeader header{QStringLiteral("未命名脚本"), QStringLiteral("未知"), 0, false};
    const QString window = headerWindow(text);
    if (auto name = headerValue(window, QStringLiteral("@name")); name && !name->isEmpty()) {
        header.name = *name;
        header.hasName = true;
    }
    if (auto version = headerValue(window, QStringLiteral("@version"))) {
        QString value = *version;
        // "v1.2" and "V1.2" both become "1.2"; only one letter is removed.
        if (value.toLower().startsWith(u'v'))
            value.remove(0, 1);
        header.version = value;
    }
    // Searches the full text, not the window, and counts a marker once however often it occurs:
    // "kw:" three times and "tx:" once give 2.
    for (const char *marker : {"tx:", "wy:", "kw:", "mg:", "kg:"}) {
        if (text.contains(QLatin1StringView(marker)))
            ++header.sourceCount;
    }
    return header;
}

QUrl convertToRawUrl(const QString &address)
{
    static const QString github = QStringLiteral("github.com");
    static const QString githubRaw = QStringLiteral("raw.githubusercontent.com");
    QString text = address;
    // The first matching branch wins. The path "/u/r/blob/main/a.js" becomes "/u/r/main/a.js" on
    // the raw host, whose name does not contain "github.com", so an address that is already raw
    // passes unchanged.
    if (text.contains(github) && text.contains(u"/blob/")) {
        text.replace(github, githubRaw).replace(QStringLiteral("/blob/"), QStringLiteral("/"));
    } else if (text.contains(github) && text.contains(u"/refs/heads/")) {
        text.replace(github, githubRaw).replace(QStringLiteral("/refs/heads/"), QStringLiteral("/"));
    } else if (text.contains(u"gitee.com") && text.contains(u"/blob/")) {
        text.replace(QStringLiteral("/blob/"), QStringLiteral("/raw/"));
    } else if (text.contains(u"gitlab.com") && text.contains(u"/-/blob/")) {
        text.replace(QStringLiteral("/-/blob/"), QStringLiteral("/-/raw/"));
    }
    // A result that does not parse comes back as an empty QUrl, and checkAddress() then keeps the
    // address it had.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

QString uniqueName(const QString &name, const QStringList &taken)
{
    return ScriptLibrary::uniqueName(name, taken);
}

AddressCheck checkAddress(const QString &typed)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty())
        return {AddressCheck::Refused, {}, QStringLiteral("请输入脚本地址")};
    // The strict reading comes first, so a correct address is taken as typed; the tolerant one
    // repairs common slips.
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        url = QUrl(trimmed, QUrl::TolerantMode);
    if (!url.isValid())
        return {AddressCheck::Refused, {}, QStringLiteral("无效的地址")};
    // Fully encoded, because convertToRawUrl() parses its result strictly.
    const QUrl raw = convertToRawUrl(url.toString(QUrl::FullyEncoded));
    if (raw.isValid())
        url = raw;
    // Checked after the rewriting, so the scheme and host tested are those of the address
    // returned.
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && scheme != u"http")
        return {AddressCheck::Refused, {}, QStringLiteral("仅支持 https 地址")};
    if (url.host().isEmpty())
        return {AddressCheck::Refused, {}, QStringLiteral("无效的地址")};
    // Plain http is let through but marked Insecure, so the caller can tell the two apart.
    return {scheme == u"https" ? AddressCheck::Secure : AddressCheck::Insecure, url, {}};
}

namespace fileerror {
Error make(Code code)
{
    QString text;
    switch (code) {
    case NotDownloaded:
        text = QStringLiteral("文件在 iCloud 上尚未下载完成（等待超时），请在「文件」App 中先点一下下载后再导入");
        break;
    case EmptyOrUnreadable:
        text = QStringLiteral("读取文件失败或文件为空");
        break;
    case UnknownEncoding:
        text = QStringLiteral("无法解析文件编码（建议使用 UTF-8 保存）");
        break;
    case TooLarge:
        text = QStringLiteral("文件过大（超过 5 MB）");
        break;
    }
    return Error{QString::fromLatin1(kDomain), int(code), text};
}
} // namespace fileerror

Result<QString> decodeFileBytes(const QByteArray &bytes)
{
    using namespace fileerror;
    if (bytes.isEmpty())
        return make(EmptyOrUnreadable);
    std::optional<QString> text;
    // A byte order mark settles the encoding, and mid(2) keeps it out of the text; if decoding
    // then fails, no other encoding is tried. Without a mark, a zero byte rules out the
    // single-byte readings and ends in UnknownEncoding.
    if (bytes.startsWith("\xFF\xFE"))
        text = strictDecode(QStringConverter::Utf16LE, bytes.mid(2));
    else if (bytes.startsWith("\xFE\xFF"))
        text = strictDecode(QStringConverter::Utf16BE, bytes.mid(2));
    else if (!bytes.contains('\0')) {
        text = strictDecode(QStringConverter::Utf8, bytes);
        // Latin-1 gives a character for every byte and so cannot fail, which is why it comes last
        // and only without control bytes. A lone E9 byte is not valid UTF-8 and becomes "é"; a 93
        // byte leaves the encoding unknown.
        if (!text && std::none_of(bytes.begin(), bytes.end(), [](char c) { return isControlByte(uchar(c)); }))
            text = QString::fromLatin1(bytes);
    }
    if (!text)
        return make(UnknownEncoding);
    return *text;
}

Result<QString> scriptFileText(const files::PickedRead &read)
{
    using namespace fileerror;
    if (read.ok())
        return decodeFileBytes(read.bytes);
    switch (*read.failure) {
    case files::PickedReadFailure::TooLarge:
        return make(TooLarge);
    case files::PickedReadFailure::NotAFile:
    case files::PickedReadFailure::TimedOut:
        // Shares the code of an unreadable file but carries its own message.
        return Error{QString::fromLatin1(kDomain), int(EmptyOrUnreadable), files::describe(*read.failure)};
    case files::PickedReadFailure::Unreadable:
        break;
    }
    return make(EmptyOrUnreadable);
}

Result<QString> readScriptFile(const QString &path)
{
    return scriptFileText(files::readPickedFile(path, kMaxScriptBytes));
}

std::optional<QString> decodeDownloadedText(const QByteArray &bytes)
{
    // No fallback here: bytes that are not valid UTF-8 give nullopt, even where decodeFileBytes()
    // would read them as UTF-16 or Latin-1.
    return strictDecode(QStringConverter::Utf8, bytes);
}

std::optional<QString> refuseByContent(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("内容为空，不是自定义源脚本");
    // A script may open with a bracket as well, so only text that parses as JSON to its end is
    // refused.
    if (trimmed.startsWith(u'{') || trimmed.startsWith(u'[')) {
        QJsonParseError error;
        QJsonDocument::fromJson(trimmed.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError)
            return QStringLiteral("内容是 JSON 数据（可能是备份或配置文件），不是自定义源脚本");
    }
    // looksLikeHtml() searches the whole text, while the other two tests look only at its start.
    if (looksLikeHtml(text) || trimmed.startsWith(u"<?xml") || trimmed.startsWith(u"<!doctype", Qt::CaseInsensitive))
        return QStringLiteral("内容是网页（HTML），不是自定义源脚本");
    return std::nullopt;
}

std::optional<QString> refuseAfterTrialRun(const QString &text, std::optional<bool> actedAsScript)
{
    // Only a run that acted as a script passes at once; a failed run and no run at all both go on.
    if (actedAsScript.value_or(false))
        return std::nullopt;
    // The lookbehind keeps out "x.require(" and "myrequire(", and the quote asks for a literal
    // module name, so "require(name)" does not match.
    static const QRegularExpression needsRequire(QStringLiteral("(?<![\\w$.])require\\s*\\(\\s*['\"`]"));
    // Tests whether there was a run, not its outcome, which can only be false here. Both ways
    // refuse; the pattern just picks the message.
    if (actedAsScript) {
        if (needsRequire.match(text).hasMatch())
            return QStringLiteral("脚本需要用 require 加载模块（可能是其他播放器的插件），这里无法运行");
        return QStringLiteral("试运行时既没有读取 lx 对象，也没有注册音源，不是自定义源脚本");
    }
    // Without a trial run: the host object named in the text, or the export plugins of the other
    // supported kind make.
    static const QRegularExpression touchesLx(QStringLiteral("(?<![\\w$])(lx|musicUrl|cerumusic)(?![\\w$])"));
    // Matches whole names only: "lx.on" counts, "relx" does not.
    const bool lx = touchesLx.match(text).hasMatch();
    // A text that names the host object passes even if it calls require too.
    if (!lx && needsRequire.match(text).hasMatch())
        return QStringLiteral("脚本需要用 require 加载模块（可能是其他播放器的插件），这里无法运行");
    if (!lx)
        return QStringLiteral("脚本没有使用 lx 接口，不像是自定义源脚本");
    return std::nullopt;
}

QString displayHost(const QUrl &url)
{
    const QString host = url.host(QUrl::FullyDecoded);
    // The ASCII form shows letters from other scripts as "xn--" labels, so a lookalike name stands
    // out. A host that has no such form is shown cleaned instead.
    const QByteArray ace = QUrl::toAce(host);
    return ace.isEmpty() ? sanitizedText(host) : QString::fromLatin1(ace);
}

bool looksLikeHtml(const QString &text)
{
    return text.contains(u"<!DOCTYPE html>") || text.contains(u"<html");
}

QString digestPrefix(const QString &content)
{
    const QByteArray hash = QCryptographicHash::hash(content.toUtf8(), QCryptographicHash::Sha256);
    // Sixteen hex digits are the first 8 of the hash's 32 bytes.
    return QString::fromLatin1(hash.toHex().left(16));
}

void applyImportLimits(NetworkUrlSession &session)
{
    session.setMaxRedirects(kMaxRedirects);
    // The same size limit that readScriptFile() sets for picked files.
    session.setMaxBodyBytes(kMaxScriptBytes);
}

} // namespace scriptimport
