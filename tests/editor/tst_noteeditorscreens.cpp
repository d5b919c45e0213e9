#include "EditorFixture.h"
#include "SampleNote.h"

#include "document/DeltaFormat.h"
#include "theme/ThemeManager.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

namespace {

QString lookName(ThemeManager::Theme theme, int scale)
{
    return QStringLiteral("%1-%2")
        .arg(theme == ThemeManager::Theme::Dark ? QStringLiteral("dark") : QStringLiteral("light"))
        .arg(scale);
}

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
    std::unique_ptr<ThemeManager> m_themes;
};

void TestNoteEditorScreens::initTestCase()
{
    const QDir fonts(QStringLiteral(ZORV_FONTS_DIR));
    if (!fonts.exists())
        QSKIP("resources/fonts is missing; run scripts/setup.sh");
    for (const QString& file : fonts.entryList(QDir::Files))
        QVERIFY(QFontDatabase::addApplicationFont(fonts.filePath(file)) >= 0);
    m_themes = std::make_unique<ThemeManager>(nullptr, nullptr);
}

void TestNoteEditorScreens::cleanup()
{
    m_themes->applyFontScalePercent(100);
    m_themes->applyTheme(ThemeManager::Theme::Light);
}

void TestNoteEditorScreens::richNoteLooksRight_data()
{
    QTest::addColumn<ThemeManager::Theme>("theme");
    QTest::addColumn<int>("scale");
    for (const auto theme : {ThemeManager::Theme::Light, ThemeManager::Theme::Dark})
        for (const int scale : {100, 150})
            QTest::newRow(qPrintable(lookName(theme, scale))) << theme << scale;
}

void TestNoteEditorScreens::richNoteLooksRight()
{
    QFETCH(ThemeManager::Theme, theme);
    QFETCH(int, scale);
    m_themes->applyTheme(theme);
    m_themes->applyFontScalePercent(scale);

    EditorFixture fixture;
    const QString picture
        = fixture.addAttachment(QStringLiteral("harbour.png"), QStringLiteral("image/png"), samplePicture());
    const QString file = fixture.addAttachment(
        QStringLiteral("itinerary.pdf"), QStringLiteral("application/pdf"), QByteArray(120 * 1024, 'p'));
    const QString body = sampleNote(picture, file);
    fixture.load(body);
    fixture.show();
    QCOMPARE(fixture.editor.saveToDelta(), body);
    // List markers get room in proportion to the text.
    QCOMPARE(fixture.editor.document()->indentWidth(), qreal(40 * scale / 100));

    // Nothing wider than the editor: no horizontal scrolling.
    fixture.editor.document()->documentLayout()->blockBoundingRect(fixture.editor.document()->lastBlock());
    QApplication::processEvents();
    QVERIFY(!fixture.editor.horizontalScrollBar()->isVisible());

    const QString dir = qEnvironmentVariable("ZORV_SCREENS_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    const QString look = QString::fromLatin1(QTest::currentDataTag());
    const QImage top = fixture.editor.grab().toImage();
    QVERIFY(top.save(QDir(dir).filePath(QStringLiteral("note-editor-top-") + look + QStringLiteral(".png"))));
    fixture.editor.verticalScrollBar()->setValue(fixture.editor.verticalScrollBar()->maximum());
    QVERIFY(fixture.editor.grab().save(
        QDir(dir).filePath(QStringLiteral("note-editor-bottom-") + look + QStringLiteral(".png"))));
}

QTEST_MAIN(TestNoteEditorScreens)
#include "tst_noteeditorscreens.moc"
