/*
 * Puts attachments and tables into the loaded note and acts on them. A new attachment is read from
 * disk, its bytes are stored under a fresh id and its record is inserted, and only then is an
 * object character carrying that id written into the document. attachmentIdAtDocumentPos maps a
 * point back to such an object, and the tool tip, double-click and context menu handlers rely on
 * it. Saving and opening go through the repository's bytes, and opening uses a temporary copy.
 * Dropped local files take the same path as the file dialog. The table commands act on the cell at
 * the caret, and deleting a table stitches together the paragraphs around it.
 */
#include "editor/NoteEditor.h"

#include "editor/AttachmentTempCopy.h"
#include "editor/EmbedFormats.h"

#include "document/AttachmentRenderer.h"
#include "document/DeltaDocument.h"
#include "document/DeltaFormat.h"
#include "document/EditorTheme.h"
#include "store/AttachmentRepository.h"
#include "store/SaveFileCommit.h"
#include "store/UuidGenerator.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QDebug>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Upper bounds of the Insert Table spin boxes; kDefaultTableSize is the starting value of both.
constexpr int kMaxTableRows = 100;
constexpr int kMaxTableColumns = 20;
constexpr int kDefaultTableSize = 3;

// True when at least one URL names a local file; a drag that carries only remote URLs is left to
// the text edit.
bool hasLocalFile(const QMimeData* data)
{
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& url) { return url.isLocalFile(); });
}

// Modal warning with plain text format, so file names and error strings that look like markup are
// shown literally.
void warn(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The attachment id is the text after kAttachmentScheme; a value without that prefix gives an
// empty string, which callers treat as no attachment.
QString idOfAttachmentValue(const QString& value)
{
    return value.startsWith(kAttachmentScheme) ? value.mid(kAttachmentScheme.size()) : QString();
}

} // namespace

// Nothing happens without a repository, a loaded note or permission to edit. A cancelled dialog
// gives an empty path, and nothing is inserted.
void NoteEditor::promptInsertAttachment()
{
    if (!m_attachmentRepository || m_loadedNoteId.isEmpty() || !canEdit())
        return;
    const QString path = QFileDialog::getOpenFileName(this, tr("Insert Attachment"), QString(),
        tr("All Files (*);;Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.svg)"));
    if (!path.isEmpty())
        insertAttachmentFromPath(path);
}

// The steps run in a fixed order: read the whole file, store its bytes under a new id, insert the
// record, and only then add the embed. A failure at any step returns false before the document is
// touched.
bool NoteEditor::insertAttachmentFromPath(const QString& path)
{
    if (!m_attachmentRepository || m_loadedNoteId.isEmpty() || !canEdit())
        return false;
    const QString fileName = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "insertAttachmentFromPath: can't open" << path;
        warn(this, tr("Insert Attachment"), tr("\"%1\" could not be read: %2").arg(fileName, file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // An empty file is not stored and gives no warning.
    if (bytes.isEmpty())
        return false;

    Attachment record;
    record.id = UuidGenerator::create();
    record.noteId = m_loadedNoteId;
    record.filename = fileName;
    record.mimeType = QMimeDatabase().mimeTypeForFile(path).name();
    record.sizeBytes = bytes.size();
    record.createdAt = QDateTime::currentDateTimeUtc();
    record.syncStatus = SyncStatus::Pending;

    if (!m_attachmentRepository->saveFile(record.id, bytes)) {
        qWarning() << "insertAttachmentFromPath: saveFile failed";
        warn(this, tr("Insert Attachment"), tr("\"%1\" could not be copied into the notes.").arg(fileName));
        return false;
    }
    if (!m_attachmentRepository->insert(record)) {
        qWarning() << "insertAttachmentFromPath: insert failed";
        warn(this, tr("Insert Attachment"), tr("\"%1\" could not be recorded in the notes.").arg(fileName));
        return false;
    }

    // The whole insertion is one undo step. When the caret is in a table, the embed goes into the
    // paragraph after the table rather than into a cell.
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    if (cursor.currentTable())
        cursor = EmbedFormats::paragraphAfterTable(cursor);
    cursor.insertText(QString(EmbedFormats::kObjectReplacement), EmbedFormats::attachmentFormat(record.id));
    // The paragraph holding the embed gets single line height, whatever line spacing its format
    // had.
    QTextBlockFormat lineHeight = cursor.blockFormat();
    lineHeight.setLineHeight(0, QTextBlockFormat::SingleHeight);
    cursor.setBlockFormat(lineHeight);
    EmbedFormats::unframeBlocks(document(), cursor.position(), cursor.position());
    // A new empty paragraph with default formats follows the embed and receives the caret, so the
    // next typing or the next dropped file goes below the attachment.
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.endEditBlock();

    setTextCursor(cursor);
    onContentsChanged();
    return true;
}

// The same three conditions that insertAttachmentFromPath checks.
bool NoteEditor::canKeepPastedPictures() const
{
    return m_attachmentRepository && !m_loadedNoteId.isEmpty() && canEdit();
}

// Each picture keeps the attachment id the paste conversion already gave it, so the embeds the
// paste inserted match these records. A failure does not stop the loop: failures are counted and
// reported in one warning.
void NoteEditor::storePastedPictures(const QList<InlinePictureCollector::Kept>& pictures)
{
    if (pictures.isEmpty() || !canKeepPastedPictures())
        return;
    int failed = 0;
    for (const InlinePictureCollector::Kept& kept : pictures) {
        Attachment record;
        record.id = kept.attachmentId;
        record.noteId = m_loadedNoteId;
        record.filename = kept.picture.fileName;
        record.mimeType = kept.picture.mimeType;
        record.sizeBytes = kept.picture.bytes.size();
        record.createdAt = QDateTime::currentDateTimeUtc();
        record.syncStatus = SyncStatus::Pending;
        // Because of short-circuiting, the record is not inserted when saving the bytes fails.
        if (!m_attachmentRepository->saveFile(record.id, kept.picture.bytes) || !m_attachmentRepository->insert(record))
            ++failed;
    }
    if (failed > 0) {
        qWarning() << "storePastedPictures: pictures not stored:" << failed;
        warn(this, tr("Paste"), tr("%n pasted picture(s) could not be stored in the notes.", nullptr, failed));
    }
}

QString NoteEditor::attachmentIdAtViewportPos(const QPoint& pos) const
{
    // Viewport coordinates plus the scroll offsets give document coordinates: a point at y 40 with
    // the vertical scroll bar at 300 is at document y 340.
    const QPoint documentPos = pos + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    return attachmentIdAtDocumentPos(documentPos);
}

// Returns an id only when the point lies inside the drawn rectangle of an attachment object, not
// merely near one. It returns empty when there is no renderer or the point misses the text.
QString NoteEditor::attachmentIdAtDocumentPos(const QPoint& documentPos) const
{
    if (!m_attachmentRenderer)
        return {};
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const int hit = layout->hitTest(documentPos, Qt::ExactHit);
    if (hit < 0)
        return {};
    // The hit is the cursor position nearest to the point: the object lies
    // just after or just before it.
    for (const int position : {hit, hit - 1}) {
        if (position < 0 || document()->characterAt(position) != EmbedFormats::kObjectReplacement)
            continue;
        QTextCursor probe(document());
        // The char format of a cursor is that of the character before it, so a cursor at position
        // + 1 reads the format of the character at position.
        probe.setPosition(position + 1);
        const QTextCharFormat format = probe.charFormat();
        if (format.objectType() != AttachmentObjectType)
            continue;
        const QTextBlock block = document()->findBlock(position);
        const QTextLayout* blockLayout = block.layout();
        const int inBlock = position - block.position();
        const QTextLine line = blockLayout ? blockLayout->lineForTextPosition(inBlock) : QTextLine();
        if (!line.isValid())
            continue;
        const QSizeF size = m_attachmentRenderer->intrinsicSize(document(), position, format);
        const QPointF origin = layout->blockBoundingRect(block).topLeft();
        const qreal left = origin.x() + line.cursorToX(inBlock);
        // The object sits on the baseline, so its top is the line's top plus the ascent minus the
        // object's height. For example, a block at y 500, a line at y 20, an ascent of 210 and a
        // picture 200 high give a top of 530.
        const qreal top = origin.y() + line.y() + line.ascent() - size.height();
        if (QRectF(left, top, size.width(), size.height()).contains(documentPos))
            return idOfAttachmentValue(format.stringProperty(EmbedValueProperty));
    }
    return {};
}

void NoteEditor::saveAttachmentAs(const QString& id, const QString& fileName)
{
    if (!m_attachmentRepository)
        return;
    // The proposed name is built in the home folder from AttachmentTempCopy::fileNameFor. The
    // bytes are loaded only after a target is chosen, so a missing file is reported after the
    // dialog closes.
    const QString proposed = QDir::homePath() + QLatin1Char('/') + AttachmentTempCopy::fileNameFor(id, fileName);
    const QString target = QFileDialog::getSaveFileName(this, tr("Save Attachment"), proposed);
    if (target.isEmpty())
        return;
    const QByteArray bytes = m_attachmentRepository->loadFile(id);
    if (bytes.isEmpty()) {
        qWarning() << "saveAttachmentAs: empty/missing file for" << id;
        warn(this, tr("Save Attachment"), tr("The file of this attachment is missing."));
        return;
    }
    // QSaveFile writes to a temporary file and replaces the target only when committed. A short
    // write skips the commit, so an existing file at the target stays as it was.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "saveAttachmentAs: open failed" << file.errorString();
        warn(this, tr("Save Attachment"), tr("\"%1\" could not be written: %2").arg(target, file.errorString()));
        return;
    }
    QString error;
    if (file.write(bytes) != bytes.size())
        error = file.errorString();
    else
        commitSaveFile(file, &error);
    if (!error.isEmpty()) {
        qWarning() << "saveAttachmentAs: write failed" << error;
        warn(this, tr("Save Attachment"), tr("\"%1\" could not be written: %2").arg(target, error));
    }
}

void NoteEditor::warnMissingAttachmentFile()
{
    warn(this, tr("Open Attachment"), tr("The file of this attachment is missing."));
}

// Returns false after a warning when the bytes are missing, silently when the temporary copy can't
// be written, and otherwise with whatever openUrl returns.
bool NoteEditor::openAttachmentWithSystemHandler(const QString& id, const QString& fileName)
{
    if (!m_attachmentRepository)
        return false;
    const QByteArray bytes = m_attachmentRepository->loadFile(id);
    if (bytes.isEmpty()) {
        warnMissingAttachmentFile();
        return false;
    }
    const QString path = AttachmentTempCopy::write(id, fileName, bytes);
    if (path.isEmpty())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void NoteEditor::dragEnterEvent(QDragEnterEvent* event)
{
    // With a repository and edit permission, a drag carrying a local file is accepted outright;
    // any other drag gets the text edit's default handling.
    if (m_attachmentRepository && canEdit() && event->mimeData()->hasUrls() && hasLocalFile(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QTextEdit::dragEnterEvent(event);
}

void NoteEditor::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_attachmentRepository && canEdit() && event->mimeData()->hasUrls() && hasLocalFile(event->mimeData())) {
        // Let the text edit draw the drop caret, then take the files.
        QTextEdit::dragMoveEvent(event);
        event->acceptProposedAction();
        return;
    }
    QTextEdit::dragMoveEvent(event);
}

void NoteEditor::dropEvent(QDropEvent* event)
{
    // The base class's drag state, and with it the drop caret, is ended first. The caret is then
    // put at the drop point. Each inserted file leaves the caret after itself, so the files land
    // in URL order. When none is inserted, the drop falls back to the default.
    if (m_attachmentRepository && canEdit() && event->mimeData()->hasUrls() && hasLocalFile(event->mimeData())) {
        QDragLeaveEvent leave;
        QTextEdit::dragLeaveEvent(&leave);
        setTextCursor(cursorForPosition(event->position().toPoint()));
        bool inserted = false;
        for (const QUrl& url : event->mimeData()->urls()) {
            if (url.isLocalFile() && insertAttachmentFromPath(url.toLocalFile()))
                inserted = true;
        }
        if (inserted) {
            event->acceptProposedAction();
            return;
        }
    }
    QTextEdit::dropEvent(event);
}

// Modal and static. The spin boxes clamp the input to 1..100 rows and 1..20 columns. Cancel gives
// nullopt. The widgets belong to the dialog and go with it.
std::optional<NoteEditor::TableSpec> NoteEditor::promptForTableSpec(QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(tr("Insert Table"));
    auto* rows = new QSpinBox(&dialog);
    rows->setRange(1, kMaxTableRows);
    rows->setValue(kDefaultTableSize);
    auto* columns = new QSpinBox(&dialog);
    columns->setRange(1, kMaxTableColumns);
    columns->setValue(kDefaultTableSize);
    auto* form = new QFormLayout;
    form->addRow(tr("Rows:"), rows);
    form->addRow(tr("Columns:"), columns);
    auto* header = new QCheckBox(tr("Include header row"), &dialog);
    header->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    // A plain dialog of its content's size: nothing to maximise.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(form);
    layout->addWidget(header);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return TableSpec {rows->value(), columns->value(), header->isChecked()};
}

void NoteEditor::insertTable(int rows, int columns, bool headerRow)
{
    // A table inside a table is refused, as are non-positive sizes and a read-only editor.
    if (rows <= 0 || columns <= 0 || cursorInTable() || !canEdit())
        return;
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.clearSelection();
    // When the caret's paragraph has text, the table goes into a new empty paragraph after it, so
    // the line is not split; a paragraph that is already empty is used as it is.
    if (!(cursor.atBlockStart() && cursor.atBlockEnd())) {
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }
    QTextTable* table
        = DeltaDocument::insertTableWithFramingMarkers(cursor, rows, columns, EditorTheme::tableFormat(headerRow));
    if (table) {
        // The empty paragraph the table was put into stays in front of it; it
        // is the table's place, not a line of the note, unless text goes there.
        EmbedFormats::markFraming(document()->findBlock(table->firstPosition() - 1));
    }
    // Every cell of row 0 gets the header cell format and bold text.
    if (table && headerRow) {
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        for (int column = 0; column < columns; ++column) {
            QTextTableCell cell = table->cellAt(0, column);
            cell.setFormat(EditorTheme::headerCellFormat());
            // The cell's first paragraph format is the cell format itself:
            // merge, so the header background stays.
            cell.firstCursorPosition().mergeBlockCharFormat(bold);
        }
    }
    cursor.endEditBlock();
    // Without a table, the edit block is still closed and the caret stays where it was.
    if (!table)
        return;
    // The caret goes into the top-left cell, and the focus comes back from the dialog.
    setTextCursor(table->cellAt(0, 0).firstCursorPosition());
    setFocus();
}

bool NoteEditor::cursorInTable() const
{
    return textCursor().currentTable() != nullptr;
}

namespace {

// The table at the caret and the caret's cell, when there is one.
struct CellAtCaret
{
    QTextTable* table = nullptr;
    int row = 0;
    int column = 0;
};

// A null table in the result means the caret is not in a table; callers test it before using the
// row or column.
CellAtCaret cellAt(const QTextCursor& cursor)
{
    QTextTable* table = cursor.currentTable();
    if (!table)
        return {};
    const QTextTableCell cell = table->cellAt(cursor);
    return {table, cell.row(), cell.column()};
}

} // namespace

// The new row takes the caret's row index, which pushes the caret's row down; "below" uses the
// index plus one. The column commands do the same with column indices.
void NoteEditor::insertRowAbove()
{
    const CellAtCaret at = cellAt(textCursor());
    if (at.table && canEdit())
        at.table->insertRows(at.row, 1);
}

void NoteEditor::insertRowBelow()
{
    const CellAtCaret at = cellAt(textCursor());
    if (at.table && canEdit())
        at.table->insertRows(at.row + 1, 1);
}

void NoteEditor::insertColumnLeft()
{
    const CellAtCaret at = cellAt(textCursor());
    if (at.table && canEdit())
        at.table->insertColumns(at.column, 1);
}

void NoteEditor::insertColumnRight()
{
    const CellAtCaret at = cellAt(textCursor());
    if (at.table && canEdit())
        at.table->insertColumns(at.column + 1, 1);
}

void NoteEditor::deleteCurrentRow()
{
    const CellAtCaret at = cellAt(textCursor());
    if (!at.table || !canEdit())
        return;
    // Removing the only row, or below the only column, deletes the whole table through
    // deleteCurrentTable.
    if (at.table->rows() > 1)
        at.table->removeRows(at.row, 1);
    else
        deleteCurrentTable();
}

void NoteEditor::deleteCurrentColumn()
{
    const CellAtCaret at = cellAt(textCursor());
    if (!at.table || !canEdit())
        return;
    if (at.table->columns() > 1)
        at.table->removeColumns(at.column, 1);
    else
        deleteCurrentTable();
}

void NoteEditor::deleteCurrentTable()
{
    QTextTable* table = textCursor().currentTable();
    if (!table || !canEdit())
        return;
    // The paragraphs just in front of and just after the table. A length of 1 is only the block
    // separator, so such a paragraph is empty; a missing block counts as empty too.
    const QTextBlock before = document()->findBlock(table->firstPosition() - 1);
    const QTextBlock after = document()->findBlock(table->lastPosition() + 1);
    const bool beforeEmpty = !before.isValid() || before.length() <= 1;
    const bool afterEmpty = !after.isValid() || after.length() <= 1;
    const QTextBlockFormat afterFormat = after.blockFormat();
    const QTextCharFormat afterCharFormat = after.charFormat();

    QTextCursor cursor(document());
    // The selection runs from the end of the paragraph before the table to the start of the one
    // after it, taking the table and both separators. The std::max guards a table at the very
    // start of the document.
    cursor.setPosition(std::max(0, table->firstPosition() - 1));
    cursor.setPosition(table->lastPosition() + 1, QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    // Removing the table joins the paragraphs around it: they stay two
    // paragraphs, each with its own format, unless one of them was empty.
    cursor.removeSelectedText();
    // There are four cases. When both paragraphs have text, they are split apart again, the second
    // gets its own formats back and the caret goes to the end of the first. When only the first is
    // empty, the joined paragraph takes the second's formats. When both are empty, the leftover
    // framing paragraph is removed. When only the second is empty, the first keeps its formats.
    if (!beforeEmpty && !afterEmpty) {
        cursor.insertBlock(afterFormat, afterCharFormat);
        cursor.movePosition(QTextCursor::PreviousBlock);
        cursor.movePosition(QTextCursor::EndOfBlock);
    } else if (beforeEmpty && !afterEmpty) {
        cursor.setBlockFormat(afterFormat);
        cursor.setBlockCharFormat(afterCharFormat);
    } else if (beforeEmpty && afterEmpty) {
        EmbedFormats::removeEmptyFramingParagraph(cursor);
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
}
