/*
 * Lets the user pick files through the desktop portal over D-Bus or, when no portal answers,
 * through a helper process that exchanges JSON lines with this one. open() leads to checkPortal(),
 * then to askPortal() or openQtDialog(); the answer arrives in onPortalResponse() or readHelper(),
 * and finish() reports it as accepted or rejected. m_backend tells which way is in use. m_ask
 * numbers the attempts: an asynchronous callback keeps the number it started with and gives up
 * when the number has moved on.
 */
#include "filechooser.h"

#include "thememanager.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>

Q_LOGGING_CATEGORY(lcChooser, "tavrin.ui.shell", QtWarningMsg)

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kChooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Shared by all choosers; setPortalCheckTimeoutMs() changes it for checks started afterwards.
int s_portalCheckTimeoutMs = 3000;
// The portal hands back a request at once and shows its window after; this only bounds a portal
// that hangs before that.
constexpr int kPortalCallTimeoutMs = 30000;

// The portal's filter: a name and its patterns, a(sa(us)); pattern type 0 is a glob.
struct PortalFilterRule {
    uint type = 0;
    QString pattern;
};
struct PortalFilter {
    QString name;
    QList<PortalFilterRule> rules;
};

} // namespace

// The macro specialises a Qt template and must stand at global scope, which is why the unnamed
// namespace is closed here and opened again below. QVariant::fromValue in askPortal() relies on
// it.
Q_DECLARE_METATYPE(PortalFilterRule)
Q_DECLARE_METATYPE(PortalFilter)

namespace {

// The order of the writes is the wire format: type, then pattern, inside one structure gives (us).
// Swapping them would change the signature.
QDBusArgument &operator<<(QDBusArgument &arg, const PortalFilterRule &rule)
{
    arg.beginStructure();
    arg << rule.type << rule.pattern;
    arg.endStructure();
    return arg;
}

// Reading back is not used by the chooser, but qDBusRegisterMetaType needs both operators to
// exist.
const QDBusArgument &operator>>(const QDBusArgument &arg, PortalFilterRule &rule)
{
    arg.beginStructure();
    arg >> rule.type >> rule.pattern;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const PortalFilter &filter)
{
    arg.beginStructure();
    arg << filter.name << filter.rules;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, PortalFilter &filter)
{
    arg.beginStructure();
    arg >> filter.name >> filter.rules;
    arg.endStructure();
    return arg;
}

void registerPortalTypes()
{
    // A static local runs its initialiser once per process, so askPortal() may call this each
    // time. Without registration QtDBus cannot marshal these types, and the lists need their own
    // entries besides their elements.
    static const bool done = [] {
        qDBusRegisterMetaType<PortalFilterRule>();
        qDBusRegisterMetaType<QList<PortalFilterRule>>();
        qDBusRegisterMetaType<PortalFilter>();
        qDBusRegisterMetaType<QList<PortalFilter>>();
        return true;
    }();
    Q_UNUSED(done)
}

} // namespace

FileChooser::FileChooser(QObject *parent)
    : QObject(parent)
{
}

FileChooser::~FileChooser()
{
    // Neither step emits accepted or rejected: the portal is asked to close its window, and a
    // running helper is left to exit by itself.
    closePortalRequest();
    dropHelper();
}

void FileChooser::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    Q_EMIT titleChanged();
}

void FileChooser::setMode(Mode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged();
}

void FileChooser::setNameFilters(const QStringList &filters)
{
    if (m_nameFilters == filters)
        return;
    m_nameFilters = filters;
    Q_EMIT nameFiltersChanged();
}

void FileChooser::setSuggestedName(const QString &name)
{
    if (m_suggestedName == name)
        return;
    m_suggestedName = name;
    Q_EMIT suggestedNameChanged();
}

QUrl FileChooser::currentFolder() const
{
    return m_currentFolder;
}

void FileChooser::setCurrentFolder(const QUrl &folder)
{
    // While a helper is open the command is sent even for an equal folder, because the dialog may
    // have moved since its last report. m_foldersSent counts the commands not yet answered, so
    // that readHelper() can pass over reports made before them.
    if (m_helper) {
        sendToHelper({{u"cmd"_qs, u"folder"_qs}, {u"url"_qs, folder.toString(QUrl::FullyEncoded)}});
        ++m_foldersSent;
    } else if (m_currentFolder == folder) {
        return;
    }
    m_currentFolder = folder;
    Q_EMIT currentFolderChanged();
}

void FileChooser::setAcceptLabel(const QString &label)
{
    if (m_acceptLabel == label)
        return;
    m_acceptLabel = label;
    Q_EMIT acceptLabelChanged();
}

void FileChooser::setPortalCheckTimeoutMs(int ms)
{
    s_portalCheckTimeoutMs = ms;
}

QString FileChooser::portalParentWindow(const QString &platformName, quintptr windowId)
{
    // The portal takes an X11 window as its hexadecimal id, so 255 becomes "x11:ff". On other
    // platforms, or with id 0, the empty string means no parent.
    if (platformName == u"xcb" && windowId != 0)
        return QStringLiteral("x11:") + QString::number(windowId, 16);
    return {};
}

QStringList FileChooser::filterGlobs(const QString &nameFilter)
{
    // The last pair of brackets counts, so "Audio (lossless) (*.flac *.wav)" gives *.flac and
    // *.wav. Without a pair the whole text is taken as patterns, and "Audio ()" gives an empty
    // list.
    const qsizetype open = nameFilter.lastIndexOf(u'(');
    const qsizetype close = nameFilter.lastIndexOf(u')');
    const QString globs = open >= 0 && close > open ? nameFilter.mid(open + 1, close - open - 1) : nameFilter;
    return globs.split(u' ', Qt::SkipEmptyParts);
}

QString FileChooser::filterName(const QString &nameFilter)
{
    // Uses open > 0, not >= 0: in "(*.mp3)" nothing stands before the bracket, so the whole text
    // serves as the name. "Audio (*.mp3)" gives "Audio".
    const qsizetype open = nameFilter.lastIndexOf(u'(');
    const QString name = (open > 0 ? nameFilter.left(open) : nameFilter).trimmed();
    return name.isEmpty() ? nameFilter.trimmed() : name;
}

void FileChooser::open()
{
    // An open helper is only brought forward; title, filters and mode changed since then wait for
    // the next dialog.
    if (m_helper) {
        sendToHelper({{u"cmd"_qs, u"raise"_qs}});
        return;
    }
    // A request still waiting (or a check) is dropped: its late answer is not heard.
    closePortalRequest();
    // Makes callbacks of the earlier attempt stale. closePortalRequest() had to come first, as it
    // acts only while the backend is still Portal.
    ++m_ask;
    setBackend(Backend::None);
    checkPortal();
}

void FileChooser::accept()
{
    if (m_helper)   // the dialog's own accept: the helper answers as when its button is pressed
        sendToHelper({{u"cmd"_qs, u"accept"_qs}});
}

void FileChooser::reject()
{
    if (m_helper) {
        // Closed here and now, as the portal's chooser is: the helper's late answer is not heard.
        sendToHelper({{u"cmd"_qs, u"reject"_qs}});
        // Dropped before the signals, so a handler that sets the folder stores it here instead of
        // writing to a dialog that is closing.
        dropHelper();
        Q_EMIT currentFolderChanged();
        finish(false, {});
        return;
    }
    // During the check the backend is still None, so m_checking has to be asked as well; with
    // nothing under way no rejected signal is sent.
    if (!isVisible() && !m_checking)
        return;
    closePortalRequest();
    ++m_ask;
    finish(false, {});
}

// Asks the portal for its FileChooser version without starting it: no answer in time, an error or
// no portal on the bus means Qt's dialog.
void FileChooser::checkPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openQtDialog();
        return;
    }
    setChecking(true);
    QDBusMessage message = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    message << kChooserInterface << QStringLiteral("version");
    // A portal that is not running must not be launched just by being asked.
    message.setAutoStartService(false);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, s_portalCheckTimeoutMs), this);
    const quint64 ask = m_ask;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, ask] {
        watcher->deleteLater();
        // open() or reject() came in between; that call has already settled the state, so nothing
        // may be touched here.
        if (ask != m_ask)
            return;
        setChecking(false);
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ReplyMessage) {
            // The reply's sender is the portal's unique bus name. Later calls go to exactly that
            // process, and onPortalResponse() compares the answer's sender with it.
            m_portalOwner = reply.service();
            askPortal();
        } else {
            qCDebug(lcChooser) << "no file chooser portal:" << reply.errorName();
            openQtDialog();
        }
    });
}

void FileChooser::askPortal()
{
    registerPortalTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString token = QStringLiteral("tavrin%1").arg(m_ask);
    QString sender = bus.baseService();
    // Rebuilds the request path that the portal derives from caller and token: the bus name
    // ":1.42" becomes "1_42", so attempt 3 listens on
    // /org/freedesktop/portal/desktop/request/1_42/tavrin3.
    sender.remove(0, 1).replace(u'.', u'_');
    // Listen before asking: the answer may come before the reply that names the request.
    listenForResponse(kPortalPath + QStringLiteral("/request/") + sender + u'/' + token);

    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("modal"), true);
    if (!m_acceptLabel.isEmpty())
        options.insert(QStringLiteral("accept_label"), m_acceptLabel);
    QList<PortalFilter> filters;
    for (const QString &nameFilter : std::as_const(m_nameFilters)) {
        PortalFilter filter{filterName(nameFilter), {}};
        for (const QString &glob : filterGlobs(nameFilter))
            filter.rules.append({0, glob});
        // A filter without patterns, as "Audio ()" yields, could match nothing and is left out. If
        // none remains, both filter options are omitted.
        if (!filter.rules.isEmpty())
            filters.append(filter);
    }
    if (!filters.isEmpty()) {
        options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
        options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filters.first()));
    }
    QString method;
    if (m_mode == Mode::Save) {
        method = QStringLiteral("SaveFile");
        if (!m_suggestedName.isEmpty())
            options.insert(QStringLiteral("current_name"), m_suggestedName);
        // A byte string ending in NUL, as the portal wants paths.
        QByteArray folder = QFile::encodeName(startFolder());
        // QByteArray does not count its own terminator in its size, so the NUL is sent only when
        // appended explicitly.
        folder.append('\0');
        options.insert(QStringLiteral("current_folder"), folder);
    } else {
        method = QStringLiteral("OpenFile");
        options.insert(QStringLiteral("multiple"), m_mode == Mode::OpenMany);
    }
    QWindow *window = hostWindow();
    const QString parentWindow = window ? portalParentWindow(QGuiApplication::platformName(), window->winId()) : QString();

    QDBusMessage message = QDBusMessage::createMethodCall(m_portalOwner, kPortalPath, kChooserInterface, method);
    message << parentWindow << m_title << options;
    message.setAutoStartService(false);
    // Set before the call goes out: onPortalResponse() ignores answers while the backend is not
    // Portal, and the first answer may come early.
    setBackend(Backend::Portal);
    // Created once and kept for later attempts, so it also fires when no portal chooser is open;
    // the handler tests the backend for that.
    if (!m_portalWatcher) {
        m_portalWatcher = new QDBusServiceWatcher(kPortalService, bus, QDBusServiceWatcher::WatchForUnregistration, this);
        // The portal went away with a chooser open: nothing will answer it.
        connect(m_portalWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
            if (m_backend != Backend::Portal)
                return;
            stopListening();
            // The pending method call will now fail too; the new number keeps its callback from
            // opening Qt's dialog after the rejection.
            ++m_ask;
            finish(false, {});
        });
    }
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kPortalCallTimeoutMs), this);
    const quint64 ask = m_ask;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, ask] {
        watcher->deleteLater();
        if (ask != m_ask || m_backend != Backend::Portal)
            return;   // answered already, or dropped
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        // The attempt is not over: the same m_ask goes on with Qt's dialog, and neither accepted
        // nor rejected has been sent.
        if (reply.isError()) {
            qCWarning(lcChooser) << "the file chooser portal failed:" << reply.error().message();
            stopListening();
            openQtDialog();
            return;
        }
        const QString handle = reply.value().path();
        if (handle != m_requestPath)
            listenForResponse(handle);   // a portal older than handle_token
    });
}

void FileChooser::listenForResponse(const QString &path)
{
    // One subscription at a time: moving to another path first drops the old one, so one answer
    // cannot be delivered twice.
    stopListening();
    m_requestPath = path;
    // The empty service name accepts the signal from any sender, which is why onPortalResponse()
    // compares sender and path itself.
    QDBusConnection::sessionBus().connect(QString(), path, kRequestInterface, QStringLiteral("Response"), this,
                                          SLOT(onPortalResponse(uint,QVariantMap)));
}

void FileChooser::stopListening()
{
    if (m_requestPath.isEmpty())
        return;
    // QtDBus removes a subscription only when the arguments equal those given to connect, so this
    // call must change together with listenForResponse().
    QDBusConnection::sessionBus().disconnect(QString(), m_requestPath, kRequestInterface, QStringLiteral("Response"),
                                             this, SLOT(onPortalResponse(uint,QVariantMap)));
    m_requestPath.clear();
}

// Closes a portal request still waiting; its chooser window goes away.
void FileChooser::closePortalRequest()
{
    // Also ends a check still in flight, but does not advance m_ask; open() and reject() do that
    // right after calling this.
    setChecking(false);
    if (m_backend != Backend::Portal)
        return;
    // Copied because stopListening() clears m_requestPath. Listening ends before Close is sent, so
    // no response to the closing is heard.
    const QString path = m_requestPath;
    stopListening();
    if (path.isEmpty() || m_portalOwner.isEmpty())
        return;
    QDBusMessage close = QDBusMessage::createMethodCall(m_portalOwner, path, kRequestInterface, QStringLiteral("Close"));
    close.setAutoStartService(false);
    QDBusConnection::sessionBus().asyncCall(close);
}

void FileChooser::onPortalResponse(uint response, const QVariantMap &results)
{
    // Only the portal's answer to the request asked last counts.
    if (m_backend != Backend::Portal || !calledFromDBus() || message().path() != m_requestPath
        || message().service() != m_portalOwner)
        return;
    stopListening();
    // The reply to the method call may still be on its way; the new number makes its callback
    // ignore it instead of subscribing again.
    ++m_ask;
    QList<QUrl> urls;
    // 0 means the user confirmed and 1 that the user cancelled; another value is logged. Whatever
    // the code, an empty list ends as rejected, also after 0 with no valid address.
    if (response == 0) {
        const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
        for (const QString &uri : uris) {
            const QUrl url(uri);
            if (url.isValid())
                urls.append(url);
        }
        // A caller that asked for one file gets at most one, even if the portal returned several.
        if (m_mode != Mode::OpenMany && urls.size() > 1)
            urls = urls.mid(0, 1);
    } else if (response != 1) {
        qCWarning(lcChooser) << "the file chooser portal ended with" << response;
    }
    if (!urls.isEmpty() && urls.first().isLocalFile()) {
        const QUrl folder = QUrl::fromLocalFile(QFileInfo(urls.first().toLocalFile()).absolutePath());
        if (folder != m_currentFolder) {
            m_currentFolder = folder;
            Q_EMIT currentFolderChanged();
        }
    }
    finish(!urls.isEmpty(), urls);
}

QString FileChooser::helperPath()
{
    // A non-empty environment variable replaces the helper that is expected beside the app's
    // executable.
    const QString configured = qEnvironmentVariable("TAVRIN_FILE_DIALOG");
    if (!configured.isEmpty())
        return configured;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tavrin-file-dialog");
}

void FileChooser::openQtDialog()
{
    QJsonArray filters;
    for (const QString &filter : std::as_const(m_nameFilters))
        filters.append(filter);
    // The first line the helper gets is this object of options; later lines are commands with a
    // "cmd" key.
    QJsonObject options{{u"title"_qs, m_title},
                        {u"mode"_qs, m_mode == Mode::Save       ? u"save"_qs
                                     : m_mode == Mode::OpenMany ? u"openMany"_qs
                                                                : u"openOne"_qs},
                        {u"filters"_qs, filters},
                        {u"name"_qs, m_suggestedName},
                        {u"folder"_qs, startFolder()},
                        {u"acceptLabel"_qs, m_acceptLabel},
                        {u"dark"_qs, ThemeManager::shared()->isDark()}};
    if (QWindow *host = hostWindow()) {
        const QRect frame = host->geometry();
        options.insert(u"host"_qs, QJsonArray{frame.x(), frame.y(), frame.width(), frame.height()});
        // On X11 the dialog is made transient to the app's window by its id.
        if (QGuiApplication::platformName() == u"xcb")
            options.insert(u"parent"_qs, qint64(host->winId()));
    }

    auto *helper = new QProcess(this);
    // Assigned before the connections and the start, because each callback compares its own helper
    // with m_helper to see whether it is still the current one.
    m_helper = helper;
    m_helperOutput.clear();
    m_foldersSent = 0;
    helper->setProgram(helperPath());
    // Its warnings go where the app's go.
    helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(helper, &QProcess::readyReadStandardOutput, this, [this, helper] {
        if (helper == m_helper)
            readHelper();
    });
    connect(helper, &QProcess::errorOccurred, this, [this, helper](QProcess::ProcessError error) {
        if (helper != m_helper)
            return;
        // QProcess sends no finished() after a failed start, so this is the only notice. A crash
        // does bring finished() and is handled there, which avoids reporting it twice.
        if (error == QProcess::FailedToStart)
            helperEnded(QStringLiteral("could not start %1: %2").arg(helper->program(), helper->errorString()));
    });
    connect(helper, &QProcess::finished, this, [this, helper](int code, QProcess::ExitStatus status) {
        if (helper != m_helper)
            return;
        // An answer may still sit in the pipe when the process ends, so it is read before the end
        // is taken as a failure.
        readHelper();
        if (helper != m_helper)
            return;   // it answered
        helperEnded(status == QProcess::CrashExit ? QStringLiteral("%1 crashed").arg(helper->program())
                                                  : QStringLiteral("%1 ended (%2) without an answer").arg(helper->program()).arg(code));
    });
    // The look may change while it is open.
    connect(ThemeManager::shared(), &ThemeManager::darkChanged, helper, [this] {
        sendToHelper({{u"cmd"_qs, u"look"_qs}, {u"dark"_qs, ThemeManager::shared()->isDark()}});
    });
    setBackend(Backend::QtDialog);
    // A start that fails at once runs helperEnded() inside this call and clears m_helper;
    // sendToHelper() then does nothing.
    helper->start(QIODevice::ReadWrite);
    // Kept by QProcess until the helper is there to read it.
    sendToHelper(options);
}

void FileChooser::sendToHelper(const QJsonObject &command)
{
    // Compact JSON contains no raw line break, so the newline marks the end of one command.
    // Without a helper the command is dropped.
    if (m_helper)
        m_helper->write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
}

void FileChooser::readHelper()
{
    // Output arrives in arbitrary pieces; an unfinished line stays in the buffer until its newline
    // comes.
    m_helperOutput += m_helper->readAllStandardOutput();
    qsizetype end;
    // m_helper is tested each round, since an answer, or a handler of currentFolderChanged that
    // calls reject(), drops the helper in mid-loop.
    while (m_helper && (end = m_helperOutput.indexOf('\n')) >= 0) {
        const QJsonObject line = QJsonDocument::fromJson(m_helperOutput.left(end)).object();
        // Removed before any signal is emitted, so a nested call cannot read the line twice. A
        // line that is no JSON object parses as an empty one and changes nothing.
        m_helperOutput.remove(0, end + 1);
        const QUrl folder(line.value(u"folder").toString());
        // "set" marks the answer to a folder command. With two commands sent, the first answer
        // leaves 1 and its folder is ignored as stale; the second leaves 0 and its folder is
        // taken. A line with a result is not treated as stale.
        if (line.value(u"set").toBool())
            --m_foldersSent;
        const bool stale = m_foldersSent > 0 && !line.contains(u"result");
        if (line.contains(u"folder") && !stale && folder != m_currentFolder) {
            m_currentFolder = folder;
            // With a result the signal waits until the helper has been dropped, a few lines below.
            if (!line.contains(u"result"))
                Q_EMIT currentFolderChanged();
        }
        if (!line.contains(u"result"))
            continue;
        QList<QUrl> urls;
        if (line.value(u"result").toString() == u"accepted") {
            for (const QJsonValue &url : line.value(u"urls").toArray())
                urls.append(QUrl(url.toString()));
        }
        dropHelper();
        Q_EMIT currentFolderChanged();
        // "accepted" without any address is reported as rejected, as on the portal's way.
        finish(!urls.isEmpty(), urls);
    }
}

// The helper is gone, or never came: nothing was picked, and the app says why.
void FileChooser::helperEnded(const QString &why)
{
    qCWarning(lcChooser).noquote() << "Qt's file dialog is not available (" + why + "); nothing picked";
    dropHelper();
    // Asynchronous like every other answer, also when the start failed at once.
    const quint64 ask = m_ask;
    QMetaObject::invokeMethod(this, [this, ask] {
        // In the meantime open() or reject() may have advanced m_ask and settled the matter; then
        // no second rejection is sent.
        if (ask == m_ask && m_backend == Backend::QtDialog && !m_helper)
            finish(false, {});
    }, Qt::QueuedConnection);
}

// Lets go of the helper without waiting on it: with its input closed it exits by itself.
void FileChooser::dropHelper()
{
    QProcess *helper = m_helper;
    if (!helper)
        return;
    // Cleared first, so the helper counts as gone for everything that follows. The caller still
    // has to call finish(), as the backend is not changed here.
    m_helper = nullptr;
    m_helperOutput.clear();
    m_foldersSent = 0;
    disconnect(helper, nullptr, this, nullptr);
    // The look connection has the helper as its context and would otherwise last as long as the
    // process does.
    disconnect(ThemeManager::shared(), nullptr, helper, nullptr);
    // No finished() will come from a process that is not running, so it is deleted here;
    // deleteLater because this may run inside one of its own signals.
    if (helper->state() == QProcess::NotRunning) {
        helper->deleteLater();
        return;
    }
    // QProcess closes the channel after the pending data is written, so a "reject" sent just
    // before still arrives. Destroying a running QProcess would kill it and wait, hence the
    // release from this parent.
    helper->closeWriteChannel();
    // Out of this chooser's hands: deleted once it ended, so its end is reaped.
    helper->setParent(nullptr);
    connect(helper, &QProcess::finished, helper, &QObject::deleteLater);
}

void FileChooser::finish(bool ok, const QList<QUrl> &urls)
{
    // State is reset before the signal, so a handler of accepted or rejected may call open() again
    // at once.
    setChecking(false);
    setBackend(Backend::None);
    if (ok)
        Q_EMIT accepted(urls);
    else
        Q_EMIT rejected();
}

void FileChooser::setBackend(Backend backend)
{
    if (m_backend == backend)
        return;
    // Visibility is compared before and after the change, so visibleChanged goes out only when
    // isVisible() really differs, and handlers already see the new backend.
    const bool wasVisible = isVisible();
    m_backend = backend;
    Q_EMIT backendChanged();
    if (wasVisible != isVisible())
        Q_EMIT visibleChanged();
}

void FileChooser::setChecking(bool checking)
{
    m_checking = checking;
}

QWindow *FileChooser::hostWindow() const
{
    // Climbs the object tree first: an item not yet in a window is passed over and the search goes
    // on with its parent. Next come the focused window and a visible top-level window that belongs
    // to no other; callers must expect null.
    for (QObject *object = parent(); object; object = object->parent()) {
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            if (item->window())
                return item->window();
        } else if (auto *window = qobject_cast<QWindow *>(object)) {
            return window;
        }
    }
    if (QWindow *focus = QGuiApplication::focusWindow())
        return focus;
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        if (window->isVisible() && !window->transientParent())
            return window;
    }
    return nullptr;
}

// The folder asked for when it exists, else home.
QString FileChooser::startFolder() const
{
    // A remote address, a missing folder or a path to a plain file leads to home; m_currentFolder
    // itself stays as it was set.
    if (m_currentFolder.isLocalFile()) {
        const QFileInfo folder(m_currentFolder.toLocalFile());
        if (folder.isDir())
            return folder.absoluteFilePath();
    }
    return QDir::homePath();
}
