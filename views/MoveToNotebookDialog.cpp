/*
 * Lists the notebooks with their ids in the user role, shows the current notebook disabled and
 * marked, and enables Ok only while another notebook's row is current. The list clears the current
 * row the base class sets on focus, so no row is preselected. selectNotebook runs the dialog
 * modally and returns the chosen id, or an empty string.
 */
#include "views/MoveToNotebookDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString idOf(const QListWidgetItem* item)
{
    // The id is stored under Qt::UserRole by the constructor; an item without data gives an empty
    // string.
    return item->data(Qt::UserRole).toString();
}

// A list that leaves the choice to the user: taking the keyboard focus does
// not make its first row current, which would enable Ok on a row nobody picked.
class UnpickedListWidget : public QListWidget
{
public:
    using QListWidget::QListWidget;

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        // Checked before the base handler, which may make a row current; the row is cleared only
        // when it became current through focus, so a row the user picked stays.
        const bool hadCurrent = currentItem() != nullptr;
        QListWidget::focusInEvent(event);
        if (!hadCurrent && currentItem())
            setCurrentItem(nullptr);
    }
};

} // namespace

MoveToNotebookDialog::MoveToNotebookDialog(
    const QList<Notebook>& notebooks, const QString& currentNotebookId, QWidget* parent)
    : QDialog(parent)
    , m_list(new UnpickedListWidget(this))
{
    setWindowTitle(tr("Move to Notebook"));
    m_list->setMinimumWidth(280);

    auto* layout = new QVBoxLayout(this);
    // A plain dialog of its content's size: nothing to maximise.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new QLabel(tr("Select a notebook:"), this));
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    for (const Notebook& notebook : notebooks) {
        auto* item = new QListWidgetItem(notebook.name, m_list);
        item->setData(Qt::UserRole, notebook.id);
        // Matched by id: the current notebook's row cannot be picked by mouse, and it gets a
        // translated suffix.
        if (notebook.id == currentNotebookId) {
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
            item->setText(notebook.name + tr(" (current)"));
        }
    }

    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    // Starts disabled because no row is current yet.
    ok->setEnabled(false);
    connect(m_list, &QListWidget::currentItemChanged, ok, [ok, currentNotebookId](const QListWidgetItem* current) {
        // A null current, as left by focusInEvent, disables Ok, and so does the current notebook's
        // id.
        ok->setEnabled(current && idOf(current) != currentNotebookId);
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this, currentNotebookId](const QListWidgetItem* item) {
        // A double-click on the current notebook's row does nothing; any other row accepts at
        // once.
        if (item && idOf(item) != currentNotebookId)
            accept();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString MoveToNotebookDialog::selectedId() const
{
    const QListWidgetItem* current = m_list->currentItem();
    // Without a current row the id is empty.
    return current ? idOf(current) : QString();
}

QString MoveToNotebookDialog::selectNotebook(
    QWidget* parent, const QList<Notebook>& notebooks, const QString& currentNotebookId)
{
    MoveToNotebookDialog dialog(notebooks, currentNotebookId, parent);
    // Cancel or closing returns an empty string, the same result as selectedId with no row chosen.
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedId();
}
