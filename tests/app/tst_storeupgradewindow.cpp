#include "ScreenLooks.h"

#include "app/StoreUpgradeWindow.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QTest>

// The window a store upgrade at start-up shows while it runs.
class TestStoreUpgradeWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void quickUpgradeShowsNothing();
    void longUpgradeShowsItsProgress_data();
    void longUpgradeShowsItsProgress();

private:
    ScreenLooks m_looks;
};

namespace {

// Longer than the moment after which the window shows.
const int LongerThanAMomentMs = 600;

QString countText(const StoreUpgradeWindow& window)
{
    QStringList texts;
    for (const QLabel* label : window.findChildren<QLabel*>())
        texts.append(label->text());
    return texts.join(QLatin1Char('\n'));
}

} // namespace

void TestStoreUpgradeWindow::initTestCase()
{
    m_looks.setUp(QStringLiteral(ZORV_FONTS_DIR));
}

void TestStoreUpgradeWindow::cleanup()
{
    m_looks.reset();
}

void TestStoreUpgradeWindow::quickUpgradeShowsNothing()
{
    StoreUpgradeWindow window;
    window.showProgress(0, 300);
    window.showProgress(300, 300);
    QVERIFY(!window.isVisible());
}

void TestStoreUpgradeWindow::longUpgradeShowsItsProgress_data()
{
    ScreenLooks::addRows();
}

void TestStoreUpgradeWindow::longUpgradeShowsItsProgress()
{
    m_looks.apply();
    StoreUpgradeWindow window;
    window.showProgress(0, 100000);
    QVERIFY(!window.isVisible());
    QTest::qWait(LongerThanAMomentMs);
    window.showProgress(41230, 100000);
    QVERIFY(window.isVisible());
    QCOMPARE(window.findChild<QProgressBar*>()->value() * 100 / window.findChild<QProgressBar*>()->maximum(), 41);
    const QLocale locale;
    QVERIFY2(countText(window).contains(locale.toString(41230) + QStringLiteral(" of ") + locale.toString(100000)),
        qPrintable(countText(window)));
    // Every word fits: the window is at least as large as what it holds.
    QVERIFY(window.width() >= window.sizeHint().width());
    QVERIFY(window.height() >= window.sizeHint().height());

    // The upgrade cannot stop half-way.
    window.close();
    QVERIFY(window.isVisible());
    ScreenLooks::save(window, QStringLiteral("store-upgrade"));
}

QTEST_MAIN(TestStoreUpgradeWindow)
#include "tst_storeupgradewindow.moc"
