#include "views/SearchScreen.h"

#include "app/AppState.h"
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
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_searchBox->setPlaceholderText(tr("Search all notes..."));
    m_searchBox->setClearButtonEnabled(true);
    layout->addWidget(m_searchBox);
    layout->addWidget(m_list);

    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kSearchDebounceMs);

    connect(m_searchBox, &QLineEdit::textChanged, m_debounce, qOverload<>(&QTimer::start));
    connect(m_debounce, &QTimer::timeout, this, &SearchScreen::onSearch);
    connect(m_list, &NoteListWidget::noteSelected, m_state, &AppState::setCurrentNoteId);
    connect(m_list, &NoteListWidget::noteDoubleClicked, m_state, &AppState::openNoteInWindow);
}

void SearchScreen::refresh()
{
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
    m_list->setPendingSyncShown(account && account->isAuthenticated());
    m_list->setEmptyText(query.isEmpty() ? QString() : tr("No notes match your search"));
    m_list->setNotes(query.isEmpty() ? QList<Note>() : m_state->notes()->search(query));
}
