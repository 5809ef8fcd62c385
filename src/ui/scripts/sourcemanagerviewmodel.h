#pragma once

#include "core/engine/importedscriptinfo.h"
#include "platform/net/urlsession.h"
#include "scriptimport.h"
#include "scriptlistmodel.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

class ScriptEngine;
class ScriptLibrary;
class SettingsStore;

// The script library screen: shows the library (ScriptLibrary, which stores it and keeps the
// enable rule), changes it on the user's word, and imports from an address or from files after
// the user confirmed what will run. An engine that follows the library hears of changes from
// it; any other engine is handed the enabled scripts after every change of what runs. Main
// thread; picked files are read on the thread pool.
class SourceManagerViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ScriptListModel *sources READ sources CONSTANT FINAL)
    Q_PROPERTY(bool isAutoSwitchEnabled READ isAutoSwitchEnabled WRITE setAutoSwitchEnabled NOTIFY isAutoSwitchEnabledChanged FINAL)
    Q_PROPERTY(QString remoteUrl READ remoteUrl WRITE setRemoteUrl NOTIFY remoteUrlChanged FINAL)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged FINAL)
    Q_PROPERTY(bool canImportFromUrl READ canImportFromUrl NOTIFY canImportFromUrlChanged FINAL)
    // The import-failure alert.
    Q_PROPERTY(bool showImportError READ showImportError NOTIFY importErrorChanged FINAL)
    Q_PROPERTY(QString importErrorMessage READ importErrorMessage NOTIFY importErrorChanged FINAL)
    // The question before a plain-http download.
    Q_PROPERTY(bool showInsecureWarning READ showInsecureWarning NOTIFY insecureWarningChanged FINAL)
    Q_PROPERTY(QString insecureHost READ insecureHost NOTIFY insecureWarningChanged FINAL)
    // The confirmation of the import at the head of the queue: one address, or every script of
    // one pick of files. The single values are those of its first script.
    Q_PROPERTY(bool showImportConfirm READ showImportConfirm NOTIFY pendingChanged FINAL)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingChanged FINAL)
    // One map per script: "name", "version", "sourceCount", "origin", "digest".
    Q_PROPERTY(QVariantList pendingItems READ pendingItems NOTIFY pendingChanged FINAL)
    Q_PROPERTY(QString pendingName READ pendingName NOTIFY pendingChanged FINAL)
    Q_PROPERTY(QString pendingVersion READ pendingVersion NOTIFY pendingChanged FINAL)
    Q_PROPERTY(int pendingSourceCount READ pendingSourceCount NOTIFY pendingChanged FINAL)
    Q_PROPERTY(QString pendingOrigin READ pendingOrigin NOTIFY pendingChanged FINAL)
    Q_PROPERTY(QString pendingDigest READ pendingDigest NOTIFY pendingChanged FINAL)
    Q_PROPERTY(bool pendingReplaces READ pendingReplaces NOTIFY pendingChanged FINAL)
    Q_PROPERTY(bool pendingFromFile READ pendingFromFile NOTIFY pendingChanged FINAL)
    // A warning about the origin (a host written with non-ASCII letters), empty when none.
    Q_PROPERTY(QString pendingOriginWarning READ pendingOriginWarning NOTIFY pendingChanged FINAL)
    // The question before a script is deleted.
    Q_PROPERTY(bool showDeleteConfirm READ showDeleteConfirm NOTIFY deleteConfirmChanged FINAL)
    Q_PROPERTY(QString deleteConfirmMessage READ deleteConfirmMessage NOTIFY deleteConfirmChanged FINAL)
    // The rename dialog.
    Q_PROPERTY(bool showRenameDialog READ showRenameDialog NOTIFY renameChanged FINAL)
    Q_PROPERTY(QString renameOriginalName READ renameOriginalName NOTIFY renameChanged FINAL)
public:
    explicit SourceManagerViewModel(QObject *parent = nullptr);   // QML: the app's services
    // Over the engine's own library when it follows one on these settings, else a library of its own.
    SourceManagerViewModel(ScriptEngine *engine, SettingsStore *settings, UrlSession *session,
                           QObject *parent = nullptr);
    SourceManagerViewModel(ScriptEngine *engine, ScriptLibrary *library, UrlSession *session,
                           QObject *parent = nullptr);
    ~SourceManagerViewModel() override;

    ScriptListModel *sources() { return &m_model; }
    const QList<ImportedScriptInfo> &entries() const;
    ScriptLibrary *library() const { return m_library; }

    bool isAutoSwitchEnabled() const;
    // Every assignment stores the flag; turning it off keeps only the first enabled script.
    void setAutoSwitchEnabled(bool enabled);

    QString remoteUrl() const { return m_remoteUrl; }
    void setRemoteUrl(const QString &text);
    bool isLoading() const { return m_loading; }
    bool canImportFromUrl() const { return !m_remoteUrl.isEmpty() && !m_loading; }

    bool showImportError() const { return m_showError; }
    QString importErrorMessage() const { return m_errorMessage; }
    bool showInsecureWarning() const { return m_insecureUrl.isValid(); }
    QString insecureHost() const { return m_insecureUrl.host(); }

    bool showImportConfirm() const { return !m_pending.empty() && !m_showError && !m_loading; }
    int pendingCount() const;
    QVariantList pendingItems() const;
    QString pendingName() const;
    QString pendingVersion() const;
    int pendingSourceCount() const;
    QString pendingOrigin() const;
    QString pendingDigest() const;
    bool pendingReplaces() const;
    bool pendingFromFile() const;
    QString pendingOriginWarning() const;

    bool showDeleteConfirm() const { return !m_deleteId.isEmpty(); }
    QString deleteConfirmMessage() const { return m_deleteMessage; }

    bool showRenameDialog() const { return m_showRename; }
    QString renameOriginalName() const { return m_renameOriginal; }

    // Adds the script, or replaces the entry of the same name (keeping its identity and
    // enabled state; a script without a name never replaces); reloads the engine and stores the
    // library.
    void importScript(const QString &content);
    // Longest time an address import waits without progress.
    void setImportTimeout(std::chrono::milliseconds timeout) { m_importTimeout = timeout; }

    Q_INVOKABLE void setEnabled(const QString &id, bool enabled);
    Q_INVOKABLE void toggleEnabled(const QString &id);
    // Lets one script reach this machine and the local network (a service of the user's own).
    Q_INVOKABLE void setLocalNetworkAccess(const QString &id, bool allowed);
    Q_INVOKABLE void deleteSource(const QString &id);
    // The bin button: asks first, saying what runs instead when the script is in use.
    Q_INVOKABLE void requestDelete(const QString &id);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void renameSource(const QString &id, const QString &newName);

    // The address field's import button: https downloads at once, http asks first.
    Q_INVOKABLE void importFromRemoteUrl();
    Q_INVOKABLE void confirmInsecureDownload();
    Q_INVOKABLE void cancelInsecureDownload();
    // Files picked by the user: each is read and run on trial, then those that are scripts are
    // confirmed together; failures are reported in the order picked.
    Q_INVOKABLE void importFiles(const QList<QUrl> &urls);
    Q_INVOKABLE void confirmImport();
    Q_INVOKABLE void cancelImport();
    Q_INVOKABLE void dismissImportError();

    Q_INVOKABLE void beginRename(const QString &id);
    Q_INVOKABLE void confirmRename(const QString &draft);
    Q_INVOKABLE void cancelRename();

Q_SIGNALS:
    void isAutoSwitchEnabledChanged();
    void remoteUrlChanged();
    void isLoadingChanged();
    void canImportFromUrlChanged();
    void importErrorChanged();
    void insecureWarningChanged();
    void pendingChanged();
    void renameChanged();
    void deleteConfirmChanged();
    // An address import was judged: the confirmation is waiting (true) or a failure was reported.
    void urlImportFinished(bool downloaded);
    // Every file of one pick has been read, run on trial and reported.
    void fileImportFinished();

private:
    struct PendingImport {
        QString content;
        scriptimport::ScriptHeader header;
        QString origin;       // the host, or the file name
        QString digest;
        int sourceCount = 0;  // announced in the trial run, else counted from the text
    };
    // What one import asks the user: one address, or the scripts of one pick.
    struct PendingBatch {
        std::vector<PendingImport> items;
        bool fromFile = false;
    };
    struct Judging;

    void init();
    void reloadScriptsToEngine();
    void publish();
    int indexOf(const QString &id) const;
    QStringList namesExcept(int index) const;
    void setLoading(bool loading);
    void download(const QUrl &url);
    void onDownloaded(const QUrl &requested, const Result<UrlResponse> &result);
    // Runs each candidate on trial, then reports and queues what the judgement found.
    void judge(std::shared_ptr<Judging> judging);
    void finishJudging(const Judging &judging);
    // Why a text is not imported again: it is in the library already.
    std::optional<QString> duplicateOf(const QString &content) const;
    void addFailure(const QString &message);
    const PendingImport *head() const { return m_pending.empty() ? nullptr : &m_pending.front().items.front(); }
    // The name the script at this place of the head batch is imported under.
    QString pendingNameAt(size_t index) const;

    ScriptEngine *m_engine;
    ScriptLibrary *m_library;
    std::unique_ptr<ScriptLibrary> m_ownLibrary;
    UrlSession *m_session;
    ScriptListModel m_model;
    QString m_remoteUrl;
    bool m_loading = false;
    bool m_showError = false;
    QString m_errorMessage;
    QUrl m_insecureUrl;
    std::deque<PendingBatch> m_pending;
    bool m_showRename = false;
    QString m_deleteId;
    QString m_deleteMessage;
    QString m_renameId;
    QString m_renameOriginal;
    std::chrono::milliseconds m_importTimeout{30000};
};
