/*
 * Tests the file chooser along its two ways of asking. With a fake portal on the session bus, a
 * request goes out over D-Bus and comes back as a Response signal on a request object. With no
 * portal, or one that stays silent or fails, a helper process shows Qt's dialog, and
 * FileDialogDriver reads and operates it from outside. Both ways end in accepted or rejected on
 * the chooser, which spies record. Answers arrive through the event loop, so the tests poll with
 * long limits, and cleanup() waits until no dialog is left for the next test.
 */
#include "filechooser.h"
#include "thememanager.h"
#include "ui/filedialogdriver.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

// The chooser against a fake desktop portal on the test's private session bus, and Qt's own
// dialog, shown by the real tavrin-file-dialog helper, when no portal is there.
class tst_FileChooser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void portalAnswers_data();
    void portalAnswers();
    void silentPortalLeavesQtsDialog();
    void reopenClosesTheWaitingRequest();
    void portalLeavingRejects();
    void portalParentWindow_data();
    void portalParentWindow();
    void qtDialogPicksSeveralFiles_data();
    void qtDialogPicksSeveralFiles();
    void qtDialogSaves();
    void qtDialogCancels();
    void qtDialogFollowsTheChooser();
    void qtDialogInAnotherProcess();
    void qtDialogOverTheAppsWindow();
    void helperMissingOrFailingRejects_data();
    void helperMissingOrFailingRejects();
};

namespace {

// The chooser looks for the portal under this bus name and path, so the fake has to claim exactly
// these.
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

// org.freedesktop.portal.Desktop on a connection of its own: says its FileChooser version, takes
// OpenFile/SaveFile and answers through the Request object the caller named.
class FakePortal : public QDBusVirtualObject {
public:
    // Pick and Cancel reply with the request's path and then signal the result; PickBeforeReply
    // signals first. Fail answers the call with a D-Bus error, and Never hands out the path but
    // sends no result.
    enum class Answer { Pick, Cancel, PickBeforeReply, Fail, Never };
    Answer answer = Answer::Pick;
    // When false, the version query is counted but left without a reply, which makes a portal that
    // owns its name and stays silent.
    bool answerCheck = true;
    // Sent with a pick alone; a cancelled request carries no uris, whatever is set here.
    QStringList uris;

    // What the last call brought.
    QString method;
    QString parentWindow;
    QString title;
    QVariantMap options;
    QString requestPath;
    // Version queries and dialog requests are counted apart, so a test can tell a chooser that
    // gave up after the query from one that went on to ask.
    int checks = 0;
    int calls = 0;
    // Paths of the request objects the caller closed, in order of arrival.
    QStringList closed;

    // A connection name of its own keeps the fake apart from the chooser's session connection, so
    // the two talk over the bus as two processes would and the fake can leave alone.
    explicit FakePortal(const QString &connectionName)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    {
    }
    ~FakePortal() override { stop(); }

    bool start()
    {
        // The object is registered before the name is claimed, so a caller that sees the name also
        // finds the object. SubPath also routes calls on paths below kPath here, which Close on a
        // request object needs.
        return m_bus.isConnected()
            && m_bus.registerVirtualObject(kPath, this, QDBusConnection::SubPath)
            && m_bus.registerService(kService);
    }
    void stop()
    {
        if (!m_bus.isConnected())
            return;
        m_bus.unregisterService(kService);
        m_bus.unregisterObject(kPath, QDBusConnection::UnregisterTree);
        // The name is copied before the disconnect. The connection closes when its last reference
        // goes, so m_bus is replaced by an unconnected one; that also makes a second stop() return
        // at the top.
        const QString name = m_bus.name();
        QDBusConnection::disconnectFromBus(name);
        m_bus = QDBusConnection(name);
    }

    // Empty, because calls are matched by member name in handleMessage and need no description.
    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // A copy that is not const, since respond() takes the connection by plain reference.
        QDBusConnection bus(connection);
        if (message.member() == u"Get") {
            ++checks;
            if (answerCheck)
                bus.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(4)))));
            // Returning true says the message was dealt with. Returning false here would have
            // QtDBus send an error at once, and the silent portal would not be silent.
            return true;   // unanswered: the caller's own timeout ends the wait
        }
        if (message.member() == u"Close") {
            closed.append(message.path());
            bus.send(message.createReply());
            return true;
        }
        // Other members are left to QtDBus, which answers them with an error.
        if (message.member() != u"OpenFile" && message.member() != u"SaveFile")
            return false;
        ++calls;
        method = message.member();
        const QList<QVariant> args = message.arguments();
        parentWindow = args.value(0).toString();
        title = args.value(1).toString();
        // The options arrive as a packed D-Bus argument, so they have to be cast to a map before a
        // key can be looked up.
        options = qdbus_cast<QVariantMap>(args.value(2));
        // The request path is built from the caller's bus name and token. A caller :1.42 loses the
        // colon and has its dots turned into underscores, so with token t the path ends in
        // /request/1_42/t.
        QString sender = message.service();
        sender.remove(0, 1).replace(u'.', u'_');
        requestPath = kPath + QStringLiteral("/request/") + sender + u'/' + options.value(QStringLiteral("handle_token")).toString();
        switch (answer) {
        case Answer::Fail:
            bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"), QStringLiteral("no")));
            return true;
        case Answer::PickBeforeReply:
            // The result goes out before the caller has been told the request's path. It is heard
            // only by a caller that worked the path out from its own token and listened before
            // calling.
            respond(bus, 0);
            bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(requestPath))));
            return true;
        case Answer::Pick:
        case Answer::Cancel:
            bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(requestPath))));
            // Response code 0 means success and 1 means the user cancelled.
            respond(bus, answer == Answer::Pick ? 0 : 1);
            return true;
        case Answer::Never:
            bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(requestPath))));
            return true;
        }
        return true;
    }

private:
    QDBusConnection m_bus;

    void respond(QDBusConnection &bus, uint code)
    {
        // The signal comes from the path last stored in requestPath, so the caller's request has
        // to be read before this is called.
        QDBusMessage signal = QDBusMessage::createSignal(requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        QVariantMap results;
        if (code == 0)
            results.insert(QStringLiteral("uris"), uris);
        signal << code << results;
        bus.send(signal);
    }
};

// The portal's a(sa(us)) as "name: 0:*.a 0:*.b" lines.
QStringList decodeFilters(const QVariant &value)
{
    QStringList lines;
    // Being const matters: it picks the reading forms of beginArray and beginStructure, where a
    // non-const argument would pick the writing ones.
    const QDBusArgument arg = value.value<QDBusArgument>();
    // Each begin needs its matching end, in nesting order: the array of filters, a filter's
    // structure, its array of patterns, a pattern's structure. A filter with patterns *.mp3 and
    // *.FLAC named 音频 gives "音频: 0:*.mp3 0:*.FLAC". Type 0 marks a glob pattern.
    arg.beginArray();
    while (!arg.atEnd()) {
        arg.beginStructure();
        QString line;
        arg >> line;
        line += u':';
        arg.beginArray();
        while (!arg.atEnd()) {
            uint type = 0;
            QString pattern;
            arg.beginStructure();
            arg >> type >> pattern;
            arg.endStructure();
            line += u' ' + QString::number(type) + u':' + pattern;
        }
        arg.endArray();
        arg.endStructure();
        lines.append(line);
    }
    arg.endArray();
    return lines;
}

bool shownFileDialog()
{
    // An empty answer means that no dialog could be reached.
    return !FileDialogDriver::probe().isEmpty();
}

// Makes a file of one byte; true means it was both opened and written.
bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// One character between U+4E00 and U+9FFF, the main block of Chinese characters, is enough; an
// empty text gives false.
bool hasHan(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; });
}

} // namespace

void tst_FileChooser::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    // Generous for the fake: on a loaded machine it may answer late, never wrongly.
    FileChooser::setPortalCheckTimeoutMs(60000);
}

void tst_FileChooser::cleanup()
{
    // Undoes the short limit of the silent-portal test and the themes set by the dialog tests,
    // also when a test stopped early on a failed check.
    FileChooser::setPortalCheckTimeoutMs(60000);
    ThemeManager::shared()->setSelectedTheme(ThemeManager::AppTheme::System);
    // Nothing of one test stays on screen for the next: a chooser gone closes its helper.
    QTRY_VERIFY_WITH_TIMEOUT(!shownFileDialog(), 30000);
}

// The crashed dialog's socket folder, left behind by the helper that could not take it away.
void tst_FileChooser::cleanupTestCase()
{
    QVERIFY(!shownFileDialog());   // removes a crashed dialog's socket
    // rmdir takes away an empty folder alone, so the socket has to be gone first. The process id
    // in the name keeps test runs apart.
    QDir().rmdir(QDir::tempPath() + QStringLiteral("/tavrin-file-dialog-test-%1").arg(QCoreApplication::applicationPid()));
}

void tst_FileChooser::portalAnswers_data()
{
    QTest::addColumn<FileChooser::Mode>("mode");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("uris");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("accepted");   // empty: rejected
    using M = FileChooser::Mode;
    using A = FakePortal::Answer;
    // The uris are percent-encoded and the accepted paths are plain: a%20b.mp3 must come back as
    // "a b.mp3".
    const QStringList two{u"file:///music/a%20b.mp3"_qs, u"file:///music/c.flac"_qs};
    QTest::newRow("open many") << M::OpenMany << int(A::Pick) << two << u"OpenFile"_qs
                               << QStringList{u"/music/a b.mp3"_qs, u"/music/c.flac"_qs};
    QTest::newRow("open one") << M::OpenOne << int(A::Pick) << two.mid(1) << u"OpenFile"_qs
                              << QStringList{u"/music/c.flac"_qs};
    QTest::newRow("save") << M::Save << int(A::Pick) << QStringList{u"file:///home/u/%E6%AD%8C.lxmc"_qs}
                          << u"SaveFile"_qs << QStringList{u"/home/u/歌.lxmc"_qs};
    // The fake is given uris in the cancel rows too, but does not send them with code 1; an empty
    // accepted list tells the test to expect rejected().
    QTest::newRow("cancel open") << M::OpenMany << int(A::Cancel) << two << u"OpenFile"_qs << QStringList();
    QTest::newRow("cancel save") << M::Save << int(A::Cancel) << two << u"SaveFile"_qs << QStringList();
    QTest::newRow("answer before the reply") << M::OpenMany << int(A::PickBeforeReply) << two << u"OpenFile"_qs
                                             << QStringList{u"/music/a b.mp3"_qs, u"/music/c.flac"_qs};
}

void tst_FileChooser::portalAnswers()
{
    QFETCH(FileChooser::Mode, mode);
    QFETCH(int, answer);
    QFETCH(QStringList, uris);
    QFETCH(QString, method);
    QFETCH(QStringList, accepted);
    FakePortal portal(u"fakeportal"_qs);
    portal.answer = FakePortal::Answer(answer);
    portal.uris = uris;
    QVERIFY(portal.start());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    FileChooser chooser;
    chooser.setTitle(u"导入歌单"_qs);
    chooser.setMode(mode);
    // The mixed case of *.FLAC is on purpose: the pattern has to reach the portal as written.
    chooser.setNameFilters({u"洛雪歌单 (*.lxmc)"_qs, u"音频 (*.mp3 *.FLAC)"_qs});
    chooser.setSuggestedName(u"我的歌单.lxmc"_qs);
    chooser.setCurrentFolder(QUrl::fromLocalFile(folder.path()));
    chooser.setAcceptLabel(u"导入"_qs);
    QSignalSpy acceptedSpy(&chooser, &FileChooser::accepted);
    QSignalSpy rejectedSpy(&chooser, &FileChooser::rejected);
    chooser.open();
    QCOMPARE(portal.checks, 0);   // nothing waited on the bus
    // Waits for either signal, so a wrong outcome shows in the comparisons below and not as a
    // timeout.
    QTRY_VERIFY_WITH_TIMEOUT(acceptedSpy.size() + rejectedSpy.size() > 0, 30000);

    QCOMPARE(portal.calls, 1);
    QCOMPARE(portal.method, method);
    QCOMPARE(portal.title, u"导入歌单"_qs);
    QCOMPARE(portal.parentWindow, QString());   // offscreen has no X11 window
    QCOMPARE(portal.options.value(u"accept_label"_qs).toString(), u"导入"_qs);
    QVERIFY(!portal.options.value(u"handle_token"_qs).toString().isEmpty());
    // The label reaches the portal without its bracketed patterns, which travel beside it as
    // separate entries.
    QCOMPARE(decodeFilters(portal.options.value(u"filters"_qs)),
             (QStringList{u"洛雪歌单: 0:*.lxmc"_qs, u"音频: 0:*.mp3 0:*.FLAC"_qs}));
    if (mode == FileChooser::Mode::Save) {
        QCOMPARE(portal.options.value(u"current_name"_qs).toString(), u"我的歌单.lxmc"_qs);
        // The portal takes the folder as bytes in the file system's encoding with a closing zero
        // byte, so the zero is part of the comparison.
        QCOMPARE(portal.options.value(u"current_folder"_qs).toByteArray(), QFile::encodeName(folder.path()) + '\0');
        QVERIFY(!portal.options.contains(u"multiple"_qs));
    } else {
        QCOMPARE(portal.options.value(u"multiple"_qs).toBool(), mode == FileChooser::Mode::OpenMany);
        QVERIFY(!portal.options.contains(u"current_name"_qs));
    }

    QVERIFY(!chooser.isVisible());
    QCOMPARE(chooser.backend(), FileChooser::Backend::None);
    if (accepted.isEmpty()) {
        QCOMPARE(rejectedSpy.size(), 1);
        QCOMPARE(acceptedSpy.size(), 0);
        return;
    }
    QCOMPARE(rejectedSpy.size(), 0);
    QCOMPARE(acceptedSpy.size(), 1);
    QStringList paths;
    // The signal's first argument is the list of urls; turning them into local paths also decodes
    // them.
    for (const QUrl &url : acceptedSpy.at(0).at(0).value<QList<QUrl>>())
        paths.append(url.toLocalFile());
    QCOMPARE(paths, accepted);
    if (mode == FileChooser::Mode::Save)   // the folder the file went to, for the owner's rules
        QCOMPARE(chooser.currentFolder(), QUrl::fromLocalFile(u"/home/u"_qs));
    QVERIFY(!shownFileDialog());   // the portal's answer is the only one
}

// A portal that takes the name but never answers: the app goes on and Qt's dialog comes instead.
void tst_FileChooser::silentPortalLeavesQtsDialog()
{
    FakePortal portal(u"fakeportal"_qs);
    portal.answerCheck = false;
    QVERIFY(portal.start());
    // Short, because this wait is meant to run out. The 60 seconds of initTestCase would outlast
    // the 30 given to the spy below.
    FileChooser::setPortalCheckTimeoutMs(200);
    FileChooser chooser;
    chooser.setMode(FileChooser::Mode::OpenMany);
    QSignalSpy visible(&chooser, &FileChooser::visibleChanged);
    chooser.open();
    QCOMPARE(portal.checks, 0);
    QVERIFY(visible.wait(30000));
    QCOMPARE(chooser.backend(), FileChooser::Backend::QtDialog);
    // One query and no request: the chooser gave up after the silence and did not send OpenFile.
    QCOMPARE(portal.checks, 1);
    QCOMPARE(portal.calls, 0);
    QTRY_VERIFY_WITH_TIMEOUT(shownFileDialog(), 30000);

    // One that fails the request itself also leaves Qt's dialog.
    chooser.reject();
    // The first dialog has to be gone before the second open(), or a probe could still find the
    // old one.
    QTRY_VERIFY_WITH_TIMEOUT(!shownFileDialog(), 30000);
    portal.answerCheck = true;
    portal.answer = FakePortal::Answer::Fail;
    // The query will be answered this time, so the limit goes back up to keep a slow machine from
    // taking the silent path again.
    FileChooser::setPortalCheckTimeoutMs(60000);
    chooser.open();
    QTRY_COMPARE_WITH_TIMEOUT(chooser.backend(), FileChooser::Backend::QtDialog, 30000);
    // The request did reach the portal, so the dialog came from its error reply and not from the
    // version query.
    QCOMPARE(portal.calls, 1);
}

// A chooser that never answered is asked anew: the old request is closed and its late answer is
// not heard.
void tst_FileChooser::reopenClosesTheWaitingRequest()
{
    FakePortal portal(u"fakeportal"_qs);
    portal.answer = FakePortal::Answer::Never;
    portal.uris = {u"file:///music/old.mp3"_qs};
    QVERIFY(portal.start());
    FileChooser chooser;
    chooser.setMode(FileChooser::Mode::OpenMany);
    QSignalSpy acceptedSpy(&chooser, &FileChooser::accepted);
    chooser.open();
    QTRY_COMPARE_WITH_TIMEOUT(portal.calls, 1, 30000);
    // Waiting for the backend as well as the call makes sure that the chooser counts the first
    // request as running before it is asked again.
    QTRY_COMPARE_WITH_TIMEOUT(chooser.backend(), FileChooser::Backend::Portal, 30000);
    const QString first = portal.requestPath;

    // The fake's answer is changed before the second open(), so the first request stays unanswered
    // and the second is picked at once.
    portal.answer = FakePortal::Answer::Pick;
    portal.uris = {u"file:///music/new.mp3"_qs};
    chooser.open();
    QTRY_COMPARE_WITH_TIMEOUT(acceptedSpy.size(), 1, 30000);
    QCOMPARE(portal.calls, 2);
    // A fresh token for each request gives each a path of its own, which keeps their answers
    // apart.
    QVERIFY(portal.requestPath != first);
    // Polled, since Close is a separate message and may arrive after the new pick. The list must
    // hold the first path alone.
    QTRY_COMPARE_WITH_TIMEOUT(portal.closed, QStringList{first}, 30000);
    QCOMPARE(acceptedSpy.at(0).at(0).value<QList<QUrl>>(), QList<QUrl>{QUrl(u"file:///music/new.mp3"_qs)});
}

void tst_FileChooser::portalLeavingRejects()
{
    // On the heap so that it can be destroyed in the middle of the test.
    auto portal = std::make_unique<FakePortal>(u"fakeportal"_qs);
    portal->answer = FakePortal::Answer::Never;
    QVERIFY(portal->start());
    FileChooser chooser;
    QSignalSpy rejectedSpy(&chooser, &FileChooser::rejected);
    chooser.open();
    QTRY_COMPARE_WITH_TIMEOUT(chooser.backend(), FileChooser::Backend::Portal, 30000);
    // Both waits are needed: the portal must hold an open request when it goes.
    QTRY_COMPARE_WITH_TIMEOUT(portal->calls, 1, 30000);
    // The destructor runs stop(), which gives up the bus name with the request still open. No
    // Response will come, so the chooser has to notice the name leaving.
    portal.reset();
    QVERIFY(rejectedSpy.wait(30000));
    QVERIFY(!chooser.isVisible());
}

void tst_FileChooser::portalParentWindow_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<quintptr>("id");
    QTest::addColumn<QString>("expected");
    // The id is written in hex with no 0x: 0x3a00007 becomes x11:3a00007.
    QTest::newRow("x11") << u"xcb"_qs << quintptr(0x3a00007) << u"x11:3a00007"_qs;
    QTest::newRow("wayland") << u"wayland"_qs << quintptr(7) << QString();
    QTest::newRow("offscreen") << u"offscreen"_qs << quintptr(7) << QString();
    // An id of 0 means there is no window to name, so even xcb gives an empty text.
    QTest::newRow("no window yet") << u"xcb"_qs << quintptr(0) << QString();
}

void tst_FileChooser::portalParentWindow()
{
    QFETCH(QString, platform);
    QFETCH(quintptr, id);
    QFETCH(QString, expected);
    QCOMPARE(FileChooser::portalParentWindow(platform, id), expected);
}

void tst_FileChooser::qtDialogPicksSeveralFiles_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
}

// No portal on the bus: Qt's own dialog, in Chinese and in the look, picks several files by
// control-click and hands back every one.
void tst_FileChooser::qtDialogPicksSeveralFiles()
{
    QFETCH(bool, dark);
    ThemeManager::shared()->setSelectedTheme(dark ? ThemeManager::AppTheme::Dark : ThemeManager::AppTheme::Light);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // notes.txt is there to be hidden by the first filter; the long name puts the column widths to
    // the test.
    for (const char *name : {"一.mp3", "二.flac", "三 long name of a song.mp3", "notes.txt"})
        QVERIFY(touch(folder.filePath(QString::fromUtf8(name))));

    FileChooser chooser;
    chooser.setTitle(u"导入本地音频"_qs);
    chooser.setMode(FileChooser::Mode::OpenMany);
    chooser.setNameFilters({u"音频 (*.mp3 *.flac)"_qs, u"所有文件 (*)"_qs});
    chooser.setCurrentFolder(QUrl::fromLocalFile(folder.path()));
    QSignalSpy acceptedSpy(&chooser, &FileChooser::accepted);
    chooser.open();
    // No fake portal is started here, so the chooser ends up at Qt's dialog.
    QTRY_COMPARE_WITH_TIMEOUT(chooser.backend(), FileChooser::Backend::QtDialog, 30000);
    QVERIFY(chooser.isVisible());
    QJsonObject dialog;
    // The assignment inside the condition keeps the first probe that has an answer, so the checks
    // below read one and the same state.
    QTRY_VERIFY_WITH_TIMEOUT(!(dialog = FileDialogDriver::probe()).isEmpty(), 30000);
    QVERIFY(dialog.value(u"nonNative").toBool());
    QCOMPARE(dialog.value(u"mode").toString(), u"open many"_qs);
    QCOMPARE(dialog.value(u"title").toString(), u"导入本地音频"_qs);
    QCOMPARE(dialog.value(u"folder").toString(), QDir(folder.path()).absolutePath());

    // Qt's own words are Chinese.
    const QJsonObject texts = dialog.value(u"texts").toObject();
    // These are texts Qt supplies itself, as no accept label was set; one Chinese character in
    // each shows that the translation is loaded.
    for (const char *text : {"open", "cancel", "fileNameLabel", "fileTypeLabel", "lookInLabel"}) {
        const QString shown = texts.value(QLatin1String(text)).toString();
        QVERIFY2(hasHan(shown), qPrintable(QLatin1String(text) + u": " + shown));
    }

    // The look's palette, on the dialog and on its list.
    QVERIFY(dialog.value(u"treeVisible").toBool());
    const int windowGray = dialog.value(u"windowGray").toInt();
    const int baseGray = dialog.value(u"baseGray").toInt();
    const int textGray = dialog.value(u"textGray").toInt();
    // Grays run from dark to light, and the two looks have limits far apart: dark wants grounds
    // below 70 and text above 200, light wants grounds above 200 and text below 60.
    QVERIFY2(dark ? windowGray < 70 && baseGray < 70 && textGray > 200 : windowGray > 200 && baseGray > 200 && textGray < 60,
             qPrintable(QStringLiteral("%1 %2 %3").arg(windowGray).arg(baseGray).arg(textGray)));

    // Several at once: the list takes a control-click as one more file.
    QVERIFY(dialog.value(u"extendedSelection").toBool());
    // Asks the dialog anew on each call, because the list fills some time after the dialog
    // appears.
    const auto rows = [] {
        QStringList names;
        for (const QJsonValue &row : FileDialogDriver::probe().value(u"rows").toArray())
            names.append(row.toString());
        return names;
    };
    QTRY_VERIFY_WITH_TIMEOUT(rows().contains(u"一.mp3"_qs) && rows().contains(u"二.flac"_qs)
                                 && rows().contains(u"三 long name of a song.mp3"_qs),
                             30000);
    QVERIFY(!rows().contains(u"notes.txt"_qs));   // the first filter is on

    // The columns lie side by side, each as wide as its title needs, all in the view.
    QTRY_VERIFY_WITH_TIMEOUT(FileDialogDriver::probe().value(u"columns").toArray().at(0).toObject().value(u"size").toInt() > 0, 30000);
    dialog = FileDialogDriver::probe();
    // The right edge of the columns passed so far. If the first is at 0 and 200 wide, the next
    // must start at 200 or later; hidden columns do not move the edge.
    int right = 0;
    const QJsonArray columns = dialog.value(u"columns").toArray();
    for (qsizetype logical = 0; logical < columns.size(); ++logical) {
        const QJsonObject column = columns.at(logical).toObject();
        if (column.value(u"hidden").toBool())
            continue;
        const int position = column.value(u"position").toInt();
        const int size = column.value(u"size").toInt();
        const int hint = column.value(u"hint").toInt();
        QVERIFY2(position >= right, qPrintable(QString::number(logical)));
        QVERIFY2(size >= hint, qPrintable(QStringLiteral("column %1: %2 < %3").arg(logical).arg(size).arg(hint)));
        right = position + size;
    }
    const int viewport = dialog.value(u"viewportWidth").toInt();
    // After the loop, right is the end of the last shown column, so this fails when the list would
    // need to scroll sideways.
    QVERIFY2(right <= viewport, qPrintable(QStringLiteral("%1 > %2").arg(right).arg(viewport)));

    const QString grabPath = QStringLiteral(TAVRIN_TEST_BINARY_DIR "/filechooser-%1.png").arg(dark ? u"dark"_qs : u"light"_qs);
    // The helper draws and saves the picture itself. Its gray shows what was really painted, where
    // the values above come from the palette.
    const QJsonObject grab = FileDialogDriver::ask({{u"cmd"_qs, u"grab"_qs}, {u"path"_qs, grabPath}});
    QVERIFY(grab.value(u"ok").toBool());
    QVERIFY(!QImage(grabPath).isNull());
    const int grabGray = grab.value(u"listGray").toInt();   // below the rows: the list's ground
    QVERIFY2(dark ? grabGray < 80 : grabGray > 180, qPrintable(QString::number(grabGray)));

    FileDialogDriver driver;
    QVERIFY(driver.select({u"一.mp3"_qs, u"三 long name of a song.mp3"_qs}));
    // Both files have to be selected before accept is pressed, or the pick could go out with
    // fewer.
    QTRY_COMPARE_WITH_TIMEOUT(FileDialogDriver::probe().value(u"selected").toInt(), 2, 30000);
    QVERIFY(driver.press(u"accept"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(acceptedSpy.size(), 1, 30000);
    QStringList names;
    for (const QUrl &url : acceptedSpy.at(0).at(0).value<QList<QUrl>>())
        names.append(QFileInfo(url.toLocalFile()).fileName());
    // The order of the picked files is not part of the promise, so both lists are sorted.
    names.sort();
    QStringList expected{u"一.mp3"_qs, u"三 long name of a song.mp3"_qs};
    expected.sort();
    QCOMPARE(names, expected);
    QVERIFY(!chooser.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!shownFileDialog(), 30000);
}

// A save starts in the folder with the suggested name; its button says so in Chinese.
void tst_FileChooser::qtDialogSaves()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    FileChooser chooser;
    chooser.setMode(FileChooser::Mode::Save);
    chooser.setNameFilters({u"洛雪歌单 (*.lxmc)"_qs});
    chooser.setCurrentFolder(QUrl::fromLocalFile(folder.path()));
    chooser.setSuggestedName(u"我的歌单.lxmc"_qs);
    QSignalSpy acceptedSpy(&chooser, &FileChooser::accepted);
    chooser.open();
    QTRY_COMPARE_WITH_TIMEOUT(chooser.backend(), FileChooser::Backend::QtDialog, 30000);
    QJsonObject dialog;
    QTRY_VERIFY_WITH_TIMEOUT(!(dialog = FileDialogDriver::probe()).isEmpty(), 30000);
    QCOMPARE(dialog.value(u"mode").toString(), u"save"_qs);
    const QString save = dialog.value(u"texts").toObject().value(u"save").toString();
    QVERIFY2(hasHan(save), qPrintable(save));
    QCOMPARE(dialog.value(u"typedName").toString(), u"我的歌单.lxmc"_qs);
    // Nothing is typed: the suggested name alone has to be enough, and the file need not exist.
    QVERIFY(FileDialogDriver().press(u"accept"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(acceptedSpy.size(), 1, 30000);
    QCOMPARE(acceptedSpy.at(0).at(0).value<QList<QUrl>>(), QList<QUrl>{QUrl::fromLocalFile(folder.filePath(u"我的歌单.lxmc"_qs))});
    QCOMPARE(chooser.currentFolder().toLocalFile(), QDir(folder.path()).absolutePath());
}

// Cancelling hands back nothing; while it is open the dialog follows a change of the look.
void tst_FileChooser::qtDialogCancels()
{
    ThemeManager::shared()->setSelectedTheme(ThemeManager::AppTheme::Light);
    FileChooser chooser;
    chooser.setMode(FileChooser::Mode::OpenOne);
    chooser.setAcceptLabel(u"导入"_qs);
    QSignalSpy acceptedSpy(&chooser, &FileChooser::accepted);
    QSignalSpy rejectedSpy(&chooser, &FileChooser::rejected);
    chooser.open();
    QTRY_COMPARE_WITH_TIMEOUT(chooser.backend(), FileChooser::Backend::QtDialog, 30000);
    QJsonObject dialog;
    QTRY_VERIFY_WITH_TIMEOUT(!(dialog = FileDialogDriver::probe()).isEmpty(), 30000);
    QCOMPARE(dialog.value(u"mode").toString(), u"open one"_qs);
    // The chooser's accept label replaces Qt's own text on the open button.
    QCOMPARE(dialog.value(u"texts").toObject().value(u"open").toString(), u"导入"_qs);
    // No folder asked for: home, and the chooser says so.
    QCOMPARE(dialog.value(u"folder").toString(), QDir::homePath());
    QTRY_COMPARE_WITH_TIMEOUT(chooser.currentFolder().toLocalFile(), QDir::homePath(), 30000);
    QVERIFY(dialog.value(u"windowGray").toInt() > 200);
    ThemeManager::shared()->setSelectedTheme(ThemeManager::AppTheme::Dark);
    // The 200 is used when the probe has no answer, so a dialog that cannot be reached does not
    // pass for a dark one.
    QTRY_VERIFY_WITH_TIMEOUT(FileDialogDriver::probe().value(u"windowGray").toInt(200) < 70, 30000);
    QVERIFY(FileDialogDriver().cancel());
    QTRY_COMPARE_WITH_TIMEOUT(rejectedSpy.size(), 1, 30000);
    QCOMPARE(acceptedSpy.size(), 0);
    QVERIFY(!chooser.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!shownFileDialog(), 30000);
}

// The chooser's own calls reach the dialog: open() again keeps the one shown, its folder can be
// changed and is told back, accept() is the accept button (a missing file is refused), reject()
// closes it at once.
void tst_FileChooser::qtDialogFollowsTheChooser()
{
    QTemporaryDir first;
    QTemporaryDir second;
    QVERIFY(first.isValid() && second.isValid());
    // A line break in the name would split it if the helper's answer were read as plain lines.
    QVERIFY(touch(second.filePath(u"歌\n名.mp3"_qs)));
    FileChooser chooser;
    chooser.setMode(FileChooser::Mode::OpenOne);
    chooser.setCurrentFolder(QUrl::fromLocalFile(first.path()));
    QSignalSpy acceptedSpy(&chooser, &FileChooser::accepted);
    QSignalSpy rejectedSpy(&chooser, &FileChooser::rejected);
    QSignalSpy folderSpy(&chooser, &FileChooser::currentFolderChanged);
    chooser.open();
    QJsonObject dialog;
    QTRY_VERIFY_WITH_TIMEOUT(!(dialog = FileDialogDriver::probe()).isEmpty(), 30000);
    // The process id stands for the dialog: the same id later means the same dialog was kept,
    // another id a new one.
    const qint64 pid = dialog.value(u"pid").toInteger();
    QCOMPARE(dialog.value(u"folder").toString(), QDir(first.path()).absolutePath());
    // The first folder must be told back before the spy is cleared below, or its late signal could
    // be counted for the second.
    QTRY_COMPARE_WITH_TIMEOUT(chooser.currentFolder().toLocalFile(), QDir(first.path()).absolutePath(), 30000);

    chooser.open();   // raised, not shown anew
    QCOMPARE(chooser.backend(), FileChooser::Backend::QtDialog);

    folderSpy.clear();
    chooser.setCurrentFolder(QUrl::fromLocalFile(second.path()));
    QTRY_COMPARE_WITH_TIMEOUT(FileDialogDriver::probe().value(u"folder").toString(), QDir(second.path()).absolutePath(), 30000);
    QCOMPARE(FileDialogDriver::probe().value(u"pid").toInteger(), pid);
    QVERIFY(folderSpy.size() >= 1);
    QCOMPARE(chooser.currentFolder().toLocalFile(), QDir(second.path()).absolutePath());

    FileDialogDriver driver;
    QVERIFY(driver.type(QUrl::fromLocalFile(second.path()), {u"nowhere.mp3"_qs}));
    chooser.accept();
    // The refusal is the dialog's: it stays, and nothing is told.
    QTRY_COMPARE_WITH_TIMEOUT(FileDialogDriver::probe().value(u"typedName").toString(), u"nowhere.mp3"_qs, 30000);
    QVERIFY(FileDialogDriver::probe().value(u"visible").toBool());
    QVERIFY(chooser.isVisible());
    // Neither signal may have come: refusing a name does not end the choice.
    QCOMPARE(acceptedSpy.size() + rejectedSpy.size(), 0);

    // Any name, newlines too, comes back whole.
    QVERIFY(driver.type(QUrl::fromLocalFile(second.path()), {u"歌\n名.mp3"_qs}));
    chooser.accept();
    QTRY_COMPARE_WITH_TIMEOUT(acceptedSpy.size(), 1, 30000);
    QCOMPARE(acceptedSpy.at(0).at(0).value<QList<QUrl>>(), QList<QUrl>{QUrl::fromLocalFile(second.filePath(u"歌\n名.mp3"_qs))});
    QTRY_VERIFY_WITH_TIMEOUT(!shownFileDialog(), 30000);

    // reject(): rejected() at once, and the dialog goes.
    chooser.open();
    QTRY_VERIFY_WITH_TIMEOUT(shownFileDialog(), 30000);
    // The accepted dialog's process is gone, so opening again starts another.
    QVERIFY(FileDialogDriver::probe().value(u"pid").toInteger() != pid);
    chooser.reject();
    // Compared with no wait in between, since the chooser rejects within the call and does not
    // wait for the helper to end.
    QCOMPARE(rejectedSpy.size(), 1);
    QVERIFY(!chooser.isVisible());
    QCOMPARE(chooser.backend(), FileChooser::Backend::None);
    QTRY_VERIFY_WITH_TIMEOUT(!shownFileDialog(), 30000);
    // Still the one pick from before: closing the dialog this way does not accept anything.
    QCOMPARE(acceptedSpy.size(), 1);
}

// Searches the libraries Linux lists as mapped into a process. A map that cannot be opened, as for
// a process already gone, gives false.
bool mapsWidgets(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Widgets");
}

// The app's side never loads Qt Widgets: the dialog's process does.
void tst_FileChooser::qtDialogInAnotherProcess()
{
    FileChooser chooser;
    chooser.open();
    QJsonObject dialog;
    QTRY_VERIFY_WITH_TIMEOUT(!(dialog = FileDialogDriver::probe()).isEmpty(), 30000);
    const qint64 pid = dialog.value(u"pid").toInteger();
    // A separate process is needed first, or the two library checks below would look at the same
    // one.
    QVERIFY(pid != QCoreApplication::applicationPid());
    QVERIFY(mapsWidgets(pid));
    QVERIFY(!mapsWidgets(QCoreApplication::applicationPid()));
}

// Centred on the app's window; on X11 also its transient, named by the window's id.
void tst_FileChooser::qtDialogOverTheAppsWindow()
{
    QWindow window;
    window.setGeometry(100, 50, 600, 450);   // inside the offscreen screen too
    window.show();
    // The window has to be on screen first, as its place is what the dialog is centred on.
    QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
    FileChooser chooser(&window);
    chooser.open();
    QJsonObject dialog;
    QTRY_VERIFY_WITH_TIMEOUT(!(dialog = FileDialogDriver::probe()).isEmpty(), 30000);
    const QJsonArray geometry = dialog.value(u"geometry").toArray();
    const QRect placed(geometry.at(0).toInt(), geometry.at(1).toInt(), geometry.at(2).toInt(), geometry.at(3).toInt());
    const QPoint offset = placed.center() - window.geometry().center();
    // Up to 39 pixels off, both directions added, is accepted: 15 and 20 make 35 and pass, 25 and
    // 20 make 45 and fail.
    QVERIFY2(offset.manhattanLength() < 40, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    QVERIFY(placed.width() <= 820 && placed.height() <= 540);
    const qint64 parent = dialog.value(u"transientParent").toInteger();
    if (QGuiApplication::platformName() == u"xcb")
        QCOMPARE(parent, qint64(window.winId()));
    else
        QCOMPARE(parent, qint64(0));   // no window id to name elsewhere
}

void tst_FileChooser::helperMissingOrFailingRejects_data()
{
    QTest::addColumn<QString>("helper");   // a shell script, or empty for a path that is not there
    QTest::addColumn<bool>("crashInShow"); // the real helper, made to crash while shown
    QTest::newRow("missing") << QString() << false;
    // $$ is the script's own process id, so the shell kills itself before it reads anything.
    QTest::newRow("crashes at start") << u"kill -SEGV $$"_qs << false;
    // Takes one line of the request and then ends with code 3, without a word about files.
    QTest::newRow("ends without an answer") << u"read line; exit 3"_qs << false;
    QTest::newRow("crashes while shown") << QString() << true;
}

// No helper, or one that fails: rejected() comes, with a warning, and nothing waits.
void tst_FileChooser::helperMissingOrFailingRejects()
{
    QFETCH(QString, helper);
    QFETCH(bool, crashInShow);
    // Kept so that the tests after this one find the real helper again.
    const QByteArray real = qgetenv("TAVRIN_FILE_DIALOG");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The crash row leaves the variable alone, because it needs the real helper to get as far as
    // showing its dialog.
    if (!crashInShow) {
        QString path = folder.filePath(u"no-such-helper"_qs);
        if (!helper.isEmpty()) {
            path = folder.filePath(u"helper.sh"_qs);
            QFile script(path);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\n" + helper.toUtf8() + "\n");
            script.close();
            // Without the execute bit the script could not be started, and the row would test the
            // missing helper over again.
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        qputenv("TAVRIN_FILE_DIALOG", QFile::encodeName(path));
    }
    // A failed check returns from the function early, so the variable is put back by a guard and
    // not by a last line.
    const auto restore = qScopeGuard([&real] { qputenv("TAVRIN_FILE_DIALOG", real); });
    // This does more than quieten the log: QtTest fails the test if the expected warning does not
    // come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Qt's file dialog is not available .*; nothing picked"_qs));
    FileChooser chooser;
    QSignalSpy acceptedSpy(&chooser, &FileChooser::accepted);
    QSignalSpy rejectedSpy(&chooser, &FileChooser::rejected);
    QElapsedTimer clock;
    clock.start();
    chooser.open();
    QVERIFY(clock.elapsed() < 5000);   // open() never waits on the helper
    QCOMPARE(rejectedSpy.size(), 0);   // told later, as every answer
    if (crashInShow) {
        QTRY_VERIFY_WITH_TIMEOUT(shownFileDialog(), 30000);
        // The reply is not looked at, since the helper goes down while handling the command.
        FileDialogDriver::ask({{u"cmd"_qs, u"crash"_qs}});
    }
    // Exactly one rejection, whichever way the helper failed.
    QTRY_COMPARE_WITH_TIMEOUT(rejectedSpy.size(), 1, 30000);
    QCOMPARE(acceptedSpy.size(), 0);
    QVERIFY(!chooser.isVisible());
    QCOMPARE(chooser.backend(), FileChooser::Backend::None);
}

QTEST_MAIN(tst_FileChooser)
#include "tst_filechooser.moc"
