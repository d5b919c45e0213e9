/*
 * Holds note rows as NoteListEntry values and derives each row's title, preview and untitled flag
 * on demand in data() through textOf. Those texts are cached in m_texts by note id and checked
 * against the body hash; bodies come with the notes in setNotes and moveNote, and from the body
 * reader otherwise. Notebook names come from the resolver captured at the last setEntries or
 * refreshNotebookNames and are cached per notebook id until the next such call. A full refill goes
 * through setEntries as one model reset; single changes go through placeEntry and removeEntryAt,
 * which signal inserted, moved or removed rows. The text cache is trimmed only on a refill.
 */
#include "views/NoteListModel.h"

#include "views/NoteListText.h"

#include <QCoreApplication>

#include <utility>

namespace {

// Held as UTF-8 of the exact size: a conversion reserves room for the worst case.
QByteArray compactNoteListUtf8(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // squeeze drops the spare capacity the conversion reserved.
    bytes.squeeze();
    return bytes;
}

// Texts of rows no longer listed are kept up to this many beyond the rows,
// so going back and forth between notebooks reads no body twice.
constexpr qsizetype kSpareTexts = 4096;

} // namespace

NoteListModel::NoteListModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

int NoteListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invalid root has rows.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant NoteListModel::data(const QModelIndex& index, int role) const
{
    // Also guards against an index from before the rows changed.
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const NoteListEntry& entry = m_entries.at(index.row());
    switch (role) {
    case NoteListRole::NoteId:
        return entry.id;
    case NoteListRole::Title:
        // Stored as UTF-8 and decoded on each call; the first request for a row may read and parse
        // its body.
        return QString::fromUtf8(textOf(entry).title);
    case NoteListRole::Preview:
        return QString::fromUtf8(textOf(entry).preview);
    case NoteListRole::UpdatedAt:
        return entry.updatedAt;
    case NoteListRole::NotebookName:
        // Calls the resolver at most once per notebook id until the cache is cleared.
        return notebookNameOf(entry.notebookId);
    case NoteListRole::Untitled:
        return textOf(entry).untitled;
    case NoteListRole::Shared:
        return entry.isShared;
    case NoteListRole::SyncState:
        return int(entry.syncStatus);
    default:
        return {};
    }
}

Qt::ItemFlags NoteListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rows can be dragged, but nothing here lets them accept drops.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

QStringList NoteListModel::mimeTypes() const
{
    return {kNoteMimeType};
}

QMimeData* NoteListModel::mimeData(const QModelIndexList& indexes) const
{
    // Only the first index counts, so a drag carries a single note id; with no valid index no drag
    // data is made.
    if (indexes.isEmpty() || !indexes.first().isValid())
        return nullptr;
    // Ownership of the returned object passes to the caller, as with any
    // QAbstractItemModel::mimeData.
    auto* data = new NoteListMimeData;
    data->setData(kNoteMimeType, indexes.first().data(NoteListRole::NoteId).toString().toUtf8());
    return data;
}

// A drop on a notebook files the note there; the target decides how it answers.
Qt::DropActions NoteListModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

void NoteListModel::setNotebookNameResolver(NameResolver resolver)
{
    m_resolver = std::move(resolver);
}

void NoteListModel::setBodyReader(BodyReader reader)
{
    m_bodyReader = std::move(reader);
}

void NoteListModel::setEntries(QList<NoteListEntry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    // The resolver is fixed for these rows, so a later setNotebookNameResolver shows only after
    // the next refill or refreshNotebookNames.
    m_rowsResolver = m_resolver;
    m_notebookNames.clear();
    // Trimmed only beyond the slack. For example, with 1000 rows a cache of 5096 texts is kept,
    // while one of 5097 is cut down to the listed rows.
    if (m_texts.size() > m_entries.size() + kSpareTexts)
        dropTextsNotListed();
    endResetModel();
}

void NoteListModel::setNotes(const QList<Note>& notes)
{
    QList<NoteListEntry> entries;
    entries.reserve(notes.size());
    for (const Note& note : notes) {
        NoteListEntry entry = NoteListEntry::withoutBody(note);
        entry.bodyHash = qHash(note.body);
        const auto known = m_texts.constFind(note.id);
        // Only bodies that are new or whose hash changed are parsed now; the rest reuse their
        // cached texts.
        if (known == m_texts.cend() || known->bodyHash != entry.bodyHash)
            keepText(note.id, entry.bodyHash, note.body);
        entries.append(std::move(entry));
    }
    setEntries(std::move(entries));
}

bool NoteListModel::moveNote(const Note& note, bool oldestFirst)
{
    const int oldRow = rowOf(note.id);
    if (oldRow < 0)
        return false;
    NoteListEntry entry = NoteListEntry::fromNote(note);
    keepText(note.id, entry.bodyHash, note.body);
    placeEntry(std::move(entry), oldRow, oldestFirst);
    return true;
}

int NoteListModel::placeEntry(NoteListEntry entry, bool oldestFirst)
{
    const int oldRow = rowOf(entry.id);
    return placeEntry(std::move(entry), oldRow, oldestFirst);
}

int NoteListModel::placeEntry(NoteListEntry entry, int oldRow, bool oldestFirst)
{
    // Its place among the other rows; rows of the same time stay before it.
    int newRow = 0;
    for (qsizetype row = 0; row < m_entries.size(); ++row) {
        if (row == oldRow)
            continue;
        const QDateTime& time = m_entries.at(row).updatedAt;
        // Ties do not break the loop, so rows with an equal time stay ahead. For example, newest
        // first with times [10, 8, 5], a new entry at 8 lands at row 2.
        if (oldestFirst ? time > entry.updatedAt : time < entry.updatedAt)
            break;
        ++newRow;
    }
    if (oldRow < 0) {
        beginInsertRows({}, newRow, newRow);
        m_entries.insert(newRow, std::move(entry));
        endInsertRows();
        return newRow;
    }
    // A move, not a removal and an insert: the view keeps the row current and selected.
    if (newRow != oldRow) {
        // The destination counts rows before the move, hence the +1 when moving down. For example,
        // moving from row 0 to row 2 passes 3, while QList::move(0, 2) puts the row at 2.
        beginMoveRows({}, oldRow, oldRow, {}, newRow > oldRow ? newRow + 1 : newRow);
        m_entries.move(oldRow, newRow);
        endMoveRows();
    }
    // The moved row then takes the new contents; when the row did not move, only dataChanged is
    // sent.
    m_entries[newRow] = std::move(entry);
    const QModelIndex moved = index(newRow);
    Q_EMIT dataChanged(moved, moved);
    return newRow;
}

void NoteListModel::removeEntryAt(int row)
{
    // The row must be in range; it is not checked here.
    beginRemoveRows({}, row, row);
    m_entries.removeAt(row);
    endRemoveRows();
}

void NoteListModel::refreshNotebookNames()
{
    m_rowsResolver = m_resolver;
    m_notebookNames.clear();
    // Skipped when there are no rows, since index(-1) is invalid; only the notebook name role is
    // signalled.
    if (!m_entries.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_entries.size()) - 1), {NoteListRole::NotebookName});
}

int NoteListModel::rowOf(const QString& noteId) const
{
    for (qsizetype row = 0; row < m_entries.size(); ++row) {
        if (m_entries.at(row).id == noteId)
            return int(row);
    }
    return -1;
}

QString NoteListModel::noteIdAt(int row) const
{
    return row >= 0 && row < m_entries.size() ? m_entries.at(row).id : QString();
}

const NoteListModel::RowText& NoteListModel::textOf(const NoteListEntry& entry) const
{
    auto found = m_texts.find(entry.id);
    // A cached text counts only while its hash matches the entry's. Otherwise the body is read
    // again, and an empty body is parsed when there is no reader.
    if (found != m_texts.end() && found->bodyHash == entry.bodyHash)
        return *found;
    return keepText(entry.id, entry.bodyHash, m_bodyReader ? m_bodyReader(entry.id) : QString());
}

const NoteListModel::RowText& NoteListModel::keepText(const QString& noteId, size_t bodyHash, const QString& body) const
{
    const NoteListText text = readNoteListText(body);
    RowText row;
    row.bodyHash = bodyHash;
    if (!text.title.isEmpty()) {
        row.title = compactNoteListUtf8(text.title);
        row.preview = compactNoteListUtf8(text.preview);
    } else {
        // Without a title, the preview becomes the title, or "Untitled" when the preview is empty
        // too; the row is then flagged so the painter marks it.
        row.title = compactNoteListUtf8(
            text.preview.isEmpty() ? QCoreApplication::translate("NoteListWidget", "Untitled") : text.preview);
        row.untitled = true;
    }
    // Replaces any earlier text for the note. The returned reference points into the hash and
    // holds only until the hash next changes.
    return *m_texts.insert(noteId, std::move(row));
}

void NoteListModel::dropTextsNotListed()
{
    // Rebuilt from the listed notes alone, moving their texts over rather than reading them again.
    QHash<QString, RowText> listed;
    for (const NoteListEntry& entry : std::as_const(m_entries)) {
        const auto found = m_texts.find(entry.id);
        if (found != m_texts.end())
            listed.insert(entry.id, std::move(*found));
    }
    m_texts = std::move(listed);
}

QString NoteListModel::notebookNameOf(const QString& notebookId) const
{
    // Without a resolver every name is empty and nothing is cached.
    if (!m_rowsResolver)
        return {};
    auto found = m_notebookNames.constFind(notebookId);
    if (found == m_notebookNames.cend())
        found = m_notebookNames.insert(notebookId, m_rowsResolver(notebookId));
    return *found;
}
