#include "document/AttachmentRenderer.h"
#include "document/DeltaFormat.h"
#include "store/AttachmentRepository.h"
#include "store/Database.h"
#include "store/Platform.h"
#include "theme/Style.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QSqlQuery>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <memory>

namespace {

const QString kNoteId = QStringLiteral("note-1");

QByteArray pngBytes(int width, int height, const QColor& color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QTextCharFormat objectFormat(const QString& value)
{
    QTextCharFormat format;
    format.setObjectType(AttachmentObjectType);
    format.setProperty(EmbedKindProperty, QString(DeltaEmbedKind::Attachment));
    format.setProperty(EmbedValueProperty, value);
    return format;
}

QString url(const QString& id)
{
    return kAttachmentScheme + id;
}

} // namespace

class TestAttachmentRenderer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void scalesImagesToTheWidthLimit_data();
    void scalesImagesToTheWidthLimit();
    void largePhotoIsDecodedAtShownSize();
    void urlAndBareIdShareOneRecord();
    void prefixIsCaseSensitive();
    void cachesMissesUntilCleared();
    void invalidateDropsOneRecord();
    void missingImageFileDrawsCardUntilCleared();
    void sizesCards_data();
    void sizesCards();
    void worksWithoutRepository();
    void drawsImage();
    void drawsCard();
    void layoutReservesObjectSize();

private:
    void addAttachment(const QString& id, const QString& fileName, const QString& mimeType, const QByteArray& bytes);

    std::unique_ptr<Database> m_database;
    std::unique_ptr<AttachmentRepository> m_repository;
    int m_nextId = 0;
};

void TestAttachmentRenderer::initTestCase()
{
    QVERIFY(qEnvironmentVariableIsSet("NOTES_DATA_DIR"));
    m_database = std::make_unique<Database>();
    QVERIFY(m_database->open(Platform::databasePath()));
    QVERIFY(m_database->runMigrations());
    m_repository = std::make_unique<AttachmentRepository>(m_database.get());
    QSqlQuery query(m_database->db());
    query.prepare(
        QStringLiteral("INSERT INTO notes (id, body, created_at, updated_at, modified_at) VALUES (?, ?, ?, ?, ?)"));
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    for (const QVariant& value :
        {QVariant(kNoteId), QVariant(QString(kEmptyDeltaBody)), QVariant(now), QVariant(now), QVariant(now)})
        query.addBindValue(value);
    QVERIFY(query.exec());
}

void TestAttachmentRenderer::cleanupTestCase()
{
    m_repository.reset();
    m_database.reset();
}

void TestAttachmentRenderer::addAttachment(
    const QString& id, const QString& fileName, const QString& mimeType, const QByteArray& bytes)
{
    Attachment attachment;
    attachment.id = id;
    attachment.noteId = kNoteId;
    attachment.filename = fileName;
    attachment.mimeType = mimeType;
    attachment.sizeBytes = bytes.size();
    attachment.createdAt = QDateTime::currentDateTimeUtc();
    QVERIFY(m_repository->saveFile(id, bytes));
    QVERIFY(m_repository->insert(attachment));
}

void TestAttachmentRenderer::scalesImagesToTheWidthLimit_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("shown");

    QTest::newRow("small") << 100 << 50 << QSize(100, 50);
    QTest::newRow("exactly 560") << 560 << 300 << QSize(560, 300);
    QTest::newRow("561") << 561 << 561 << QSize(560, 560);
    QTest::newRow("wide") << 1120 << 400 << QSize(560, 200);
}

void TestAttachmentRenderer::scalesImagesToTheWidthLimit()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, shown);

    const QString id = QStringLiteral("img-%1").arg(++m_nextId);
    addAttachment(id, QStringLiteral("p.png"), QStringLiteral("image/png"), pngBytes(width, height, Qt::red));
    AttachmentRenderer renderer(m_repository.get(), nullptr);

    const AttachmentRenderer::Resolved record = renderer.resolve(url(id));
    QVERIFY(record.resolved);
    QVERIFY(record.isImage);
    QCOMPARE(record.fileName, QStringLiteral("p.png"));
    QCOMPARE(record.mimeType, QStringLiteral("image/png"));
    QCOMPARE(record.image.size(), shown);
    QCOMPARE(renderer.intrinsicSize(nullptr, 0, objectFormat(url(id))), QSizeF(shown.width(), shown.height() + 4));
}

void TestAttachmentRenderer::largePhotoIsDecodedAtShownSize()
{
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPEG");
    const QString id = QStringLiteral("photo-%1").arg(++m_nextId);
    addAttachment(id, QStringLiteral("photo.jpg"), QStringLiteral("image/jpeg"), jpeg);

    // The full picture (48 MB) would not fit the decoder's budget; the shown size does.
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(8);
    AttachmentRenderer renderer(m_repository.get(), nullptr);
    const QSize shown = renderer.resolve(url(id)).image.size();
    QImageReader::setAllocationLimit(limit);
    QCOMPARE(shown, QSize(560, 420));
}

void TestAttachmentRenderer::urlAndBareIdShareOneRecord()
{
    const QString id = QStringLiteral("shared-%1").arg(++m_nextId);
    addAttachment(id, QStringLiteral("s.png"), QStringLiteral("image/png"), pngBytes(10, 10, Qt::blue));
    AttachmentRenderer renderer(m_repository.get(), nullptr);
    QVERIFY(!renderer.resolve(url(id)).image.isNull());

    // Gone from the store: only the cache still knows it, under the bare id.
    QVERIFY(m_repository->deleteById(id));
    const AttachmentRenderer::Resolved record = renderer.resolve(id);
    QCOMPARE(record.fileName, QStringLiteral("s.png"));
    QCOMPARE(record.image.size(), QSize(10, 10));
}

void TestAttachmentRenderer::prefixIsCaseSensitive()
{
    const QString id = QStringLiteral("case-%1").arg(++m_nextId);
    addAttachment(id, QStringLiteral("c.txt"), QStringLiteral("text/plain"), "x");
    AttachmentRenderer renderer(m_repository.get(), nullptr);

    const AttachmentRenderer::Resolved record
        = renderer.resolve(QStringLiteral("Zorvelidane-Notes://attachment/") + id);
    QVERIFY(record.resolved);
    QVERIFY(record.fileName.isEmpty());
    QCOMPARE(renderer.resolve(url(id)).fileName, QStringLiteral("c.txt"));
}

void TestAttachmentRenderer::cachesMissesUntilCleared()
{
    const QString id = QStringLiteral("late-%1").arg(++m_nextId);
    AttachmentRenderer renderer(m_repository.get(), nullptr);
    const AttachmentRenderer::Resolved miss = renderer.resolve(url(id));
    QVERIFY(miss.resolved);
    QVERIFY(miss.fileName.isEmpty());
    QVERIFY(!miss.isImage);
    QVERIFY(AttachmentRenderer::Resolved().resolved == false);

    addAttachment(id, QStringLiteral("late.png"), QStringLiteral("image/png"), pngBytes(8, 6, Qt::green));
    QVERIFY(renderer.resolve(url(id)).fileName.isEmpty());

    renderer.clearCache();
    const AttachmentRenderer::Resolved hit = renderer.resolve(url(id));
    QCOMPARE(hit.fileName, QStringLiteral("late.png"));
    QCOMPARE(hit.image.size(), QSize(8, 6));
}

void TestAttachmentRenderer::invalidateDropsOneRecord()
{
    const QString first = QStringLiteral("inv-a-%1").arg(++m_nextId);
    const QString second = QStringLiteral("inv-b-%1").arg(m_nextId);
    AttachmentRenderer renderer(m_repository.get(), nullptr);
    renderer.resolve(url(first));
    renderer.resolve(second);
    addAttachment(first, QStringLiteral("a.txt"), QStringLiteral("text/plain"), "a");
    addAttachment(second, QStringLiteral("b.txt"), QStringLiteral("text/plain"), "b");

    renderer.invalidate(first);
    QCOMPARE(renderer.resolve(url(first)).fileName, QStringLiteral("a.txt"));
    QVERIFY(renderer.resolve(url(second)).fileName.isEmpty());
}

void TestAttachmentRenderer::missingImageFileDrawsCardUntilCleared()
{
    const QString id = QStringLiteral("gone-%1").arg(++m_nextId);
    const QByteArray bytes = pngBytes(30, 20, Qt::red);
    addAttachment(id, QStringLiteral("photo.png"), QStringLiteral("image/png"), bytes);
    QVERIFY(QFile::remove(AttachmentRepository::filePath(id)));
    AttachmentRenderer renderer(m_repository.get(), nullptr);

    const AttachmentRenderer::Resolved record = renderer.resolve(url(id));
    QVERIFY(record.isImage);
    QVERIFY(record.image.isNull());
    const qreal labelWidth = QFontMetricsF(QGuiApplication::font()).horizontalAdvance(QStringLiteral("photo.png"));
    QCOMPARE(renderer.intrinsicSize(nullptr, 0, objectFormat(url(id))), QSizeF(std::max(labelWidth + 48, 200.0), 36));

    QVERIFY(m_repository->saveFile(id, bytes));
    QVERIFY(renderer.resolve(url(id)).image.isNull());
    renderer.clearCache();
    QCOMPARE(renderer.resolve(url(id)).image.size(), QSize(30, 20));
}

void TestAttachmentRenderer::sizesCards_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("short name") << "a.pdf"
                                << "application/pdf" << QByteArray("%PDF");
    QTest::newRow("long name") << QString(80, QLatin1Char('W')) + ".txt"
                               << "text/plain" << QByteArray("x");
    QTest::newRow("image that does not decode") << "broken.png"
                                                << "image/png" << QByteArray("not a png");
    QTest::newRow("empty image file") << "empty.png"
                                      << "image/png" << QByteArray();
}

void TestAttachmentRenderer::sizesCards()
{
    QFETCH(QString, fileName);
    QFETCH(QString, mimeType);
    QFETCH(QByteArray, bytes);

    const QString id = QStringLiteral("card-%1").arg(++m_nextId);
    addAttachment(id, fileName, mimeType, bytes);
    AttachmentRenderer renderer(m_repository.get(), nullptr);

    const qreal labelWidth = QFontMetricsF(QGuiApplication::font()).horizontalAdvance(fileName);
    const QSizeF size = renderer.intrinsicSize(nullptr, 0, objectFormat(url(id)));
    QCOMPARE(size, QSizeF(std::max(labelWidth + 48, 200.0), 36));
    if (fileName.size() > 40)
        QVERIFY(size.width() > 200);
}

void TestAttachmentRenderer::worksWithoutRepository()
{
    AttachmentRenderer renderer(nullptr, nullptr);
    const AttachmentRenderer::Resolved record = renderer.resolve(url(QStringLiteral("x")));
    QVERIFY(record.resolved);
    QVERIFY(record.fileName.isEmpty());
    const qreal labelWidth = QFontMetricsF(QGuiApplication::font()).horizontalAdvance(QStringLiteral("Attachment"));
    QCOMPARE(renderer.intrinsicSize(nullptr, 0, objectFormat(QString())), QSizeF(std::max(labelWidth + 48, 200.0), 36));
}

void TestAttachmentRenderer::drawsImage()
{
    const QString id = QStringLiteral("draw-%1").arg(++m_nextId);
    addAttachment(id, QStringLiteral("d.png"), QStringLiteral("image/png"), pngBytes(20, 10, Qt::red));
    AttachmentRenderer renderer(m_repository.get(), nullptr);

    QImage canvas(100, 100, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    renderer.drawObject(&painter, QRectF(10, 20, 20, 14), nullptr, 0, objectFormat(url(id)));
    painter.end();

    QCOMPARE(canvas.pixelColor(10, 20), QColor(Qt::red));
    QCOMPARE(canvas.pixelColor(29, 29), QColor(Qt::red));
    QCOMPARE(canvas.pixelColor(20, 31), QColor(Qt::white));
    QCOMPARE(canvas.pixelColor(30, 25), QColor(Qt::white));
}

void TestAttachmentRenderer::drawsCard()
{
    AttachmentRenderer renderer(m_repository.get(), nullptr);
    QVERIFY(!qApp->palette().color(QPalette::Window).name().isEmpty());
    const QColor fill = QColor(Style::Color::isDark() ? "#2A2D31" : "#ECEEF1");

    QImage canvas(300, 60, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    const QRectF rect(0, 0, 250, 36);
    renderer.drawObject(&painter, rect, nullptr, 0, objectFormat(QStringLiteral("unknown-id")));
    painter.end();

    // Right part of the card holds no text; the last two rows stay free.
    QCOMPARE(canvas.pixelColor(240, 17), fill);
    QCOMPARE(canvas.pixelColor(240, 35).alpha(), 0);
    QCOMPARE(canvas.pixelColor(260, 17).alpha(), 0);
    // Some text pixels in the card's left part, none left of the text inset.
    bool textDrawn = false;
    for (int x = 12; x < 120 && !textDrawn; ++x) {
        for (int y = 4; y < 30 && !textDrawn; ++y)
            textDrawn = canvas.pixelColor(x, y) != fill && canvas.pixelColor(x, y).alpha() == 255;
    }
    QVERIFY(textDrawn);
    for (int y = 4; y < 30; ++y)
        QCOMPARE(canvas.pixelColor(8, y), fill);
}

void TestAttachmentRenderer::layoutReservesObjectSize()
{
    const QString id = QStringLiteral("layout-%1").arg(++m_nextId);
    addAttachment(id, QStringLiteral("big.png"), QStringLiteral("image/png"), pngBytes(1000, 500, Qt::red));
    QTextDocument doc;
    AttachmentRenderer renderer(m_repository.get(), &doc);
    doc.documentLayout()->registerHandler(AttachmentObjectType, &renderer);
    QTextCursor cursor(&doc);
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), objectFormat(url(id)));

    const QSizeF size = doc.documentLayout()->documentSize();
    QVERIFY(size.width() >= 560);
    QVERIFY(size.height() >= 284);
    QVERIFY(size.width() < 700);
}

QTEST_MAIN(TestAttachmentRenderer)
#include "tst_attachmentrenderer.moc"
