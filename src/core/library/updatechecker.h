#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class Clock;
class SettingsStore;
class UrlSession;

// Asks the code-hosting service's latest-release interface (GitHub REST, v3 JSON) whether a newer
// release exists, falling back to the repository's latest-release web page when the interface is
// rate-limited or answers something that is not JSON. A failed attempt is repeated 2 s later, at
// most three attempts. The outcome is published on the main thread; nothing is stored. Each
// settings screen makes its own checker.
//
// The addresses come from settings (settingkeys::kUpdate...): interface base, web base, owner
// and repository. Only https addresses are requested and offered for download. There is no
// built-in repository: until owner and repository are configured the check says so and asks
// nothing.
class UpdateChecker : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(bool hasUpdateInfo READ hasUpdateInfo NOTIFY updateInfoChanged FINAL)
    Q_PROPERTY(QDateTime lastChecked READ lastChecked NOTIFY lastCheckedChanged FINAL)
public:
    // One published release.
    struct UpdateInfo {
        QString version;                     // dotted number from the tag (or the tag itself)
        QString tagName;
        QString publishedAt;                 // ISO 8601 as the service gave it
        QString body;                        // release notes, Markdown-like
        std::optional<QString> downloadUrl;  // always https when present

        // The publication date for display ("2024年3月9日"), or publishedAt when not ISO 8601.
        QString formattedDate() const;
        // The notes as plain text: leading heading mark and bullet, links, fenced blocks and
        // inline code marks removed, CR LF to LF, runs of blank lines shortened, trimmed.
        QString cleanBody() const;

        friend bool operator==(const UpdateInfo &, const UpdateInfo &) = default;
    };

    static constexpr char kNotConfiguredMessage[] = "未配置更新源，无法检查更新";
    static constexpr int kMaxRetries = 3;
    static constexpr std::chrono::milliseconds kRetryDelay{2000};
    static constexpr std::chrono::milliseconds kRequestTimeout{15000};
    // Larger answers are not read: release data is a few kilobytes, a page a few hundred.
    static constexpr qsizetype kMaxAnswerBytes = 8 * 1024 * 1024;

    // For QML: the production settings, URL session and clock.
    explicit UpdateChecker(QObject *parent = nullptr);
    UpdateChecker(SettingsStore *settings, UrlSession *session, Clock *clock, QObject *parent = nullptr);
    ~UpdateChecker() override;

    bool isLoading() const { return m_isLoading; }
    QString errorMessage() const { return m_errorMessage; }   // empty: none
    bool hasUpdateInfo() const { return m_updateInfo.has_value(); }
    const std::optional<UpdateInfo> &updateInfo() const { return m_updateInfo; }
    QDateTime lastChecked() const { return m_lastChecked; }

    // Starts a check; the outcome arrives later. A second call while one runs starts another.
    Q_INVOKABLE void checkForUpdates();
    // Owner and repository are both set.
    bool isConfigured() const;
    // True when the last successful check found a version newer than currentVersion.
    Q_INVOKABLE bool isNewVersionAvailable(const QString &currentVersion) const;

    // For tests: a shorter request time-out.
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }

    // The version inside a release tag: the first run of digits with its dotted groups
    // ("v2.3.1" -> "2.3.1"); a tag without digits is returned unchanged.
    static QString extractVersion(const QString &tag);
    // Dotted numeric order: -1, 0 or 1. Missing parts count as 0, parts that are not integers too.
    static int compareVersions(const QString &a, const QString &b);

Q_SIGNALS:
    // Each is emitted on every assignment, also of an equal value.
    void isLoadingChanged();
    void errorMessageChanged();
    void updateInfoChanged();
    void lastCheckedChanged();

private:
    struct Outcome {
        std::optional<UpdateInfo> info;
        QString message;   // set on failure
    };
    using OutcomeHandler = std::function<void(Outcome)>;

    void fetchWithRetry(int attempt);
    void fetchFromGitHub(OutcomeHandler done);
    void fetchFromGitHubHTML(OutcomeHandler done);
    void handleFinalFailure(const QString &message);
    Outcome parseApiAnswer(const QJsonObject &root) const;

    SettingsStore *m_settings;
    UrlSession *m_session;
    Clock *m_clock;
    std::chrono::milliseconds m_requestTimeout = kRequestTimeout;
    QList<quint64> m_retryTimers;
    bool m_isLoading = false;
    QString m_errorMessage;
    std::optional<UpdateInfo> m_updateInfo;
    QDateTime m_lastChecked;
};
