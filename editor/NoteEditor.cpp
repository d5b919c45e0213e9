/*
 * A rich-text editor for one note at a time, showing the text document of its DeltaDocument.
 * loadNote rebuilds the document from a delta string and keeps the caret and scroll when the same
 * note is reloaded; large bodies are loaded with the layout detached and then laid out lazily by
 * SlicedLayout. Each change outside a load marks the note unsaved and starts a one-second debounce
 * timer and a five-second ceiling timer; either timeout emits noteModified, and the body is
 * offered again unless markSaved was called. Formatting commands change the character or block
 * formats of the selection and report the result through formatStateChanged.
 */
#include "editor/NoteEditor.h"
#include "editor/EditorText.h"

#include "editor/ListStyle.h"
#include "editor/SlicedLayout.h"
#include "editor/WordCounter.h"

#include "editor/DividerRenderer.h"
#include "editor/InlineTableRenderer.h"

#include "document/AttachmentRenderer.h"
#include "document/DeltaDocument.h"
#include "document/DeltaFormat.h"
#include "document/DeltaSerializer.h"
#include "document/EditorTheme.h"

#include <QAbstractTextDocumentLayout>
#include <QJsonObject>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>
#include <QTimer>

namespace {

constexpr int kAutosaveDelayMs = 1000;
// Typing without a pause is offered this long after its first change.
constexpr int kAutosaveCeilingMs = 5000;
// A body the owner could not store is offered again after this pause.
constexpr int kSaveRetryDelayMs = 5000;
// Qt's own indent of one list level, at a font scale of 100 %.
constexpr int kListIndentPx = 40;
// Bodies longer than this are laid out lazily after loading.
constexpr qsizetype kLazyLayoutBodyChars = 64 * 1024;
// Paragraphs longer than this keep their shaped text between layouts.
constexpr int kCachedLayoutBlockChars = 4096;

QTextCharFormat charFormatForBlock(const QTextBlockFormat& format)
{
    // A heading level from 1 to 6 comes before a code block, which comes before a plain paragraph;
    // a level of 0 or 7 falls through to the checks below.
    const int level = format.property(HeaderLevelProperty).toInt();
    if (level >= 1 && level <= 6)
        return EditorTheme::headerCharFormat(level);
    if (format.hasProperty(CodeBlockProperty))
        return EditorTheme::codeBlockCharFormat();
    return EditorTheme::paragraphCharFormat();
}

// Qt shapes a paragraph's whole text again for every caret position it
// asks for and every repaint, unless its layout keeps the shaped text: in
// a paragraph of megabytes each blink of the caret took a second.
void keepShapedTextOfLongBlocks(const QTextDocument* document, int position, int added)
{
    // This is the block after the one holding the last added character, so the loop covers each
    // block touched by the change. At the document's end it is invalid, and the isValid test ends
    // the loop.
    const QTextBlock end = document->findBlock(position + added).next();
    for (QTextBlock block = document->findBlock(position); block.isValid() && block != end; block = block.next()) {
        if (block.length() > kCachedLayoutBlockChars)
            block.layout()->setCacheEnabled(true);
    }
}

} // namespace

NoteEditor::NoteEditor(QWidget* parent)
    : QTextEdit(parent)
    , m_deltaDocument(new DeltaDocument(this))
    , m_detachedDocument(new QTextDocument(m_deltaDocument))
    , m_dividerRenderer(new DividerRenderer(this))
    , m_inlineTableRenderer(new InlineTableRenderer(this))
    , m_slicedLayout(new SlicedLayout(this))
    , m_saveTimer(new QTimer(this))
    , m_saveCeilingTimer(new QTimer(this))
{
    setDocument(m_deltaDocument->textDocument());
    setAcceptRichText(true);
    setTabChangesFocus(false);
    viewport()->setMouseTracking(true);
    setFont(EditorTheme::bodyFont());
    registerObjectHandlers();

    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(kAutosaveDelayMs);
    // Both timers call the same slot, which stops both, so each burst of typing leads to one
    // emission.
    connect(m_saveTimer, &QTimer::timeout, this, &NoteEditor::onSaveTimeout);
    m_saveCeilingTimer->setSingleShot(true);
    m_saveCeilingTimer->setInterval(kAutosaveCeilingMs);
    connect(m_saveCeilingTimer, &QTimer::timeout, this, &NoteEditor::onSaveTimeout);
    connect(m_deltaDocument, &DeltaDocument::contentsChanged, this, &NoteEditor::onContentsChanged);
    // This connects to the text document, not to DeltaDocument, because only the former reports
    // the position and the added count.
    connect(m_deltaDocument->textDocument(), &QTextDocument::contentsChange, this,
        [document = m_deltaDocument->textDocument()](
            int position, int, int added) { keepShapedTextOfLongBlocks(document, position, added); });
    connect(this, &QTextEdit::cursorPositionChanged, this, &NoteEditor::emitFormatState);

    setPlaceholderText(tr("Select a note or press Ctrl+N to create one"));
    // The editor stays read-only until a note is loaded; canEdit relies on this.
    setReadOnly(true);
}

NoteEditor::~NoteEditor() = default;

void NoteEditor::loadNote(const QString& noteId, const QString& body, bool force)
{
    // An empty id never counts as the same note, so loading an unnamed note always rebuilds.
    const bool sameNote = !noteId.isEmpty() && noteId == m_loadedNoteId;
    // A reload is skipped only for the same note with nothing unsaved whose serialized text
    // already equals the body; force rebuilds anyway.
    if (!force && sameNote && m_saved && m_deltaDocument->toDeltaString() == body)
        return;

    int anchor = 0;
    int position = 0;
    int scroll = 0;
    // The caret and scroll are taken only from the same note; for another note they stay 0, so it
    // opens at the top with the caret at the start.
    if (sameNote) {
        const QTextCursor cursor = textCursor();
        anchor = cursor.anchor();
        position = cursor.position();
        scroll = verticalScrollBar() ? verticalScrollBar()->value() : 0;
    }

    // While m_loading is set, onContentsChanged ignores the change signals the rebuild emits.
    m_loading = true;
    ++m_loadGeneration;
    m_loadedNoteId = noteId;
    // A pending autosave belongs to the old content and is dropped before the document is
    // replaced.
    stopAutosave();
    setUpdatesEnabled(false);
    if (m_attachmentRenderer)
        m_attachmentRenderer->clearCache();
    rebuildDocument(body);
    m_saved = true;
    m_loading = false;

    QTextCursor cursor(document());
    if (sameNote) {
        // characterCount includes the final paragraph separator, so the last caret position is
        // count − 1. A saved position of 500 in a 120-character body becomes 119.
        const int limit = std::max(0, document()->characterCount() - 1);
        cursor.setPosition(std::min(anchor, limit));
        cursor.setPosition(std::min(position, limit), QTextCursor::KeepAnchor);
    }
    setTextCursor(cursor);
    setReadOnly(false);
    setPlaceholderText(tr("Start typing..."));
    setUpdatesEnabled(true);
    // Another note opens at its top, even where an editor not yet laid out
    // scrolled its first line into a view only a few pixels high.
    restoreScroll(scroll);

    Q_EMIT savedStateChanged(true);
    Q_EMIT wordCountChanged(wordCount());
    emitFormatState();
}

void NoteEditor::rebuildDocument(const QString& body)
{
    // List markers need room in proportion to the text beside them.
    document()->setIndentWidth(EditorTheme::scaledPx(kListIndentPx));
    const auto load = [this, &body] {
        m_deltaDocument->loadFromDelta(body);
        // The rebuild tells nobody of its changes.
        keepShapedTextOfLongBlocks(document(), 0, document()->characterCount());
    };
    // Bodies under 64 K characters load with the normal layout; a lazy layout left running from an
    // earlier large note is stopped first.
    if (body.size() < kLazyLayoutBodyChars) {
        m_slicedLayout->stop();
        load();
        return;
    }
    withDetachedLayout(load);
}

void NoteEditor::withDetachedLayout(const std::function<void()>& change)
{
    // With a layout attached, a large change is laid out in full before it
    // returns. The text edit lets go of the document meanwhile and the changed
    // note gets a new layout, which lays it out lazily, a screen at a time.
    QTextDocument* shown = m_deltaDocument->textDocument();
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    // The view is moved to the spare document before the real one loses its layout, so it never
    // shows a document without a layout.
    setDocument(m_detachedDocument);
    // Without a layout, change() runs with no layout work done for each edit.
    shown->setDocumentLayout(nullptr);
    change();
    // The real document now has a new layout, which lacks the object handlers, so they are
    // registered again before the view shows it.
    registerObjectHandlers();
    setDocument(shown);
    // The caller's update state is restored rather than turned on, because loadNote has already
    // disabled updates and enables them itself.
    setUpdatesEnabled(updates);
    m_slicedLayout->start();
}

void NoteEditor::restoreScroll(int value)
{
    // The layout runs lazily; lay out far enough for the old offset to exist.
    document()->documentLayout()->hitTest(QPointF(0, value + viewport()->height()), Qt::FuzzyHit);
    verticalScrollBar()->setValue(value);
}

void NoteEditor::registerObjectHandlers()
{
    QAbstractTextDocumentLayout* layout = m_deltaDocument->textDocument()->documentLayout();
    layout->registerHandler(DividerObjectType, m_dividerRenderer);
    layout->registerHandler(TableEmbedObjectType, m_inlineTableRenderer);
    // The attachment handler exists only after setAttachmentRepository has given a repository.
    if (m_attachmentRenderer)
        layout->registerHandler(AttachmentObjectType, m_attachmentRenderer);
}

void NoteEditor::clearNote()
{
    m_loading = true;
    ++m_loadGeneration;
    m_loadedNoteId.clear();
    stopAutosave();
    m_slicedLayout->stop();
    // Clearing emits change signals; m_loading keeps them from marking the note unsaved.
    document()->clear();
    setReadOnly(true);
    setPlaceholderText(tr("Select a note or press Ctrl+N to create one"));
    m_saved = true;
    m_loading = false;

    Q_EMIT savedStateChanged(true);
    Q_EMIT wordCountChanged(0);
}

QString NoteEditor::saveToDelta() const
{
    return m_deltaDocument->toDeltaString();
}

QString NoteEditor::noteId() const
{
    return m_loadedNoteId;
}

bool NoteEditor::isModified() const
{
    return !m_saved;
}

void NoteEditor::markSaved()
{
    stopAutosave();
    // Timers are stopped even when the note is already saved; the signal is sent only on a real
    // change of state.
    if (m_saved)
        return;
    m_saved = true;
    Q_EMIT savedStateChanged(true);
}

int NoteEditor::wordCount() const
{
    return WordCounter::count(m_deltaDocument->textDocument());
}

void NoteEditor::setAttachmentRepository(AttachmentRepository* repository)
{
    // A null repository is ignored. The renderer is created once, with the first repository, and a
    // later repository replaces only the stored pointer.
    if (!repository)
        return;
    m_attachmentRepository = repository;
    if (!m_attachmentRenderer) {
        m_attachmentRenderer = new AttachmentRenderer(repository, this);
        registerObjectHandlers();
    }
    setAcceptDrops(true);
}

void NoteEditor::invalidateAttachmentCache()
{
    if (m_attachmentRenderer)
        m_attachmentRenderer->clearCache();
    // The whole document is marked dirty, so each attachment object is sized and drawn again from
    // the emptied cache.
    document()->markContentsDirty(0, document()->characterCount());
    viewport()->update();
}

void NoteEditor::onContentsChanged()
{
    // Changes are ignored during a load or clear, and when no note is loaded.
    if (m_loading || m_loadedNoteId.isEmpty())
        return;
    m_saved = false;
    Q_EMIT savedStateChanged(false);
    // Each change pushes the one-second debounce forward. The ceiling timer starts only on the
    // first change of a burst, so continuous typing is still offered within five seconds.
    m_saveTimer->start(kAutosaveDelayMs);
    if (!m_saveCeilingTimer->isActive())
        m_saveCeilingTimer->start();
    Q_EMIT wordCountChanged(wordCount());
}

void NoteEditor::stopAutosave()
{
    m_saveTimer->stop();
    m_saveCeilingTimer->stop();
}

void NoteEditor::onSaveTimeout()
{
    stopAutosave();
    Q_EMIT noteModified();
    // Not stored: the text stays here, unsaved, and is offered again.
    if (!m_saved && !m_loadedNoteId.isEmpty())
        m_saveTimer->start(kSaveRetryDelayMs);
}

bool NoteEditor::canEdit() const
{
    return !isReadOnly();
}

QTextCharFormat NoteEditor::currentFormat() const
{
    const QTextCursor cursor = textCursor();
    // Without a selection this is the format at the caret, which Qt takes from the character
    // before it.
    if (!cursor.hasSelection())
        return cursor.charFormat();
    QTextCursor probe(document());
    // charFormat reads the character before a position, so start + 1 reads the first selected
    // character.
    probe.setPosition(cursor.selectionStart() + 1);
    return probe.charFormat();
}

void NoteEditor::emitFormatState()
{
    const QTextCharFormat format = currentFormat();
    const QTextCursor cursor = textCursor();
    const QTextBlockFormat block = cursor.blockFormat();
    // Weights above 699 count as bold (QFont::Bold is 700). An underline that comes from a link is
    // not reported as underline.
    Q_EMIT formatStateChanged(format.fontWeight() > 699, format.fontItalic(),
        format.fontUnderline() && !format.isAnchor(), format.fontStrikeOut(), format.fontFixedPitch(),
        block.property(HeaderLevelProperty).toInt(), block.stringProperty(ListTypeProperty),
        block.hasProperty(CodeBlockProperty), block.boolProperty(BlockquoteProperty), cursor.currentTable() != nullptr,
        block.alignment());
    Q_EMIT cursorFormatChanged();
}

void NoteEditor::applyInlineFormat(const std::function<void(QTextCharFormat&)>& edit)
{
    if (!canEdit())
        return;
    // The format starts empty and holds only the changed property, so merging leaves every other
    // property alone.
    QTextCharFormat format;
    edit(format);
    QTextCursor cursor = textCursor();
    // Without a selection the merge changes the typing format, so the change applies to the text
    // typed next.
    if (cursor.hasSelection())
        cursor.mergeCharFormat(format);
    else
        mergeCurrentCharFormat(format);
    emitFormatState();
}

void NoteEditor::toggleBold()
{
    // The toggle follows currentFormat, so in a mixed selection the first character decides which
    // way every character goes.
    const bool on = currentFormat().fontWeight() > 699;
    applyInlineFormat([on](QTextCharFormat& format) { format.setFontWeight(on ? QFont::Normal : QFont::Bold); });
}

void NoteEditor::toggleItalic()
{
    const bool on = currentFormat().fontItalic();
    applyInlineFormat([on](QTextCharFormat& format) { format.setFontItalic(!on); });
}

void NoteEditor::toggleUnderline()
{
    const bool on = currentFormat().fontUnderline();
    applyInlineFormat([on](QTextCharFormat& format) { format.setFontUnderline(!on); });
}

void NoteEditor::toggleStrikethrough()
{
    const bool on = currentFormat().fontStrikeOut();
    applyInlineFormat([on](QTextCharFormat& format) { format.setFontStrikeOut(!on); });
}

void NoteEditor::toggleInlineCode()
{
    if (!canEdit())
        return;
    const bool on = currentFormat().fontFixedPitch();
    // Only the code look changes: family, pitch, size and colours. Bold,
    // italic, underline and strike-out stay as they are.
    const QFont font = on ? EditorTheme::bodyFont() : EditorTheme::monospaceFont(EditorTheme::scaledPx(14));
    QTextCharFormat look;
    // When the font lists no families, its single family is used.
    look.setFontFamilies(font.families().isEmpty() ? QStringList {font.family()} : font.families());
    look.setFontStyleHint(font.styleHint(), font.styleStrategy());
    look.setFontFixedPitch(!on);
    look.setProperty(QTextFormat::FontPixelSize, font.pixelSize());
    if (!on) {
        look.setForeground(QBrush(EditorTheme::inlineCodeFgColor(), Qt::SolidPattern));
        look.setBackground(QBrush(EditorTheme::inlineCodeBgColor(), Qt::SolidPattern));
    }

    QTextCursor cursor = textCursor();
    // Link text gets its link colour back.
    const auto dropCodeColours = [](QTextCharFormat& format) {
        if (format.isAnchor())
            format.setForeground(QBrush(EditorTheme::linkColor(), Qt::SolidPattern));
        else if (format.foreground().color() == EditorTheme::inlineCodeFgColor())
            format.clearForeground();
        format.clearBackground();
    };
    if (!cursor.hasSelection()) {
        // Without a selection only the typing format changes, so the next typed text gets or loses
        // the code look.
        QTextCharFormat typing = cursor.charFormat();
        typing.merge(look);
        if (on)
            dropCodeColours(typing);
        setCurrentCharFormat(typing);
        emitFormatState();
        return;
    }

    // The merge and the colour removal form one undo step.
    cursor.beginEditBlock();
    cursor.mergeCharFormat(look);
    if (on) {
        // Merging cannot remove a property: drop the code colours run by run.
        // The runs are collected first: setting a format splits and merges
        // fragments, which would invalidate a fragment iterator.
        struct Run
        {
            int from;
            int to;
            QTextCharFormat format;
        };
        QList<Run> runs;
        const int start = cursor.selectionStart();
        const int end = cursor.selectionEnd();
        // The test uses <= so the block that holds the selection's end is visited too.
        for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
             block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const int from = std::max(start, fragment.position());
                const int to = std::min(end, fragment.position() + fragment.length());
                // Only the part of each fragment inside the selection is recorded, so text beside
                // the selection keeps its colours.
                if (!fragment.isValid() || from >= to)
                    continue;
                QTextCharFormat format = fragment.charFormat();
                dropCodeColours(format);
                runs.append({from, to, format});
            }
        }
        for (const Run& run : runs) {
            QTextCursor range(document());
            range.setPosition(run.from);
            range.setPosition(run.to, QTextCursor::KeepAnchor);
            // Each run receives its whole corrected format, which is how the code colours can be
            // removed.
            range.setCharFormat(run.format);
        }
    }
    cursor.endEditBlock();
    emitFormatState();
}

void NoteEditor::forEachBlockOfSelection(const std::function<void(QTextCursor&)>& change)
{
    if (!canEdit())
        return;
    const QTextCursor cursor = textCursor();
    const QTextBlock first = document()->findBlock(cursor.selectionStart());
    if (!first.isValid())
        return;
    const QTextBlock last = document()->findBlock(cursor.selectionEnd());
    QList<QTextBlock> blocks;
    // The blocks are collected first. A QTextBlock handle identifies its block by position in the
    // document's structure, and collecting them keeps the list of blocks to change fixed before
    // any change is made.
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        // Cells keep plain paragraphs: headings, lists and quotes are not
        // written inside tables.
        if (!EditorText::isInTable(block))
            blocks.append(block);
        if (block == last)
            break;
    }
    if (blocks.isEmpty())
        return;

    // One edit block around all blocks makes the whole change a single undo step.
    QTextCursor edit(document());
    edit.beginEditBlock();
    for (const QTextBlock& block : std::as_const(blocks)) {
        QTextCursor blockCursor(block);
        change(blockCursor);
    }
    edit.endEditBlock();
    emitFormatState();
}

void NoteEditor::restyleBlock(const QTextBlock& block, const QTextBlockFormat& previous)
{
    if (!block.isValid())
        return;
    // The block's own character format is reset to its type's base, which gives an empty line the
    // right look for new text.
    QTextCursor(block).setBlockCharFormat(charFormatForBlock(block.blockFormat()));
    // The block's length minus 1 excludes the paragraph separator.
    restyleText(block, block.position(), block.position() + block.length() - 1, previous);
}

void NoteEditor::restyleText(const QTextBlock& block, int from, int to, const QTextBlockFormat& previous)
{
    const QTextCharFormat base = charFormatForBlock(block.blockFormat());
    // Code is plain text: its runs carry the code look, not the user's formats.
    const bool plain = block.blockFormat().hasProperty(CodeBlockProperty) || previous.hasProperty(CodeBlockProperty);
    // Bold beyond the line's own weight is the user's; the line's own weight
    // goes with its old style.
    const int previousWeight = charFormatForBlock(previous).fontWeight();
    // Object characters (attachments, dividers, inline tables) carry their
    // embed in their format: only text runs are restyled. The runs are
    // collected first: setting a format merges fragments.
    QList<std::pair<std::pair<int, int>, QTextCharFormat>> runs;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        const int runFrom = std::max(from, fragment.position());
        const int runTo = std::min(to, fragment.position() + fragment.length());
        if (!fragment.isValid() || runFrom >= runTo || format.isImageFormat()
            || format.objectType() != QTextFormat::NoObject)
            continue;
        QTextCharFormat restyled = base;
        if (!plain) {
            // The user's inline formats, as a reload of the saved line would show them.
            QJsonObject attributes = DeltaSerializer::charFormatToAttrs(format);
            // Text no heavier than the old style's own weight loses bold. Text of a heading turned
            // into a paragraph loses the heading's weight, while bold the user added in a
            // paragraph keeps it.
            if (format.fontWeight() <= previousWeight)
                attributes.remove(QLatin1StringView("bold"));
            restyled.merge(DeltaDocument::inlineCharFormat(attributes));
        }
        runs.append({{runFrom, runTo}, restyled});
    }
    QTextCursor cursor(block);
    for (const auto& [range, format] : std::as_const(runs)) {
        cursor.setPosition(range.first);
        cursor.setPosition(range.second, QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    }
}

void NoteEditor::applyBlockProperty(int property, const QVariant& value)
{
    forEachBlockOfSelection([this, property, &value](QTextCursor& cursor) {
        const QTextBlockFormat previous = cursor.blockFormat();
        QTextBlockFormat format = previous;
        // Setting a heading removes code and quote properties, so a block is only ever one of
        // these.
        if (property == HeaderLevelProperty) {
            format.clearProperty(CodeBlockProperty);
            format.clearProperty(BlockquoteProperty);
        }
        format.setProperty(property, value);
        EditorTheme::applyBlockStyleForProperties(format);
        cursor.setBlockFormat(format);
        restyleBlock(cursor.block(), previous);
    });
}

void NoteEditor::toggleBlockProperty(int property, const QVariant& value)
{
    const QTextBlock first = document()->findBlock(textCursor().selectionStart());
    if (!first.isValid())
        return;
    // Whether the property is turned on or off is decided from the first block alone, and that
    // choice is applied to every block.
    const bool on = first.blockFormat().property(property) == value;
    forEachBlockOfSelection([this, on, property, &value](QTextCursor& cursor) {
        const QTextBlockFormat previous = cursor.blockFormat();
        // When the property is turned on, list styling is removed first through ListStyle, so no
        // empty marker or zero indent is left behind.
        if (!on && cursor.block().textList())
            ListStyle::apply(cursor, QString());
        QTextBlockFormat format = cursor.blockFormat();
        if (on) {
            format.clearProperty(property);
        } else {
            format.clearProperty(HeaderLevelProperty);
            format.clearProperty(ListTypeProperty);
            format.clearProperty(CodeBlockProperty);
            format.clearProperty(BlockquoteProperty);
            format.setProperty(property, value);
        }
        EditorTheme::applyBlockStyleForProperties(format);
        cursor.setBlockFormat(format);
        restyleBlock(cursor.block(), previous);
    });
}

void NoteEditor::setHeading(int level)
{
    // Level 0 removes only the heading and keeps list, code and quote properties.
    if (level != 0) {
        applyBlockProperty(HeaderLevelProperty, level);
        return;
    }
    forEachBlockOfSelection([this](QTextCursor& cursor) {
        const QTextBlockFormat previous = cursor.blockFormat();
        QTextBlockFormat format = previous;
        format.clearProperty(HeaderLevelProperty);
        EditorTheme::applyBlockStyleForProperties(format);
        cursor.setBlockFormat(format);
        restyleBlock(cursor.block(), previous);
    });
}

void NoteEditor::toggleListStyle(const QString& style)
{
    const QTextBlock first = document()->findBlock(textCursor().selectionStart());
    if (!first.isValid())
        return;
    // As with block properties, the first block decides: if it already has this list type, the
    // list is removed from every block.
    const bool on = first.blockFormat().stringProperty(ListTypeProperty) == style;
    forEachBlockOfSelection([on, &style](QTextCursor& cursor) { ListStyle::apply(cursor, on ? QString() : style); });
}

void NoteEditor::toggleBulletList()
{
    toggleListStyle(QStringLiteral("bullet"));
}

void NoteEditor::toggleOrderedList()
{
    toggleListStyle(QStringLiteral("ordered"));
}

void NoteEditor::toggleCheckboxList()
{
    // A check-box list starts with its items unchecked.
    toggleListStyle(QStringLiteral("unchecked"));
}

void NoteEditor::toggleCodeBlock()
{
    toggleBlockProperty(CodeBlockProperty, true);
}

void NoteEditor::toggleBlockquote()
{
    toggleBlockProperty(BlockquoteProperty, true);
}

void NoteEditor::setBlockAlignment(Qt::Alignment alignment)
{
    // Vertical flags are dropped; alignment changes no character formats, so nothing is restyled.
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    forEachBlockOfSelection([horizontal](QTextCursor& cursor) {
        QTextBlockFormat format = cursor.blockFormat();
        format.setAlignment(horizontal);
        cursor.setBlockFormat(format);
    });
}
