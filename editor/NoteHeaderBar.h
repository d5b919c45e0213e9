#pragma once

#include <QFrame>
#include <QString>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

// The bar above a note editor: sidebar toggle, notebook chip, meta text and
// the note's commands. It performs none of them; every control only emits a
// request that the owning window connects to its own handlers.
class NoteHeaderBar : public QFrame
{
    Q_OBJECT

public:
    explicit NoteHeaderBar(QWidget* parent);
    ~NoteHeaderBar() override;

    void setEditorActive(bool active);
    void setNotebookName(const QString& name);
    void setMeta(const QString& text);
    void setFocusMode(bool on);
    void setCanShare(bool can);
    void setIsShared(bool shared);
    void setIncludeInTodosChecked(bool checked);
    void setFocusToggleVisible(bool visible);

Q_SIGNALS:
    void focusToggleClicked();
    void notebookChipClicked();
    void copyAsPlainTextRequested();
    void copyAsMarkdownRequested();
    void copyAsHtmlRequested();
    void shareRequested();
    void historyRequested();
    void includeInTodosToggled(bool enabled);
    void moveToNotebookRequested();
    void exportRequested();
    void printRequested();
    void deleteRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintThemed();
    void paintShareIcon();

    QToolButton* m_focusToggle = nullptr;
    QPushButton* m_notebookChip = nullptr;
    QLabel* m_metaLabel = nullptr;
    QToolButton* m_copyButton = nullptr;
    QToolButton* m_shareButton = nullptr;
    QToolButton* m_historyButton = nullptr;
    QToolButton* m_moreButton = nullptr;
    QMenu* m_copyMenu = nullptr;
    QMenu* m_moreMenu = nullptr;
    QAction* m_includeInTodosAction = nullptr;
    QAction* m_moveToNotebookAction = nullptr;
    QAction* m_exportAction = nullptr;
    QAction* m_deleteAction = nullptr;
    bool m_focusMode = false;
    bool m_canShare = false;
    bool m_isShared = false;
    bool m_editorActive = false;
};
