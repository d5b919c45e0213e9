/*
 * Tests the note header bar through its child controls, found by object name, and through spies on
 * its signals. The tests cover the startup state, which control fires which signal, menu contents
 * and tooltips, and how the active, share, shared, focus-mode and notebook setters change the
 * controls. They also check that icons and colours follow the light and dark themes. init builds a
 * fresh window holding a new bar for every test after resetting the theme to light, and cleanup
 * destroys it. Menu entries are chosen by real mouse clicks on the popup that opens, so the window
 * must be active.
 */
#include "editor/NoteHeaderBar.h"

#include "theme/ThemeManager.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>
#include <memory>

namespace {

// The twelve signal names the bar declares; SignalLog is expected to find the same count.
const char* const AllSignals[] = {
    "focusToggleClicked",
    "notebookChipClicked",
    "copyAsPlainTextRequested",
    "copyAsMarkdownRequested",
    "copyAsHtmlRequested",
    "shareRequested",
    "historyRequested",
    "includeInTodosToggled",
    "moveToNotebookRequested",
    "exportRequested",
    "printRequested",
    "deleteRequested",
};

// Spies on every signal of the bar, so a test can check that exactly one fired.
class SignalLog
{
public:
    // Creates one spy per signal that the bar's own class declares; starting at methodOffset skips
    // every inherited signal, such as QObject's destroyed.
    explicit SignalLog(NoteHeaderBar* bar)
    {
        const QMetaObject* meta = bar->metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                m_spies[QString::fromLatin1(method.name())] = std::make_unique<QSignalSpy>(bar, method);
        }
    }

    // Lists each emitted signal's name once per emission. The map keeps names sorted, so several
    // signals come out in alphabetical order, not in the order they were emitted.
    QStringList fired() const
    {
        QStringList names;
        for (const auto& [name, spy] : m_spies)
            for (int i = 0; i < spy->count(); ++i)
                names.append(name);
        return names;
    }

    // at() throws for a name that is not one of the bar's own signals.
    const QSignalSpy& spy(const QString& name) const { return *m_spies.at(name); }
    int signalCount() const { return int(m_spies.size()); }

private:
    std::map<QString, std::unique_ptr<QSignalSpy>> m_spies;
};

// Looks a control up by object name among all descendants of the bar; null when nothing matches.
QToolButton* toolButton(const NoteHeaderBar& bar, const char* name)
{
    return bar.findChild<QToolButton*>(QString::fromLatin1(name));
}

QPushButton* chip(const NoteHeaderBar& bar)
{
    return bar.findChild<QPushButton*>(QStringLiteral("notebookChip"));
}

QLabel* metaLabel(const NoteHeaderBar& bar)
{
    return bar.findChild<QLabel*>(QStringLiteral("metaLabel"));
}

// Searches the button's attached menu by exact text, so ellipsis characters must match too; null
// when no entry matches. The button must have a menu.
QAction* menuEntry(const QToolButton* button, const QString& text)
{
    for (QAction* action : button->menu()->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Clicks a menu button and then the entry of the popup that opens.
bool chooseFromMenu(QToolButton* button, const QString& entry)
{
    bool clicked = false;
    // Armed before the click because, with an instant popup, the click opens the menu and blocks
    // in the menu's own event loop. The zero timer fires inside that loop while the popup is the
    // active one.
    QTimer::singleShot(0, button, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() == entry) {
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
                clicked = true;
                return;
            }
        }
        // No matching entry: closing the menu lets the blocked click return, and the function
        // reports false.
        menu->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    // True only if the entry was found and clicked.
    return clicked;
}

// The colour of the most opaque pixel: the stroke colour of an icon.
QColor strokeColor(const QIcon& icon)
{
    // An 18 by 18 icon at device pixel ratio 2 gives a 36 by 36 image. Because the test is
    // strictly greater, the first pixel found at the top alpha in row order wins, and a fully
    // transparent icon yields transparent.
    const QImage image = icon.pixmap(QSize(18, 18), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > best.alpha())
                best = image.pixelColor(x, y);
    return best;
}

// Counts pixels whose alpha differs by more than 40 out of 255 and ignores colour, so it compares
// the shapes of two icons; -1 when the sizes differ.
int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (qAbs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 40)
                ++count;
    return count;
}

// Renders exactly as strokeColor does, so images from it compare pixel for pixel.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(18, 18), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class NoteHeaderBarTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startsInactive();
    void everyControlEmitsItsSignal_data();
    void everyControlEmitsItsSignal();
    void menusHoldTheirEntriesInOrder();
    void sidebarToggleStaysClickableWhileInactive();
    void inactiveBarIgnoresClicks();
    void notebookName_data();
    void notebookName();
    void ampersandInNotebookNameIsNoShortcut();
    void shareButtonFollowsCanShareAndActive();
    void sharedStateRepaintsOnlyOnChange();
    void includeInTodosSetterIsSilentUserToggleIsNot();
    void inactiveClearsMeta();
    void metaIsPlainText();
    void focusModeFlipsTheChevron();
    void focusToggleCanBeHidden();
    void printEntryHasNoShortcutOfItsOwn();
    void iconsAndChipFollowTheTheme_data();
    void iconsAndChipFollowTheTheme();

private:
    std::unique_ptr<ThemeManager> m_themes;
    std::unique_ptr<QWidget> m_window;
    NoteHeaderBar* m_bar = nullptr;
};

void NoteHeaderBarTest::initTestCase()
{
    // One theme manager serves the whole run; each test only switches its theme.
    m_themes = std::make_unique<ThemeManager>(nullptr, nullptr);
}

void NoteHeaderBarTest::init()
{
    // Resets to light first, since a theme test may leave the dark theme applied.
    m_themes->applyTheme(ThemeManager::Theme::Light);
    m_window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(m_window.get());
    m_bar = new NoteHeaderBar(m_window.get());
    layout->addWidget(m_bar);
    layout->addStretch();
    m_window->resize(720, 200);
    m_window->show();
    // An active window is needed for the popup menus and key presses the tests send.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void NoteHeaderBarTest::cleanup()
{
    // Destroying the window also deletes the bar, its child, so the raw pointer is cleared along
    // with it.
    m_window.reset();
    m_bar = nullptr;
}

// No setter has been called yet. Only the sidebar toggle is enabled, the chip shows the
// placeholder name, the share button stays hidden and the Include in To-Dos entry starts checked.
void NoteHeaderBarTest::startsInactive()
{
    QVERIFY(toolButton(*m_bar, "focusToggle")->isEnabled());
    QVERIFY(toolButton(*m_bar, "focusToggle")->isVisible());
    QCOMPARE(chip(*m_bar)->text(), QStringLiteral("Unorganized"));
    QVERIFY(!chip(*m_bar)->isEnabled());
    QVERIFY(metaLabel(*m_bar)->text().isEmpty());
    for (const char* name : {"copyButton", "historyButton", "moreButton"}) {
        QVERIFY2(toolButton(*m_bar, name)->isVisible(), name);
        QVERIFY2(!toolButton(*m_bar, name)->isEnabled(), name);
    }
    QVERIFY(!toolButton(*m_bar, "shareButton")->isVisible());
    QAction* include = menuEntry(toolButton(*m_bar, "moreButton"), QStringLiteral("Include in To-Dos"));
    QVERIFY(include && include->isCheckable() && include->isChecked());
    QCOMPARE(m_bar->height(), 40);
    QVERIFY(toolButton(*m_bar, "focusToggle")->focusPolicy() == Qt::NoFocus);
    QVERIFY(chip(*m_bar)->focusPolicy() == Qt::NoFocus);
}

void NoteHeaderBarTest::everyControlEmitsItsSignal_data()
{
    // An empty entry means a direct click on the control; otherwise the entry is chosen from that
    // control's menu.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("signal");

    QTest::newRow("sidebar toggle") << "focusToggle" << QString() << "focusToggleClicked";
    QTest::newRow("notebook chip") << "notebookChip" << QString() << "notebookChipClicked";
    QTest::newRow("share") << "shareButton" << QString() << "shareRequested";
    QTest::newRow("history") << "historyButton" << QString() << "historyRequested";
    QTest::newRow("copy as plain text") << "copyButton"
                                        << "Copy as Plain Text"
                                        << "copyAsPlainTextRequested";
    QTest::newRow("copy as markdown") << "copyButton"
                                      << "Copy as Markdown"
                                      << "copyAsMarkdownRequested";
    QTest::newRow("copy as html") << "copyButton"
                                  << "Copy as HTML"
                                  << "copyAsHtmlRequested";
    QTest::newRow("include in to-dos") << "moreButton"
                                       << "Include in To-Dos"
                                       << "includeInTodosToggled";
    QTest::newRow("move to notebook") << "moreButton"
                                      << "Move to Notebook\u2026"
                                      << "moveToNotebookRequested";
    QTest::newRow("export") << "moreButton"
                            << "Export\u2026"
                            << "exportRequested";
    QTest::newRow("print") << "moreButton"
                           << "Print\u2026"
                           << "printRequested";
    QTest::newRow("move to trash") << "moreButton"
                                   << "Move to Trash"
                                   << "deleteRequested";
}

void NoteHeaderBarTest::everyControlEmitsItsSignal()
{
    QFETCH(QString, button);
    QFETCH(QString, entry);
    QFETCH(QString, signal);

    // Sharing and activity are set before the log exists, so only signals caused by the click are
    // recorded. Sharing makes the share button visible, and activity enables the other controls.
    m_bar->setCanShare(true);
    m_bar->setEditorActive(true);
    const SignalLog log(m_bar);
    QCOMPARE(log.signalCount(), 12);

    QAbstractButton* control = m_bar->findChild<QAbstractButton*>(button);
    QVERIFY(control);
    QVERIFY(control->isEnabled());
    if (entry.isEmpty())
        QTest::mouseClick(control, Qt::LeftButton);
    else
        QVERIFY(chooseFromMenu(qobject_cast<QToolButton*>(control), entry));

    // Exactly one emission, and of exactly the expected signal.
    QCOMPARE(log.fired(), QStringList {signal});
    // The entry starts checked, so the user's click reports false.
    if (signal == QLatin1String("includeInTodosToggled"))
        QCOMPARE(log.spy(signal).constFirst().constFirst().toBool(), false);
}

void NoteHeaderBarTest::menusHoldTheirEntriesInOrder()
{
    const auto texts = [](const QToolButton* button) {
        QStringList list;
        for (const QAction* action : button->menu()->actions())
            list.append(action->isSeparator() ? QStringLiteral("|") : action->text());
        return list;
    };
    QCOMPARE(texts(toolButton(*m_bar, "copyButton")),
        (QStringList {"Copy as Plain Text", "Copy as Markdown", "Copy as HTML"}));
    QCOMPARE(texts(toolButton(*m_bar, "moreButton")),
        (QStringList {
            "Include in To-Dos", "|", "Move to Notebook\u2026", "Export\u2026", "Print\u2026", "|", "Move to Trash"}));
    QCOMPARE(toolButton(*m_bar, "copyButton")->popupMode(), QToolButton::InstantPopup);
    QCOMPARE(toolButton(*m_bar, "moreButton")->popupMode(), QToolButton::InstantPopup);

    const auto tip = [this](const char* name) { return toolButton(*m_bar, name)->toolTip(); };
    QCOMPARE(tip("focusToggle"), QStringLiteral("Toggle sidebars (Ctrl+\\)"));
    QCOMPARE(tip("copyButton"), QStringLiteral("Copy\u2026"));
    QCOMPARE(tip("shareButton"), QStringLiteral("Share note"));
    QCOMPARE(tip("historyButton"), QStringLiteral("Version history"));
    QCOMPARE(tip("moreButton"), QStringLiteral("More actions"));
    QCOMPARE(chip(*m_bar)->toolTip(), QStringLiteral("Open this notebook"));
}

// The sidebar toggle is the one control that still works while the editor is inactive.
void NoteHeaderBarTest::sidebarToggleStaysClickableWhileInactive()
{
    m_bar->setEditorActive(false);
    QSignalSpy toggled(m_bar, &NoteHeaderBar::focusToggleClicked);
    QTest::mouseClick(toolButton(*m_bar, "focusToggle"), Qt::LeftButton);
    QCOMPARE(toggled.count(), 1);
}

void NoteHeaderBarTest::inactiveBarIgnoresClicks()
{
    // The bar stays at its inactive default; setCanShare only makes the share button visible so
    // that it gets clicked too. Disabled buttons open no popup and emit nothing.
    m_bar->setCanShare(true);
    const SignalLog log(m_bar);
    for (const char* name : {"copyButton", "shareButton", "historyButton", "moreButton"})
        QTest::mouseClick(toolButton(*m_bar, name), Qt::LeftButton);
    QTest::mouseClick(chip(*m_bar), Qt::LeftButton);
    QVERIFY(!QApplication::activePopupWidget());
    QCOMPARE(log.fired(), QStringList());
}

void NoteHeaderBarTest::notebookName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("buttonText");

    // An empty name falls back to the placeholder.
    QTest::newRow("empty") << QString() << "Unorganized";
    QTest::newRow("plain") << "Work"
                           << "Work";
    QTest::newRow("markup stays text") << "<b>Ideas</b>"
                                       << "<b>Ideas</b>";
    // Ampersands are doubled so the button shows them literally instead of turning the next letter
    // into a mnemonic.
    QTest::newRow("ampersand doubled") << "R&D"
                                       << "R&&D";
    QTest::newRow("two ampersands") << "A & B & C"
                                    << "A && B && C";
    // A %1 in the name is kept exactly as written.
    QTest::newRow("percent") << "100%1 done"
                             << "100%1 done";
}

void NoteHeaderBarTest::notebookName()
{
    QFETCH(QString, name);
    QFETCH(QString, buttonText);
    // Setting a different name first proves each row overwrites it, the empty row included.
    m_bar->setNotebookName(QStringLiteral("Previous"));
    m_bar->setNotebookName(name);
    QCOMPARE(chip(*m_bar)->text(), buttonText);
}

void NoteHeaderBarTest::ampersandInNotebookNameIsNoShortcut()
{
    m_bar->setEditorActive(true);
    m_bar->setNotebookName(QStringLiteral("R&D"));
    QVERIFY(chip(*m_bar)->shortcut().isEmpty());
    QSignalSpy clicked(m_bar, &NoteHeaderBar::notebookChipClicked);
    // Alt+D would click the chip if the single ampersand had become a mnemonic.
    QTest::keyClick(m_window.get(), Qt::Key_D, Qt::AltModifier);
    QCOMPARE(clicked.count(), 0);
}

void NoteHeaderBarTest::shareButtonFollowsCanShareAndActive()
{
    // Visibility follows canShare alone, while being enabled needs both canShare and an active
    // editor, whichever is set first.
    QToolButton* share = toolButton(*m_bar, "shareButton");

    m_bar->setCanShare(true);
    QVERIFY(share->isVisible());
    QVERIFY(!share->isEnabled());

    m_bar->setEditorActive(true);
    QVERIFY(share->isEnabled());

    m_bar->setCanShare(false);
    QVERIFY(!share->isVisible());
    m_bar->setEditorActive(true);
    QVERIFY(!share->isVisible());
    QVERIFY(!share->isEnabled());

    m_bar->setCanShare(true);
    QVERIFY(share->isVisible() && share->isEnabled());
    m_bar->setEditorActive(false);
    QVERIFY(share->isVisible() && !share->isEnabled());
}

void NoteHeaderBarTest::sharedStateRepaintsOnlyOnChange()
{
    QToolButton* share = toolButton(*m_bar, "shareButton");
    // The icon's cacheKey shows whether a new icon was set: repeating the current shared state
    // keeps the key, and a change replaces it.
    const qint64 plain = share->icon().cacheKey();

    m_bar->setIsShared(false);
    QCOMPARE(share->icon().cacheKey(), plain);
    QCOMPARE(share->toolTip(), QStringLiteral("Share note"));

    m_bar->setIsShared(true);
    const qint64 shared = share->icon().cacheKey();
    QVERIFY(shared != plain);
    QCOMPARE(share->toolTip(), QStringLiteral("Manage sharing"));
    // The shared icon is stroked in the palette's Highlight colour, the plain one in WindowText.
    QCOMPARE(strokeColor(share->icon()).rgb(), QApplication::palette().color(QPalette::Highlight).rgb());

    m_bar->setIsShared(true);
    QCOMPARE(share->icon().cacheKey(), shared);

    m_bar->setIsShared(false);
    QCOMPARE(share->toolTip(), QStringLiteral("Share note"));
    QCOMPARE(strokeColor(share->icon()).rgb(), QApplication::palette().color(QPalette::WindowText).rgb());
}

void NoteHeaderBarTest::includeInTodosSetterIsSilentUserToggleIsNot()
{
    // setIncludeInTodosChecked changes the check mark silently; only a click on the entry emits,
    // and it carries the new checked state.
    m_bar->setEditorActive(true);
    QAction* include = menuEntry(toolButton(*m_bar, "moreButton"), QStringLiteral("Include in To-Dos"));
    QSignalSpy toggled(m_bar, &NoteHeaderBar::includeInTodosToggled);

    m_bar->setIncludeInTodosChecked(false);
    QVERIFY(!include->isChecked());
    QCOMPARE(toggled.count(), 0);

    QVERIFY(chooseFromMenu(toolButton(*m_bar, "moreButton"), QStringLiteral("Include in To-Dos")));
    QVERIFY(include->isChecked());
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggled.at(0).at(0).toBool(), true);

    m_bar->setIncludeInTodosChecked(true);
    QCOMPARE(toggled.count(), 1);
    QVERIFY(chooseFromMenu(toolButton(*m_bar, "moreButton"), QStringLiteral("Include in To-Dos")));
    QCOMPARE(toggled.count(), 2);
    QCOMPARE(toggled.at(1).at(0).toBool(), false);
}

void NoteHeaderBarTest::inactiveClearsMeta()
{
    // Setting active while already active keeps the meta text. Deactivating clears it, and
    // reactivating does not bring it back.
    m_bar->setEditorActive(true);
    m_bar->setMeta(QStringLiteral("Updated today \u00b7 12 words"));
    QCOMPARE(metaLabel(*m_bar)->text(), QStringLiteral("Updated today \u00b7 12 words"));
    m_bar->setEditorActive(true);
    QCOMPARE(metaLabel(*m_bar)->text(), QStringLiteral("Updated today \u00b7 12 words"));
    m_bar->setEditorActive(false);
    QVERIFY(metaLabel(*m_bar)->text().isEmpty());
    m_bar->setEditorActive(true);
    QVERIFY(metaLabel(*m_bar)->text().isEmpty());
}

void NoteHeaderBarTest::metaIsPlainText()
{
    // Markup in the meta text must appear literally, not be rendered.
    m_bar->setMeta(QStringLiteral("<i>Updated</i>"));
    QCOMPARE(metaLabel(*m_bar)->textFormat(), Qt::PlainText);
    QCOMPARE(metaLabel(*m_bar)->font().family(), QStringLiteral("IBM Plex Mono"));
    QCOMPARE(metaLabel(*m_bar)->font().pixelSize(), 11);
}

void NoteHeaderBarTest::focusModeFlipsTheChevron()
{
    QToolButton* toggle = toolButton(*m_bar, "focusToggle");
    // Focus mode must change the chevron by more than 20 pixels yet match its horizontal mirror
    // within 10, so the icon is flipped. Leaving focus mode restores the first image exactly.
    const QImage left = iconImage(toggle->icon());

    m_bar->setFocusMode(true);
    const QImage right = iconImage(toggle->icon());
    QVERIFY(differingPixels(left, right) > 20);
    QVERIFY(differingPixels(left.mirrored(true, false), right) < 10);

    m_bar->setFocusMode(false);
    QCOMPARE(differingPixels(left, iconImage(toggle->icon())), 0);
}

void NoteHeaderBarTest::focusToggleCanBeHidden()
{
    // Hiding the toggle outlasts setEditorActive, which on its own leaves the toggle visible.
    m_bar->setFocusToggleVisible(false);
    QVERIFY(!toolButton(*m_bar, "focusToggle")->isVisible());
    m_bar->setEditorActive(false);
    QVERIFY(!toolButton(*m_bar, "focusToggle")->isVisible());
    m_bar->setFocusToggleVisible(true);
    QVERIFY(toolButton(*m_bar, "focusToggle")->isVisible());
}

void NoteHeaderBarTest::printEntryHasNoShortcutOfItsOwn()
{
    m_bar->setEditorActive(true);
    QAction* print = menuEntry(toolButton(*m_bar, "moreButton"), QStringLiteral("Print\u2026"));
    QVERIFY(print);
    QVERIFY(print->shortcut().isEmpty());

    // The window's own Print command keeps the key without an ambiguity.
    auto* filePrint = new QAction(m_window.get());
    filePrint->setShortcut(QKeySequence::Print);
    m_window->addAction(filePrint);
    QSignalSpy windowPrint(filePrint, &QAction::triggered);
    QSignalSpy barPrint(m_bar, &NoteHeaderBar::printRequested);
    // Sent to the window, whose own action holds the standard Print key.
    QTest::keySequence(m_window.get(), QKeySequence(QKeySequence::Print));
    QCOMPARE(windowPrint.count(), 1);
    QCOMPARE(barPrint.count(), 0);
}

void NoteHeaderBarTest::iconsAndChipFollowTheTheme_data()
{
    QTest::addColumn<ThemeManager::Theme>("theme");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("chipBackground");

    QTest::newRow("light") << ThemeManager::Theme::Light << QColor("#212121") << QColor("#EFF1F4");
    QTest::newRow("dark") << ThemeManager::Theme::Dark << QColor("#E0E0E0") << QColor("#2A2D31");
}

void NoteHeaderBarTest::iconsAndChipFollowTheTheme()
{
    QFETCH(ThemeManager::Theme, theme);
    QFETCH(QColor, text);
    QFETCH(QColor, chipBackground);

    m_themes->applyTheme(theme);
    // A separate top-level bar built after the theme is applied, so it picks up that theme from
    // the start.
    NoteHeaderBar bar(nullptr);
    bar.setEditorActive(true);
    bar.setCanShare(true);
    bar.resize(600, 40);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));

    // Every toolbar icon is stroked in the theme's text colour.
    for (const char* name : {"focusToggle", "copyButton", "shareButton", "historyButton", "moreButton"})
        QCOMPARE(strokeColor(toolButton(bar, name)->icon()).rgb(), text.rgb());

    const QPushButton* notebook = chip(bar);
    const QImage shot = bar.grab().toImage();
    // Two pixels below the chip's top edge, at its middle, lies the chip's own background.
    const QPoint inside = notebook->geometry().topLeft() + QPoint(notebook->width() / 2, 2);
    QCOMPARE(shot.pixelColor(inside).rgb(), chipBackground.rgb());
    // The folder is painted in the chip's text colour, not the palette's.
    const QColor folder = strokeColor(notebook->icon());
    QCOMPARE(folder.rgb(), QColor(theme == ThemeManager::Theme::Dark ? "#D7DBE0" : "#2B3138").rgb());
    // Near its left edge the bar shows the palette's Window colour.
    QCOMPARE(shot.pixelColor(5, 20).rgb(), QApplication::palette().color(QPalette::Window).rgb());
}

QTEST_MAIN(NoteHeaderBarTest)
#include "tst_noteheaderbar.moc"
