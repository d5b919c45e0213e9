#include "Prompts.h"

#include <QMessageBox>

namespace ZorvAccount::Prompts {

namespace {

int run(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    // On the heap: the parent may be deleted while the box runs, and exec()
    // then answers Rejected instead of touching a dead box.
    auto* box = new QMessageBox(icon, title, text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(defaultButton);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box->exec();
}

} // namespace

bool confirm(QWidget* parent, const QString& title, const QString& text)
{
    return run(QMessageBox::Question, parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void inform(QWidget* parent, const QString& title, const QString& text)
{
    run(QMessageBox::Information, parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

} // namespace ZorvAccount::Prompts
