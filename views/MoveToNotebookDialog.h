#pragma once

#include "store/Notebook.h"

#include <QDialog>
#include <QList>
#include <QString>

class QListWidget;

// Asks which notebook a note is to be moved to; the note's own notebook is
// listed but cannot be chosen.
class MoveToNotebookDialog : public QDialog
{
    Q_OBJECT

public:
    MoveToNotebookDialog(const QList<Notebook>& notebooks, const QString& currentNotebookId, QWidget* parent);

    // The id of the current row, or a null text when no row is current.
    QString selectedId() const;

    // The chosen notebook's id, or a null text when the dialog was cancelled.
    static QString selectNotebook(QWidget* parent, const QList<Notebook>& notebooks, const QString& currentNotebookId);

private:
    QListWidget* m_list;
};
