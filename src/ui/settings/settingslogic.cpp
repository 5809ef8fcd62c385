/*
 * Decides what the settings screens show and open, in functions that keep no state: a check's
 * outcome becomes an alert, an address is tested before an opener receives it, and slider values
 * become text through one shared truncation.
 */
#include "settingslogic.h"

#include <cmath>

namespace settingslogic {

QString appVersion()
{
    return QStringLiteral(TAVRIN_VERSION_TEXT);
}

UpdateAlert updateAlert(const std::optional<UpdateChecker::UpdateInfo> &info, const QString &errorMessage,
                        const QString &currentVersion)
{
    UpdateAlert alert;
    if (!errorMessage.isEmpty()) {
        alert.kind = UpdateAlert::Kind::Failed;
        alert.title = QStringLiteral("检查更新失败");
        alert.message = errorMessage;
        alert.primaryButton = QStringLiteral("确定");
        return alert;
    }
    // Only a result below zero, the running version being the lower one, announces a release;
    // otherwise the found release falls through to UpToDate.
    if (info && UpdateChecker::compareVersions(currentVersion, info->version) < 0) {
        alert.kind = UpdateAlert::Kind::NewVersion;
        alert.title = QStringLiteral("发现新版本 ") + info->version;
        alert.message = info->cleanBody();
        alert.primaryButton = QStringLiteral("前往下载");
        alert.secondaryButton = QStringLiteral("以后再说");
        return alert;
    }
    alert.kind = UpdateAlert::Kind::UpToDate;
    alert.title = QStringLiteral("当前已是最新版本");
    alert.message = QStringLiteral("目前没有可用的更新。");
    alert.primaryButton = QStringLiteral("确定");
    return alert;
}

bool isOpenableAddress(const QUrl &url)
{
    return url.isValid() && url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

bool openExternally(const std::function<void(const QUrl &)> &opener, const QUrl &url)
{
    if (!opener || !isOpenableAddress(url))
        return false;
    opener(url);
    return true;
}

namespace {
// NaN passes through std::clamp, and converting it or a value beyond long long is undefined, so
// NaN becomes 0 and the range is cut first. 15.9 gives 15, -0.5 gives 0.
long long truncated(double value, double low, double high)
{
    if (std::isnan(value))
        return 0;
    return static_cast<long long>(std::trunc(std::clamp(value, low, high)));
}
} // namespace

QString skipIntervalText(double seconds)
{
    return QString::number(truncated(seconds, -1e9, 1e9)) + QStringLiteral("秒");
}

QString offsetText(double value)
{
    return QString::number(truncated(value, -1e9, 1e9));
}

} // namespace settingslogic
