#pragma once

#include "store/Note.h"
#include "store/NoteListEntry.h"
#include "views/NoteListModel.h"

#include <QList>
#include <QListView>
#include <QString>

#include <functional>

class EmptyPaneHint;
class NoteListDelegate;

// The list of notes beside the editor and in the screens. It never reads the
// store: its owner hands the notes in and reacts to its signals.
class NoteListWidget : public QListView
{
    Q_OBJECT

public:
    explicit NoteListWidget(QWidget* parent = nullptr);

    void setNotebookNameResolver(std::function<QString(const QString&)> resolver);
    // Reads a note's body, for the title and preview of a row made from a
    // list entry; a row reads them when it is first shown.
    void setBodyReader(std::function<QString(const QString& noteId)> reader);
    // Replace the rows in the given order without emitting anything; the
    // selected note stays selected, and in view, while it is still listed.
    // A row whose note's body is unchanged keeps the texts read before.
    void setNotes(const QList<Note>& notes);
    void setNotes(const QList<NoteListEntry>& entries);
    // Puts one note's row, its texts read again, where its time now places it
    // in rows ordered by time, newest first unless oldestFirst; the selection
    // and the scroll position stay. False when the note is not listed.
    bool moveNote(const Note& note, bool oldestFirst);
    // Puts the note's row where its time places it in rows ordered by time,
    // newest first unless oldestFirst: moved there when listed, added there
    // when not. The selection stays, and so do the rows in view.
    void placeNote(const NoteListEntry& entry, bool oldestFirst);
    // Takes the note's row out of the list without emitting anything; when
    // it was current, no row is current afterwards. The rows in view stay
    // where they are. Nothing changes when the note is not listed.
    void removeNote(const QString& noteId);
    // The rows show their notebooks' names as the resolver now gives them.
    void refreshNotebookNames();
    void selectNote(const QString& noteId);
    QString selectedNoteId() const;
    // The grey line shown while the list has no rows.
    void setEmptyText(const QString& text);
    // Whether notes waiting for sync carry their glyph (not while nothing can sync).
    void setPendingSyncShown(bool shown);

    int count() const;
    // The current row, -1 when there is none.
    int currentRow() const;
    // Makes the row current and selected, as a click on it does.
    void setCurrentRow(int row);
    QString noteIdAt(int row) const;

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

private:
    void onCurrentChanged(const QModelIndex& current);
    void onContextMenu(const QPoint& pos);
    // Replaces the rows telling no one: the selected note stays current while listed.
    void replaceRows(const std::function<void()>& replace);
    void keepScrollPosition(int position);
    // The first row in view, -1 when there is none.
    int firstRowInView() const;
    // Keeps the rows in view where they are when one row is added above them
    // (rows 1) or taken out above them (rows -1).
    void keepRowsInView(int position, int rows);

    NoteListModel* m_model;
    NoteListDelegate* m_delegate;
    EmptyPaneHint* m_emptyHint;
    bool m_quiet = false;
};
