#pragma once

#include "core/library/updatechecker.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The settings screens' decisions as plain functions: the update alert, which addresses may be
// opened outside the app, and the value texts of the sliders.
namespace settingslogic {

// The invitation link of the users' chat group ("TG群交流").
inline const QString kFeedbackGroupUrl = QStringLiteral("https://t.me/tavrin_music");
// The app's version as built; never empty.
QString appVersion();

struct UpdateAlert {
    enum class Kind { NewVersion, Failed, UpToDate };
    Kind kind = Kind::UpToDate;
    QString title;
    QString message;
    // NewVersion: "前往下载" and "以后再说"; otherwise one "确定".
    QString primaryButton;
    QString secondaryButton;
};

// The alert after a check. A failure of the latest check wins over a newer release that an
// earlier check of the same checker found: the user asked now and should learn it failed.
UpdateAlert updateAlert(const std::optional<UpdateChecker::UpdateInfo> &info, const QString &errorMessage,
                        const QString &currentVersion);

// Only https addresses with a host leave the app.
bool isOpenableAddress(const QUrl &url);
// Hands url to opener when it may leave the app; false (and nothing opened) otherwise.
bool openExternally(const std::function<void(const QUrl &)> &opener, const QUrl &url);

// "15秒": whole seconds, truncated toward zero.
QString skipIntervalText(double seconds);
// "8", "-100": the capsule offset truncated toward zero; absurd values are clamped.
QString offsetText(double value);

// Taps on the version text count as one series while each follows the last within this time.
inline constexpr qint64 kMultiTapIntervalMs = 500;
inline constexpr int kRevealTapCount = 3;

} // namespace settingslogic
