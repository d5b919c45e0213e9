/*
 * Each keystroke restarts a single-shot timer, and its timeout hands the trimmed query to a
 * background loader. The loader's listRead results go straight into the note list. Selecting a row
 * or double-clicking it is forwarded to the app state.
 */
#include "views/SearchScreen.h"

#include "app/AppState.h"
#include "store/Database.h"
#include "store/NoteListLoader.h"
#include "store/NoteRepository.h"
#include "views/NoteListWidget.h"

#include <ZorvAccount/Client.h>

#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kSearchDebounceMs = 300;

} // namespace

SearchScreen::SearchScreen(AppState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_searchBox(new QLineEdit(this))
    , m_list(new NoteListWidget(this))
    , m_debounce(new QTimer(this))
    , m_loader(new NoteListLoader(state->notes()->database()->db().databaseName(), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_searchBox->setPlaceholderText(tr("Search all notes..."));
    m_searchBox->setClearButtonEnabled(true);
    layout->addWidget(m_searchBox);
    layout->addWidget(m_list);

    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kSearchDebounceMs);

    // Each textChanged restarts the timer, so typing "abc" quickly runs a single search 300 ms
    // after the c.
    connect(m_searchBox, &QLineEdit::textChanged, m_debounce, qOverload<>(&QTimer::start));
    connect(m_debounce, &QTimer::timeout, this, &SearchScreen::onSearch);
    connect(
        m_loader, &NoteListLoader::listRead, m_list, qOverload<const QList<NoteListEntry>&>(&NoteListWidget::setNotes));
    m_list->setBodyReader([this](const QString& noteId) {
        const std::optional<Note> note = m_state->notes()->getById(noteId);
        // A note that no longer exists shows an empty body.
        return note ? note->body : QString();
    });
    connect(m_list, &NoteListWidget::noteSelected, m_state, &AppState::setCurrentNoteId);
    connect(m_list, &NoteListWidget::noteDoubleClicked, m_state, &AppState::openNoteInWindow);
}

void SearchScreen::refresh()
{
    // Reruns the query that is in the box now.
    onSearch();
}

void SearchScreen::focusSearch()
{
    m_searchBox->setFocus();
    m_searchBox->selectAll();
}

void SearchScreen::onSearch()
{
    const QString query = m_searchBox->text().trimmed();
    const ZorvAccount::Client* account = m_state->zorvAccount();
    // The list shows pending-sync state only while an account client exists and is signed in.
    m_list->setPendingSyncShown(account && account->isAuthenticated());
    m_list->setEmptyText(query.isEmpty() ? QString() : tr("No notes match your search"));
    // An empty query cancels any search still under way and clears the list without showing an
    // empty-text message.
    if (query.isEmpty()) {
        m_loader->cancel();
        m_list->setNotes(QList<NoteListEntry>());
        return;
    }
    m_loader->requestSearch(query);
}
