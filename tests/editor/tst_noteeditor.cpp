#include "editor/NoteEditor.h"

#include <QSignalSpy>
#include <QTest>

class TestNoteEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsWithoutNote();
};

void TestNoteEditor::startsWithoutNote()
{
    NoteEditor editor;
    QVERIFY(editor.isReadOnly());
    QVERIFY(editor.noteId().isEmpty());
    QVERIFY(!editor.isModified());
    QCOMPARE(editor.placeholderText(), QStringLiteral("Select a note or press Ctrl+N to create one"));
}

QTEST_MAIN(TestNoteEditor)
#include "tst_noteeditor.moc"
