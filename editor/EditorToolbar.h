#pragma once

#include <QPointer>
#include <QString>
#include <QToolBar>

class NoteEditor;
class QAction;
class QComboBox;

// The formatting toolbar above a note editor. It keeps no state of its own:
// every click goes to the bound editor, and the checked states mirror the
// editor's format at the cursor.
class EditorToolbar : public QToolBar
{
    Q_OBJECT

public:
    explicit EditorToolbar(QWidget* parent);
    ~EditorToolbar() override;

    void connectEditor(NoteEditor* editor);
    void setEditorActive(bool active);

Q_SIGNALS:
    // A note that can be edited came into the editor (true) or left it (false).
    void editorActiveChanged(bool active);

public Q_SLOTS:
    void updateState(bool bold, bool italic, bool underline, bool strike, bool code, int heading,
        const QString& listType, bool codeBlock, bool blockquote, bool inTable, Qt::Alignment alignment);

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintIcons();
    void onHeadingActivated(int index);
    void onAlignmentTriggered(Qt::Alignment alignment);
    void onLinkTriggered();
    void onTableTriggered();
    void onAttachmentTriggered();

    QPointer<NoteEditor> m_editor;
    QAction* m_boldAction = nullptr;
    QAction* m_italicAction = nullptr;
    QAction* m_underlineAction = nullptr;
    QAction* m_strikeAction = nullptr;
    QAction* m_inlineCodeAction = nullptr;
    QComboBox* m_headingCombo = nullptr;
    QAction* m_bulletListAction = nullptr;
    QAction* m_orderedListAction = nullptr;
    QAction* m_checkboxListAction = nullptr;
    QAction* m_codeBlockAction = nullptr;
    QAction* m_blockquoteAction = nullptr;
    QAction* m_alignLeftAction = nullptr;
    QAction* m_alignCenterAction = nullptr;
    QAction* m_alignRightAction = nullptr;
    QAction* m_linkAction = nullptr;
    QAction* m_dividerAction = nullptr;
    QAction* m_tableAction = nullptr;
    QAction* m_attachmentAction = nullptr;
    bool m_updating = false;
};
