#pragma once

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// Drives Qt's own file dialog (the file chooser's fallback) as a user does: names typed into its
// name field, then its accept or cancel button pressed. For C++ tests and, registered as a
// singleton, for QML tests.
class FileDialogDriver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The file dialog on screen, or null.
    static QFileDialog *shown()
    {
        const auto widgets = QApplication::topLevelWidgets();
        for (QWidget *widget : widgets) {
            if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }
    Q_INVOKABLE bool isShown() const { return shown(); }
    // The dialog's mode as the chooser's names it: "open one", "open many" or "save"; empty when
    // none is shown.
    Q_INVOKABLE QString mode() const
    {
        const QFileDialog *dialog = shown();
        if (!dialog)
            return {};
        if (dialog->acceptMode() == QFileDialog::AcceptSave)
            return QStringLiteral("save");
        return dialog->fileMode() == QFileDialog::ExistingFiles ? QStringLiteral("open many") : QStringLiteral("open one");
    }
    // The name the dialog offers (a save's suggested name).
    Q_INVOKABLE QString typedName() const
    {
        const QFileDialog *dialog = shown();
        const auto *edit = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        return edit ? edit->text() : QString();
    }
    // Goes to folder, types the names (several in quotes, as the dialog lists them) and presses
    // the accept button. False while no dialog is shown or its button does not take the names
    // yet: call it again, until it was true once (QTRY_VERIFY and tryVerify evaluate their
    // expression once more after it held: keep the answer, e.g. picked = picked || pick(…)).
    Q_INVOKABLE bool pick(const QUrl &folder, const QStringList &names) const
    {
        QFileDialog *dialog = shown();
        auto *edit = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        auto *buttons = dialog ? dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")) : nullptr;
        if (!edit || !buttons)
            return false;
        if (dialog->directoryUrl().adjusted(QUrl::StripTrailingSlash) != folder.adjusted(QUrl::StripTrailingSlash))
            dialog->setDirectoryUrl(folder);
        QString text = names.value(0);
        if (names.size() > 1) {
            text.clear();
            for (const QString &name : names)
                text += u'"' + name + QStringLiteral("\" ");
        }
        if (edit->text() != text)
            edit->setText(text);
        QPushButton *accept = buttons->button(dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                                              : QDialogButtonBox::Open);
        if (!accept || !accept->isEnabled())
            return false;
        QTest::mouseClick(accept, Qt::LeftButton);
        return true;
    }
    // Writes a file of this text into the driver's own temporary folder; its folder's address.
    Q_INVOKABLE QUrl writeTemp(const QString &name, const QString &text)
    {
        QFile file(m_temp.filePath(name));
        if (!m_temp.isValid() || !file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            return {};
        return QUrl::fromLocalFile(m_temp.path());
    }

    Q_INVOKABLE bool cancel() const
    {
        QFileDialog *dialog = shown();
        auto *buttons = dialog ? dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")) : nullptr;
        if (!buttons)
            return false;
        QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        return true;
    }

private:
    QTemporaryDir m_temp;
};
