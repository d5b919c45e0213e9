#pragma once

#include "store/Note.h"
#include "store/NoteListEntry.h"

#include <QLatin1String>
#include <QList>
#include <QListWidget>
#include <QMimeData>
#include <QString>

#include <functional>

class EmptyPaneHint;
class NoteListDelegate;
class NoteListRows;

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

// The list of notes beside the editor and in the screens. It never reads the
// store: its owner hands the notes in and reacts to its signals.
class NoteListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit NoteListWidget(QWidget* parent = nullptr);

    void setNotebookNameResolver(std::function<QString(const QString&)> resolver);
    // Reads a note's body, for the title and preview of a row made from a
    // list entry; a row reads them when it is first shown.
    void setBodyReader(std::function<QString(const QString& noteId)> reader);
    // Rebuild the rows in the given order without emitting anything; the
    // selected note stays selected, and in view, while it is still listed.
    // A row whose note's body is unchanged keeps the texts read before.
    void setNotes(const QList<Note>& notes);
    void setNotes(const QList<NoteListEntry>& entries);
    // Puts one note's row, its texts read again, where its time now places it
    // in rows ordered by time, newest first unless oldestFirst; the selection
    // and the scroll position stay. False when the note is not listed.
    bool moveNote(const Note& note, bool oldestFirst);
    void selectNote(const QString& noteId);
    QString selectedNoteId() const;
    // The grey line shown while the list has no rows.
    void setEmptyText(const QString& text);
    // Whether notes waiting for sync carry their glyph (not while nothing can sync).
    void setPendingSyncShown(bool shown);

Q_SIGNALS:
    void noteSelected(const QString& noteId);
    void noteDoubleClicked(const QString& noteId);
    void noteActivated(const QString& noteId);
    void noteDeleteRequested(const QString& noteId);
    void noteContextMenuRequested(const QString& noteId, const QPoint& globalPos);
    // Each minute, after the relative dates were painted afresh.
    void relativeDatesRefreshed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;

private:
    void onCurrentChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void onDoubleClicked(QListWidgetItem* item);
    void onContextMenu(const QPoint& pos);
    void fillRows(const NoteListRows& rows);

    NoteListDelegate* m_delegate;
    EmptyPaneHint* m_emptyHint;
    std::function<QString(const QString&)> m_notebookNameResolver;
    std::function<QString(const QString&)> m_bodyReader;
};
