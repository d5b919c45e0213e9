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

namespace {

// A row keeps its texts compact and answers the painter's roles from them:
// a hundred thousand rows must stay small.
class NoteListItem : public QListWidgetItem
{
public:
    NoteListItem(const NoteListEntry& entry, const QByteArray& title, const QByteArray& preview, bool untitled,
        const QString& notebookName, size_t bodyHash)
        : m_id(entry.id)
        , m_title(title)
        , m_preview(preview)
        , m_notebookName(notebookName)
        , m_updatedAt(entry.updatedAt)
        , m_bodyHash(bodyHash)
        , m_syncStatus(quint8(entry.syncStatus))
        , m_untitled(untitled)
        , m_shared(entry.isShared)
    { }

    QVariant data(int role) const override
    {
        switch (role) {
        case NoteListRole::NoteId:
            return m_id;
        case NoteListRole::Title:
            return QString::fromUtf8(m_title);
        case NoteListRole::Preview:
            return QString::fromUtf8(m_preview);
        case NoteListRole::UpdatedAt:
            return m_updatedAt;
        case NoteListRole::NotebookName:
            return m_notebookName;
        case NoteListRole::Untitled:
            return m_untitled;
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
    const QByteArray& title() const { return m_title; }
    const QByteArray& preview() const { return m_preview; }
    bool untitled() const { return m_untitled; }
    size_t bodyHash() const { return m_bodyHash; }

private:
    QString m_id;
    QByteArray m_title;
    QByteArray m_preview;
    QString m_notebookName;
    QDateTime m_updatedAt;
    size_t m_bodyHash;
    quint8 m_syncStatus;
    bool m_untitled;
    bool m_shared;
};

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

NoteListText listTextOf(const NoteListEntry& entry, const std::function<QString()>& wholeBody)
{
    const QString start = QString::fromUtf8(entry.bodyStart);
    if (!entry.bodyCut)
        return readNoteListText(start);
    const NoteListTextFromStart fromStart = readNoteListTextFromStart(start);
    if (fromStart.settled)
        return fromStart.text;
    const QString body = wholeBody();
    return body.isEmpty() ? fromStart.text : readNoteListText(body);
}

size_t bodyStartHash(const NoteListEntry& entry)
{
    return qHash(entry.bodyStart, size_t(entry.bodyCut));
}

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
    // Equal for rows whose texts are read from the same characters.
    virtual size_t textHash(qsizetype row) const = 0;
    virtual NoteListText text(qsizetype row) const = 0;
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

    NoteListEntry fields(qsizetype row) const override { return NoteListEntry::withoutBody(m_notes.at(row)); }

    size_t textHash(qsizetype row) const override { return qHash(m_notes.at(row).body); }
    NoteListText text(qsizetype row) const override { return readNoteListText(m_notes.at(row).body); }

private:
    const QList<Note>& m_notes;
};

class EntryRows : public NoteListRows
{
public:
    EntryRows(const QList<NoteListEntry>& entries, const std::function<QString(const QString&)>& bodyReader)
        : m_entries(entries)
        , m_bodyReader(bodyReader)
    { }

    qsizetype count() const override { return m_entries.size(); }
    NoteListEntry fields(qsizetype row) const override { return m_entries.at(row); }
    size_t textHash(qsizetype row) const override { return bodyStartHash(m_entries.at(row)); }

    NoteListText text(qsizetype row) const override
    {
        const NoteListEntry& entry = m_entries.at(row);
        return listTextOf(entry, [this, &entry] { return m_bodyReader ? m_bodyReader(entry.id) : QString(); });
    }

private:
    const QList<NoteListEntry>& m_entries;
    const std::function<QString(const QString&)>& m_bodyReader;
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
    connect(dateRefresh, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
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
    fillRows(EntryRows(entries, m_bodyReader));
}

void NoteListWidget::fillRows(const NoteListRows& rows)
{
    const QString selectedId = selectedNoteId();
    const int scrollPosition = verticalScrollBar()->value();

    QHash<QString, KnownText> known;
    known.reserve(count());
    for (int row = 0; row < count(); ++row) {
        if (const auto* old = dynamic_cast<const NoteListItem*>(item(row)))
            known.insert(old->id(), {old->bodyHash(), {old->title(), old->preview(), old->untitled()}});
    }

    const bool wasBlocked = blockSignals(true);
    clear();
    // The rows go into the emptied model without a notification per row; the
    // view then lays them all out at once.
    const bool modelWasBlocked = model()->blockSignals(true);
    int currentRow = -1;
    for (qsizetype i = 0; i < rows.count(); ++i) {
        const NoteListEntry entry = rows.fields(i);
        const size_t bodyHash = rows.textHash(i);
        const auto found = known.constFind(entry.id);
        const RowText text
            = found != known.cend() && found->bodyHash == bodyHash ? found->text : rowTextOf(rows.text(i));
        const QString notebookName = m_notebookNameResolver ? m_notebookNameResolver(entry.notebookId) : QString();
        addItem(new NoteListItem(entry, text.title, text.preview, text.untitled, notebookName, bodyHash));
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

bool NoteListWidget::moveNote(const NoteListEntry& entry, bool oldestFirst)
{
    const auto noteAt = [this](int row) { return static_cast<const NoteListItem*>(item(row)); };
    int oldRow = 0;
    while (oldRow < count() && noteAt(oldRow)->id() != entry.id)
        ++oldRow;
    if (oldRow == count())
        return false;

    const bool wasCurrent = currentRow() == oldRow;
    const int scrollPosition = verticalScrollBar()->value();
    const RowText text
        = rowTextOf(listTextOf(entry, [this, &entry] { return m_bodyReader ? m_bodyReader(entry.id) : QString(); }));
    const QString notebookName = m_notebookNameResolver ? m_notebookNameResolver(entry.notebookId) : QString();

    const bool wasBlocked = blockSignals(true);
    delete takeItem(oldRow);
    int newRow = 0;
    while (newRow < count()
        && (oldestFirst ? noteAt(newRow)->updatedAt() <= entry.updatedAt
                        : noteAt(newRow)->updatedAt() >= entry.updatedAt))
        ++newRow;
    auto* moved = new NoteListItem(entry, text.title, text.preview, text.untitled, notebookName, bodyStartHash(entry));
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
