#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

// Drives Qt's own file dialog (the file chooser's fallback), shown by the tavrin-file-dialog
// helper, as a user does: names typed into its name field, then its accept or cancel button
// pressed. The helper takes these over a local socket when the test's environment has
// TAVRIN_FILE_DIALOG_TEST=1 (tavrin_test's FILE_DIALOG sets it, with the helper's path). For C++
// tests and, registered as a singleton, for QML tests.
class FileDialogDriver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // One request to the dialog shown for this process; empty when none is shown.
    static QJsonObject ask(const QJsonObject &request)
    {
        // Each helper listens on a socket of its own in this folder (one gone may have left its).
        const QDir folder(QDir::tempPath() + QStringLiteral("/tavrin-file-dialog-test-%1").arg(QCoreApplication::applicationPid()));
        const QStringList sockets = folder.entryList(QDir::System | QDir::NoDotAndDotDot, QDir::Time);
        for (const QString &name : sockets) {
            QLocalSocket socket;
            socket.connectToServer(folder.filePath(name));
            if (!socket.waitForConnected(10000)) {
                if (socket.error() == QLocalSocket::ConnectionRefusedError)
                    QFile::remove(folder.filePath(name));   // its dialog crashed
                continue;
            }
            socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
            while (!socket.canReadLine() && socket.waitForReadyRead(30000)) {
            }
            const QJsonObject answer = QJsonDocument::fromJson(socket.readLine()).object();
            if (answer.value(u"visible").toBool())
                return answer;
        }
        return {};
    }
    // What the shown dialog looks like (see the helper's "probe"), or empty.
    static QJsonObject probe() { return ask({{u"cmd"_qs, u"probe"_qs}}); }

    Q_INVOKABLE bool isShown() const { return !probe().isEmpty(); }
    // The dialog's mode as the chooser's names it: "open one", "open many" or "save"; empty when
    // none is shown.
    Q_INVOKABLE QString mode() const { return probe().value(u"mode").toString(); }
    // The name the dialog offers (a save's suggested name).
    Q_INVOKABLE QString typedName() const { return probe().value(u"typedName").toString(); }
    // Goes to folder, types the names (several in quotes, as the dialog lists them) and presses
    // the accept button. False while no dialog is shown or its button does not take the names
    // yet: call it again, until it was true once (QTRY_VERIFY and tryVerify evaluate their
    // expression once more after it held: keep the answer, e.g. picked = picked || pick(…)).
    Q_INVOKABLE bool pick(const QUrl &folder, const QStringList &names) const
    {
        return ask({{u"cmd"_qs, u"pick"_qs}, {u"folder"_qs, folder.toString(QUrl::FullyEncoded)},
                    {u"names"_qs, QJsonArray::fromStringList(names)}})
            .value(u"ok")
            .toBool();
    }
    // As pick(), without pressing the button.
    Q_INVOKABLE bool type(const QUrl &folder, const QStringList &names) const
    {
        return ask({{u"cmd"_qs, u"type"_qs}, {u"folder"_qs, folder.toString(QUrl::FullyEncoded)},
                    {u"names"_qs, QJsonArray::fromStringList(names)}})
            .value(u"ok")
            .toBool();
    }
    // A click on the first name in the list, a control-click on each other.
    Q_INVOKABLE bool select(const QStringList &names) const
    {
        return ask({{u"cmd"_qs, u"select"_qs}, {u"names"_qs, QJsonArray::fromStringList(names)}}).value(u"ok").toBool();
    }
    // Presses the accept button ("accept") or the cancel button ("cancel").
    Q_INVOKABLE bool press(const QString &button) const
    {
        return ask({{u"cmd"_qs, u"press"_qs}, {u"button"_qs, button}}).value(u"ok").toBool();
    }
    Q_INVOKABLE bool cancel() const { return press(QStringLiteral("cancel")); }

    // Writes a file of this text into the driver's own temporary folder; its folder's address.
    Q_INVOKABLE QUrl writeTemp(const QString &name, const QString &text)
    {
        QFile file(m_temp.filePath(name));
        if (!m_temp.isValid() || !file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            return {};
        return QUrl::fromLocalFile(m_temp.path());
    }

private:
    QTemporaryDir m_temp;
};
