/*
 * Helper functions let tests read an update dialog's buttons, labels, notes browser and child
 * message box by their visible text, and click inside the notes text as a mouse would. Each lookup
 * searches the dialog's children and returns the first match, or null or an empty list when there
 * is none.
 */
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

// Reads and drives the update library's dialogs the way a user sees them.
namespace DialogProbe {

inline QStringList buttonTexts(const QDialog* dialog)
{
    QStringList texts;
    // Only the first button box found among the dialog's descendants is read; a dialog without one
    // gives an empty list.
    if (const auto* box = dialog->findChild<QDialogButtonBox*>()) {
        for (const QAbstractButton* button : box->buttons())
            texts << button->text();
    }
    return texts;
}

inline QAbstractButton* button(const QDialog* dialog, const QString& text)
{
    if (const auto* box = dialog->findChild<QDialogButtonBox*>()) {
        for (QAbstractButton* candidate : box->buttons()) {
            // Text must match exactly, so a button whose text carries an accelerator ampersand
            // must be asked for with it.
            if (candidate->text() == text)
                return candidate;
        }
    }
    return nullptr;
}

inline QLabel* label(const QDialog* dialog, const QString& text)
{
    for (QLabel* candidate : dialog->findChildren<QLabel*>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

inline QTextBrowser* notesBrowser(const QDialog* dialog)
{
    return dialog->findChild<QTextBrowser*>();
}

// Clicks the middle of the first occurrence of text in the browser.
inline bool clickText(QTextBrowser* browser, const QString& text)
{
    const QTextCursor found = browser->document()->find(text);
    if (found.isNull())
        return false;
    QTextCursor inside(browser->document());
    // Aiming at the middle character keeps the click off the boundary between this text and its
    // neighbours.
    inside.setPosition(found.selectionStart() + int(text.size() / 2));
    const QPoint point = browser->cursorRect(inside).center();
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    return true;
}

inline QMessageBox* messageBox(const QDialog* dialog)
{
    return dialog->findChild<QMessageBox*>();
}

} // namespace DialogProbe
