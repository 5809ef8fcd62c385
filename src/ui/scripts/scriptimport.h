#pragma once

#include "platform/error.h"
#include "platform/files/pickedfile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

// Pure helpers of the script library: reading a script's header, rewriting code-hosting page
// addresses, checking import addresses and decoding script bytes. Any thread.
class NetworkUrlSession;

namespace scriptimport {

// Scripts larger than this are refused, from an address and from a file.
inline constexpr qint64 kMaxScriptBytes = 5 * 1024 * 1024;

// Gives the session of imports by address its limits: fewer redirects and a cap on the body.
void applyImportLimits(NetworkUrlSession &session);
// Redirects an address import follows at most.
inline constexpr int kMaxRedirects = 5;

struct ScriptHeader {
    QString name;
    QString version;
    int sourceCount = 0;
    bool hasName = false;   // the script named itself ("@name"); else name is the default
    friend bool operator==(const ScriptHeader &, const ScriptHeader &) = default;
};

// Header fields are read from the start of a script only, and cut to this many characters.
inline constexpr qsizetype kHeaderScanChars = 64 * 1024;
inline constexpr qsizetype kMaxHeaderFieldChars = 200;

// Name, version and number of platforms from the "@name"/"@version" lines and the source
// markers. Names and versions come without control, direction and zero-width characters.
ScriptHeader extractScriptInfo(const QString &text);

// The text without control, direction-override and zero-width characters.
QString sanitizedText(const QString &text);
// A stored name or version as shown: cleaned as above and cut to the header field cap (entries
// stored before the cap existed may hold anything).
QString shownText(const QString &text);

// Why a text is plainly no custom-source script (it is empty, JSON or a web page), or nullopt
// when it has to be run to tell.
std::optional<QString> refuseByContent(const QString &text);
// Why a text is no custom-source script, judged by its trial run: a script reads the lx object
// or registers a source while it loads. actedAsScript is nullopt when no trial run could be
// made; the text is then looked at for a mention of lx instead.
std::optional<QString> refuseAfterTrialRun(const QString &text, std::optional<bool> actedAsScript);

// A host as shown for confirmation: its ASCII (punycode) form.
QString displayHost(const QUrl &url);

// A code-hosting file page rewritten to its raw-file address; an invalid URL when the result is
// not a valid address. Addresses no rule matches come back unchanged.
QUrl convertToRawUrl(const QString &address);

// name, or name followed by " (n)" for the first n from 2 on that no entry of taken bears.
QString uniqueName(const QString &name, const QStringList &taken);

// What an address typed by the user may become.
struct AddressCheck {
    enum Kind { Refused, Secure, Insecure };
    Kind kind = Refused;
    QUrl url;            // after the raw-address rewrite
    QString message;     // why it was refused
};
AddressCheck checkAddress(const QString &typed);

// Errors of reading a script file: domain "SourceImport".
namespace fileerror {
inline constexpr char kDomain[] = "SourceImport";
enum Code { NotDownloaded = 1, EmptyOrUnreadable = 2, UnknownEncoding = 3, TooLarge = 4 };
Error make(Code code);
} // namespace fileerror

// The text of a script file: UTF-8, UTF-16 with a byte-order mark, or Latin-1 text without
// control bytes. Binary content (a NUL byte, control bytes) is refused with UnknownEncoding.
Result<QString> decodeFileBytes(const QByteArray &bytes);
// The text of a picked script file as read (files::readPickedFile with kMaxScriptBytes).
Result<QString> scriptFileText(const files::PickedRead &read);
// Reads and decodes one file; blocking, for a worker thread.
Result<QString> readScriptFile(const QString &path);

// The text of a downloaded script: strict UTF-8 without NUL bytes, or empty.
std::optional<QString> decodeDownloadedText(const QByteArray &bytes);
bool looksLikeHtml(const QString &text);

// The first 16 hex digits of the SHA-256 of the script's UTF-8 text.
QString digestPrefix(const QString &content);

} // namespace scriptimport
