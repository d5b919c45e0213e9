#include "ScreenLooks.h"
#include "SettingsDialogDriver.h"
#include "TempStore.h"

#include "app/AppState.h"
#include "theme/ThemeManager.h"

#include <ZorvAccount/AuthClient.h>
#include <ZorvAccount/Client.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

#include <memory>

namespace {

// Every visible child lies inside its parent, and texts get the room they ask for.
void verifyNothingClipped(const QWidget& root)
{
    for (const QWidget* child : root.findChildren<QWidget*>()) {
        if (!child->isVisible() || child->isWindow())
            continue;
        // A page may be taller than the viewport that scrolls it.
        const auto* area = qobject_cast<const QAbstractScrollArea*>(child->parentWidget()->parentWidget());
        if (area && child->parentWidget() == area->viewport())
            continue;
        QVERIFY2(child->parentWidget()->rect().contains(child->geometry()),
            qPrintable(child->metaObject()->className() + QStringLiteral(" sticks out")));
        const auto* label = qobject_cast<const QLabel*>(child);
        if (label && label->wordWrap()) {
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
            continue;
        }
        if (label || qobject_cast<const QAbstractButton*>(child) || qobject_cast<const QComboBox*>(child)
            || qobject_cast<const QSpinBox*>(child)) {
            const QSize wanted = child->minimumSizeHint();
            QVERIFY2(child->width() >= wanted.width() && child->height() >= wanted.height(),
                qPrintable(child->metaObject()->className() + QStringLiteral(" is cut")));
        }
    }
}

} // namespace

// Grabs every page of the preferences window in both themes at 100 % and
// 150 % font scale, checks that nothing is clipped, and writes the pictures
// to $ZORV_SCREENS_DIR when it is set, for a look by eye.
class TestSettingsScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void pages_data();
    void pages();

private:
    std::unique_ptr<TempStore> m_store;
    std::unique_ptr<AppState> m_state;
};

void TestSettingsScreens::initTestCase()
{
    if (!ScreenLooks::registerFonts(QStringLiteral(ZORV_FONTS_DIR)))
        return;
    m_store = std::make_unique<TempStore>();
    QVERIFY(m_store->isReady());
    m_state = std::make_unique<AppState>();
    QVERIFY(m_state->initialize());
    // Away from every widget, so nothing is drawn hovered.
    QCursor::setPos(3000, 3000);
}

void TestSettingsScreens::cleanupTestCase()
{
    m_state.reset();
    m_store.reset();
}

void TestSettingsScreens::pages_data()
{
    ScreenLooks::addRows();
}

void TestSettingsScreens::pages()
{
    QFETCH(ThemeManager::Theme, theme);
    QFETCH(int, scale);
    m_state->themeManager()->applyTheme(theme);
    m_state->themeManager()->applyFontScalePercent(scale);

    SettingsDialogDriver driver(m_state.get());
    QVERIFY(driver.isExposed());
    // The account page with its longest content: a failed sign-in.
    Q_EMIT m_state->zorvAccount()->auth()->loginFailed("Sign-in timed out");
    const QStringList names {"appearance", "editor", "window", "sync", "account"};
    for (int row = 0; row < names.size(); ++row) {
        driver.openCategory(row);
        verifyNothingClipped(*driver.dialog());
        ScreenLooks::save(*driver.dialog(), QStringLiteral("preferences-") + names.at(row));
    }

    // At its smallest the window still shows every page whole: it scrolls.
    driver.dialog()->resize(driver.dialog()->minimumSize());
    QCOMPARE(driver.dialog()->size(), QSize(720, 520));
    for (int row = 0; row < names.size(); ++row) {
        driver.openCategory(row);
        verifyNothingClipped(*driver.dialog());
        QWidget* page = driver.currentPage();
        QVERIFY(page->height() >= page->minimumSizeHint().height());
        auto* area = qobject_cast<QAbstractScrollArea*>(page->parentWidget()->parentWidget());
        QVERIFY(area);
        QTRY_COMPARE(area->verticalScrollBar()->isVisible(), page->height() > area->viewport()->height());
        if (row == 3)
            ScreenLooks::save(*driver.dialog(), QStringLiteral("preferences-%1-small").arg(names.at(row)));
    }
}

QTEST_MAIN(TestSettingsScreens)
#include "tst_settingsscreens.moc"
