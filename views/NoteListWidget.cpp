#include "views/NoteListWidget.h"

#include "store/DateUtil.h"
#include "views/EmptyPaneHint.h"
#include "views/NoteListDelegate.h"
#include "views/NoteListText.h"

#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>

#include <optional>

namespace {

// The row texts of a note, as shown.
struct RowText
{
    QByteArray title;
    QByteArray preview;
    bool untitled = false;
};

// Held as UTF-8 of the exact size: a conversion reserves room for the worst case.
QByteArray compactUtf8(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.squeeze();
    return bytes;
}

RowText rowTextOf(const NoteListText& text)
{
    if (!text.title.isEmpty())
        return {compactUtf8(text.title), compactUtf8(text.preview), false};
    const QString title
        = text.preview.isEmpty() ? QCoreApplication::translate("NoteListWidget", "Untitled") : text.preview;
    return {compactUtf8(title), QByteArray(), true};
}

using BodyReader = std::function<QString(const QString&)>;

// A row keeps its texts compact and answers the painter's roles from them:
// a hundred thousand rows must stay small. A row made without its texts
// reads them through the body reader when they are first asked for, which
// the painter does for the rows it shows.
class NoteListItem : public QListWidgetItem
{
public:
    NoteListItem(const NoteListEntry& entry, const QString& notebookName, std::optional<RowText> text,
        const BodyReader* bodyReader)
        : m_id(entry.id)
        , m_notebookName(notebookName)
        , m_updatedAt(entry.updatedAt)
        , m_bodyHash(entry.bodyHash)
        , m_bodyReader(bodyReader)
        , m_syncStatus(quint8(entry.syncStatus))
        , m_shared(entry.isShared)
    {
        if (text)
            setText(std::move(*text));
    }

    QVariant data(int role) const override
    {
        switch (role) {
        case NoteListRole::NoteId:
            return m_id;
        case NoteListRole::Title:
            return QString::fromUtf8(text().title);
        case NoteListRole::Preview:
            return QString::fromUtf8(text().preview);
        case NoteListRole::UpdatedAt:
            return m_updatedAt;
        case NoteListRole::NotebookName:
            return m_notebookName;
        case NoteListRole::Untitled:
            return text().untitled;
        case NoteListRole::Shared:
            return m_shared;
        case NoteListRole::SyncState:
            return int(m_syncStatus);
        default:
            return QListWidgetItem::data(role);
        }
    }

    const QString& id() const { return m_id; }
    const QDateTime& updatedAt() const { return m_updatedAt; }
    size_t bodyHash() const { return m_bodyHash; }
    // The texts, when they have been read.
    std::optional<RowText> knownText() const
    {
        if (!m_textRead)
            return std::nullopt;
        return RowText {m_title, m_preview, m_untitled};
    }

private:
    RowText text() const
    {
        if (!m_textRead) {
            const QString body = m_bodyReader && *m_bodyReader ? (*m_bodyReader)(m_id) : QString();
            setText(rowTextOf(readNoteListText(body)));
        }
        return {m_title, m_preview, m_untitled};
    }

    void setText(RowText text) const
    {
        m_title = std::move(text.title);
        m_preview = std::move(text.preview);
        m_untitled = text.untitled;
        m_textRead = true;
    }

    QString m_id;
    QString m_notebookName;
    QDateTime m_updatedAt;
    size_t m_bodyHash;
    const BodyReader* m_bodyReader;
    mutable QByteArray m_title;
    mutable QByteArray m_preview;
    quint8 m_syncStatus;
    mutable bool m_untitled = false;
    mutable bool m_textRead = false;
    bool m_shared;
};

// The texts of the rows being replaced, so a refill reads only bodies that changed.
struct KnownText
{
    size_t bodyHash;
    RowText text;
};

} // namespace

// The rows a refill builds, from whole notes or from list entries.
class NoteListRows
{
public:
    virtual ~NoteListRows() = default;
    virtual qsizetype count() const = 0;
    // The row's note without its body.
    virtual NoteListEntry fields(qsizetype row) const = 0;
    // The row's texts, or nothing when they are read once the row is shown.
    virtual std::optional<NoteListText> text(qsizetype row) const = 0;
};

namespace {

// Whole notes are read one by one: no second copy of every body is made.
class WholeNoteRows : public NoteListRows
{
public:
    explicit WholeNoteRows(const QList<Note>& notes)
        : m_notes(notes)
    { }

    qsizetype count() const override { return m_notes.size(); }

    NoteListEntry fields(qsizetype row) const override
    {
        NoteListEntry entry = NoteListEntry::withoutBody(m_notes.at(row));
        entry.bodyHash = qHash(m_notes.at(row).body);
        return entry;
    }

    std::optional<NoteListText> text(qsizetype row) const override { return readNoteListText(m_notes.at(row).body); }

private:
    const QList<Note>& m_notes;
};

class EntryRows : public NoteListRows
{
public:
    explicit EntryRows(const QList<NoteListEntry>& entries)
        : m_entries(entries)
    { }

    qsizetype count() const override { return m_entries.size(); }
    NoteListEntry fields(qsizetype row) const override { return m_entries.at(row); }
    std::optional<NoteListText> text(qsizetype) const override { return std::nullopt; }

private:
    const QList<NoteListEntry>& m_entries;
};

} // namespace

NoteListWidget::NoteListWidget(QWidget* parent)
    : QListWidget(parent)
    , m_delegate(new NoteListDelegate(this))
    , m_emptyHint(new EmptyPaneHint(this, QString()))
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    setMouseTracking(true);

    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::MoveAction);

    setItemDelegate(m_delegate);

    // One timer for the whole list: the relative dates are painted afresh.
    auto* dateRefresh = new QTimer(this);
    dateRefresh->setObjectName(QStringLiteral("relativeTimeTimer"));
    dateRefresh->setInterval(DateUtil::ListDateRefreshMs);
    connect(dateRefresh, &QTimer::timeout, this, [this] {
        viewport()->update();
        Q_EMIT relativeDatesRefreshed();
    });
    dateRefresh->start();

    connect(this, &QListWidget::currentItemChanged, this, &NoteListWidget::onCurrentChanged);
    connect(this, &QListWidget::itemDoubleClicked, this, &NoteListWidget::onDoubleClicked);
    connect(this, &QWidget::customContextMenuRequested, this, &NoteListWidget::onContextMenu);
}

void NoteListWidget::setEmptyText(const QString& text)
{
    m_emptyHint->setText(text);
}

void NoteListWidget::setPendingSyncShown(bool shown)
{
    m_delegate->setPendingSyncShown(shown);
    viewport()->update();
}

void NoteListWidget::setNotebookNameResolver(std::function<QString(const QString&)> resolver)
{
    m_notebookNameResolver = std::move(resolver);
}

void NoteListWidget::setBodyReader(std::function<QString(const QString& noteId)> reader)
{
    m_bodyReader = std::move(reader);
}

void NoteListWidget::setNotes(const QList<Note>& notes)
{
    fillRows(WholeNoteRows(notes));
}

void NoteListWidget::setNotes(const QList<NoteListEntry>& entries)
{
    fillRows(EntryRows(entries));
}

void NoteListWidget::fillRows(const NoteListRows& rows)
{
    const QString selectedId = selectedNoteId();
    const int scrollPosition = verticalScrollBar()->value();

    QHash<QString, KnownText> known;
    known.reserve(count());
    for (int row = 0; row < count(); ++row) {
        const auto* old = static_cast<const NoteListItem*>(item(row));
        if (std::optional<RowText> text = old->knownText())
            known.insert(old->id(), {old->bodyHash(), std::move(*text)});
    }

    const bool wasBlocked = blockSignals(true);
    clear();
    // The rows go into the emptied model without a notification per row; the
    // view then lays them all out at once.
    const bool modelWasBlocked = model()->blockSignals(true);
    int currentRow = -1;
    for (qsizetype i = 0; i < rows.count(); ++i) {
        const NoteListEntry entry = rows.fields(i);
        const auto found = known.constFind(entry.id);
        std::optional<RowText> text;
        if (found != known.cend() && found->bodyHash == entry.bodyHash) {
            text = found->text;
        } else if (const std::optional<NoteListText> read = rows.text(i)) {
            text = rowTextOf(*read);
        }
        const QString notebookName = m_notebookNameResolver ? m_notebookNameResolver(entry.notebookId) : QString();
        addItem(new NoteListItem(entry, notebookName, std::move(text), &m_bodyReader));
        if (currentRow < 0 && !selectedId.isEmpty() && entry.id == selectedId)
            currentRow = int(i);
    }
    model()->blockSignals(modelWasBlocked);
    reset();
    if (currentRow >= 0) {
        setCurrentRow(currentRow);
        // Making the row current scrolls to it; the user's place in the list is kept instead.
        executeDelayedItemsLayout();
        verticalScrollBar()->setValue(scrollPosition);
    }
    blockSignals(wasBlocked);
}

bool NoteListWidget::moveNote(const Note& note, bool oldestFirst)
{
    const NoteListEntry entry = NoteListEntry::fromNote(note);
    const auto noteAt = [this](int row) { return static_cast<const NoteListItem*>(item(row)); };
    int oldRow = 0;
    while (oldRow < count() && noteAt(oldRow)->id() != entry.id)
        ++oldRow;
    if (oldRow == count())
        return false;

    const bool wasCurrent = currentRow() == oldRow;
    const int scrollPosition = verticalScrollBar()->value();
    const QString notebookName = m_notebookNameResolver ? m_notebookNameResolver(entry.notebookId) : QString();

    const bool wasBlocked = blockSignals(true);
    delete takeItem(oldRow);
    int newRow = 0;
    while (newRow < count()
        && (oldestFirst ? noteAt(newRow)->updatedAt() <= entry.updatedAt
                        : noteAt(newRow)->updatedAt() >= entry.updatedAt))
        ++newRow;
    auto* moved = new NoteListItem(entry, notebookName, rowTextOf(readNoteListText(note.body)), &m_bodyReader);
    insertItem(newRow, moved);
    if (wasCurrent)
        setCurrentItem(moved);
    verticalScrollBar()->setValue(scrollPosition);
    blockSignals(wasBlocked);
    return true;
}

void NoteListWidget::selectNote(const QString& noteId)
{
    for (int row = 0; row < count(); ++row) {
        if (item(row)->data(NoteListRole::NoteId).toString() == noteId) {
            setCurrentRow(row);
            return;
        }
    }
}

QString NoteListWidget::selectedNoteId() const
{
    const QListWidgetItem* current = currentItem();
    return current ? current->data(NoteListRole::NoteId).toString() : QString();
}

void NoteListWidget::keyPressEvent(QKeyEvent* event)
{
    const QString noteId = selectedNoteId();
    if (!noteId.isEmpty()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Q_EMIT noteActivated(noteId);
            event->accept();
            return;
        case Qt::Key_Delete:
            Q_EMIT noteDeleteRequested(noteId);
            event->accept();
            return;
        default:
            break;
        }
    }
    QAbstractItemView::keyPressEvent(event);
}

QStringList NoteListWidget::mimeTypes() const
{
    return {kNoteMimeType};
}

QMimeData* NoteListWidget::mimeData(const QList<QListWidgetItem*>& items) const
{
    if (items.isEmpty())
        return nullptr;
    auto* data = new NoteListMimeData;
    data->setData(kNoteMimeType, items.first()->data(NoteListRole::NoteId).toString().toUtf8());
    return data;
}

void NoteListWidget::onCurrentChanged(QListWidgetItem* current, QListWidgetItem*)
{
    if (current)
        Q_EMIT noteSelected(current->data(NoteListRole::NoteId).toString());
}

void NoteListWidget::onDoubleClicked(QListWidgetItem* item)
{
    if (item)
        Q_EMIT noteDoubleClicked(item->data(NoteListRole::NoteId).toString());
}

void NoteListWidget::onContextMenu(const QPoint& pos)
{
    if (const QListWidgetItem* hit = itemAt(pos))
        Q_EMIT noteContextMenuRequested(hit->data(NoteListRole::NoteId).toString(), mapToGlobal(pos));
}
