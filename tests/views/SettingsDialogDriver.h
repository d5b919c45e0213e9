#pragma once

#include "views/SettingsDialog.h"

#include "app/AppState.h"
#include "store/Database.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QScrollArea>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTest>

#include <memory>

// Drives a shown preferences window the way a user does, and reads what the
// store holds through SQL of its own.
class SettingsDialogDriver
{
public:
    explicit SettingsDialogDriver(AppState* state)
        : m_state(state)
        , m_dialog(std::make_unique<SettingsDialog>(state))
    {
        m_dialog->show();
        m_exposed = QTest::qWaitForWindowExposed(m_dialog.get());
    }

    bool isExposed() const { return m_exposed; }
    SettingsDialog* dialog() const { return m_dialog.get(); }
    void close() { m_dialog.reset(); }

    QListWidget* categories() const { return m_dialog->findChild<QListWidget*>(); }
    // The page shown, inside the area that scrolls it.
    QWidget* currentPage() const
    {
        QWidget* shown = m_dialog->findChild<QStackedWidget*>()->currentWidget();
        auto* area = qobject_cast<QScrollArea*>(shown);
        return area ? area->widget() : shown;
    }

    void openCategory(int row) const
    {
        QListWidget* list = categories();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }

    // The control with this text, looked for on the page shown first.
    template <typename T> T* control(const QString& text) const
    {
        for (const QObject* scope : {static_cast<QObject*>(currentPage()), static_cast<QObject*>(m_dialog.get())}) {
            for (T* widget : scope->findChildren<T*>()) {
                if (widget->text() == text)
                    return widget;
            }
        }
        return nullptr;
    }

    QAbstractButton* button(const QString& text) const { return control<QAbstractButton>(text); }

    // The combo box in the form row with this label.
    QComboBox* comboFor(const QString& label) const
    {
        for (QLabel* candidate : m_dialog->findChildren<QLabel*>()) {
            if (candidate->text() == label && candidate->buddy())
                return qobject_cast<QComboBox*>(candidate->buddy());
        }
        return nullptr;
    }

    // Picks an item by typing its name, as a user does with a focused combo box.
    static void choose(QComboBox* combo, const QString& text)
    {
        // Keys typed within the input interval would extend the previous search.
        QTest::qWait(QApplication::keyboardInputInterval() + 50);
        combo->setFocus();
        QTest::keyClicks(combo, text);
    }

    // Clicks a check box or a button on the page it lives on.
    void click(QAbstractButton* target) const
    {
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(8, target->height() / 2));
    }

    QMessageBox* failureMessage() const
    {
        for (QMessageBox* box : m_dialog->findChildren<QMessageBox*>()) {
            if (box->isVisible())
                return box;
        }
        return nullptr;
    }

    // What the preferences table holds; a null value when the key is absent.
    QVariant stored(const QString& key) const
    {
        QSqlQuery query(m_state->repositories().database->db());
        query.prepare(QStringLiteral("SELECT value FROM preferences WHERE key = ?"));
        query.addBindValue(key);
        if (!query.exec() || !query.next())
            return {};
        return query.value(0);
    }

    int storedCount() const
    {
        QSqlQuery query(m_state->repositories().database->db());
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM preferences")) || !query.next())
            return -1;
        return query.value(0).toInt();
    }

    // Makes the store refuse every write from now on, as a read-only database does.
    void makeStoreReadOnly(bool readOnly) const
    {
        QSqlQuery query(m_state->repositories().database->db());
        query.exec(readOnly ? QStringLiteral("PRAGMA query_only = 1") : QStringLiteral("PRAGMA query_only = 0"));
    }

private:
    AppState* m_state;
    std::unique_ptr<SettingsDialog> m_dialog;
    bool m_exposed = false;
};
