#include "editor/NoteEditor.h"

#include <QTextCursor>

void NoteEditor::promptInsertAttachment()
{ }

bool NoteEditor::insertAttachmentFromPath(const QString&)
{
    return false;
}

QString NoteEditor::attachmentIdAtViewportPos(const QPoint&) const
{
    return {};
}

void NoteEditor::saveAttachmentAs(const QString&, const QString&)
{ }

bool NoteEditor::openAttachmentWithSystemHandler(const QString&, const QString&)
{
    return false;
}

void NoteEditor::dragEnterEvent(QDragEnterEvent* event)
{
    QTextEdit::dragEnterEvent(event);
}

void NoteEditor::dragMoveEvent(QDragMoveEvent* event)
{
    QTextEdit::dragMoveEvent(event);
}

void NoteEditor::dropEvent(QDropEvent* event)
{
    QTextEdit::dropEvent(event);
}

std::optional<NoteEditor::TableSpec> NoteEditor::promptForTableSpec(QWidget*)
{
    return std::nullopt;
}

void NoteEditor::insertTable(int, int, bool)
{ }

bool NoteEditor::cursorInTable() const
{
    return textCursor().currentTable() != nullptr;
}

void NoteEditor::insertRowAbove()
{ }
void NoteEditor::insertRowBelow()
{ }
void NoteEditor::insertColumnLeft()
{ }
void NoteEditor::insertColumnRight()
{ }
void NoteEditor::deleteCurrentRow()
{ }
void NoteEditor::deleteCurrentColumn()
{ }
void NoteEditor::deleteCurrentTable()
{ }
