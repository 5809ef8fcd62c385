#pragma once

#include "settingslogic.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

struct AppServices;
class Clock;
class SeekCacheManager;
class SettingsStore;
class ThemeManager;
class UpdateChecker;
class UrlSession;

// The settings tab ("设置"): the theme choice, the seek cache's size and its clearing, the update
// check with its alert, the sponsor dialog, the chat-group link and the health-centre row that a
// triple tap on the version reveals and every appearance hides again. Each tab has its own
// update checker. Main thread.
class SettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT FINAL)
    Q_PROPERTY(QStringList themeLabels READ themeLabels CONSTANT FINAL)
    Q_PROPERTY(int themeIndex READ themeIndex WRITE setThemeIndex NOTIFY themeIndexChanged FINAL)
    Q_PROPERTY(bool showHiddenHealthCenter READ showHiddenHealthCenter NOTIFY showHiddenHealthCenterChanged FINAL)
    Q_PROPERTY(QString cacheSizeText READ cacheSizeText NOTIFY cacheSizeTextChanged FINAL)
    Q_PROPERTY(bool isCheckingUpdate READ isCheckingUpdate NOTIFY isCheckingUpdateChanged FINAL)
    // The update alert, decided when it opens.
    Q_PROPERTY(bool showUpdateAlert READ showUpdateAlert NOTIFY updateAlertChanged FINAL)
    Q_PROPERTY(QString alertTitle READ alertTitle NOTIFY updateAlertChanged FINAL)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY updateAlertChanged FINAL)
    Q_PROPERTY(QString alertPrimaryButton READ alertPrimaryButton NOTIFY updateAlertChanged FINAL)
    Q_PROPERTY(QString alertSecondaryButton READ alertSecondaryButton NOTIFY updateAlertChanged FINAL)
    Q_PROPERTY(bool showClearCacheDialog READ showClearCacheDialog WRITE setShowClearCacheDialog NOTIFY showClearCacheDialogChanged FINAL)
    Q_PROPERTY(bool showSponsorDialog READ showSponsorDialog WRITE setShowSponsorDialog NOTIFY showSponsorDialogChanged FINAL)
public:
    // QML: the app's services.
    explicit SettingsViewModel(QObject *parent = nullptr);
    explicit SettingsViewModel(const AppServices &services, QObject *parent = nullptr);
    ~SettingsViewModel() override;

    QString appVersion() const { return m_version; }
    // For tests: a different build version.
    void setAppVersionForTesting(const QString &version) { m_version = version; }
    QStringList themeLabels() const;
    int themeIndex() const;
    void setThemeIndex(int index);
    bool showHiddenHealthCenter() const { return m_showHealthCenter; }
    QString cacheSizeText() const;
    bool isCheckingUpdate() const;
    bool showUpdateAlert() const { return m_showAlert; }
    QString alertTitle() const { return m_alert.title; }
    QString alertMessage() const { return m_alert.message; }
    QString alertPrimaryButton() const { return m_alert.primaryButton; }
    QString alertSecondaryButton() const { return m_alert.secondaryButton; }
    bool showClearCacheDialog() const { return m_showClearCache; }
    void setShowClearCacheDialog(bool show);
    bool showSponsorDialog() const { return m_showSponsor; }
    void setShowSponsorDialog(bool show);
    UpdateChecker *updateChecker() const { return m_checker; }

    // Each time the tab's root page comes on screen: measures the cache, hides the revealed row.
    Q_INVOKABLE void appeared();
    // One tap on the version text; the third of a quick series reveals the health-centre row.
    Q_INVOKABLE void versionTapped();
    Q_INVOKABLE void checkForUpdates();
    // "前往下载": opens the release's https address (if any) and closes the alert.
    Q_INVOKABLE void openDownload();
    // "以后再说", "确定" or Escape.
    Q_INVOKABLE void dismissUpdateAlert();
    // "清除" in the dialog: the clear runs in the background; the size line follows later.
    Q_INVOKABLE void confirmClearCache();
    Q_INVOKABLE bool openFeedbackGroup();
    // Whether a screen that another module provides is built into this app.
    Q_INVOKABLE static bool isScreenAvailable(const QUrl &url);

Q_SIGNALS:
    void themeIndexChanged();
    void showHiddenHealthCenterChanged();
    void cacheSizeTextChanged();
    void isCheckingUpdateChanged();
    void updateAlertChanged();
    void showClearCacheDialogChanged();
    void showSponsorDialogChanged();

private:
    void presentAlert();
    void setShowHealthCenter(bool show);

    ThemeManager *m_theme;
    SeekCacheManager *m_cache;
    Clock *m_clock;
    std::function<void(const QUrl &)> m_openUrl;
    UpdateChecker *m_checker;
    QString m_version;
    bool m_showHealthCenter = false;
    bool m_showAlert = false;
    bool m_showClearCache = false;
    bool m_showSponsor = false;
    settingslogic::UpdateAlert m_alert;
    qint64 m_lastTapMs = 0;
    int m_tapCount = 0;
};
