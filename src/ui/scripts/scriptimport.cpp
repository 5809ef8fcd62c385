#include "scriptimport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace scriptimport {

namespace {

// The piece after the marker in the first "marker <text>" match, trimmed; nullopt without one.
std::optional<QString> headerValue(const QString &text, const QString &marker)
{
    // "." must stop at every line break, as "\s" crosses them.
    static const QString lineBreaks = QStringLiteral("\\r\\n\\x{2028}\\x{2029}\\x{85}\\x{0B}\\x{0C}");
    const QRegularExpression re(QRegularExpression::escape(marker) + QStringLiteral("\\s+([^") + lineBreaks
                                + QStringLiteral("]+)"));
    const QRegularExpressionMatch match = re.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QStringList pieces = match.captured(0).split(marker);
    return pieces.value(1).trimmed();
}

bool isControlByte(uchar b)
{
    if (b == '\t' || b == '\n' || b == '\r' || b == '\f')
        return false;
    return b < 0x20 || (b >= 0x7F && b <= 0x9F);
}

std::optional<QString> strictDecode(QStringConverter::Encoding encoding, const QByteArray &bytes)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || !text.isValidUtf16() || text.contains(QChar(0)))
        return std::nullopt;
    return text;
}

} // namespace

ScriptHeader extractScriptInfo(const QString &text)
{
    ScriptHeader header{QStringLiteral("未命名脚本"), QStringLiteral("未知"), 0};
    if (auto name = headerValue(text, QStringLiteral("@name")))
        header.name = *name;
    if (auto version = headerValue(text, QStringLiteral("@version"))) {
        QString value = *version;
        if (value.toLower().startsWith(u'v'))
            value.remove(0, 1);
        header.version = value;
    }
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
    if (text.contains(github) && text.contains(u"/blob/")) {
        text.replace(github, githubRaw).replace(QStringLiteral("/blob/"), QStringLiteral("/"));
    } else if (text.contains(github) && text.contains(u"/refs/heads/")) {
        text.replace(github, githubRaw).replace(QStringLiteral("/refs/heads/"), QStringLiteral("/"));
    } else if (text.contains(u"gitee.com") && text.contains(u"/blob/")) {
        text.replace(QStringLiteral("/blob/"), QStringLiteral("/raw/"));
    } else if (text.contains(u"gitlab.com") && text.contains(u"/-/blob/")) {
        text.replace(QStringLiteral("/-/blob/"), QStringLiteral("/-/raw/"));
    }
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

QString uniqueName(const QString &name, const QStringList &taken)
{
    if (!taken.contains(name))
        return name;
    for (int n = 2;; ++n) {
        const QString candidate = name + QStringLiteral(" (%1)").arg(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

AddressCheck checkAddress(const QString &typed)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty())
        return {AddressCheck::Refused, {}, QStringLiteral("请输入脚本地址")};
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        url = QUrl(trimmed, QUrl::TolerantMode);
    if (!url.isValid())
        return {AddressCheck::Refused, {}, QStringLiteral("无效的地址")};
    const QUrl raw = convertToRawUrl(url.toString(QUrl::FullyEncoded));
    if (raw.isValid())
        url = raw;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && scheme != u"http")
        return {AddressCheck::Refused, {}, QStringLiteral("仅支持 https 地址")};
    if (url.host().isEmpty())
        return {AddressCheck::Refused, {}, QStringLiteral("无效的地址")};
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
    if (bytes.startsWith("\xFF\xFE"))
        text = strictDecode(QStringConverter::Utf16LE, bytes.mid(2));
    else if (bytes.startsWith("\xFE\xFF"))
        text = strictDecode(QStringConverter::Utf16BE, bytes.mid(2));
    else if (!bytes.contains('\0')) {
        text = strictDecode(QStringConverter::Utf8, bytes);
        if (!text && std::none_of(bytes.begin(), bytes.end(), [](char c) { return isControlByte(uchar(c)); }))
            text = QString::fromLatin1(bytes);
    }
    if (!text)
        return make(UnknownEncoding);
    return *text;
}

Result<QString> readScriptFile(const QString &path)
{
    using namespace fileerror;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return make(EmptyOrUnreadable);
    // Read one byte past the limit, so a file that grows while read is caught too.
    const QByteArray bytes = file.read(kMaxScriptBytes + 1);
    if (bytes.size() > kMaxScriptBytes)
        return make(TooLarge);
    return decodeFileBytes(bytes);
}

std::optional<QString> decodeDownloadedText(const QByteArray &bytes)
{
    return strictDecode(QStringConverter::Utf8, bytes);
}

bool looksLikeHtml(const QString &text)
{
    return text.contains(u"<!DOCTYPE html>") || text.contains(u"<html");
}

QString digestPrefix(const QString &content)
{
    const QByteArray hash = QCryptographicHash::hash(content.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(hash.toHex().left(16));
}

} // namespace scriptimport
