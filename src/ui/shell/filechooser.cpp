#include "filechooser.h"

#include "thememanager.h"

#include <QApplication>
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
#include <QFileDialog>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTreeView>
#include <QWindow>

Q_LOGGING_CATEGORY(lcChooser, "tavrin.ui.shell", QtWarningMsg)

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kChooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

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

Q_DECLARE_METATYPE(PortalFilterRule)
Q_DECLARE_METATYPE(PortalFilter)

namespace {

QDBusArgument &operator<<(QDBusArgument &arg, const PortalFilterRule &rule)
{
    arg.beginStructure();
    arg << rule.type << rule.pattern;
    arg.endStructure();
    return arg;
}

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
    static const bool done = [] {
        qDBusRegisterMetaType<PortalFilterRule>();
        qDBusRegisterMetaType<QList<PortalFilterRule>>();
        qDBusRegisterMetaType<PortalFilter>();
        qDBusRegisterMetaType<QList<PortalFilter>>();
        return true;
    }();
    Q_UNUSED(done)
}

QPalette lookPalette(bool dark)
{
    const QColor accent(235, 77, 75);
    const QColor window = dark ? QColor(36, 36, 38) : QColor(250, 250, 250);
    const QColor base = dark ? QColor(22, 22, 24) : QColor(Qt::white);
    const QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
    const QColor button = dark ? QColor(48, 48, 51) : QColor(238, 238, 240);
    const QColor muted = dark ? QColor(150, 150, 155) : QColor(120, 120, 125);
    QPalette palette(button, window);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, dark ? QColor(30, 30, 32) : QColor(244, 244, 246));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, text);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, muted);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::Light, dark ? QColor(70, 70, 74) : QColor(Qt::white));
    palette.setColor(QPalette::Midlight, dark ? QColor(58, 58, 62) : QColor(226, 226, 230));
    palette.setColor(QPalette::Mid, dark ? QColor(40, 40, 43) : QColor(190, 190, 196));
    palette.setColor(QPalette::Dark, dark ? QColor(16, 16, 18) : QColor(160, 160, 166));
    palette.setColor(QPalette::Shadow, dark ? QColor(0, 0, 0) : QColor(120, 120, 126));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, muted);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, dark ? QColor(70, 70, 74) : QColor(200, 200, 204));
    return palette;
}

} // namespace

FileChooser::FileChooser(QObject *parent)
    : QObject(parent)
{
}

FileChooser::~FileChooser()
{
    closePortalRequest();
    delete m_dialog.data();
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
    return m_dialog ? m_dialog->directoryUrl() : m_currentFolder;
}

void FileChooser::setCurrentFolder(const QUrl &folder)
{
    if (m_dialog) {
        m_dialog->setDirectoryUrl(folder);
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
    if (platformName == u"xcb" && windowId != 0)
        return QStringLiteral("x11:") + QString::number(windowId, 16);
    return {};
}

QStringList FileChooser::filterGlobs(const QString &nameFilter)
{
    const qsizetype open = nameFilter.lastIndexOf(u'(');
    const qsizetype close = nameFilter.lastIndexOf(u')');
    const QString globs = open >= 0 && close > open ? nameFilter.mid(open + 1, close - open - 1) : nameFilter;
    return globs.split(u' ', Qt::SkipEmptyParts);
}

QString FileChooser::filterName(const QString &nameFilter)
{
    const qsizetype open = nameFilter.lastIndexOf(u'(');
    const QString name = (open > 0 ? nameFilter.left(open) : nameFilter).trimmed();
    return name.isEmpty() ? nameFilter.trimmed() : name;
}

void FileChooser::open()
{
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    // A request still waiting (or a check) is dropped: its late answer is not heard.
    closePortalRequest();
    ++m_ask;
    setBackend(Backend::None);
    checkPortal();
}

void FileChooser::accept()
{
    if (m_dialog)   // QFileDialog's own accept, reached through QDialog's public one
        static_cast<QDialog *>(m_dialog.data())->accept();
}

void FileChooser::reject()
{
    if (m_dialog) {
        m_dialog->reject();
        return;
    }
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
    message.setAutoStartService(false);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, s_portalCheckTimeoutMs), this);
    const quint64 ask = m_ask;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, ask] {
        watcher->deleteLater();
        if (ask != m_ask)
            return;
        setChecking(false);
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ReplyMessage) {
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
    setBackend(Backend::Portal);
    if (!m_portalWatcher) {
        m_portalWatcher = new QDBusServiceWatcher(kPortalService, bus, QDBusServiceWatcher::WatchForUnregistration, this);
        // The portal went away with a chooser open: nothing will answer it.
        connect(m_portalWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
            if (m_backend != Backend::Portal)
                return;
            stopListening();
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
    stopListening();
    m_requestPath = path;
    QDBusConnection::sessionBus().connect(QString(), path, kRequestInterface, QStringLiteral("Response"), this,
                                          SLOT(onPortalResponse(uint,QVariantMap)));
}

void FileChooser::stopListening()
{
    if (m_requestPath.isEmpty())
        return;
    QDBusConnection::sessionBus().disconnect(QString(), m_requestPath, kRequestInterface, QStringLiteral("Response"),
                                             this, SLOT(onPortalResponse(uint,QVariantMap)));
    m_requestPath.clear();
}

// Closes a portal request still waiting; its chooser window goes away.
void FileChooser::closePortalRequest()
{
    setChecking(false);
    if (m_backend != Backend::Portal)
        return;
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
    ++m_ask;
    QList<QUrl> urls;
    if (response == 0) {
        const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
        for (const QString &uri : uris) {
            const QUrl url(uri);
            if (url.isValid())
                urls.append(url);
        }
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

void FileChooser::openQtDialog()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qCWarning(lcChooser) << "Qt's file dialog needs a QApplication; nothing picked";
        setBackend(Backend::None);
        // Asynchronous like every other answer.
        QMetaObject::invokeMethod(this, &FileChooser::rejected, Qt::QueuedConnection);
        return;
    }
    auto *dialog = new QFileDialog(nullptr, m_title);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setViewMode(QFileDialog::Detail);
    switch (m_mode) {
    case Mode::OpenOne:
        dialog->setFileMode(QFileDialog::ExistingFile);
        break;
    case Mode::OpenMany:
        dialog->setFileMode(QFileDialog::ExistingFiles);
        break;
    case Mode::Save:
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        break;
    }
    if (!m_nameFilters.isEmpty())
        dialog->setNameFilters(m_nameFilters);
    dialog->setDirectory(startFolder());
    if (m_mode == Mode::Save && !m_suggestedName.isEmpty())
        dialog->selectFile(m_suggestedName);
    if (!m_acceptLabel.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, m_acceptLabel);
    // The name takes the room left; size, type and date keep what they need, side by side.
    if (auto *tree = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = tree->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    m_dialog = dialog;
    applyLook();
    // The look may change while it is open.
    connect(ThemeManager::shared(), &ThemeManager::darkChanged, dialog, [this] { applyLook(); });

    QWindow *host = hostWindow();
    const QScreen *screen = host ? host->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    dialog->resize(qMin(820, area.width() * 9 / 10), qMin(540, area.height() * 9 / 10));
    if (host) {
        dialog->winId();   // makes the window, so it can name its parent
        dialog->windowHandle()->setTransientParent(host);
        const QRect frame = host->geometry();
        QRect placed(QPoint(), dialog->size());
        placed.moveCenter(frame.center());
        placed.moveTopLeft({qBound(area.left(), placed.left(), qMax(area.left(), area.right() - placed.width())),
                            qBound(area.top(), placed.top(), qMax(area.top(), area.bottom() - placed.height()))});
        dialog->move(placed.topLeft());
    }
    connect(dialog, &QFileDialog::directoryUrlEntered, this, &FileChooser::currentFolderChanged);
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        if (dialog != m_dialog)
            return;
        const QList<QUrl> urls = result == QDialog::Accepted ? dialog->selectedUrls() : QList<QUrl>();
        m_currentFolder = dialog->directoryUrl();
        m_dialog = nullptr;
        dialog->deleteLater();
        Q_EMIT currentFolderChanged();
        finish(!urls.isEmpty(), urls);
    });
    setBackend(Backend::QtDialog);
    dialog->open();
}

void FileChooser::finish(bool ok, const QList<QUrl> &urls)
{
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

void FileChooser::applyLook()
{
    if (!m_dialog)
        return;
    const QPalette palette = lookPalette(ThemeManager::shared()->isDark());
    m_dialog->setPalette(palette);
    // Popups of the dialog (the filter list, menus) are windows of their own.
    for (QWidget *child : m_dialog->findChildren<QWidget *>()) {
        if (child->isWindow())
            child->setPalette(palette);
    }
}

QWindow *FileChooser::hostWindow() const
{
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
    if (m_currentFolder.isLocalFile()) {
        const QFileInfo folder(m_currentFolder.toLocalFile());
        if (folder.isDir())
            return folder.absoluteFilePath();
    }
    return QDir::homePath();
}
