#include "ServiceStore.h"

#include "services/NotePullWriter.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QTest>

#include <memory>

class TestNotePullWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void longPullLetsTheLogBeCopiedBackBetweenSlices();
};

namespace {

// SQLite's page and the header of its frame in the log.
constexpr qint64 LogFrameBytes = 4096 + 24;
// The log length at which a commit copies the log back itself.
constexpr qint64 WritersLimitPages = 8000;

// A reply of `count` new notes of about `bodyBytes` each; most of each body
// is a value of the body format, which the search index leaves out.
std::unique_ptr<QFile> pullReply(int count, int bodyBytes)
{
    const QString filler(bodyBytes, QLatin1Char('x'));
    QJsonArray changes;
    for (int i = 0; i < count; ++i) {
        const QJsonArray ops {QJsonObject {
            {"insert", QStringLiteral("note %1\n").arg(i)}, {"attributes", QJsonObject {{"filler", filler}}}}};
        changes.append(QJsonObject {{"id", QStringLiteral("pulled-%1").arg(i)}, {"notebook_id", ""},
            {"body", QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact))}, {"version", 1},
            {"created_at", 1760000000000.0}, {"updated_at", 1760000000000.0}, {"modified_at", 1760000000000.0},
            {"deleted_at", QJsonValue::Null}});
    }
    auto file = std::make_unique<QTemporaryFile>();
    if (!file->open())
        return nullptr;
    const QByteArray json = QJsonDocument(QJsonObject {{"changes", changes}, {"timestamp", 1760000000001.0}})
                                .toJson(QJsonDocument::Compact);
    if (file->write(json) != json.size() || !file->flush())
        return nullptr;
    return file;
}

} // namespace

void TestNotePullWriter::longPullLetsTheLogBeCopiedBackBetweenSlices()
{
    ServiceStore store;
    QVERIFY(store.isReady());
    // About 11,000 pages: more than the writer's limit.
    const int count = 450;
    std::unique_ptr<QFile> reply = pullReply(count, 100000);
    QVERIFY(reply);

    NotePullWriter writer(&store.notes(), nullptr);
    bool done = false;
    SyncMerge::Outcome outcome;
    qint64 timestamp = 0;
    writer.start(std::move(reply), [&](const SyncMerge::Outcome& result, qint64 replyTimestamp) {
        outcome = result;
        timestamp = replyTimestamp;
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 120000);

    QVERIFY(outcome.readable);
    QVERIFY(outcome.complete);
    QCOMPARE(outcome.written, count);
    QCOMPARE(timestamp, qint64(1760000000001));
    QCOMPARE(store.count(QStringLiteral("notes")), count);
    QCOMPARE(store.integrityCheck(), QStringLiteral("ok"));
    // The log file keeps the longest the log ever was: it started over well
    // before a commit had to copy it back on the writing thread.
    const QFileInfo log(store.dataDir() + QStringLiteral("/notes.db-wal"));
    QVERIFY(log.exists());
    QCOMPARE_LT(log.size(), WritersLimitPages * LogFrameBytes);
}

QTEST_GUILESS_MAIN(TestNotePullWriter)
#include "tst_notepullwriter.moc"
