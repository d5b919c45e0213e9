#pragma once

#include "store/Note.h"
#include "store/NoteListEntry.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QLatin1String>
#include <QList>
#include <QMimeData>
#include <QString>

#include <functional>

// The drag format of one note id, carried as its UTF-8 bytes.
inline constexpr QLatin1String kNoteMimeType("application/x-zorvelidane-note-id");

// The drag data a note list hands out; a drop target tells our own drags
// from the same bytes offered by another program by this type.
class NoteListMimeData : public QMimeData
{
    Q_OBJECT
};

// What each row of a note list holds for its painter.
namespace NoteListRole {
enum : int {
    NoteId = Qt::UserRole,
    Title,
    Preview,
    UpdatedAt,
    NotebookName,
    Untitled,
    Shared,
    SyncState,
};
} // namespace NoteListRole

// The rows of a note list: the entries handed in, kept as they came, so a
// hundred thousand rows go in without a step per row. A row's title and
// preview are read from its note's body when first asked for (the painter
// asks for the rows it shows) and kept by note id and body hash, so a refill
// reads again only bodies that changed.
class NoteListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using NameResolver = std::function<QString(const QString& notebookId)>;
    using BodyReader = std::function<QString(const QString& noteId)>;

    explicit NoteListModel(QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

    // The notebook names the next rows handed in show.
    void setNotebookNameResolver(NameResolver resolver);
    void setBodyReader(BodyReader reader);

    // Replaces every row in one model reset.
    void setEntries(QList<NoteListEntry> entries);
    // The same, with each note's texts read from the body it carries.
    void setNotes(const QList<Note>& notes);
    // Puts the note's row, its texts read again, where its time places it in
    // rows ordered by time, newest first unless oldestFirst; the row is moved,
    // not the whole list reset. False when the note is not listed.
    bool moveNote(const Note& note, bool oldestFirst);
    // Puts the entry's row where its time places it in rows ordered by time,
    // newest first unless oldestFirst: the note's row is moved there when it
    // is listed, a row is inserted there when not. The row it is in.
    int placeEntry(NoteListEntry entry, bool oldestFirst);
    // Removes that row alone.
    void removeEntryAt(int row);
    // The notebook names of the rows are asked for again when next shown.
    void refreshNotebookNames();

    // The row of the note, -1 when it is not listed.
    int rowOf(const QString& noteId) const;
    QString noteIdAt(int row) const;

private:
    // The texts a row shows, compact: a list may hold a hundred thousand.
    struct RowText
    {
        size_t bodyHash = 0;
        QByteArray title;
        QByteArray preview;
        bool untitled = false;
    };

    // The same for a note listed at oldRow, or not listed (-1).
    int placeEntry(NoteListEntry entry, int oldRow, bool oldestFirst);
    const RowText& textOf(const NoteListEntry& entry) const;
    QString notebookNameOf(const QString& notebookId) const;
    const RowText& keepText(const QString& noteId, size_t bodyHash, const QString& body) const;
    void dropTextsNotListed();

    QList<NoteListEntry> m_entries;
    NameResolver m_resolver;
    // The resolver the rows were handed in under; names are asked once per notebook.
    NameResolver m_rowsResolver;
    mutable QHash<QString, QString> m_notebookNames;
    BodyReader m_bodyReader;
    // Texts read, by note id; one whose body hash no longer matches is read again.
    mutable QHash<QString, RowText> m_texts;
};
