#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLineEdit;

// Asks for a notebook name, for a new notebook or for renaming one.
class NotebookDialog : public QDialog
{
    Q_OBJECT

public:
    NotebookDialog(const QString& title, const QString& initialName, QWidget* parent);

    // The name trimmed, or a null text when the dialog was cancelled.
    static QString createNotebook(QWidget* parent);
    static QString renameNotebook(QWidget* parent, const QString& currentName);

private:
    static QString run(QWidget* parent, const QString& title, const QString& initialName);

    QLineEdit* m_nameEdit;
};
