#pragma once

#include "editor/PasteConversion.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QPoint>
#include <QString>
#include <QTextCursor>
#include <QTextEdit>

#include <functional>
#include <optional>
#include <utility>

struct Attachment;
class AttachmentRenderer;
class AttachmentRepository;
class DeltaDocument;
class DividerRenderer;
class InlineTableRenderer;
class SlicedLayout;
class QImage;
class QMimeData;
class QTextBlock;
class QTextBlockFormat;
class QTextCharFormat;
class QTextDocument;
class QTimer;
class QVariant;

// The rich-text widget in which a note is read and edited. It never stores a
// body: 1000 ms after the last edit, or 5000 ms after the first unsaved one
// while the typing goes on, it emits noteModified and its owner reads
// saveToDelta, then calls markSaved once the body is stored. Until then the
// editor stays unsaved and asks again after a pause. Attachments are the one
// thing it writes itself.
class NoteEditor : public QTextEdit
{
    Q_OBJECT

public:
    // One run of link text: [start, end) in document positions.
    struct LinkSpan
    {
        int start = 0;
        int end = 0;
        QString href;
    };

    // What the Insert Table dialog returns.
    struct TableSpec
    {
        int rows = 3;
        int columns = 3;
        bool headerRow = true;
    };

    explicit NoteEditor(QWidget* parent = nullptr);
    ~NoteEditor() override;

    // Loading and saving.
    void loadNote(const QString& noteId, const QString& body, bool force = false);
    void clearNote();
    QString saveToDelta() const;
    QString noteId() const;
    bool isModified() const;
    // The owner stored the body saveToDelta gives now.
    void markSaved();
    int wordCount() const;

    void setAttachmentRepository(AttachmentRepository* repository);
    void invalidateAttachmentCache();

    // Inline and block formatting of the selection or the current block.
    void toggleBold();
    void toggleItalic();
    void toggleUnderline();
    void toggleStrikethrough();
    void toggleInlineCode();
    void setHeading(int level);
    void toggleBulletList();
    void toggleOrderedList();
    void toggleCheckboxList();
    void toggleCodeBlock();
    void toggleBlockquote();
    void setBlockAlignment(Qt::Alignment alignment);

    // Links, paste and divider.
    void insertLink(const QString& address);
    std::optional<std::pair<QString, QString>> promptLinkDialog(
        const QString& title, const QString& text, const QString& address);
    void promptInsertLink();
    std::optional<LinkSpan> linkSpanAt(int position) const;
    void openLink(const QString& address) const;
    void editLinkSpan(const LinkSpan& span);
    void removeLinkSpan(const LinkSpan& span);
    void insertDeltaFragment(const QJsonArray& ops);
    void insertDivider();

    // Attachments.
    void promptInsertAttachment();
    bool insertAttachmentFromPath(const QString& path);
    QString attachmentIdAtViewportPos(const QPoint& pos) const;
    void saveAttachmentAs(const QString& id, const QString& fileName);
    bool openAttachmentWithSystemHandler(const QString& id, const QString& fileName);

    // Tables.
    static std::optional<TableSpec> promptForTableSpec(QWidget* parent);
    void insertTable(int rows, int columns, bool headerRow);
    bool cursorInTable() const;
    void insertRowAbove();
    void insertRowBelow();
    void insertColumnLeft();
    void insertColumnRight();
    void deleteCurrentRow();
    void deleteCurrentColumn();
    void deleteCurrentTable();

Q_SIGNALS:
    void noteModified();
    void savedStateChanged(bool saved);
    void wordCountChanged(int count);
    void cursorFormatChanged();
    void formatStateChanged(bool bold, bool italic, bool underline, bool strike, bool code, int heading,
        const QString& listType, bool codeBlock, bool blockquote, bool inTable, Qt::Alignment alignment);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    // Core.
    void onContentsChanged();
    void stopAutosave();
    void onSaveTimeout();
    void rebuildDocument(const QString& body);
    void registerObjectHandlers();
    void withDetachedLayout(const std::function<void()>& change);
    void restoreScroll(int value);
    QTextCharFormat currentFormat() const;
    void emitFormatState();
    void applyInlineFormat(const std::function<void(QTextCharFormat&)>& edit);
    void restyleBlock(const QTextBlock& block, const QTextBlockFormat& previous);
    // The text of the block between the positions takes the block's look, as
    // a reload shows it; previous is the format whose look the text had.
    void restyleText(const QTextBlock& block, int from, int to, const QTextBlockFormat& previous);
    void applyBlockProperty(int property, const QVariant& value);
    void toggleBlockProperty(int property, const QVariant& value);
    void toggleListStyle(const QString& style);
    void convertAndInsert(PasteConversion::Kind kind, const QString& text);
    bool canKeepPastedPictures() const;
    // Stores the pictures a paste turned into attachments of the loaded note.
    void storePastedPictures(const QList<InlinePictureCollector::Kept>& pictures);
    void insertOpsAt(QTextCursor cursor, const QJsonArray& ops);
    void insertParagraphs(QTextCursor& cursor, const QJsonArray& ops);
    void forEachBlockOfSelection(const std::function<void(QTextCursor&)>& change);
    bool canEdit() const;

    // Attachments and tables.
    QString attachmentIdAtDocumentPos(const QPoint& documentPos) const;
    void removeAttachment(const QTextCursor& probe, const Attachment& record);
    bool isReferencedElsewhere(const QString& id) const;
    bool openImageAttachment(const QString& id, const QString& fileName, bool fallBackToSystemHandler);
    void followLink(const QString& address);
    void showImageViewer(const QImage& image, const QString& caption);
    void warnMissingAttachmentFile();
    void copyAttachmentFile(const QString& id, const QString& fileName);

    // Input.
    bool handleListEnter(QKeyEvent* event);
    bool handleListBackspace(QKeyEvent* event);
    bool handleHeadingEnter(QKeyEvent* event);
    bool handleEmptyParagraphEnter(QKeyEvent* event);
    bool handleTableTab(QKeyEvent* event);
    bool keepBacktab(QKeyEvent* event);
    bool handleCtrlKey(QKeyEvent* event);
    bool handleCtrlShiftKey(QKeyEvent* event);
    bool handleAltKey(QKeyEvent* event);
    void duplicateLine();
    void deleteLine();
    void moveLine(int direction);
    void showAttachmentMenu(const QPoint& globalPos, const QTextCursor& probe, const Attachment& record);
    void showLinkMenu(const QPoint& globalPos, const LinkSpan& span);
    void showTableMenu(const QPoint& globalPos, const QTextCursor& probe);

    DeltaDocument* m_deltaDocument = nullptr;
    // Shown while the note's document is rebuilt; never edited.
    QTextDocument* m_detachedDocument = nullptr;
    DividerRenderer* m_dividerRenderer = nullptr;
    InlineTableRenderer* m_inlineTableRenderer = nullptr;
    AttachmentRenderer* m_attachmentRenderer = nullptr;
    AttachmentRepository* m_attachmentRepository = nullptr;
    SlicedLayout* m_slicedLayout = nullptr;
    QString m_loadedNoteId;
    bool m_loading = false;
    // Counts loads and clears, so late results know whether their note is still shown.
    quint64 m_loadGeneration = 0;
    bool m_saved = true;
    QTimer* m_saveTimer = nullptr;
    QTimer* m_saveCeilingTimer = nullptr;
    QElapsedTimer m_tripleClickTimer;
    QPoint m_tripleClickPos;
};
