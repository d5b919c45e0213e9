/*
 * Renders a rich sample note with an embedded picture and a file attachment in the editor, once
 * for each look that ScreenLooks provides. It checks that the delta survives a load and save
 * unchanged, that list indents scale with the text and that nothing forces horizontal scrolling.
 * It then saves screenshots of the top and the bottom of the note.
 */
#include "EditorFixture.h"
#include "SampleNote.h"
#include "ScreenLooks.h"

#include "document/DeltaFormat.h"

#include <QAbstractTextDocumentLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// Builds a 720 by 300 PNG in memory: a diagonal two-stop gradient with a white ring of radius 100
// at the centre, so the picture has visible content in the screenshots.
QByteArray samplePicture()
{
    QImage image(720, 300, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 720, 300);
    gradient.setColorAt(0, QColor(QStringLiteral("#3A7BD5")));
    gradient.setColorAt(1, QColor(QStringLiteral("#F4D03F")));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::white, 6));
    painter.drawEllipse(QPointF(360, 150), 100, 100);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestNoteEditorScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void richNoteLooksRight_data();
    void richNoteLooksRight();

private:
    ScreenLooks m_looks;
};

void TestNoteEditorScreens::initTestCase()
{
    m_looks.setUp(QStringLiteral(ZORV_FONTS_DIR));
}

// Runs after every data row, so the look applied by one row does not carry over into the next.
void TestNoteEditorScreens::cleanup()
{
    m_looks.reset();
}

void TestNoteEditorScreens::richNoteLooksRight_data()
{
    ScreenLooks::addRows();
}

void TestNoteEditorScreens::richNoteLooksRight()
{
    // apply() sets up the look of the current data row, and scale is the percentage that row
    // renders at.
    m_looks.apply();
    QFETCH(int, scale);

    EditorFixture fixture;
    const QString picture
        = fixture.addAttachment(QStringLiteral("harbour.png"), QStringLiteral("image/png"), samplePicture());
    // A 120 KiB attachment made of one repeated byte.
    const QString file = fixture.addAttachment(
        QStringLiteral("itinerary.pdf"), QStringLiteral("application/pdf"), QByteArray(120 * 1024, 'p'));
    const QString body = sampleNote(picture, file);
    fixture.load(body);
    fixture.show();
    // Loading and then saving must give back exactly the same delta text.
    QCOMPARE(fixture.editor.saveToDelta(), body);
    // List markers get room in proportion to the text.
    QCOMPARE(fixture.editor.document()->indentWidth(), qreal(40 * scale / 100));

    // Nothing wider than the editor: no horizontal scrolling.
    fixture.editor.document()->documentLayout()->blockBoundingRect(fixture.editor.document()->lastBlock());
    QApplication::processEvents();
    QVERIFY(!fixture.editor.horizontalScrollBar()->isVisible());

    ScreenLooks::save(fixture.editor, QStringLiteral("note-editor-top"));
    // Scrolling to the maximum brings the end of the note into view for the second screenshot.
    fixture.editor.verticalScrollBar()->setValue(fixture.editor.verticalScrollBar()->maximum());
    ScreenLooks::save(fixture.editor, QStringLiteral("note-editor-bottom"));
}

QTEST_MAIN(TestNoteEditorScreens)
#include "tst_noteeditorscreens.moc"
