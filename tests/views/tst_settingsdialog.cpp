/*
 * Drives the preferences dialog through SettingsDialogDriver against a temporary store and a
 * freshly initialized AppState. Each test checks what a control shows, what it writes to the
 * preferences repository and what it applies through the theme manager. init builds the store
 * before the state and cleanup drops them in reverse, so every test function starts from a new
 * store with the Light theme at 100 percent font scale. Data-driven tests pair a _data function
 * that declares columns and rows with a body that fetches them. Signal spies count writes and
 * theme changes, and driver.stored reads back what actually reached the store.
 */
#include "SettingsDialogDriver.h"
#include "TempStore.h"

#include "app/AppState.h"
#include "store/PreferencesRepository.h"
#include "theme/Style.h"
#include "theme/ThemeManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <memory>

namespace {

// Grabs the whole widget and reads one pixel. The grabbed image is in device pixels, so the
// logical point is scaled by the device pixel ratio first: for example (100, 10) at ratio 2 reads
// pixel (200, 20).
QColor pixelAt(QWidget* widget, const QPoint& point)
{
    return widget->grab().toImage().pixelColor(point * widget->devicePixelRatioF());
}

// A point of a category row's background, clear of its icon and text.
QPoint rowBackground(QListWidget* list, int row)
{
    // visualItemRect is in viewport coordinates, so the point is taken there first.
    const QRect rect = list->visualItemRect(list->item(row));
    // Six pixels in from the row's right edge at mid-height, then mapped into the list's own
    // coordinates, because pixelAt grabs the list and its viewport can be offset by the frame.
    return list->viewport()->mapTo(list, QPoint(rect.right() - 6, rect.center().y()));
}

} // namespace

// The preferences window against a real store: what each control writes or
// applies, what it shows, and what it does when the store refuses a write.
class TestSettingsDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void openingShowsDefaultsAndWritesNothing();
    void categoriesSwitchPages();
    void checkBoxesWriteAtOnce_data();
    void checkBoxesWriteAtOnce();
    void themeChoiceIsStoredAndApplied_data();
    void themeChoiceIsStoredAndApplied();
    void fontSizeIsAppliedAtOnce_data();
    void fontSizeIsAppliedAtOnce();
    void unknownStoredValuesShowFallbackWithoutWriting();
    void storedValuesAreShown();
    void syncControlsAreDisabledButShowStoredValuesWhenSignedOut();
    void chromeFollowsTheTheme();
    void chromeIsDarkOnADarkDesktopPalette();
    void failedWriteIsReportedAndStoredValueShown_data();
    void failedWriteIsReportedAndStoredValueShown();

private:
    // Created in init before m_state and reset after it in cleanup, so the state never outlives
    // its store.
    std::unique_ptr<TempStore> m_store;
    // Rebuilt for every test function; gives access to the preferences repository and the theme
    // manager that the dialog reads and writes.
    std::unique_ptr<AppState> m_state;
};

// Runs before every test function. Applying Light and 100 percent here gives each test a known
// starting theme and scale, whatever the previous test applied.
void TestSettingsDialog::init()
{
    m_store = std::make_unique<TempStore>();
    QVERIFY(m_store->isReady());
    m_state = std::make_unique<AppState>();
    QVERIFY(m_state->initialize());
    m_state->themeManager()->applyTheme(ThemeManager::Theme::Light);
    m_state->themeManager()->applyFontScalePercent(100);
}

void TestSettingsDialog::cleanup()
{
    // The state goes first, while the temporary store it uses still exists.
    m_state.reset();
    m_store.reset();
}

void TestSettingsDialog::openingShowsDefaultsAndWritesNothing()
{
    // With both keys gone, the combos must fall back to "System" and "Default".
    m_state->preferences()->remove(QStringLiteral("theme_mode"));
    m_state->preferences()->remove(QStringLiteral("fontScale"));
    // A first dialog is opened before the row count and the spy are taken, so only the second
    // opening is measured: it must emit no change and add no rows.
    SettingsDialogDriver driver(m_state.get());
    const int rowsBefore = driver.storedCount();
    QSignalSpy changed(m_state->preferences(), &PreferencesRepository::changed);
    SettingsDialogDriver second(m_state.get());
    QVERIFY(second.isExposed());

    QCOMPARE(second.dialog()->windowTitle(), QStringLiteral("Preferences"));
    QCOMPARE(second.dialog()->size(), QSize(780, 560));
    QCOMPARE(second.comboFor("Theme")->currentText(), QStringLiteral("System"));
    QCOMPARE(second.comboFor("Font size")->currentText(), QStringLiteral("Default"));
    QVERIFY(!second.control<QCheckBox>("Enable Steno mode")->isChecked());
    QVERIFY(!second.control<QCheckBox>("Close to tray")->isChecked());
    QVERIFY(!second.control<QCheckBox>("Start minimized to tray")->isChecked());
    QVERIFY(second.control<QCheckBox>("Enable automatic sync")->isChecked());
    // With nothing stored the interval shows 5 minutes.
    QCOMPARE(second.dialog()->findChild<QSpinBox*>()->value(), 5);
    QCOMPARE(second.dialog()->findChild<QSpinBox*>()->suffix(), QStringLiteral(" min"));
    QVERIFY(second.control<QCheckBox>("Show a banner when offline")->isChecked());

    QCOMPARE(changed.count(), 0);
    QCOMPARE(second.storedCount(), rowsBefore);
    // The theme key removed above is still absent after opening.
    QVERIFY(second.stored("theme_mode").isNull());
}

void TestSettingsDialog::categoriesSwitchPages()
{
    SettingsDialogDriver driver(m_state.get());
    const QStringList titles {"Appearance", "Editor", "Window", "Sync", "Account"};
    QListWidget* list = driver.categories();
    QCOMPARE(list->count(), titles.size());
    QCOMPARE(list->currentRow(), 0);
    // Walks the rows from last to first, so each openCategory moves away from the current page,
    // starting with row 4 while row 0 is current.
    for (int row = titles.size() - 1; row >= 0; --row) {
        QCOMPARE(list->item(row)->text(), titles.at(row));
        QVERIFY(!list->item(row)->icon().isNull());
        driver.openCategory(row);
        QCOMPARE(list->currentRow(), row);
        // The page's first label is its title.
        QCOMPARE(driver.currentPage()->findChild<QLabel*>()->text(), titles.at(row));
    }
}

// Each row gives the category index (1 is Editor, 2 is Window), the check box text and the store
// key it writes.
void TestSettingsDialog::checkBoxesWriteAtOnce_data()
{
    QTest::addColumn<int>("category");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::newRow("steno") << 1 << "Enable Steno mode"
                           << "steno_mode";
    QTest::newRow("close to tray") << 2 << "Close to tray"
                                   << "close_to_tray";
    QTest::newRow("start minimized") << 2 << "Start minimized to tray"
                                     << "start_minimized";
}

void TestSettingsDialog::checkBoxesWriteAtOnce()
{
    QFETCH(int, category);
    QFETCH(QString, text);
    QFETCH(QString, key);
    SettingsDialogDriver driver(m_state.get());
    driver.openCategory(category);
    QCheckBox* box = driver.control<QCheckBox>(text);
    QVERIFY(box && box->isVisible());
    // The spy starts after the dialog is open, so only the clicks below are counted.
    QSignalSpy changed(m_state->preferences(), &PreferencesRepository::changed);

    // Each click writes immediately: "1" when checked, "0" when unchecked, and each write emits
    // one changed signal whose first argument is the key.
    driver.click(box);
    QVERIFY(box->isChecked());
    QCOMPARE(driver.stored(key).toString(), QStringLiteral("1"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toString(), key);

    driver.click(box);
    QVERIFY(!box->isChecked());
    QCOMPARE(driver.stored(key).toString(), QStringLiteral("0"));
    QCOMPARE(changed.count(), 2);
    // Successful writes show no failure message.
    QVERIFY(!driver.failureMessage());
}

// Each row gives the combo item, the lowercase value that is stored and the expected window colour
// constant.
void TestSettingsDialog::themeChoiceIsStoredAndApplied_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("window");
    QTest::newRow("dark") << "Dark"
                          << "dark" << Style::Color::DarkBg;
    QTest::newRow("light") << "Light"
                           << "light" << Style::Color::LightBg;
}

void TestSettingsDialog::themeChoiceIsStoredAndApplied()
{
    QFETCH(QString, item);
    QFETCH(QString, value);
    QFETCH(QString, window);
    // Start from the other theme, so each row changes something.
    m_state->themeManager()->applyTheme(value == "dark" ? ThemeManager::Theme::Light : ThemeManager::Theme::Dark);
    SettingsDialogDriver driver(m_state.get());
    // Created after the dialog opens, so it counts only the application caused by the choice.
    QSignalSpy themeChanged(m_state->themeManager(), &ThemeManager::themeChanged);

    QComboBox* combo = driver.comboFor("Theme");
    SettingsDialogDriver::choose(combo, item);
    QCOMPARE(combo->currentText(), item);
    QCOMPARE(driver.stored("theme_mode").toString(), value);
    QCOMPARE(m_state->themeManager()->currentThemeName(), value);
    QCOMPARE(themeChanged.count(), 1);
    // Applying the theme replaces the application palette's Window colour.
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(window));
}

// Each row maps a Font size item to the percent it applies.
void TestSettingsDialog::fontSizeIsAppliedAtOnce_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("percent");
    QTest::newRow("small") << "Small" << 85;
    QTest::newRow("medium") << "Medium" << 115;
    QTest::newRow("large") << "Large" << 130;
    QTest::newRow("extra large") << "Extra Large" << 150;
}

void TestSettingsDialog::fontSizeIsAppliedAtOnce()
{
    QFETCH(QString, item);
    QFETCH(int, percent);
    SettingsDialogDriver driver(m_state.get());
    // Created after the dialog opens, so the count covers only the choice below.
    QSignalSpy scaled(m_state->themeManager(), &ThemeManager::fontScaleChanged);

    QComboBox* combo = driver.comboFor("Font size");
    SettingsDialogDriver::choose(combo, item);
    QCOMPARE(combo->currentText(), item);
    QCOMPARE(scaled.count(), 1);
    QCOMPARE(scaled.first().first().toInt(), percent);
    QCOMPARE(m_state->themeManager()->currentFontScalePercent(), percent);
    // The application font's point size must equal what Style::Font::SizeBody() returns once the
    // new scale is in force.
    QCOMPARE(QApplication::font().pointSize(), Style::Font::SizeBody());
    QCOMPARE(driver.stored("fontScale").toInt(), percent);

    // The window's own headings follow, so they stay larger than the controls.
    driver.openCategory(1);
    const QList<QLabel*> labels = driver.currentPage()->findChildren<QLabel*>();
    // The Editor page's first two labels scale 22 and 14 pixels by the percent: Small (85) gives
    // qRound(18.7) = 19 and qRound(11.9) = 12, and Extra Large (150) gives 33 and 21.
    QCOMPARE(labels.at(0)->font().pixelSize(), qRound(22 * percent / 100.0));
    QCOMPARE(labels.at(1)->font().pixelSize(), qRound(14 * percent / 100.0));
    // fontInfo reports the pixel size actually resolved, so the second label really draws larger
    // than the application font.
    QVERIFY(labels.at(1)->fontInfo().pixelSize() > QFontInfo(QApplication::font()).pixelSize());

    // A dialog opened later shows the scale in force.
    SettingsDialogDriver later(m_state.get());
    QCOMPARE(later.comboFor("Font size")->currentText(), item);
}

void TestSettingsDialog::unknownStoredValuesShowFallbackWithoutWriting()
{
    // 120 matches none of the Font size items, whose percents are 85, 115, 130 and 150 besides
    // Default.
    m_state->themeManager()->applyFontScalePercent(120);
    // Capitalised "Dark" differs from the lowercase "dark" that the combo writes, so the dialog
    // treats it as unknown.
    m_state->preferences()->set(QStringLiteral("theme_mode"), QStringLiteral("Dark"));
    QSignalSpy changed(m_state->preferences(), &PreferencesRepository::changed);
    QSignalSpy scaled(m_state->themeManager(), &ThemeManager::fontScaleChanged);

    SettingsDialogDriver driver(m_state.get());
    QCOMPARE(driver.comboFor("Theme")->currentText(), QStringLiteral("System"));
    QCOMPARE(driver.comboFor("Font size")->currentText(), QStringLiteral("Default"));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(scaled.count(), 0);
    // Falling back in the display replaces neither the stored value nor the scale in force.
    QCOMPARE(driver.stored("theme_mode").toString(), QStringLiteral("Dark"));
    QCOMPARE(m_state->themeManager()->currentFontScalePercent(), 120);
}

void TestSettingsDialog::storedValuesAreShown()
{
    // 130 is the percent of the Large item.
    m_state->themeManager()->applyFontScalePercent(130);
    PreferencesRepository* preferences = m_state->preferences();
    preferences->set(QStringLiteral("theme_mode"), QStringLiteral("dark"));
    preferences->setBool(QStringLiteral("steno_mode"), true);
    // Written as the text "yes" instead of through setBool, yet the box still shows as checked.
    preferences->set(QStringLiteral("close_to_tray"), QStringLiteral("yes"));
    preferences->setBool(QStringLiteral("start_minimized"), true);
    preferences->setBool(QStringLiteral("auto_sync"), false);
    // 42 differs from the default of 5, so the spin box must be showing the stored value.
    preferences->setInt(QStringLiteral("sync_interval_minutes"), 42);
    preferences->setBool(QStringLiteral("show_offline_notification"), false);

    SettingsDialogDriver driver(m_state.get());
    QCOMPARE(driver.comboFor("Theme")->currentText(), QStringLiteral("Dark"));
    QCOMPARE(driver.comboFor("Font size")->currentText(), QStringLiteral("Large"));
    QVERIFY(driver.control<QCheckBox>("Enable Steno mode")->isChecked());
    QVERIFY(driver.control<QCheckBox>("Close to tray")->isChecked());
    QVERIFY(driver.control<QCheckBox>("Start minimized to tray")->isChecked());
    QVERIFY(!driver.control<QCheckBox>("Enable automatic sync")->isChecked());
    QCOMPARE(driver.dialog()->findChild<QSpinBox*>()->value(), 42);
    QVERIFY(!driver.control<QCheckBox>("Show a banner when offline")->isChecked());
}

void TestSettingsDialog::syncControlsAreDisabledButShowStoredValuesWhenSignedOut()
{
    // 30 differs from the default, so the disabled spin box must still read the store.
    m_state->preferences()->setInt(QStringLiteral("sync_interval_minutes"), 30);
    SettingsDialogDriver driver(m_state.get());
    // Category 3 is the Sync page.
    driver.openCategory(3);
    QCOMPARE(driver.currentPage()->findChild<QLabel*>()->text(), QStringLiteral("Sync"));
    QVERIFY(driver.control<QLabel>("Not signed in"));
    QAbstractButton* syncNow = driver.button("Sync now");
    QVERIFY(!syncNow->isEnabled());
    QCOMPARE(syncNow->toolTip(), QStringLiteral("Sign in to your Zorvelidane account to sync."));
    QCheckBox* autoSync = driver.control<QCheckBox>("Enable automatic sync");
    QVERIFY(!autoSync->isEnabled());
    // Checked while nothing is stored for auto_sync.
    QVERIFY(autoSync->isChecked());
    QSpinBox* interval = driver.dialog()->findChild<QSpinBox*>();
    QVERIFY(!interval->isEnabled());
    QCOMPARE(interval->value(), 30);
    QVERIFY(!driver.control<QCheckBox>("Show a banner when offline")->isEnabled());

    // Clicks on the disabled controls change nothing.
    driver.click(autoSync);
    QVERIFY(autoSync->isChecked());
    // The key is still absent after the click.
    QVERIFY(driver.stored("auto_sync").isNull());
}

void TestSettingsDialog::chromeFollowsTheTheme()
{
    SettingsDialogDriver driver(m_state.get());
    QListWidget* list = driver.categories();
    // init applied Light, so this is the light row background.
    QCOMPARE(pixelAt(list, rowBackground(list, 0)), QColor("#D9E1EA"));
    QVERIFY(list->styleSheet().contains("#F2F4F7"));

    SettingsDialogDriver::choose(driver.comboFor("Theme"), "Dark");
    QCOMPARE(pixelAt(list, rowBackground(list, 0)), QColor("#30343A"));
    // Choosing Dark rewrites the list's style sheet as well as the drawn row.
    QVERIFY(list->styleSheet().contains("color: #FFFFFF"));
    QVERIFY(list->styleSheet().contains("#1B1E22"));

    // The icon's disc and glyph colours: the middle of the disc's left edge is
    // disc, and some pixel carries the glyph colour.
    const QImage icon = list->item(3)->icon().pixmap(QSize(20, 20), 2.0).toImage();
    // Asked for 20 by 20 at ratio 2, the image is 40 by 40 device pixels, so (4, 20) lies at
    // mid-height near the left edge.
    QCOMPARE(icon.pixelColor(4, 20), QColor("#2B3138"));
    bool glyphFound = false;
    // Both loops stop at the first pixel with the glyph colour.
    for (int y = 0; y < icon.height() && !glyphFound; ++y)
        for (int x = 0; x < icon.width() && !glyphFound; ++x)
            glyphFound = icon.pixelColor(x, y) == QColor("#D7DBE0");
    QVERIFY(glyphFound);
}

void TestSettingsDialog::chromeIsDarkOnADarkDesktopPalette()
{
    // A dark desktop palette whose window is lighter than our own dark background.
    QPalette desktop = QApplication::palette();
    desktop.setColor(QPalette::Window, QColor("#353535"));
    desktop.setColor(QPalette::WindowText, QColor("#EEEEEE"));
    // The palette is changed before the dialog opens, while the theme manager still has Light from
    // init. The row must then get the background that choosing Dark gives in
    // chromeFollowsTheTheme.
    QApplication::setPalette(desktop);

    SettingsDialogDriver driver(m_state.get());
    QListWidget* list = driver.categories();
    QCOMPARE(pixelAt(list, rowBackground(list, 0)), QColor("#30343A"));
}

// An empty choice marks a check box row; otherwise it names the combo item to pick. Category 0 is
// Appearance.
void TestSettingsDialog::failedWriteIsReportedAndStoredValueShown_data()
{
    QTest::addColumn<int>("category");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("choice");
    QTest::newRow("steno") << 1 << "Enable Steno mode"
                           << "steno_mode"
                           << "";
    QTest::newRow("close to tray") << 2 << "Close to tray"
                                   << "close_to_tray"
                                   << "";
    QTest::newRow("start minimized") << 2 << "Start minimized to tray"
                                     << "start_minimized"
                                     << "";
    QTest::newRow("theme") << 0 << "Theme"
                           << "theme_mode"
                           << "Dark";
}

void TestSettingsDialog::failedWriteIsReportedAndStoredValueShown()
{
    QFETCH(int, category);
    QFETCH(QString, control);
    QFETCH(QString, key);
    QFETCH(QString, choice);
    SettingsDialogDriver driver(m_state.get());
    driver.openCategory(category);
    // Can be null when nothing is stored for the key; compared again after the refused write.
    const QVariant before = driver.stored(key);
    QSignalSpy themeChanged(m_state->themeManager(), &ThemeManager::themeChanged);

    // Made read-only after the dialog opened, so the refusal hits the control's own write.
    driver.makeStoreReadOnly(true);
    if (choice.isEmpty()) {
        QCheckBox* box = driver.control<QCheckBox>(control);
        driver.click(box);
        // After the refused click the box goes back to unchecked.
        QVERIFY(!box->isChecked());
    } else {
        QComboBox* combo = driver.comboFor(control);
        SettingsDialogDriver::choose(combo, choice);
        // The combo returns to Light, the theme init applied, and the theme is neither applied
        // again nor signalled.
        QCOMPARE(combo->currentText(), QStringLiteral("Light"));
        QCOMPARE(themeChanged.count(), 0);
        QCOMPARE(m_state->themeManager()->currentThemeName(), QStringLiteral("light"));
    }
    QCOMPARE(driver.stored(key), before);
    QMessageBox* message = driver.failureMessage();
    QVERIFY(message);
    QCOMPARE(message->text(), QStringLiteral("The setting could not be saved."));

    // Once the store takes writes again, the same change goes through.
    driver.makeStoreReadOnly(false);
    // Writes are allowed again before the message is accepted; QTRY_VERIFY keeps polling while the
    // event loop runs until the message is gone.
    message->accept();
    QTRY_VERIFY(!driver.failureMessage());
    if (choice.isEmpty()) {
        driver.click(driver.control<QCheckBox>(control));
        // The retried click now stores "1", and the retried choice below stores "dark".
        QCOMPARE(driver.stored(key).toString(), QStringLiteral("1"));
    } else {
        SettingsDialogDriver::choose(driver.comboFor(control), choice);
        QCOMPARE(driver.stored(key).toString(), QStringLiteral("dark"));
    }
    QVERIFY(!driver.failureMessage());
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
