/*
 * Turns the services' state into what the settings page binds to, and its taps into calls on them.
 * Theme, cache size and loading state are read from their owners on each call, with the owners'
 * signals passed on; dialogs, alert and tap series are kept here. An update check runs from
 * checkForUpdates() through the checker's signals to presentAlert(), which stores the alert that
 * openDownload() and dismissUpdateAlert() later close.
 */
#include "settingsviewmodel.h"

#include "appservices.h"
#include "core/library/updatechecker.h"
#include "core/player/seekcache.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/net/urlsession.h"
#include "thememanager.h"

#include <QFile>

SettingsViewModel::SettingsViewModel(QObject *parent) : SettingsViewModel(AppServices::instance(), parent) {}

SettingsViewModel::SettingsViewModel(const AppServices &services, QObject *parent)
    : QObject(parent),
      m_theme(services.theme),
      m_cache(services.seekCache),
      m_clock(services.clock),
      m_openUrl(services.openUrl),
      m_checker(new UpdateChecker(services.settings, services.session, services.clock, this)),
      m_version(settingslogic::appVersion())
{
    connect(m_theme, &ThemeManager::selectedThemeChanged, this, &SettingsViewModel::themeIndexChanged);
    connect(m_cache, &SeekCacheManager::sizeBytesChanged, this, &SettingsViewModel::cacheSizeTextChanged);
    connect(m_checker, &UpdateChecker::isLoadingChanged, this, &SettingsViewModel::isCheckingUpdateChanged);
    // Every published result raises the alert, also one equal to the last.
    connect(m_checker, &UpdateChecker::errorMessageChanged, this, [this] {
        // A change to an empty message carries no failure to show.
        if (!m_checker->errorMessage().isEmpty())
            presentAlert();
    });
    connect(m_checker, &UpdateChecker::updateInfoChanged, this, [this] {
        if (m_checker->hasUpdateInfo())
            presentAlert();
    });
}

SettingsViewModel::~SettingsViewModel() = default;

QStringList SettingsViewModel::themeLabels() const
{
    return m_theme->themeLabels();
}

int SettingsViewModel::themeIndex() const
{
    return int(ThemeManager::allCases().indexOf(m_theme->selectedTheme()));
}

void SettingsViewModel::setThemeIndex(int index)
{
    // An index outside the list, such as -1 for no selection, is ignored, and so is the current
    // theme, which is not set again.
    const auto cases = ThemeManager::allCases();
    if (index < 0 || index >= cases.size() || cases.at(index) == m_theme->selectedTheme())
        return;
    m_theme->setSelectedTheme(cases.at(index));
}

QString SettingsViewModel::cacheSizeText() const
{
    return SeekCacheManager::format(m_cache->sizeBytes());
}

bool SettingsViewModel::isCheckingUpdate() const
{
    return m_checker->isLoading();
}

void SettingsViewModel::setShowClearCacheDialog(bool show)
{
    if (m_showClearCache == show)
        return;
    m_showClearCache = show;
    Q_EMIT showClearCacheDialogChanged();
}

void SettingsViewModel::setShowSponsorDialog(bool show)
{
    if (m_showSponsor == show)
        return;
    m_showSponsor = show;
    Q_EMIT showSponsorDialogChanged();
}

void SettingsViewModel::setShowHealthCenter(bool show)
{
    if (m_showHealthCenter == show)
        return;
    m_showHealthCenter = show;
    Q_EMIT showHiddenHealthCenterChanged();
}

void SettingsViewModel::appeared()
{
    m_cache->refresh();
    setShowHealthCenter(false);
    // A series begun before the page was left must not be completed by the first tap after it
    // returns.
    m_tapCount = 0;
}

void SettingsViewModel::versionTapped()
{
    const qint64 now = m_clock->monotonicMs();
    // m_lastTapMs means nothing while the count is 0. Taps at 1000, 1400 and 1900 ms count 1, 2,
    // 3, as a gap of exactly 500 still belongs; at 1901 the third would restart at 1.
    if (m_tapCount > 0 && now - m_lastTapMs <= settingslogic::kMultiTapIntervalMs)
        ++m_tapCount;
    else
        m_tapCount = 1;
    m_lastTapMs = now;
    if (m_tapCount == settingslogic::kRevealTapCount)
        setShowHealthCenter(true);
}

void SettingsViewModel::checkForUpdates()
{
    if (m_checker->isLoading())
        return;
    m_checker->checkForUpdates();
}

void SettingsViewModel::presentAlert()
{
    // Stored, so the open alert keeps its texts if the checker changes. The signal goes out even
    // when an alert is already shown, since its texts may be new.
    m_alert = settingslogic::updateAlert(m_checker->updateInfo(), m_checker->errorMessage(), m_version);
    m_showAlert = true;
    Q_EMIT updateAlertChanged();
}

void SettingsViewModel::dismissUpdateAlert()
{
    if (!m_showAlert)
        return;
    m_showAlert = false;
    Q_EMIT updateAlertChanged();
}

void SettingsViewModel::openDownload()
{
    const auto &info = m_checker->updateInfo();
    // The kind comes from the shown alert, but the address from the checker as it is now. A
    // missing or refused address opens nothing, and the alert closes all the same.
    if (m_alert.kind == settingslogic::UpdateAlert::Kind::NewVersion && info && info->downloadUrl)
        settingslogic::openExternally(m_openUrl, QUrl(*info->downloadUrl, QUrl::StrictMode));
    dismissUpdateAlert();
}

void SettingsViewModel::confirmClearCache()
{
    m_cache->clear();
    setShowClearCacheDialog(false);
}

bool SettingsViewModel::openFeedbackGroup()
{
    return settingslogic::openExternally(m_openUrl, QUrl(settingslogic::kFeedbackGroupUrl, QUrl::StrictMode));
}

bool SettingsViewModel::isScreenAvailable(const QUrl &url)
{
    if (url.scheme() != u"qrc")
        return false;
    // A leading colon names Qt's resource file system: qrc:/ui/A.qml is looked up as :/ui/A.qml.
    return QFile::exists(u':' + url.path());
}
