/*
 * Tests the notebook-name dialog, the move-to-notebook picker and the export dialog by acting on
 * them as a user would. In most tests an action is queued with onNextModal before a static helper
 * (createNotebook, renameNotebook, selectNotebook) or exec() starts its modal loop; the action
 * types, clicks and ends the dialog, and the test then checks the value that was returned.
 * Data-driven rows use the Ending enum to vary how a dialog is left. The last test puts in a proxy
 * style that asks for icons on dialog buttons, checks the window type, fixed size, bottom margin
 * and button icons, and then sets Fusion as the application style.
 */
#include "NextModal.h"

#include "services/ExportService.h"
#include "store/Notebook.h"
#include "theme/AppStyle.h"
#include "views/ExportDialog.h"
#include "views/MoveToNotebookDialog.h"
#include "views/NotebookDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>

namespace {

QPushButton* okButton(QDialog* dialog)
{
    // Takes the first button box found anywhere under the dialog.
    return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

QPushButton* cancelButton(QDialog* dialog)
{
    return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
}

// Only the id and name are set; every other Notebook field keeps its default.
Notebook notebook(const QString& id, const QString& name)
{
    Notebook result;
    result.id = id;
    result.name = name;
    return result;
}

QList<Notebook> threeNotebooks()
{
    // The third name holds markup so that moveDialogShowsNamesAsPlainText can check it is shown as
    // literal characters.
    return {notebook("nb-home", "Home"), notebook("nb-work", "Work"), notebook("nb-ideas", "<b>Ideas</b>")};
}

// The four ways a user can leave a dialog; in the rows below only Ok is expected to produce a
// value, while Cancel, Escape and Close give a null string.
enum class Ending { Ok, Cancel, Escape, Close };

void endDialog(QDialog* dialog, Ending ending)
{
    switch (ending) {
    case Ending::Ok:
        // A click on a disabled button does nothing, so Ok on a dialog with nothing valid leaves
        // it open.
        QTest::mouseClick(okButton(dialog), Qt::LeftButton);
        break;
    case Ending::Cancel:
        QTest::mouseClick(cancelButton(dialog), Qt::LeftButton);
        break;
    case Ending::Escape:
        QTest::keyClick(dialog, Qt::Key_Escape);
        break;
    case Ending::Close:
        // close() on a visible QDialog ends it as rejected, the same outcome as Cancel.
        dialog->close();
        break;
    }
}

QListWidgetItem* rowWithId(QListWidget* list, const QString& id)
{
    for (int row = 0; row < list->count(); ++row) {
        // Matches on the id stored under Qt::UserRole rather than on the text, because the current
        // notebook's row text carries the " (current)" suffix; returns null when no row has the
        // id.
        if (list->item(row)->data(Qt::UserRole).toString() == id)
            return list->item(row);
    }
    return nullptr;
}

// A double click as the window system delivers it: press, release, then the double click.
void doubleClickRow(QListWidget* list, QListWidgetItem* item)
{
    const QPoint centre = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
}

// On the box itself: a check or radio button takes clicks only on its box and label.
void clickIndicator(QAbstractButton* button)
{
    // For a button 20 pixels high, the click lands at (10, 10).
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->height() / 2, button->height() / 2));
}

} // namespace

// Needed so that Ending can be a column type for QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(Ending)

class TestChoiceDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void notebookNameIsTrimmedOrNullOnCancel_data();
    void notebookNameIsTrimmedOrNullOnCancel();
    void okFollowsTheTrimmedName();
    void moveDialogMarksAndDisablesTheCurrentNotebook();
    void moveDialogReturnsTheChosenId_data();
    void moveDialogReturnsTheChosenId();
    void moveDialogWithNothingToChooseOnlyCancels_data();
    void moveDialogWithNothingToChooseOnlyCancels();
    void moveDialogShowsNamesAsPlainText();
    void exportDialogReportsItsChoices_data();
    void exportDialogReportsItsChoices();
    void exportDialogAlwaysOpensOnItsDefaults();
    void smallDialogsArePlainDialogs_data();
    void smallDialogsArePlainDialogs();
};

void TestChoiceDialogs::notebookNameIsTrimmedOrNullOnCancel_data()
{
    // rename picks renameNotebook over createNotebook; a null typed value means nothing is typed;
    // expectNull tells a cancel (null string) apart from an accepted empty name (empty but not
    // null).
    QTest::addColumn<bool>("rename");
    QTest::addColumn<QString>("currentName");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("expectNull");

    // Ok on "  Travel plans  " must return the name with the blanks around it trimmed.
    QTest::newRow("create, blanks around")
        << false << QString() << "  Travel plans  " << Ending::Ok << "Travel plans" << false;
    QTest::newRow("create, cancel") << false << QString() << "Travel" << Ending::Cancel << QString() << true;
    QTest::newRow("create, escape") << false << QString() << "Travel" << Ending::Escape << QString() << true;
    QTest::newRow("create, window closed") << false << QString() << "Travel" << Ending::Close << QString() << true;
    // Nothing is typed, so the prefilled " Work " is accepted and comes back as "Work".
    QTest::newRow("rename unchanged") << true << " Work " << QString() << Ending::Ok << "Work" << false;
    QTest::newRow("rename edited") << true << "Work"
                                   << "Office " << Ending::Ok << "Office" << false;
    QTest::newRow("rename, cancel") << true << "Work"
                                    << "Office" << Ending::Cancel << QString() << true;
    // A current name of blanks is offered back; accepted, it is empty but not a cancel.
    QTest::newRow("rename blanks unchanged") << true << "   " << QString() << Ending::Ok << "" << false;
}

void TestChoiceDialogs::notebookNameIsTrimmedOrNullOnCancel()
{
    QFETCH(bool, rename);
    QFETCH(QString, currentName);
    QFETCH(QString, typed);
    QFETCH(Ending, ending);
    QFETCH(QString, expected);
    QFETCH(bool, expectNull);

    QString title;
    bool okEnabledAtOpening = false;
    // Queued before the static call because that call blocks in the dialog's modal loop until the
    // callback ends it.
    onNextModal<QDialog>([&](QDialog* dialog) {
        title = dialog->windowTitle();
        okEnabledAtOpening = okButton(dialog)->isEnabled();
        auto* edit = dialog->findChild<QLineEdit*>();
        if (!typed.isNull()) {
            // The prefilled name is selected, so typing replaces it.
            QTest::keyClicks(edit, typed);
        }
        endDialog(dialog, ending);
    });
    // Both helpers are given a null parent, so the dialog is a top-level window.
    const QString result
        = rename ? NotebookDialog::renameNotebook(nullptr, currentName) : NotebookDialog::createNotebook(nullptr);

    QCOMPARE(title, rename ? QStringLiteral("Rename Notebook") : QStringLiteral("New Notebook"));
    // Only a rename starts with a name in the field, so only then is Ok enabled when the dialog
    // opens.
    QCOMPARE(okEnabledAtOpening, rename);
    QCOMPARE(result.isNull(), expectNull);
    if (!expectNull)
        QCOMPARE(result, expected);
}

void TestChoiceDialogs::okFollowsTheTrimmedName()
{
    // Built and shown directly, without a modal loop, so the test can type into it step by step
    // and check Ok after each key.
    NotebookDialog dialog(QStringLiteral("Rename Notebook"), QStringLiteral("Work"), nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* edit = dialog.findChild<QLineEdit*>();
    QCOMPARE(edit->placeholderText(), QStringLiteral("Notebook name"));
    QVERIFY(edit->hasFocus());
    QVERIFY(okButton(&dialog)->isEnabled());

    // The prefilled "Work" is selected, so one Delete clears the whole field and Ok turns off.
    QTest::keyClick(edit, Qt::Key_Delete);
    QCOMPARE(edit->text(), QString());
    QVERIFY(!okButton(&dialog)->isEnabled());
    // Four blanks trim to an empty name and leave Ok off; one visible character after them turns
    // it on.
    QTest::keyClicks(edit, "    ");
    QVERIFY(!okButton(&dialog)->isEnabled());
    QTest::keyClicks(edit, "x");
    QVERIFY(okButton(&dialog)->isEnabled());
}

void TestChoiceDialogs::moveDialogMarksAndDisablesTheCurrentNotebook()
{
    MoveToNotebookDialog dialog(threeNotebooks(), QStringLiteral("nb-work"), nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* list = dialog.findChild<QListWidget*>();
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(0)->text(), QStringLiteral("Home"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("Work (current)"));
    QVERIFY(!(list->item(1)->flags() & Qt::ItemIsEnabled));
    QVERIFY(list->item(0)->flags() & Qt::ItemIsEnabled);
    // Nothing is selected when the picker opens, so selectedId() is null and Ok stays off until a
    // row is picked.
    QCOMPARE(list->currentItem(), nullptr);
    QVERIFY(dialog.selectedId().isNull());
    QVERIFY(!okButton(&dialog)->isEnabled());

    // The current notebook can be neither picked by a click nor by a double click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    QVERIFY(!okButton(&dialog)->isEnabled());
    doubleClickRow(list, list->item(1));
    QVERIFY(dialog.isVisible());
    // result() is still 0, the value QDialog holds before it is accepted, which shows the double
    // click on the disabled row did not accept.
    QCOMPARE(dialog.result(), 0);

    // A click on an enabled row makes it current, enables Ok and sets selectedId() to that row's
    // id.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QVERIFY(okButton(&dialog)->isEnabled());
    QCOMPARE(dialog.selectedId(), QStringLiteral("nb-home"));
}

void TestChoiceDialogs::moveDialogReturnsTheChosenId_data()
{
    QTest::addColumn<QString>("currentId");
    QTest::addColumn<QString>("chosenId");
    QTest::addColumn<bool>("byDoubleClick");

    QTest::newRow("click and Ok") << "nb-work"
                                  << "nb-ideas" << false;
    QTest::newRow("double click") << "nb-work"
                                  << "nb-home" << true;
    // An empty current id marks no row, so markedRows below is expected to be 0 instead of 1.
    QTest::newRow("note without notebook") << ""
                                           << "nb-work" << false;
}

void TestChoiceDialogs::moveDialogReturnsTheChosenId()
{
    QFETCH(QString, currentId);
    QFETCH(QString, chosenId);
    QFETCH(bool, byDoubleClick);

    int markedRows = 0;
    onNextModal<QDialog>([&](QDialog* dialog) {
        auto* list = dialog->findChild<QListWidget*>();
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->text().endsWith(QStringLiteral(" (current)")))
                ++markedRows;
        }
        QListWidgetItem* target = rowWithId(list, chosenId);
        if (byDoubleClick) {
            // The double click alone has to accept the dialog; Ok is never pressed on this path.
            doubleClickRow(list, target);
        } else {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(target).center());
            endDialog(dialog, Ending::Ok);
        }
    });
    const QString result = MoveToNotebookDialog::selectNotebook(nullptr, threeNotebooks(), currentId);
    QCOMPARE(result, chosenId);
    QCOMPARE(markedRows, currentId.isEmpty() ? 0 : 1);
}

void TestChoiceDialogs::moveDialogWithNothingToChooseOnlyCancels_data()
{
    QTest::addColumn<QList<Notebook>>("notebooks");
    QTest::addColumn<Ending>("ending");

    // With only the current notebook listed, its row is disabled and nothing can be selected; an
    // empty list gives the same situation.
    const QList<Notebook> onlyCurrent = {notebook("nb-work", "Work")};
    QTest::newRow("only the current, Ok pressed") << onlyCurrent << Ending::Ok;
    QTest::newRow("only the current, escape") << onlyCurrent << Ending::Escape;
    QTest::newRow("no notebooks, cancel") << QList<Notebook>() << Ending::Cancel;
}

void TestChoiceDialogs::moveDialogWithNothingToChooseOnlyCancels()
{
    QFETCH(QList<Notebook>, notebooks);
    QFETCH(Ending, ending);

    // Starts true so that the check below also fails if the callback never ran.
    bool okEnabled = true;
    onNextModal<QDialog>([&](QDialog* dialog) {
        okEnabled = okButton(dialog)->isEnabled();
        // A disabled Ok swallows the click; the dialog then goes on with Escape.
        endDialog(dialog, ending);
        if (dialog->isVisible())
            QTest::keyClick(dialog, Qt::Key_Escape);
    });
    const QString result = MoveToNotebookDialog::selectNotebook(nullptr, notebooks, QStringLiteral("nb-work"));
    QVERIFY(!okEnabled);
    QVERIFY(result.isNull());
}

void TestChoiceDialogs::moveDialogShowsNamesAsPlainText()
{
    // The list is filled at construction, so its rows can be read without showing the dialog.
    MoveToNotebookDialog dialog(threeNotebooks(), QString(), nullptr);
    auto* list = dialog.findChild<QListWidget*>();
    // The row text must equal the raw string, tags included, so the name is shown as it is rather
    // than rendered.
    QCOMPARE(rowWithId(list, "nb-ideas")->text(), QStringLiteral("<b>Ideas</b>"));
}

void TestChoiceDialogs::exportDialogReportsItsChoices_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("attachments");
    QTest::addColumn<ExportService::Format>("format");

    // An empty button means no radio button is clicked, so the dialog's starting choice, Markdown,
    // is expected.
    QTest::newRow("markdown, untouched") << QString() << false << ExportService::Format::Markdown;
    QTest::newRow("html") << "HTML (.html)" << false << ExportService::Format::Html;
    QTest::newRow("pdf with attachments") << "PDF (.pdf)" << true << ExportService::Format::Pdf;
    QTest::newRow("back to markdown with attachments") << "Markdown (.md)" << true << ExportService::Format::Markdown;
}

void TestChoiceDialogs::exportDialogReportsItsChoices()
{
    QFETCH(QString, button);
    QFETCH(bool, attachments);
    QFETCH(ExportService::Format, format);

    // Built before the callback is queued, so exec() can be called on it directly and its getters
    // read once it returns.
    ExportDialog dialog(nullptr);
    onNextModal<QDialog>([&](QDialog* shown) {
        if (!button.isEmpty()) {
            // Pass through another format first, so the choice is a real switch.
            for (QRadioButton* radio : shown->findChildren<QRadioButton*>()) {
                // PDF is clicked first unless it is the target itself; for the Markdown row, PDF
                // is checked and then Markdown.
                if (radio->text() == QStringLiteral("PDF (.pdf)") && button != radio->text())
                    clickIndicator(radio);
            }
            for (QRadioButton* radio : shown->findChildren<QRadioButton*>()) {
                if (radio->text() == button)
                    clickIndicator(radio);
            }
        }
        if (attachments)
            clickIndicator(shown->findChild<QCheckBox*>());
        endDialog(shown, Ending::Ok);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Export Note"));
    // Compared as ints because selectedFormat() returns an int; Markdown is 0, as
    // exportDialogAlwaysOpensOnItsDefaults checks.
    QCOMPARE(dialog.selectedFormat(), int(format));
    QCOMPARE(dialog.includeAttachments(), attachments);
}

void TestChoiceDialogs::exportDialogAlwaysOpensOnItsDefaults()
{
    // Two dialogs in a row: the first ends with its choices changed, so the second would show any
    // choice carried over between instances.
    for (int run = 0; run < 2; ++run) {
        ExportDialog dialog(nullptr);
        const QList<QRadioButton*> radios = dialog.findChildren<QRadioButton*>();
        QCOMPARE(radios.size(), 3);
        QCOMPARE(radios.at(0)->text(), QStringLiteral("Markdown (.md)"));
        QVERIFY(radios.at(0)->isChecked());
        QVERIFY(!dialog.findChild<QCheckBox*>()->isChecked());
        QCOMPARE(dialog.selectedFormat(), 0);
        QCOMPARE(dialog.includeAttachments(), false);
        // Checks the last format and the attachments box before this dialog is destroyed, so a
        // carried-over choice would fail the second run.
        radios.at(2)->setChecked(true);
        dialog.findChild<QCheckBox*>()->setChecked(true);
    }
}

void TestChoiceDialogs::smallDialogsArePlainDialogs_data()
{
    QTest::addColumn<bool>("move");
    QTest::newRow("new notebook") << false;
    QTest::newRow("move to notebook") << true;
}

// A dialog window of its content's size (nothing for a window manager to
// maximise), with the layout's margin below its buttons, and buttons as the
// style draws them: no stock tick and cross even where the desktop's style
// would put icons on dialog buttons.
void TestChoiceDialogs::smallDialogsArePlainDialogs()
{
    QFETCH(bool, move);
    // Answers 1 for the hint that puts icons on dialog buttons and leaves every other hint to the
    // base style.
    struct DesktopIcons : QProxyStyle
    {
        int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
            QStyleHintReturn* returnData) const override
        {
            return hint == SH_DialogButtonBox_ButtonsHaveIcons
                ? 1
                : QProxyStyle::styleHint(hint, option, widget, returnData);
        }
    };
    // QApplication takes ownership of the style; the AppStyle is built over the proxy, so any hint
    // it does not set itself comes from the proxy.
    QApplication::setStyle(new AppStyle(new DesktopIcons));

    bool looked = false;
    onNextModal<QDialog>([&looked](QDialog* dialog) {
        // Masking off the hint bits leaves the window type alone, which must be exactly
        // Qt::Dialog.
        QCOMPARE(dialog->windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(!dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        // Equal minimum and maximum sizes mean the window has one fixed size.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        const int margin = dialog->style()->pixelMetric(QStyle::PM_LayoutBottomMargin, nullptr, dialog);
        QVERIFY(margin > 0);
        // geometry().bottom() is the last pixel row of the button box, so for a dialog 120 high
        // whose box ends at row 108 the gap is 120 - 108 - 1 = 11, which must equal the layout's
        // bottom margin.
        QCOMPARE(dialog->height() - buttons->geometry().bottom() - 1, margin);
        QVERIFY(okButton(dialog)->icon().isNull());
        QVERIFY(cancelButton(dialog)->icon().isNull());
        looked = true;
        // Rejecting ends the modal loop, so the static call below returns.
        dialog->reject();
    });
    if (move)
        MoveToNotebookDialog::selectNotebook(nullptr, threeNotebooks(), QString());
    else
        NotebookDialog::createNotebook(nullptr);
    // Replaces the proxy style with Fusion for the next row and the tests that follow.
    QApplication::setStyle(QStringLiteral("Fusion"));
    // looked is set only after every check in the callback has run, so false here also means the
    // dialog never showed.
    QVERIFY(looked);
}

QTEST_MAIN(TestChoiceDialogs)
#include "tst_choicedialogs.moc"
