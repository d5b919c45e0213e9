#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class BackgroundReader;

// Reads how many live notes each notebook holds, and how many notes are in
// the trash, off the GUI thread: on a large store the count takes a tenth of
// a second or more. A newer request supersedes an older one.
class NoteCountLoader : public QObject
{
    Q_OBJECT

public:
    explicit NoteCountLoader(const QString& databasePath, QObject* parent = nullptr);

    void request();

Q_SIGNALS:
    // The live notes by notebook id, all of them under the empty key (empty
    // when the read failed), and the notes in the trash.
    void countsRead(const QHash<QString, int>& byNotebook, int inTrash);

private:
    BackgroundReader* m_reader;
};
