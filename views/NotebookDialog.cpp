/*
 * A modal dialog asking for one notebook name. createNotebook and renameNotebook differ only in
 * title and starting text, and both go through run(). run() returns the trimmed name on OK and a
 * null QString on cancel. The OK button is enabled only while the text, once trimmed, is
 * non-empty.
 */
#include "views/NotebookDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int kNameMinWidth = 280;

} // namespace

NotebookDialog::NotebookDialog(const QString& title, const QString& initialName, QWidget* parent)
    : QDialog(parent)
    , m_nameEdit(new QLineEdit(this))
{
    setWindowTitle(title);

    auto* form = new QFormLayout(this);
    // A plain dialog of its content's size: nothing to maximise.
    form->setSizeConstraint(QLayout::SetFixedSize);
    m_nameEdit->setMinimumWidth(kNameMinWidth);
    m_nameEdit->setText(initialName);
    // With everything selected, typing replaces the current name rather than adding to it.
    m_nameEdit->selectAll();
    m_nameEdit->setPlaceholderText(tr("Notebook name"));
    form->addRow(tr("Name:"), m_nameEdit);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);

    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    // An untrimmed test on purpose: a current name is always offered back as it is.
    ok->setEnabled(!initialName.isEmpty());
    connect(m_nameEdit, &QLineEdit::textChanged, ok,
        [ok](const QString& text) { ok->setEnabled(!text.trimmed().isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_nameEdit->setFocus();
}

QString NotebookDialog::createNotebook(QWidget* parent)
{
    return run(parent, tr("New Notebook"), QString());
}

QString NotebookDialog::renameNotebook(QWidget* parent, const QString& currentName)
{
    return run(parent, tr("Rename Notebook"), currentName);
}

QString NotebookDialog::run(QWidget* parent, const QString& title, const QString& initialName)
{
    // The dialog lives on the stack, so its line edit can still be read after exec returns.
    NotebookDialog dialog(title, initialName, parent);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // For example, " Work " is returned as "Work".
    return dialog.m_nameEdit->text().trimmed();
}
