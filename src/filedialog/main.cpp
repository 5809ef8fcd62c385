// tavrin-file-dialog: Qt's own file dialog for the app, which does not load Qt Widgets itself.
//
// The app writes one JSON object as the first line of stdin:
//   {"title", "mode": "openOne"|"openMany"|"save", "filters": [...], "name", "folder" (a path),
//    "acceptLabel", "dark": bool, "parent": X11 window id or 0, "host": [x, y, w, h]}
// and may then send commands, one JSON object a line: {"cmd": "raise"}, {"cmd": "accept"},
// {"cmd": "reject"}, {"cmd": "folder", "url"}, {"cmd": "look", "dark"}.
// It answers on stdout, one JSON object a line: {"folder": url} at start and whenever the dialog
// enters a folder ({"folder": url, "set": true} after a "folder" command), then {"result": "accepted"|"rejected", "urls": [...],
// "folder": url} once, and exits. It also exits when its stdin closes, so it never outlives the
// app.
//
// "--warning TITLE TEXT" shows a warning box instead (for the app, before it has a window).
//
// With TAVRIN_FILE_DIALOG_TEST=1 the dialog also listens on a local socket named after the app's
// process, through which tests look at it and press its buttons as a user does.

#include "qttranslations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTreeView>
#include <QWindow>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <unistd.h>

namespace {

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

void applyLook(QFileDialog *dialog, bool dark)
{
    const QPalette palette = lookPalette(dark);
    dialog->setPalette(palette);
    // Popups of the dialog (the filter list, menus) are windows of their own.
    for (QWidget *child : dialog->findChildren<QWidget *>()) {
        if (child->isWindow())
            child->setPalette(palette);
    }
}

void writeLine(const QJsonObject &object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// Lines from a file descriptor, without the buffering of stdio (the first is read before the
// event loop, the rest as they come).
class LineReader {
public:
    explicit LineReader(int fd)
        : m_fd(fd)
    {
    }
    // Reads what there is, waiting for at least a byte; false at the end of input or on an error.
    bool fill()
    {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n > 0) {
                m_buffer.append(chunk, n);
                return true;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
    }
    bool takeLine(QByteArray *line)
    {
        const qsizetype end = m_buffer.indexOf('\n');
        if (end < 0)
            return false;
        *line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        return true;
    }

private:
    int m_fd;
    QByteArray m_buffer;
};

// A click as the mouse gives it, so a disabled button stays unpressed and the list sees the keys.
void click(QWidget *widget, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, modifiers);
    QApplication::sendEvent(widget, &release);
}

QModelIndex rowOf(QTreeView *tree, const QString &name)
{
    const QModelIndex root = tree->rootIndex();
    for (int row = 0; row < tree->model()->rowCount(root); ++row) {
        const QModelIndex index = tree->model()->index(row, 0, root);
        if (index.data().toString() == name)
            return index;
    }
    return {};
}

class Dialog : public QObject {
public:
    explicit Dialog(const QJsonObject &options)
    {
        auto *dialog = new QFileDialog(nullptr, options.value(u"title").toString());
        m_dialog = dialog;
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setViewMode(QFileDialog::Detail);
        const QString mode = options.value(u"mode").toString();
        if (mode == u"save") {
            dialog->setFileMode(QFileDialog::AnyFile);
            dialog->setAcceptMode(QFileDialog::AcceptSave);
        } else {
            dialog->setFileMode(mode == u"openMany" ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        }
        QStringList filters;
        for (const QJsonValue &filter : options.value(u"filters").toArray())
            filters.append(filter.toString());
        if (!filters.isEmpty())
            dialog->setNameFilters(filters);
        dialog->setDirectory(options.value(u"folder").toString());
        const QString name = options.value(u"name").toString();
        if (mode == u"save" && !name.isEmpty())
            dialog->selectFile(name);
        const QString acceptLabel = options.value(u"acceptLabel").toString();
        if (!acceptLabel.isEmpty())
            dialog->setLabelText(QFileDialog::Accept, acceptLabel);
        // The name takes the room left; size, type and date keep what they need, side by side.
        if (auto *tree = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
            QHeaderView *header = tree->header();
            header->setStretchLastSection(false);
            header->setSectionResizeMode(0, QHeaderView::Stretch);
            for (int column = 1; column < header->count(); ++column)
                header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
        applyLook(dialog, options.value(u"dark").toBool());

        // Centred on the app's window, inside the screen it is on, and transient to it on X11.
        const QJsonArray host = options.value(u"host").toArray();
        const QRect frame(host.at(0).toInt(), host.at(1).toInt(), host.at(2).toInt(), host.at(3).toInt());
        const QScreen *screen = frame.isValid() ? QGuiApplication::screenAt(frame.center()) : nullptr;
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        dialog->resize(qMin(820, area.width() * 9 / 10), qMin(540, area.height() * 9 / 10));
        const auto parentId = WId(options.value(u"parent").toInteger());
        if (parentId != 0 && QGuiApplication::platformName() == u"xcb") {
            if (QWindow *parent = QWindow::fromWinId(parentId)) {
                m_parent = parent;
                dialog->winId();   // makes the window, so it can name its parent
                dialog->windowHandle()->setTransientParent(parent);
            }
        }
        if (frame.isValid()) {
            QRect placed(QPoint(), dialog->size());
            placed.moveCenter(frame.center());
            placed.moveTopLeft({qBound(area.left(), placed.left(), qMax(area.left(), area.right() - placed.width())),
                                qBound(area.top(), placed.top(), qMax(area.top(), area.bottom() - placed.height()))});
            dialog->move(placed.topLeft());
        }
        connect(dialog, &QFileDialog::directoryUrlEntered, this,
                [](const QUrl &url) { writeLine({{u"folder"_qs, url.toString(QUrl::FullyEncoded)}}); });
        connect(dialog, &QDialog::finished, this, [this](int result) {
            QJsonArray urls;
            if (result == QDialog::Accepted) {
                for (const QUrl &url : m_dialog->selectedUrls())
                    urls.append(url.toString(QUrl::FullyEncoded));
            }
            writeLine({{u"result"_qs, result == QDialog::Accepted ? u"accepted"_qs : u"rejected"_qs},
                       {u"urls"_qs, urls},
                       {u"folder"_qs, m_dialog->directoryUrl().toString(QUrl::FullyEncoded)}});
            QCoreApplication::quit();
        });
        if (qEnvironmentVariable("TAVRIN_FILE_DIALOG_TEST") == u"1")
            listenForTests();
        dialog->open();
        // Where it starts (home when the folder asked for is not there).
        writeLine({{u"folder"_qs, dialog->directoryUrl().toString(QUrl::FullyEncoded)}});
    }
    ~Dialog() override
    {
        if (m_server) {
            const QString folder = QFileInfo(m_server->fullServerName()).path();
            delete m_server;
            QDir().rmdir(folder);   // when no other dialog's socket is still there
        }
        delete m_dialog.data();
        delete m_parent;
    }

    void command(const QJsonObject &command)
    {
        if (!m_dialog)
            return;
        const QString name = command.value(u"cmd").toString();
        if (name == u"raise") {
            m_dialog->raise();
            m_dialog->activateWindow();
        } else if (name == u"accept") {
            // QFileDialog's own accept, reached through QDialog's public one: it refuses a file
            // that does not exist as its button does.
            static_cast<QDialog *>(m_dialog.data())->accept();
        } else if (name == u"reject") {
            m_dialog->reject();
        } else if (name == u"folder") {
            m_dialog->setDirectoryUrl(QUrl(command.value(u"url").toString()));
            // Told back as the answer to this command: what the dialog said before it came is old.
            writeLine({{u"folder"_qs, m_dialog->directoryUrl().toString(QUrl::FullyEncoded)}, {u"set"_qs, true}});
        } else if (name == u"look") {
            applyLook(m_dialog, command.value(u"dark").toBool());
        }
    }

private:
    QPointer<QFileDialog> m_dialog;
    QWindow *m_parent = nullptr;
    QLocalServer *m_server = nullptr;

    void listenForTests()
    {
        // One socket a dialog, in a folder named after the app's process: a dialog still closing
        // never takes away the socket of the one after it.
        const QString folder = QDir::tempPath() + QStringLiteral("/tavrin-file-dialog-test-%1").arg(::getppid());
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_server = new QLocalServer(this);
        // Only this user drives the dialog, even in tests.
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(folder + QStringLiteral("/%1").arg(::getpid())))
            std::fprintf(stderr, "tavrin-file-dialog: no test socket: %s\n", qPrintable(m_server->errorString()));
        connect(m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *socket = m_server->nextPendingConnection()) {
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                    while (socket->canReadLine()) {
                        const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
                        socket->write(QJsonDocument(testCommand(request)).toJson(QJsonDocument::Compact) + '\n');
                        socket->flush();
                    }
                });
            }
        });
    }

    QPushButton *button(QDialogButtonBox::StandardButton which) const
    {
        auto *buttons = m_dialog ? m_dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")) : nullptr;
        return buttons ? buttons->button(which) : nullptr;
    }
    QPushButton *acceptButton() const
    {
        return button(m_dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save : QDialogButtonBox::Open);
    }

    // What a test may look at and do. Each answer is one JSON object.
    QJsonObject testCommand(const QJsonObject &request)
    {
        QFileDialog *dialog = m_dialog;
        if (!dialog || !dialog->isVisible())
            return {{u"visible"_qs, false}};
        const QString name = request.value(u"cmd").toString();
        auto *tree = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (name == u"probe") {
            QJsonObject state{{u"visible"_qs, true}, {u"pid"_qs, qint64(::getpid())}};
            state.insert(u"title"_qs, dialog->windowTitle());
            state.insert(u"nonNative"_qs, dialog->testOption(QFileDialog::DontUseNativeDialog));
            state.insert(u"mode"_qs, dialog->acceptMode() == QFileDialog::AcceptSave ? u"save"_qs
                                     : dialog->fileMode() == QFileDialog::ExistingFiles ? u"open many"_qs
                                                                                       : u"open one"_qs);
            state.insert(u"folder"_qs, dialog->directory().absolutePath());
            state.insert(u"typedName"_qs, edit ? edit->text() : QString());
            QJsonObject texts;
            if (QPushButton *b = button(QDialogButtonBox::Open))
                texts.insert(u"open"_qs, b->text());
            if (QPushButton *b = button(QDialogButtonBox::Save))
                texts.insert(u"save"_qs, b->text());
            if (QPushButton *b = button(QDialogButtonBox::Cancel))
                texts.insert(u"cancel"_qs, b->text());
            for (const char *label : {"fileNameLabel", "fileTypeLabel", "lookInLabel"}) {
                if (auto *text = dialog->findChild<QLabel *>(QString::fromLatin1(label)))
                    texts.insert(QString::fromLatin1(label), text->text());
            }
            state.insert(u"texts"_qs, texts);
            state.insert(u"windowGray"_qs, qGray(dialog->palette().color(QPalette::Window).rgb()));
            if (tree) {
                state.insert(u"treeVisible"_qs, tree->isVisible());
                state.insert(u"baseGray"_qs, qGray(tree->palette().color(QPalette::Base).rgb()));
                state.insert(u"textGray"_qs, qGray(tree->palette().color(QPalette::Text).rgb()));
                state.insert(u"extendedSelection"_qs, tree->selectionMode() == QAbstractItemView::ExtendedSelection);
                QJsonArray rows;
                const QModelIndex root = tree->rootIndex();
                for (int row = 0; row < tree->model()->rowCount(root); ++row)
                    rows.append(tree->model()->index(row, 0, root).data().toString());
                state.insert(u"rows"_qs, rows);
                QJsonArray columns;
                QHeaderView *header = tree->header();
                for (int logical = 0; logical < header->count(); ++logical) {
                    columns.append(QJsonObject{{u"hidden"_qs, header->isSectionHidden(logical)},
                                               {u"position"_qs, header->sectionPosition(logical)},
                                               {u"size"_qs, header->sectionSize(logical)},
                                               {u"hint"_qs, header->sectionSizeHint(logical)}});
                }
                state.insert(u"columns"_qs, columns);
                state.insert(u"viewportWidth"_qs, tree->viewport()->width());
                state.insert(u"selected"_qs, int(tree->selectionModel()->selectedRows().size()));
            }
            const QRect geometry = dialog->geometry();
            state.insert(u"geometry"_qs, QJsonArray{geometry.x(), geometry.y(), geometry.width(), geometry.height()});
            QWindow *handle = dialog->windowHandle();
            state.insert(u"transientParent"_qs, handle && handle->transientParent()
                                                    ? qint64(handle->transientParent()->winId()) : qint64(0));
            return state;
        }
        if (name == u"grab") {
            // The dialog as drawn, saved for a look; the list's ground below its rows.
            if (!dialog->grab().toImage().save(request.value(u"path").toString()) || !tree)
                return {{u"visible"_qs, true}, {u"ok"_qs, false}};
            const QImage list = tree->viewport()->grab().toImage();
            return {{u"visible"_qs, true}, {u"ok"_qs, true}, {u"listGray"_qs, qGray(list.pixel(list.width() / 2, list.height() - 4))}};
        }
        if (name == u"select") {
            // A click on the first name, a control-click on each other.
            bool ok = tree != nullptr;
            const QJsonArray names = request.value(u"names").toArray();
            for (qsizetype i = 0; ok && i < names.size(); ++i) {
                const QModelIndex index = rowOf(tree, names.at(i).toString());
                ok = index.isValid();
                if (!ok)
                    break;
                tree->scrollTo(index);
                click(tree->viewport(), tree->visualRect(index).center(), i == 0 ? Qt::NoModifier : Qt::ControlModifier);
            }
            return {{u"visible"_qs, true}, {u"ok"_qs, ok}};
        }
        if (name == u"press") {
            QPushButton *pressed = request.value(u"button").toString() == u"cancel" ? button(QDialogButtonBox::Cancel)
                                                                                   : acceptButton();
            const bool ok = pressed && pressed->isEnabled();
            if (ok)
                click(pressed, pressed->rect().center());
            return {{u"visible"_qs, true}, {u"ok"_qs, ok}};
        }
        if (name == u"pick" || name == u"type") {
            // To the folder, the names typed (several in quotes, as the dialog lists them), then for
            // a pick the accept button, once it takes them.
            const QUrl folder(request.value(u"folder").toString());
            if (dialog->directoryUrl().adjusted(QUrl::StripTrailingSlash) != folder.adjusted(QUrl::StripTrailingSlash))
                dialog->setDirectoryUrl(folder);
            const QJsonArray names = request.value(u"names").toArray();
            QString text = names.size() == 1 ? names.at(0).toString() : QString();
            if (names.size() > 1) {
                for (const QJsonValue &one : names)
                    text += u'"' + one.toString() + QStringLiteral("\" ");
            }
            if (edit && edit->text() != text)
                edit->setText(text);
            if (name == u"type")
                return {{u"visible"_qs, true}, {u"ok"_qs, edit != nullptr}};
            QPushButton *accept = acceptButton();
            const bool ok = edit && accept && accept->isEnabled();
            if (ok)
                click(accept, accept->rect().center());
            return {{u"visible"_qs, true}, {u"ok"_qs, ok}};
        }
        if (name == u"crash")
            std::abort();
        return {{u"visible"_qs, true}, {u"error"_qs, u"unknown command"_qs}};
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tavrin"));
    QCoreApplication::setApplicationName(QStringLiteral("tavrin"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tavrin"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tavrin"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    qttranslations::install(&app);

    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == u"--warning") {
        QMessageBox::warning(nullptr, arguments.value(2), arguments.value(3));
        return 0;
    }

    LineReader input(STDIN_FILENO);
    QByteArray line;
    while (!input.takeLine(&line)) {
        if (!input.fill())
            return 2;   // the app went away before it said what to show
    }
    QJsonParseError error{};
    const QJsonDocument options = QJsonDocument::fromJson(line, &error);
    if (!options.isObject()) {
        std::fprintf(stderr, "tavrin-file-dialog: bad options: %s\n", qPrintable(error.errorString()));
        return 2;
    }
    Dialog dialog(options.object());

    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, &app, [&] {
        if (!input.fill()) {
            // The app closed its end (or is gone): nobody waits for an answer.
            commands.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        QByteArray command;
        while (input.takeLine(&command))
            dialog.command(QJsonDocument::fromJson(command).object());
    });
    // Commands that came with the options.
    QMetaObject::invokeMethod(&app, [&] {
        QByteArray command;
        while (input.takeLine(&command))
            dialog.command(QJsonDocument::fromJson(command).object());
    }, Qt::QueuedConnection);
    return app.exec();
}
