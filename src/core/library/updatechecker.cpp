/*
 * Runs an update check as a chain of asynchronous steps and publishes the result through
 * properties. checkForUpdates enters fetchWithRetry, which calls fetchFromGitHub; that asks the
 * JSON interface and turns to fetchFromGitHubHTML when the answer is not JSON or reports a rate
 * limit. Each path ends by handing an Outcome to the done handler, where a set info means success
 * and otherwise message holds the reason. Success and final failure both end the loading state and
 * stamp the time of the check.
 */
#include "updatechecker.h"

#include "releasetext.h"

#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/net/urlsession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Assets that install on this system, best first in array order.
const QStringList kLinuxSuffixes{QStringLiteral(".AppImage"), QStringLiteral(".deb"), QStringLiteral(".tar.gz"),
                                 QStringLiteral(".tar.xz")};
bool isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

// StrictMode makes a malformed address invalid instead of letting QUrl repair it. The text is
// returned exactly as received.
std::optional<QString> httpsText(const QJsonValue &value)
{
    if (!value.isString() || !isHttps(QUrl(value.toString(), QUrl::StrictMode)))
        return std::nullopt;
    return value.toString();
}

bool endsWithAny(const QString &name, const QStringList &suffixes)
{
    for (const QString &s : suffixes) {
        if (name.endsWith(s))
            return true;
    }
    return false;
}

// The download address for this system: the first Linux package or archive in asset order, else
// the release's web page, where the user can pick. Only https addresses qualify.
std::optional<QString> downloadAddress(const QJsonObject &release)
{
    const QJsonValue assets = release.value(u"assets");
    const QJsonArray list = assets.toArray();
    // A single element that is not an object rules out the whole list, and the web page is offered
    // instead. An empty array passes this test but yields nothing in the loop, with the same
    // result.
    const bool usable = assets.isArray()
                        && std::all_of(list.begin(), list.end(), [](const QJsonValue &v) { return v.isObject(); });
    if (usable) {
        for (const QJsonValue &v : list) {
            const QJsonObject asset = v.toObject();
            // The suffix match is case-sensitive. An asset with a fitting name but no https
            // address does not end the search; the next one is tried.
            if (!endsWithAny(asset.value(u"name").toString(), kLinuxSuffixes))
                continue;
            if (auto url = httpsText(asset.value(u"browser_download_url")))
                return url;
        }
    }
    return httpsText(release.value(u"html_url"));
}

// Outside text shown in a message: no control characters, bounded length.
QString cleanMessage(const QString &text)
{
    constexpr qsizetype kMaxLength = 300;
    QString out;
    // The cut comes before the filter, so at most the first 300 UTF-16 units are looked at, and
    // removed control characters make the result shorter still.
    for (QChar c : QStringView(text).left(kMaxLength)) {
        if (c.category() != QChar::Other_Control)
            out.append(c);
    }
    return out;
}

// Encodes a setting as one path segment: a slash is encoded as well, so "a/b" becomes "a%2Fb" and
// cannot add a level to the address.
QString pathPart(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

UpdateChecker::UpdateChecker(QObject *parent)
    : UpdateChecker(SettingsStore::shared(), UrlSession::shared(), Clock::system(), parent)
{
}

UpdateChecker::UpdateChecker(SettingsStore *settings, UrlSession *session, Clock *clock, QObject *parent)
    : QObject(parent), m_settings(settings), m_session(session), m_clock(clock)
{
}

UpdateChecker::~UpdateChecker()
{
    // The scheduled callbacks hold a plain this pointer, so those still waiting must be cancelled
    // before the object goes.
    for (const quint64 id : std::as_const(m_retryTimers))
        m_clock->cancel(id);
}

bool UpdateChecker::isConfigured() const
{
    return !settingkeys::read(*m_settings, settingkeys::kUpdateOwner).trimmed().isEmpty()
           && !settingkeys::read(*m_settings, settingkeys::kUpdateRepository).trimmed().isEmpty();
}

void UpdateChecker::checkForUpdates()
{
    // Only the loading flag and the error are reset here. m_updateInfo keeps the release found
    // earlier until a later success replaces it, so a failed check does not lose it.
    m_isLoading = true;
    Q_EMIT isLoadingChanged();
    m_errorMessage.clear();
    Q_EMIT errorMessageChanged();
    if (!isConfigured()) {
        // The outcome still arrives later, as every outcome does.
        dispatch::main(this, [this] { handleFinalFailure(QString::fromUtf8(kNotConfiguredMessage)); });
        return;
    }
    fetchWithRetry(0);
}

bool UpdateChecker::isNewVersionAvailable(const QString &currentVersion) const
{
    // False until a check has succeeded. Parts compare as numbers: with "1.9" running and "1.10"
    // found, 9 < 10 gives -1 and the answer is true.
    return m_updateInfo && compareVersions(currentVersion, m_updateInfo->version) < 0;
}

// attempt counts from 0. Each failure schedules a call with attempt + 1, so the requests of one
// check run one after another.
void UpdateChecker::fetchWithRetry(int attempt)
{
    fetchFromGitHub([this, attempt](Outcome outcome) {
        if (outcome.info) {
            // Each signal follows its own assignment, so a slot called directly by
            // isLoadingChanged still sees the previous m_updateInfo. The new release can be read
            // from updateInfoChanged onwards.
            m_isLoading = false;
            Q_EMIT isLoadingChanged();
            m_lastChecked = m_clock->now();
            Q_EMIT lastCheckedChanged();
            m_errorMessage.clear();
            Q_EMIT errorMessageChanged();
            m_updateInfo = outcome.info;
            Q_EMIT updateInfoChanged();
            return;
        }
        // With kMaxRetries at 3, attempts 0 and 1 schedule another try and attempt 2 gives up:
        // three tries with two waits between them. The kind of failure makes no difference;
        // missing fields are retried like a network error.
        if (attempt >= kMaxRetries - 1) {
            handleFinalFailure(outcome.message);
            return;
        }
        // The callback has to know its own timer id, which exists only once schedule has returned.
        // The shared number is captured first and filled in afterwards.
        auto id = std::make_shared<quint64>(0);
        *id = m_clock->schedule(kRetryDelay, [this, attempt, id] {
            // A fired timer leaves the list, so the destructor cancels only those still pending.
            m_retryTimers.removeOne(*id);
            fetchWithRetry(attempt + 1);
        });
        m_retryTimers.append(*id);
    });
}

// Ends a check that found nothing usable, after the last attempt or at once when no repository is
// configured. m_lastChecked moves here too, so it tells when a check ended, not that it succeeded.
void UpdateChecker::handleFinalFailure(const QString &message)
{
    m_isLoading = false;
    Q_EMIT isLoadingChanged();
    m_lastChecked = m_clock->now();
    Q_EMIT lastCheckedChanged();
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void UpdateChecker::fetchFromGitHub(OutcomeHandler done)
{
    const QUrl url(settingkeys::read(*m_settings, settingkeys::kUpdateApiBase) + QStringLiteral("/repos/")
                   + pathPart(settingkeys::read(*m_settings, settingkeys::kUpdateOwner)) + u'/'
                   + pathPart(settingkeys::read(*m_settings, settingkeys::kUpdateRepository)) + QStringLiteral("/releases/latest"));
    // A bad address is reported through a posted call, so done does not run inside fetchFromGitHub
    // itself.
    if (!isHttps(url)) {
        dispatch::main(this, [done] { done({std::nullopt, QStringLiteral("无效的API地址")}); });
        return;
    }
    UrlRequest request;
    request.url = url;
    request.headers = {{"Accept", "application/vnd.github.v3+json"}};
    request.timeout = m_requestTimeout;
    m_session->dataTask(request, this, [this, done](Result<UrlResponse> result) {
        if (!result) {
            done({std::nullopt, QStringLiteral("网络错误: ") + result.error().message});
            return;
        }
        if (!result->body) {
            done({std::nullopt, QStringLiteral("无数据返回")});
            return;
        }
        if (result->body->size() > kMaxAnswerBytes) {
            done({std::nullopt, QStringLiteral("解析失败: 响应过大")});
            return;
        }
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(*result->body, &parseError);
        // A null document means the parse failed. The parse message is kept for the case that the
        // web page fails as well, since it describes the first problem better than the page's own
        // message.
        if (doc.isNull()) {
            const QString message = QStringLiteral("解析失败: ") + parseError.errorString();
            fetchFromGitHubHTML([done, message](Outcome page) {
                done(page.info ? page : Outcome{std::nullopt, message});
            });
            return;
        }
        const QJsonObject root = doc.object();
        // An error answer is an object with a "message" text, so this test comes before the
        // release fields are read; otherwise the error would be reported as missing fields.
        if (doc.isObject() && root.value(u"message").isString()) {
            const QString message = root.value(u"message").toString();
            // Only a rate limit is worth the detour to the web page. Other service errors are
            // reported with their text cleaned and shortened.
            if (message.contains(u"rate limit")) {
                fetchFromGitHubHTML([done](Outcome page) {
                    done(page.info ? page : Outcome{std::nullopt, QStringLiteral("API请求过于频繁，请稍后重试")});
                });
            } else {
                done({std::nullopt, QStringLiteral("GitHub API错误: ") + cleanMessage(message)});
            }
            return;
        }
        if (!doc.isObject()) {
            done({std::nullopt, QStringLiteral("缺少必要字段")});
            return;
        }
        done(parseApiAnswer(root));
    });
}

// Only the tag and the publication date are required. Missing notes get a stand-by text, and
// downloadUrl may stay empty without making the outcome a failure.
UpdateChecker::Outcome UpdateChecker::parseApiAnswer(const QJsonObject &root) const
{
    const QJsonValue tag = root.value(u"tag_name");
    const QJsonValue published = root.value(u"published_at");
    if (!tag.isString() || !published.isString())
        return {std::nullopt, QStringLiteral("缺少必要字段")};
    const QJsonValue body = root.value(u"body");
    UpdateInfo info;
    info.version = extractVersion(tag.toString());
    info.tagName = tag.toString();
    info.publishedAt = published.toString();
    info.body = body.isString() ? body.toString() : QStringLiteral("暂无更新日志");
    info.downloadUrl = downloadAddress(root);
    return {info, QString()};
}

// Reads the release from the web page. Its failure messages do not reach the user, because both
// callers in fetchFromGitHub replace them with their own.
void UpdateChecker::fetchFromGitHubHTML(OutcomeHandler done)
{
    const QString webBase = settingkeys::read(*m_settings, settingkeys::kUpdateWebBase);
    const QString repoPath = u'/' + pathPart(settingkeys::read(*m_settings, settingkeys::kUpdateOwner)) + u'/'
                             + pathPart(settingkeys::read(*m_settings, settingkeys::kUpdateRepository));
    const QUrl url(webBase + repoPath + QStringLiteral("/releases/latest"));
    if (!isHttps(url)) {
        dispatch::main(this, [done] { done({std::nullopt, QStringLiteral("无效的页面地址")}); });
        return;
    }
    UrlRequest request;
    request.url = url;
    request.timeout = m_requestTimeout;
    m_session->dataTask(request, this, [this, done, webBase, repoPath](Result<UrlResponse> result) {
        const Outcome failed{std::nullopt, QStringLiteral("页面读取失败")};
        if (!result || !result->body || result->body->size() > kMaxAnswerBytes) {
            done(failed);
            return;
        }
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString page = decoder.decode(*result->body);
        // The error state is known only after decoding. A page with malformed UTF-8 is refused as
        // a whole.
        if (decoder.hasError()) {
            done(failed);
            return;
        }
        // The version comes from the release the page stands for: the tag in the address the
        // latest-release page redirected to, else the page title. Other numbers on the page
        // (scripts, styles, other projects) are not versions of this app.
        std::optional<QString> version;
        // A final path of "/o/r/releases/tag/v2.3.1" captures "v2.3.1"; the number is then taken
        // from that. Without a redirect to a tag the pattern does not match and the title is
        // tried.
        static const QRegularExpression tagPath(QStringLiteral("/releases/tag/([^/]+)/?$"));
        const QRegularExpressionMatch tagMatch = tagPath.match(result->finalUrl.path());
        if (tagMatch.hasMatch())
            version = releasetext::firstDottedNumber(tagMatch.captured(1), 0);
        if (!version) {
            if (auto title = releasetext::firstElement(page, u"<title>", u"</title>"))
                version = releasetext::firstDottedNumber(*title, 1);
        }
        if (!version) {
            done(failed);
            return;
        }
        UpdateInfo info;
        info.version = *version;
        info.tagName = u'v' + *version;
        // No date is read from the page, so the time of this check stands in, in UTC and ISO form.
        info.publishedAt = m_clock->now().toUTC().toString(Qt::ISODate);
        info.body = QStringLiteral("发现新版本 ") + *version + QStringLiteral("，包含新功能和改进。");
        if (auto notes = releasetext::firstElement(page, u"<div class=\"markdown-body\">", u"</div>")) {
            const QString text = releasetext::stripTags(*notes).trimmed();
            // Counting in UCS-4 makes a character outside the basic plane count once, not twice.
            // Notes under 10 characters leave the generated sentence in place.
            if (text.toUcs4().size() >= 10)
                info.body = text;
        }
        // The page cannot say which asset suits this system: offer the release page itself.
        const QUrl releasePage(webBase + repoPath + QStringLiteral("/releases/tag/v") + pathPart(*version));
        // An address that is not https leaves downloadUrl empty, yet the version is still reported
        // as found.
        if (isHttps(releasePage))
            info.downloadUrl = releasePage.toString(QUrl::FullyEncoded);
        done({info, QString()});
    });
}
