#pragma once

#include <QDBusContext>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;
class QProcess;
class QWindow;

// The one file picker of every screen: files to open (one or several) or a place to save. The
// desktop's chooser is used when the XDG desktop portal answers on the session bus, else Qt's
// own file dialog (in the app's language and look), shown by the helper program
// tavrin-file-dialog beside the app, so the app never loads Qt Widgets. Nothing here waits on the
// bus, the helper or the dialog: open() returns at once and accepted() or rejected() follows.
// Main thread.
class FileChooser : public QObject, protected QDBusContext {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged FINAL)
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged FINAL)
    // Qt's form: "音频 (*.mp3 *.flac)"; the first one is chosen at start.
    Q_PROPERTY(QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY nameFiltersChanged FINAL)
    // The file name a save starts with.
    Q_PROPERTY(QString suggestedName READ suggestedName WRITE setSuggestedName NOTIFY suggestedNameChanged FINAL)
    // Where the chooser starts; after an answer, the folder it ended in. Set while Qt's dialog is
    // shown, it goes there.
    Q_PROPERTY(QUrl currentFolder READ currentFolder WRITE setCurrentFolder NOTIFY currentFolderChanged FINAL)
    // The accept button's text; empty leaves the chooser's own ("打开", "保存").
    Q_PROPERTY(QString acceptLabel READ acceptLabel WRITE setAcceptLabel NOTIFY acceptLabelChanged FINAL)
    // While the chosen chooser is shown (not while the portal is being asked whether it is there).
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged FINAL)
    Q_PROPERTY(Backend backend READ backend NOTIFY backendChanged FINAL)
public:
    enum class Mode { OpenOne, OpenMany, Save };
    Q_ENUM(Mode)
    enum class Backend { None, Portal, QtDialog };
    Q_ENUM(Backend)

    explicit FileChooser(QObject *parent = nullptr);
    ~FileChooser() override;

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    QStringList nameFilters() const { return m_nameFilters; }
    void setNameFilters(const QStringList &filters);
    QString suggestedName() const { return m_suggestedName; }
    void setSuggestedName(const QString &name);
    QUrl currentFolder() const;
    void setCurrentFolder(const QUrl &folder);
    QString acceptLabel() const { return m_acceptLabel; }
    void setAcceptLabel(const QString &label);
    bool isVisible() const { return m_backend != Backend::None; }
    Backend backend() const { return m_backend; }

    // Shows the chooser. While Qt's dialog is up it is raised; a portal request still waiting is
    // closed and asked again, so a chooser that never answered can always be tried anew.
    Q_INVOKABLE void open();
    // Qt's dialog only: as its accept button (a file that does not exist is refused there).
    Q_INVOKABLE void accept();
    // Closes the chooser; rejected() follows.
    Q_INVOKABLE void reject();

    // How long the portal may take to say it is there before Qt's dialog is used instead.
    static void setPortalCheckTimeoutMs(int ms);
    // The portal's parent_window for a window of the given platform: "x11:<hex id>" on X11,
    // empty elsewhere (a Wayland handle needs an export this app does not do).
    static QString portalParentWindow(const QString &platformName, quintptr windowId);
    // A Qt name filter as the portal's (name, [(0, glob)…]); the globs of "音频 (*.mp3 *.flac)".
    static QStringList filterGlobs(const QString &nameFilter);
    static QString filterName(const QString &nameFilter);
    // The helper that shows Qt's dialog: $TAVRIN_FILE_DIALOG, else tavrin-file-dialog beside the
    // app's executable.
    static QString helperPath();

Q_SIGNALS:
    void titleChanged();
    void modeChanged();
    void nameFiltersChanged();
    void suggestedNameChanged();
    void currentFolderChanged();
    void acceptLabelChanged();
    void visibleChanged();
    void backendChanged();
    void accepted(const QList<QUrl> &urls);
    void rejected();

private Q_SLOTS:
    void onPortalResponse(uint response, const QVariantMap &results);

private:
    void checkPortal();
    void askPortal();
    void openQtDialog();
    void finish(bool ok, const QList<QUrl> &urls);
    void setBackend(Backend backend);
    void setChecking(bool checking);
    void listenForResponse(const QString &path);
    void stopListening();
    void closePortalRequest();
    void sendToHelper(const QJsonObject &command);
    void readHelper();
    void helperEnded(const QString &why);
    void dropHelper();
    QWindow *hostWindow() const;
    QString startFolder() const;

    QString m_title;
    Mode m_mode = Mode::OpenOne;
    QStringList m_nameFilters;
    QString m_suggestedName;
    QUrl m_currentFolder;
    QString m_acceptLabel;
    Backend m_backend = Backend::None;
    bool m_checking = false;
    // Each ask of the portal has its own number: answers to an older one are dropped.
    quint64 m_ask = 0;
    QString m_requestPath;
    QString m_portalOwner;   // the unique name that answered the check
    // The helper showing Qt's dialog, and its output not yet read as whole lines.
    QProcess *m_helper = nullptr;
    QByteArray m_helperOutput;
    // Folders sent to the helper and not yet confirmed: until then its older reports are stale.
    int m_foldersSent = 0;
    QDBusServiceWatcher *m_portalWatcher = nullptr;
};
