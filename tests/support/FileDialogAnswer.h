#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QString>
#include <QTest>

// Answers Qt's own file dialog as a user does: the path typed into its file
// name box, then accepted. QFileDialog::selectFile() leaves that box alone
// while it has keyboard focus, which it has only once the dialog's window
// has been activated, so a test that answers through selectFile() gets the
// proposed name or nothing depending on how quickly it runs.
inline void answerFileDialog(QFileDialog* dialog, const QString& path)
{
    QVERIFY(dialog);
    auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY2(fileName, "the dialog has no file name box (a native dialog?)");
    fileName->setText(path);
    static_cast<QDialog*>(dialog)->accept();
}
