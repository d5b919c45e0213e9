/*
 * Tests StatusBar through its child widgets, which are found by object name. It covers the
 * starting texts, the notebook name with its note count, and the word count joined with the saved
 * state in one label. It also covers a brief message that hides the progress parts and the
 * notebook label until the message expires. init puts a fresh bar in a shown window for each test,
 * and cleanup deletes the window and the bar with it. One test uses a real main window and an
 * event filter to show that typing updates do not make the window lay itself out again.
 */
#include "windows/StatusBar.h"

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QTest>

class StatusBarTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void startsWithAllNotesAndSignedOut();
    void notebookInfo_data();
    void notebookInfo();
    void wordCountAndSavedState_data();
    void wordCountAndSavedState();
    void editorSignalOrderReadsAsWordsThenSaved();
    void typingDoesNotLayTheWindowOutAgain();
    void briefMessageHidesProgressAndNotebook();

private:
    QLabel* label(const char* name) const { return m_bar->findChild<QLabel*>(QLatin1String(name)); }

    std::unique_ptr<QWidget> m_window;
    // The bar is owned by m_window as its Qt child and is never deleted separately.
    StatusBar* m_bar = nullptr;
};

void StatusBarTest::init()
{
    m_window = std::make_unique<QWidget>();
    m_bar = new StatusBar(m_window.get());
    m_bar->resize(800, 24);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void StatusBarTest::cleanup()
{
    m_window.reset();
}

void StatusBarTest::startsWithAllNotesAndSignedOut()
{
    QCOMPARE(label("notebookLabel")->text(), QStringLiteral("All Notes"));
    QCOMPARE(label("syncLabel")->text(), QStringLiteral("Not signed in"));
    QVERIFY(label("wordLabel")->text().isEmpty());
    // The progress label and progress bar stay hidden until showProgress is called.
    QVERIFY(!label("progressLabel")->isVisible());
    QVERIFY(!m_bar->findChild<QProgressBar*>(QStringLiteral("progressBar"))->isVisible());

    m_bar->setSyncStatus(QStringLiteral("Syncing notes 2/5"));
    QCOMPARE(label("syncLabel")->text(), QStringLiteral("Syncing notes 2/5"));
}

void StatusBarTest::notebookInfo_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("shown");

    // A count of -1 shows the name alone; 1 gives "note", while 0 and larger counts give "notes".
    QTest::newRow("no count") << "Inbox" << -1 << "Inbox";
    QTest::newRow("one note") << "Inbox" << 1 << "Inbox (1 note)";
    QTest::newRow("no notes") << "Inbox" << 0 << "Inbox (0 notes)";
    QTest::newRow("many notes") << "Work" << 12 << "Work (12 notes)";
    // A place marker inside the name stays as the user wrote it.
    QTest::newRow("percent in name") << "100% %1 done" << 3 << "100% %1 done (3 notes)";
    QTest::newRow("percent alone") << "50%2" << -1 << "50%2";
    QTest::newRow("markup stays text") << "<b>R&D</b>" << 2 << "<b>R&D</b> (2 notes)";
}

void StatusBarTest::notebookInfo()
{
    QFETCH(QString, name);
    QFETCH(int, count);
    QFETCH(QString, shown);
    m_bar->setNotebookInfo(name, count);
    QCOMPARE(label("notebookLabel")->text(), shown);
    // The plain text format makes a name with markup display literally.
    QCOMPARE(label("notebookLabel")->textFormat(), Qt::PlainText);
}

void StatusBarTest::wordCountAndSavedState_data()
{
    QTest::addColumn<int>("words");
    QTest::addColumn<QList<bool>>("savedStates");
    QTest::addColumn<QString>("shown");

    // Each row gives a word count and then a sequence of saved states; the parts are joined with a
    // middle dot.
    QTest::newRow("words only") << 12 << QList<bool> {} << "Words: 12";
    QTest::newRow("saved") << 12 << QList<bool> {true} << "Words: 12 \u00B7 Saved";
    // Each further saved state of true appends another " · Saved".
    QTest::newRow("saved twice grows") << 12 << QList<bool> {true, true} << "Words: 12 \u00B7 Saved \u00B7 Saved";
    QTest::newRow("saving") << 3 << QList<bool> {false} << "Words: 3 \u00B7 Saving...";
    // A count of -1 drops the words part, which leaves only the state part or an empty label.
    QTest::newRow("emptied then saved") << -1 << QList<bool> {true} << "Saved";
    QTest::newRow("emptied") << -1 << QList<bool> {} << "";
    QTest::newRow("zero words") << 0 << QList<bool> {} << "Words: 0";
}

void StatusBarTest::wordCountAndSavedState()
{
    QFETCH(int, words);
    QFETCH(QList<bool>, savedStates);
    QFETCH(QString, shown);
    // Not saved followed by the count is the editor's order for a keypress, and it leaves "Words:
    // N" with no state part.
    m_bar->setSavedState(false);
    m_bar->setWordCount(words);
    for (const bool saved : savedStates)
        m_bar->setSavedState(saved);
    QCOMPARE(label("wordLabel")->text(), shown);
}

void StatusBarTest::editorSignalOrderReadsAsWordsThenSaved()
{
    // Typing: not saved, then the count; the pause: saved.
    m_bar->setSavedState(false);
    m_bar->setWordCount(4);
    QCOMPARE(label("wordLabel")->text(), QStringLiteral("Words: 4"));
    m_bar->setSavedState(true);
    QCOMPARE(label("wordLabel")->text(), QStringLiteral("Words: 4 \u00B7 Saved"));
    // Loading another note: saved, then its count.
    m_bar->setSavedState(true);
    m_bar->setWordCount(9);
    QCOMPARE(label("wordLabel")->text(), QStringLiteral("Words: 9"));
}

namespace {

// Counts the requests of a window to lay itself out again.
class LayoutRequestCounter : public QObject
{
public:
    // The number of layout requests seen since the filter was installed.
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        // The filter only counts; every event is passed on.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void StatusBarTest::typingDoesNotLayTheWindowOutAgain()
{
    QMainWindow window;
    auto* bar = new StatusBar(&window);
    window.setStatusBar(bar);
    // A central widget makes the status bar sit in the window as it does in the application.
    window.setCentralWidget(new QWidget(&window));
    window.resize(900, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* words = bar->findChild<QLabel*>(QStringLiteral("wordLabel"));
    // Once the events of a change are handled, the label shows its whole text.
    const auto settleAndFit = [words] {
        // The layouts a change sets off, and the ones they set off in turn.
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        // The label fits when it is at least as wide as its size hint, so none of its text is cut
        // off.
        return words->width() >= words->sizeHint().width();
    };
    bar->setSavedState(true);
    bar->setWordCount(120);
    QVERIFY(settleAndFit());
    LayoutRequestCounter requests;
    // The filter is installed only after the first fit, so the initial layout is not counted.
    window.installEventFilter(&requests);

    // Each key: not saved, then the count, as the editor sends them; then the pause.
    for (int count = 121; count < 130; ++count) {
        bar->setSavedState(false);
        bar->setWordCount(count);
        QVERIFY(settleAndFit());
    }
    bar->setSavedState(true);
    QVERIFY(settleAndFit());
    // Nine keystrokes and the final save must cause no layout request.
    QCOMPARE(requests.count, 0);
    QCOMPARE(words->text(), QStringLiteral("Words: 129 \u00B7 Saved"));

    // More digits need more room.
    bar->setWordCount(123456);
    // Layout requests are not counted from here on; growing may need a relayout, and the label
    // only has to fit.
    QVERIFY(settleAndFit());
    bar->setSavedState(false);
    QVERIFY(settleAndFit());
    bar->setWordCount(-1);
    // A count of -1 after a not-saved state leaves the label empty.
    QVERIFY(words->text().isEmpty());
}

void StatusBarTest::briefMessageHidesProgressAndNotebook()
{
    auto* progress = m_bar->findChild<QProgressBar*>(QStringLiteral("progressBar"));
    m_bar->setNotebookInfo(QStringLiteral("Inbox"), 2);
    m_bar->showProgress(QStringLiteral("Importing..."));
    QVERIFY(label("progressLabel")->isVisible());
    QVERIFY(progress->isVisible());
    QCOMPARE(label("progressLabel")->text(), QStringLiteral("Importing..."));
    QCOMPARE(progress->minimum(), 0);
    // A range of 0 to 0 makes QProgressBar show a busy indicator instead of a percentage.
    QCOMPARE(progress->maximum(), 0);

    m_bar->showBrief(QStringLiteral("Resync started"), 300);
    QVERIFY(!label("progressLabel")->isVisible());
    QVERIFY(!progress->isVisible());
    QCOMPARE(m_bar->currentMessage(), QStringLiteral("Resync started"));
    // The notebook label is hidden while the brief message is shown.
    QVERIFY(!label("notebookLabel")->isVisible());

    // The 2000 ms limit leaves room for the 300 ms message to expire; the notebook label then
    // comes back with its earlier text.
    QTRY_VERIFY_WITH_TIMEOUT(m_bar->currentMessage().isEmpty(), 2000);
    QVERIFY(label("notebookLabel")->isVisible());
    QCOMPARE(label("notebookLabel")->text(), QStringLiteral("Inbox (2 notes)"));
}

QTEST_MAIN(StatusBarTest)
#include "tst_statusbar.moc"
