/*
 * Asks in a warning box whether a note's typing that could not be stored may be given up, naming
 * the note by its first line. Cancel is the default button, and the question is skipped, or
 * counted as yes, while the program quits unattended.
 */
#include "windows/UnsavedNoteQuestion.h"

#include "app/AppState.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

constexpr int kTitleLength = 60;

QString tr(const char* text)
{
    return QCoreApplication::translate("UnsavedNoteQuestion", text);
}

// The trimmed first line names the note, cut to 60 characters plus an ellipsis: a 75-character
// line shows its first 60 and "…". An empty first line gives "Untitled".
QString titleOf(const QString& noteText)
{
    const QString line = noteText.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (line.isEmpty())
        return tr("Untitled");
    return line.size() > kTitleLength ? line.left(kTitleLength) + QStringLiteral("…") : line;
}

} // namespace

bool mayDiscardUnsavedNote(const AppState* state, QWidget* parent, const QString& noteText)
{
    if (state->isUnattended())
        return true;
    QMessageBox box(QMessageBox::Warning, tr("Changes Not Saved"),
        tr("The changes to \u201C%1\u201D could not be saved: the notes cannot be written right now.\n\n"
           "Close anyway and lose them? To keep them, cancel and try again later, or copy the text elsewhere.")
            .arg(titleOf(noteText)),
        QMessageBox::Cancel, parent);
    // The title comes from the note's own text, so it is never read as rich text.
    box.setTextFormat(Qt::PlainText);
    QPushButton* discard = box.addButton(tr("&Discard Changes"), QMessageBox::DestructiveRole);
    // With Cancel as the default, pressing Enter keeps the changes.
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    // The program began to quit unattended while the question was open.
    return box.clickedButton() == discard || state->isUnattended();
}
