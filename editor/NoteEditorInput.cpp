/*
 * Handles the editor's keyboard, mouse, tool tip and context menu input. keyPressEvent tries a
 * chain of handlers in a fixed order; the first one that returns true has consumed the key, and
 * only when none does, or when the editor can't be edited, does the text edit handle it. Over the
 * text, a Ctrl+click follows a link, a double-click opens an attachment and arms the triple-click
 * timer, and moving the mouse sets the pointer shape. A right click picks the attachment, link,
 * table or standard menu by what lies under it. Duplicating and moving a line rebuild lines from
 * their runs through LineContent.
 */
#include "editor/EditorText.h"
#include "editor/NoteEditor.h"

#include "editor/ListStyle.h"

#include "editor/AttachmentTempCopy.h"
#include "editor/EmbedFormats.h"
#include "editor/ImageLightbox.h"

#include "document/AttachmentRenderer.h"
#include "document/DeltaDocument.h"
#include "document/DeltaFormat.h"
#include "document/EditorTheme.h"
#include "store/AttachmentRepository.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QToolTip>
#include <QUrl>

#include <memory>

namespace {

// How far in Manhattan pixels the third click may land from the double-click and still count as a
// triple click.
constexpr int kTripleClickSlop = 3;
// Larger pictures are decoded at a reduced size: a 10,000 pixel photo would
// otherwise take hundreds of megabytes.
constexpr int kMaxViewerImageSide = 4096;

// Only the header is read to learn the size before decoding. Sides over the limit are scaled with
// the aspect ratio kept, so 10000×5000 decodes as 4096×2048. Data that can't be decoded gives a
// null image.
QImage decodeForViewer(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.width() > kMaxViewerImageSide || size.height() > kMaxViewerImageSide)
        reader.setScaledSize(size.scaled(kMaxViewerImageSide, kMaxViewerImageSide, Qt::KeepAspectRatio));
    return reader.read();
}

bool isPlainEnter(const QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad modifier is ignored, so the numeric keypad's Enter counts as a plain Enter.
    return enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool isListItem(const QTextBlock& block)
{
    // A block counts as a list item when it belongs to a QTextList or carries a checkbox marker.
    return block.textList() || block.blockFormat().marker() != QTextBlockFormat::MarkerType::NoMarker;
}

void selectParagraph(QTextCursor& cursor)
{
    cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
}

// Tool tips show outside text (file names, addresses) literally.
QString plainToolTip(const QString& text)
{
    // The text is escaped and its newlines become <br>; white-space:pre keeps each line from
    // wrapping.
    return QStringLiteral("<p style='white-space:pre'>")
        + text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1StringView("<br>")) + QStringLiteral("</p>");
}

QString sizeText(qint64 bytes)
{
    // Sizes below 1 MiB are shown in KB, larger ones in MB. For example, 1536 bytes gives "1.5 KB"
    // and 3145728 bytes gives "3.0 MB".
    const double kb = bytes / 1024.0;
    if (kb < 1024)
        return QString::number(kb, 'f', 1) + QLatin1StringView(" KB");
    return QString::number(kb / 1024, 'f', 1) + QLatin1StringView(" MB");
}

QString listTypeOf(const QTextBlock& block)
{
    const QTextBlockFormat format = block.blockFormat();
    // Checkbox markers win over ListTypeProperty; a block with neither gives an empty string.
    if (format.marker() == QTextBlockFormat::MarkerType::Checked)
        return QStringLiteral("checked");
    if (format.marker() == QTextBlockFormat::MarkerType::Unchecked)
        return QStringLiteral("unchecked");
    return format.stringProperty(ListTypeProperty);
}

// One line as the runs of text that make it up, with its formats.
struct LineContent
{
    QList<std::pair<QString, QTextCharFormat>> runs;
    QTextBlockFormat blockFormat;
    QTextCharFormat blockCharFormat;
    QString listType;
};

LineContent contentOf(const QTextBlock& block)
{
    LineContent line;
    // Embedded objects are fragments too, so they travel with their formats.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().isValid())
            line.runs.append({it.fragment().text(), it.fragment().charFormat()});
    }
    line.blockFormat = block.blockFormat();
    line.blockCharFormat = block.charFormat();
    line.listType = listTypeOf(block);
    return line;
}

// Puts a line's content and formats into a block; list membership follows
// the line unless the block keeps its place in a shared list.
void replaceLine(QTextCursor& cursor, const LineContent& line, QTextList* sharedList)
{
    // The block's text is cleared before its formats are set and the runs are typed back in.
    selectParagraph(cursor);
    cursor.removeSelectedText();
    QTextBlockFormat format = line.blockFormat;
    // With a shared list, the block stays in that list through its object index. Otherwise it
    // leaves every list, loses its marker, and ListStyle::apply rebuilds its list from the saved
    // list type.
    if (sharedList) {
        format.setObjectIndex(sharedList->objectIndex());
    } else {
        format.setObjectIndex(-1);
        format.setMarker(QTextBlockFormat::MarkerType::NoMarker);
    }
    cursor.setBlockFormat(format);
    cursor.setBlockCharFormat(line.blockCharFormat);
    for (const auto& [text, charFormat] : line.runs)
        cursor.insertText(text, charFormat);
    if (!sharedList)
        ListStyle::apply(cursor, line.listType);
}

// Removes the empty first line; the next line moves up with its own
// formats and list type.
void pullNextLineIntoFirst(QTextCursor& cursor)
{
    // The next line's formats are read before deleteChar merges that line into this one.
    const QTextBlock next = cursor.block().next();
    const QTextBlockFormat nextFormat = next.blockFormat();
    const QTextCharFormat nextCharFormat = next.charFormat();
    const QString listType = nextFormat.stringProperty(ListTypeProperty);
    cursor.deleteChar();
    cursor.setBlockFormat(nextFormat);
    cursor.setBlockCharFormat(nextCharFormat);
    if (!listType.isEmpty()) {
        ListStyle::apply(cursor, listType);
    } else {
        // The formats are set again after ListStyle::apply with an empty type, so the line ends
        // with the next line's own formats whatever that call changed.
        ListStyle::apply(cursor, QString());
        cursor.setBlockFormat(nextFormat);
        cursor.setBlockCharFormat(nextCharFormat);
    }
}

// A list interrupted by the moved line and continued right after it is one
// list again, as it is when the note is loaded.
void joinFollowingList(const QTextBlock& block)
{
    QTextList* list = block.textList();
    if (!list)
        return;
    // Following blocks join while they sit in a different list of the same style. The loop stops
    // at the first block outside any list, in this same list, or in a list of another style.
    for (QTextBlock next = block.next(); next.isValid(); next = next.next()) {
        QTextList* nextList = next.textList();
        if (!nextList || nextList == list || nextList->format().style() != list->format().style())
            break;
        list->add(next);
    }
}

} // namespace

bool NoteEditor::event(QEvent* event)
{
    // Only tool tip events are handled here. An attachment's tip wins over a link's. When neither
    // applies, the tip is hidden and the event ignored, and returning true keeps the base class
    // from showing one of its own.
    if (event->type() != QEvent::ToolTip)
        return QTextEdit::event(event);

    // The viewport passes tool tips on to the editor, in the editor's coordinates.
    auto* help = static_cast<QHelpEvent*>(event);
    const QPoint pos = viewport()->mapFrom(this, help->pos());
    const QString id = attachmentIdAtViewportPos(pos);
    if (!id.isEmpty() && m_attachmentRepository) {
        if (const std::optional<Attachment> record = m_attachmentRepository->getById(id)) {
            const QString text = tr("%1 (%2)\n(Double-click to open, right-click for more)")
                                     .arg(record->filename, sizeText(record->sizeBytes));
            QToolTip::showText(help->globalPos(), plainToolTip(text), this, QRect(), -1);
            return true;
        }
    }
    if (const std::optional<LinkSpan> span = linkSpanAt(cursorForPosition(pos).position())) {
        QToolTip::showText(
            help->globalPos(), plainToolTip(tr("%1\n(Ctrl+click to open)").arg(span->href)), this, QRect(), -1);
        return true;
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

void NoteEditor::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // A Ctrl+left click on a link follows it and does not move the caret.
    if (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ControlModifier)) {
        if (const std::optional<LinkSpan> span = linkSpanAt(cursorForPosition(pos).position())) {
            followLink(span->href);
            event->accept();
            return;
        }
    }
    // A left click soon after a double-click, close to where that double-click was, selects the
    // whole paragraph. Invalidating the timer makes a fourth click an ordinary one.
    if (event->button() == Qt::LeftButton && m_tripleClickTimer.isValid()
        && m_tripleClickTimer.elapsed() < QApplication::doubleClickInterval()
        && (pos - m_tripleClickPos).manhattanLength() <= kTripleClickSlop) {
        QTextCursor cursor = cursorForPosition(pos);
        selectParagraph(cursor);
        setTextCursor(cursor);
        m_tripleClickTimer.invalidate();
        event->accept();
        return;
    }
    QTextEdit::mousePressEvent(event);
}

void NoteEditor::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QTextEdit::mouseDoubleClickEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    // Triple-click detection is armed even when the double-click then falls through to the default
    // word selection.
    m_tripleClickTimer.restart();
    m_tripleClickPos = pos;

    const QString id = attachmentIdAtViewportPos(pos);
    const std::optional<Attachment> record
        = (id.isEmpty() || !m_attachmentRepository) ? std::nullopt : m_attachmentRepository->getById(id);
    // An image opens in the viewer without the system fallback. When nothing was opened, the
    // default double-click handling runs.
    if (record) {
        const bool opened = record->isImage() ? openImageAttachment(id, record->filename, false)
                                              : openAttachmentWithSystemHandler(id, record->filename);
        if (opened) {
            event->accept();
            return;
        }
    }
    QTextEdit::mouseDoubleClickEvent(event);
}

void NoteEditor::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // Links show the hand only while Ctrl is held, to match Ctrl+click; attachments show it
    // always.
    const bool overLink
        = event->modifiers().testFlag(Qt::ControlModifier) && linkSpanAt(cursorForPosition(pos).position()).has_value();
    const bool hand = overLink || !attachmentIdAtViewportPos(pos).isEmpty();
    viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::IBeamCursor);
    QTextEdit::mouseMoveEvent(event);
}

// True means the request was dealt with: missing bytes give a warning and true. An image that
// won't decode opens with the system handler only when fallBackToSystemHandler is set, and
// otherwise gives false.
bool NoteEditor::openImageAttachment(const QString& id, const QString& fileName, bool fallBackToSystemHandler)
{
    const QByteArray bytes = m_attachmentRepository->loadFile(id);
    if (bytes.isEmpty()) {
        warnMissingAttachmentFile();
        return true;
    }
    const QImage image = decodeForViewer(bytes);
    if (image.isNull())
        return fallBackToSystemHandler && openAttachmentWithSystemHandler(id, fileName);
    showImageViewer(image, fileName);
    return true;
}

// Notes imported by earlier versions link to their files by the store's own
// attachment address, which only this program can open.
void NoteEditor::followLink(const QString& address)
{
    // An address with the attachment scheme whose id names a stored record opens that attachment;
    // anything else, including an unknown id, goes to openLink.
    const QString id = address.startsWith(kAttachmentScheme) ? address.mid(kAttachmentScheme.size()) : QString();
    const std::optional<Attachment> record
        = (id.isEmpty() || !m_attachmentRepository) ? std::nullopt : m_attachmentRepository->getById(id);
    if (!record) {
        openLink(address);
        return;
    }
    if (record->isImage())
        openImageAttachment(id, record->filename, true);
    else
        openAttachmentWithSystemHandler(id, record->filename);
}

void NoteEditor::showImageViewer(const QImage& image, const QString& caption)
{
    // The viewer is a child of the editor and deletes itself when closed.
    auto* viewer = new ImageLightbox(image, caption, this);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
}

void NoteEditor::keyPressEvent(QKeyEvent* event)
{
    // The order matters: the list handlers run before the heading and empty-paragraph Enter
    // handlers. In a read-only editor none of them runs, so Shift+Tab is left to the text edit
    // there.
    if (canEdit()
        && (handleListEnter(event) || handleListBackspace(event) || handleTableTab(event) || keepBacktab(event)
            || handleCtrlKey(event) || handleCtrlShiftKey(event) || handleAltKey(event) || handleHeadingEnter(event)
            || handleEmptyParagraphEnter(event)))
        return;
    QTextEdit::keyPressEvent(event);
}

bool NoteEditor::handleListEnter(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    QTextCursor cursor = textCursor();
    // Only a plain Enter without a selection in a list item is handled here.
    if (!enter || modifiers != Qt::NoModifier || cursor.hasSelection() || !isListItem(cursor.block()))
        return false;

    // Enter on an empty item ends the list: the line becomes a plain paragraph and no line is
    // added.
    if (cursor.block().text().isEmpty()) {
        cursor.beginEditBlock();
        ListStyle::apply(cursor, QString());
        cursor.endEditBlock();
        setTextCursor(cursor);
        event->accept();
        return true;
    }
    // Enter inside or at the end of an item is left to the text edit, which splits the item.
    if (!cursor.atBlockStart())
        return false;

    // The item keeps its own format (a ticked box stays ticked) when the
    // text edit moves it down.
    const QTextBlockFormat itemFormat = cursor.blockFormat();
    // At the start of an item, the text edit opens a line above it. The item's format is set back
    // on the caret's block, which now holds the item. The line left above, when empty, is taken
    // out of the list and receives the caret.
    QTextEdit::keyPressEvent(event);
    textCursor().setBlockFormat(itemFormat);
    const QTextBlock above = textCursor().block().previous();
    if (above.isValid() && above.text().isEmpty()) {
        QTextCursor plain(above);
        plain.beginEditBlock();
        ListStyle::apply(plain, QString());
        plain.endEditBlock();
        setTextCursor(plain);
    }
    return true;
}

bool NoteEditor::handleHeadingEnter(QKeyEvent* event)
{
    // The line after a heading is ordinary text, with no trace of the
    // heading's size or weight.
    QTextCursor cursor = textCursor();
    // Only Enter at the end of a heading is handled. A ticked marker becomes unticked, and
    // applyBlockStyleForProperties restyles the format from the properties left on it.
    if (!isPlainEnter(event) || cursor.hasSelection() || !cursor.atBlockEnd()
        || !cursor.blockFormat().hasProperty(HeaderLevelProperty))
        return false;
    QTextBlockFormat format = cursor.blockFormat();
    format.clearProperty(HeaderLevelProperty);
    if (format.marker() == QTextBlockFormat::MarkerType::Checked)
        format.setMarker(QTextBlockFormat::MarkerType::Unchecked);
    EditorTheme::applyBlockStyleForProperties(format);
    cursor.beginEditBlock();
    cursor.insertBlock(format, EditorTheme::paragraphCharFormat());
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
    event->accept();
    return true;
}

bool NoteEditor::handleEmptyParagraphEnter(QKeyEvent* event)
{
    // The text edit takes Enter in an empty paragraph that has a format of its
    // own (every paragraph of a note has one) as "drop the format" and adds no
    // line. Here Enter always starts a new line in the same format.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QTextCursor cursor = textCursor();
    // Handled only for a plain Enter without a selection in an empty block whose format has at
    // least one property.
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || cursor.hasSelection()
        || !cursor.block().text().isEmpty() || cursor.blockFormat().properties().isEmpty())
        return false;
    QTextBlockFormat format = cursor.blockFormat();
    // A ticked box is not carried into the new line.
    if (format.marker() == QTextBlockFormat::MarkerType::Checked)
        format.setMarker(QTextBlockFormat::MarkerType::Unchecked);
    cursor.insertBlock(format, cursor.charFormat());
    setTextCursor(cursor);
    ensureCursorVisible();
    event->accept();
    return true;
}

bool NoteEditor::handleListBackspace(QKeyEvent* event)
{
    QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    // Shift+Backspace counts too, since the Shift modifier is masked out.
    const bool backspace
        = event->key() == Qt::Key_Backspace && (event->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier;
    if (!backspace || cursor.hasSelection() || !isListItem(block) || !cursor.atBlockStart())
        return false;

    cursor.beginEditBlock();
    // A plain Backspace in an empty first line that has a line after it has nothing above to merge
    // into, so the next line is pulled up. Every other case only takes the line out of its list.
    if (event->modifiers() == Qt::NoModifier && block.text().isEmpty() && block.blockNumber() == 0
        && block.next().isValid()) {
        pullNextLineIntoFirst(cursor);
    } else {
        // The text edit would take the line out of its list but leave the
        // list type that is saved, so the marker would come back on reload.
        ListStyle::apply(cursor, QString());
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
    event->accept();
    return true;
}

bool NoteEditor::keepBacktab(QKeyEvent* event)
{
    // Left to the text edit, Shift+Tab travels up to the window, which moves
    // the focus out of the note and sends the next typing elsewhere.
    const bool backtab = event->key() == Qt::Key_Backtab
        || (event->key() == Qt::Key_Tab && event->modifiers().testFlag(Qt::ShiftModifier));
    if (!backtab)
        return false;
    event->accept();
    return true;
}

// Tab moves to the next cell and Backtab to the previous one. Tab in the last cell appends a row,
// and Backtab in the first cell is consumed without moving. For example, in a 2×3 table, Tab at
// row 1, column 2 adds row 2 and goes to (2, 0). Shift+Tab inside a table is handled here, before
// keepBacktab.
bool NoteEditor::handleTableTab(QKeyEvent* event)
{
    QTextCursor cursor = textCursor();
    QTextTable* table = cursor.currentTable();
    const bool tab = event->key() == Qt::Key_Tab && event->modifiers() == Qt::NoModifier;
    const bool backtab = event->key() == Qt::Key_Backtab;
    if (!table || (!tab && !backtab))
        return false;

    const QTextTableCell cell = table->cellAt(cursor);
    int row = cell.row();
    int column = cell.column();
    if (tab) {
        if (column + 1 < table->columns()) {
            ++column;
        } else {
            if (row + 1 >= table->rows())
                table->insertRows(table->rows(), 1);
            ++row;
            column = 0;
        }
    } else if (column > 0) {
        --column;
    } else if (row > 0) {
        --row;
        column = table->columns() - 1;
    } else {
        event->accept();
        return true;
    }
    setTextCursor(table->cellAt(row, column).firstCursorPosition());
    event->accept();
    return true;
}

bool NoteEditor::handleCtrlKey(QKeyEvent* event)
{
    // Only exactly Ctrl is handled here. For Ctrl+0 to Ctrl+3, the heading level equals the digit,
    // so Ctrl+0 passes 0. Ctrl+L selects the paragraph, and Ctrl+W deletes the selection or, when
    // there is none, the word before the caret.
    if (event->modifiers() != Qt::ControlModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_0:
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
        setHeading(event->key() - Qt::Key_0);
        break;
    case Qt::Key_B:
        toggleBold();
        break;
    case Qt::Key_I:
        toggleItalic();
        break;
    case Qt::Key_U:
        toggleUnderline();
        break;
    case Qt::Key_QuoteLeft:
        toggleInlineCode();
        break;
    case Qt::Key_L: {
        QTextCursor cursor = textCursor();
        selectParagraph(cursor);
        setTextCursor(cursor);
        break;
    }
    case Qt::Key_W: {
        QTextCursor cursor = textCursor();
        if (!cursor.hasSelection())
            cursor.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        setTextCursor(cursor);
        break;
    }
    default:
        return false;
    }
    event->accept();
    return true;
}

bool NoteEditor::handleCtrlShiftKey(QKeyEvent* event)
{
    // Only exactly Ctrl+Shift is handled here; each command is listed under both the digit key and
    // its shifted symbol.
    if (event->modifiers() != (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    // With Shift held, the digits and the grave accent arrive as the symbols
    // above them on a US keyboard.
    switch (event->key()) {
    case Qt::Key_7:
    case Qt::Key_Ampersand:
        toggleOrderedList();
        break;
    case Qt::Key_8:
    case Qt::Key_Asterisk:
        toggleBulletList();
        break;
    case Qt::Key_9:
    case Qt::Key_ParenLeft:
        toggleCheckboxList();
        break;
    case Qt::Key_B:
        toggleBlockquote();
        break;
    case Qt::Key_X:
        toggleStrikethrough();
        break;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
        toggleCodeBlock();
        break;
    case Qt::Key_D:
        duplicateLine();
        break;
    case Qt::Key_K:
        deleteLine();
        break;
    case Qt::Key_A:
        promptInsertAttachment();
        break;
    default:
        return false;
    }
    event->accept();
    return true;
}

void NoteEditor::duplicateLine()
{
    QTextCursor cursor = textCursor();
    // The copy is made of the line's runs, like a moved line: a document
    // fragment of a list item brings a list item of its own along.
    const LineContent line = contentOf(cursor.block());
    cursor.beginEditBlock();
    cursor.clearSelection();
    cursor.movePosition(QTextCursor::EndOfBlock);
    // The copy is a new block after the line, with the same block and char formats, and the caret
    // ends at its end.
    cursor.insertBlock(line.blockFormat, line.blockCharFormat);
    for (const auto& [text, charFormat] : line.runs)
        cursor.insertText(text, charFormat);
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void NoteEditor::deleteLine()
{
    // The line and its break are removed when the next block lies in the same frame and the caret
    // is not in a table; otherwise only the text goes. The last line of the document has no next
    // block, so only its text is removed.
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.clearSelection();
    cursor.movePosition(QTextCursor::StartOfBlock);
    QTextCursor probe = cursor;
    // Inside a cell only the line's text goes: a line break there belongs to
    // the table's structure. Likewise the line just before a table keeps its break.
    const bool nextInSameFrame = probe.movePosition(QTextCursor::NextBlock) && probe.position() != cursor.position()
        && probe.currentFrame() == cursor.currentFrame();
    if (nextInSameFrame && !cursor.currentTable())
        cursor.setPosition(probe.position(), QTextCursor::KeepAnchor);
    else
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    setTextCursor(cursor);
}

bool NoteEditor::handleAltKey(QKeyEvent* event)
{
    // Only Alt+Up and Alt+Down, with no other modifiers.
    if (event->modifiers() != Qt::AltModifier || (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down))
        return false;
    moveLine(event->key() == Qt::Key_Up ? -1 : 1);
    event->accept();
    return true;
}

void NoteEditor::moveLine(int direction)
{
    const QTextCursor caret = textCursor();
    const QTextBlock block = caret.block();
    // Swaps the line's content with the line above or below. Nothing happens at either end of the
    // document, or when either line is in a table.
    const QTextBlock target = document()->findBlockByNumber(block.blockNumber() + direction);
    if (!target.isValid() || EditorText::isInTable(block) || EditorText::isInTable(target))
        return;

    const LineContent moving = contentOf(block);
    const LineContent displaced = contentOf(target);
    const int offset = caret.position() - block.position();
    // When both lines are in the same QTextList, they stay in it and only swap content; otherwise
    // each line's list comes from its own saved list type.
    QTextList* sharedList = block.textList() && block.textList() == target.textList() ? block.textList() : nullptr;

    QTextCursor edit(document());
    edit.beginEditBlock();
    // Both lines are found by block number, which replaceLine leaves unchanged because it neither
    // adds nor removes blocks.
    const QTextBlock upper = direction < 0 ? target : block;
    QTextCursor upperCursor(upper);
    replaceLine(upperCursor, direction < 0 ? moving : displaced, sharedList);
    QTextCursor lowerCursor(document()->findBlockByNumber(upper.blockNumber() + 1));
    replaceLine(lowerCursor, direction < 0 ? displaced : moving, sharedList);
    if (!sharedList)
        joinFollowingList(lowerCursor.block());
    edit.endEditBlock();

    // The caret follows the moved line to the target's number, keeping its column clamped to the
    // text length of the landed line.
    const QTextBlock landed = document()->findBlockByNumber(target.blockNumber());
    QTextCursor cursor(landed);
    cursor.setPosition(landed.position() + std::min(offset, landed.length() - 1));
    setTextCursor(cursor);
}

void NoteEditor::contextMenuEvent(QContextMenuEvent* event)
{
    // A right click moves the caret unless it falls inside the selection. The menus then come in
    // this order: attachment, link, table (only when editable), and the standard menu, which needs
    // document coordinates.
    const QPoint pos = event->pos();
    const QTextCursor probe = cursorForPosition(pos);
    const QTextCursor current = textCursor();
    // A right click inside the selection keeps it, so Cut and Copy act on it.
    const bool insideSelection = current.hasSelection() && probe.position() >= current.selectionStart()
        && probe.position() <= current.selectionEnd();
    if (!insideSelection)
        setTextCursor(probe);

    const QString id = attachmentIdAtViewportPos(pos);
    if (!id.isEmpty() && m_attachmentRepository) {
        if (const std::optional<Attachment> record = m_attachmentRepository->getById(id)) {
            showAttachmentMenu(event->globalPos(), probe, *record);
            event->accept();
            return;
        }
    }
    if (const std::optional<LinkSpan> span = linkSpanAt(probe.position())) {
        showLinkMenu(event->globalPos(), *span);
        event->accept();
        return;
    }
    if (probe.currentTable() && canEdit()) {
        showTableMenu(event->globalPos(), probe);
        event->accept();
        return;
    }
    const QPoint documentPos = pos + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // createStandardContextMenu leaves ownership of the menu with the caller; the unique_ptr
    // deletes it after exec.
    std::unique_ptr<QMenu> menu(createStandardContextMenu(documentPos));
    menu->exec(event->globalPos());
    event->accept();
}

void NoteEditor::showAttachmentMenu(const QPoint& globalPos, const QTextCursor& probe, const Attachment& record)
{
    QMenu menu(this);
    // The values are copied into the lambdas. The menu runs modally, so an action fires before
    // this method returns. Remove is offered only when the note can be edited.
    const QString id = record.id;
    const QString fileName = record.filename;
    const bool isImage = record.isImage();
    connect(menu.addAction(tr("Open")), &QAction::triggered, this, [this, id, fileName, isImage] {
        if (isImage)
            openImageAttachment(id, fileName, true);
        else
            openAttachmentWithSystemHandler(id, fileName);
    });
    connect(menu.addAction(tr("Save As…")), &QAction::triggered, this,
        [this, id, fileName] { saveAttachmentAs(id, fileName); });
    connect(menu.addAction(tr("Copy File")), &QAction::triggered, this,
        [this, id, fileName] { copyAttachmentFile(id, fileName); });
    if (canEdit()) {
        menu.addSeparator();
        connect(menu.addAction(tr("Remove Attachment")), &QAction::triggered, this,
            [this, probe, record] { removeAttachment(probe, record); });
    }
    menu.exec(globalPos);
}

void NoteEditor::showLinkMenu(const QPoint& globalPos, const LinkSpan& span)
{
    QMenu menu(this);
    const QString href = span.href;
    connect(menu.addAction(tr("Open Link")), &QAction::triggered, this, [this, href] { followLink(href); });
    connect(menu.addAction(tr("Copy Link Address")), &QAction::triggered, this,
        [href] { QGuiApplication::clipboard()->setText(href); });
    if (canEdit()) {
        menu.addSeparator();
        connect(menu.addAction(tr("Edit Link…")), &QAction::triggered, this, [this, span] { editLinkSpan(span); });
        connect(menu.addAction(tr("Remove Link")), &QAction::triggered, this, [this, span] { removeLinkSpan(span); });
    }
    menu.exec(globalPos);
}

void NoteEditor::showTableMenu(const QPoint& globalPos, const QTextCursor& probe)
{
    QMenu menu(this);
    // Each command first moves the caret into the clicked table when it sits in another one, then
    // runs the member function, which acts on the caret's cell.
    const auto addTableAction = [this, &menu, probe](const QString& text, void (NoteEditor::*operation)()) {
        connect(menu.addAction(text), &QAction::triggered, this, [this, probe, operation] {
            // The commands act on the clicked cell.
            if (textCursor().currentTable() != probe.currentTable())
                setTextCursor(probe);
            (this->*operation)();
        });
    };
    addTableAction(tr("Insert Row Above"), &NoteEditor::insertRowAbove);
    addTableAction(tr("Insert Row Below"), &NoteEditor::insertRowBelow);
    menu.addSeparator();
    addTableAction(tr("Insert Column Before"), &NoteEditor::insertColumnLeft);
    addTableAction(tr("Insert Column After"), &NoteEditor::insertColumnRight);
    menu.addSeparator();
    addTableAction(tr("Delete Row"), &NoteEditor::deleteCurrentRow);
    addTableAction(tr("Delete Column"), &NoteEditor::deleteCurrentColumn);
    menu.addSeparator();
    addTableAction(tr("Delete Table"), &NoteEditor::deleteCurrentTable);
    menu.exec(globalPos);
}

// Nothing happens, and no warning is shown, when the bytes are missing or the temporary copy
// fails. The clipboard takes ownership of the QMimeData.
void NoteEditor::copyAttachmentFile(const QString& id, const QString& fileName)
{
    const QByteArray bytes = m_attachmentRepository->loadFile(id);
    if (bytes.isEmpty())
        return;
    const QString path = AttachmentTempCopy::write(id, fileName, bytes);
    if (path.isEmpty())
        return;
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path)});
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

// The embed is looked for on either side of the probe, the character before it first, and only an
// object character that carries this attachment's value is removed.
void NoteEditor::removeAttachment(const QTextCursor& probe, const Attachment& record)
{
    if (!canEdit())
        return;
    const QString value = kAttachmentScheme + record.id;
    const auto selectsThisAttachment = [&value](const QTextCursor& cursor) {
        const QTextCharFormat format = cursor.charFormat();
        return cursor.selectedText() == QString(EmbedFormats::kObjectReplacement)
            && format.objectType() == AttachmentObjectType && format.stringProperty(EmbedValueProperty) == value;
    };
    QTextCursor object(document());
    object.setPosition(probe.position());
    object.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    if (!selectsThisAttachment(object)) {
        object.setPosition(probe.position());
        object.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    }
    if (!selectsThisAttachment(object))
        return;
    object.removeSelectedText();
    // The removal is reported as an edit.
    onContentsChanged();

    // The file goes only when nothing refers to it any more: not another
    // embed of this note, and not a note it was copied from.
    if (record.noteId != m_loadedNoteId || isReferencedElsewhere(record.id))
        return;
    // The stored file and record are deleted, and the undo history is cleared so undo can't bring
    // back an embed whose file is gone. The renderer's cache for this id is dropped too.
    m_attachmentRepository->deleteById(record.id);
    document()->clearUndoRedoStacks();
    if (m_attachmentRenderer)
        m_attachmentRenderer->invalidate(record.id);
}

// Scans every fragment of every block in the document, cells included. It is called after the
// embed was removed, so any match is another embed.
bool NoteEditor::isReferencedElsewhere(const QString& id) const
{
    const QString value = kAttachmentScheme + id;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.objectType() == AttachmentObjectType && format.stringProperty(EmbedValueProperty) == value)
                return true;
        }
    }
    return false;
}
