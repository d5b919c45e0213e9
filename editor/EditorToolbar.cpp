/*
 * Builds the editor's formatting toolbar: checkable actions for inline styles, lists, code block,
 * quote and alignment; a heading-level combo box; and actions that insert a link, divider, table
 * or attachment. All icons are painted at runtime in the palette's text colours and repainted on a
 * palette change. The constructor routes alignment, heading, link, table and attachment through
 * the toolbar's own handlers, which read m_editor each time they run. connectEditor wires the
 * other actions straight to the editor and drops the previous editor's connections. updateState
 * reflects the editor's formatStateChanged into checked states; while it runs, m_updating keeps
 * the heading combo from passing changes back.
 */
#include "editor/EditorToolbar.h"

#include "editor/NoteEditor.h"

#include <QAction>
#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

#include <functional>

namespace {

// glyph() changes only the size, so every glyph icon is bold unless a flag is changed.
struct GlyphStyle
{
    bool bold = true;
    bool italic = false;
    bool strike = false;
    bool underline = false;
    int pixelSize = 13;
};

// Decides where the short lines start in alignmentIcon.
enum class AlignGlyph {
    Left = 0,
    Center = 1,
    Right = 2,
};

// A logical size; the pixmaps are painted at twice this size.
constexpr int kToolbarIconSize = 16;

using ToolbarIconPainter = std::function<void(QPainter&, const QColor&)>;

// A 32×32 pixmap with device pixel ratio 2 lets the painters draw in 16×16 logical coordinates and
// stay sharp on high-density screens.
QPixmap paintPixmap(const ToolbarIconPainter& draw, const QColor& color)
{
    QPixmap pixmap(2 * kToolbarIconSize, 2 * kToolbarIconSize);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    draw(painter, color);
    painter.end();
    return pixmap;
}

// The disabled look is painted in the palette's disabled text colour: the
// style's generated one keeps dark strokes nearly as dark as enabled ones.
QIcon paintIcon(const ToolbarIconPainter& draw)
{
    const QPalette palette = QGuiApplication::palette();
    QIcon icon(paintPixmap(draw, palette.color(QPalette::Active, QPalette::WindowText)));
    icon.addPixmap(paintPixmap(draw, palette.color(QPalette::Disabled, QPalette::WindowText)), QIcon::Disabled);
    return icon;
}

// The text is centred in the 16-unit square, in Medium weight when style.bold is false.
QIcon glyphIcon(const QString& text, const GlyphStyle& style)
{
    return paintIcon([text, style](QPainter& painter, const QColor& color) {
        QFont font(QStringLiteral("IBM Plex Sans"));
        font.setPixelSize(style.pixelSize);
        font.setWeight(style.bold ? QFont::Bold : QFont::Medium);
        font.setItalic(style.italic);
        font.setStrikeOut(style.strike);
        font.setUnderline(style.underline);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRectF(0, 0, kToolbarIconSize, kToolbarIconSize), Qt::AlignCenter, text);
    });
}

// For the two symbols the text font has no glyph for; the system's fallback
// would give a missing-glyph box or a colour emoji that ignores the theme.
QIcon iconFontGlyph(char32_t codePoint)
{
    // fromUcs4 with one code point gives the surrogate pair where one is needed.
    return paintIcon([codePoint](QPainter& painter, const QColor& color) {
        QFont font(QStringLiteral("Material Icons"));
        font.setPixelSize(kToolbarIconSize);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(
            QRectF(0, 0, kToolbarIconSize, kToolbarIconSize), Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
    });
}

// Round caps and joins, with no fill, for the outline icons.
void setStrokePen(QPainter& painter, const QColor& color, qreal width)
{
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
}

// Four lines at fixed heights, alternately 12 and 8 wide. The long lines always span 2 to 14. A
// short line spans 2–10 for left, 4–12 for centre (2 + (12−8)/2) and 6–14 for right.
QIcon alignmentIcon(AlignGlyph glyph)
{
    return paintIcon([glyph](QPainter& painter, const QColor& color) {
        setStrokePen(painter, color, 1.6);
        const qreal ys[] = {3.5, 6.5, 9.5, 12.5};
        for (int i = 0; i < 4; ++i) {
            const qreal width = i % 2 == 0 ? 12 : 8;
            qreal start = 2;
            if (glyph == AlignGlyph::Center)
                start = 2 + (12 - width) / 2;
            else if (glyph == AlignGlyph::Right)
                start = 14 - width;
            painter.drawLine(QPointF(start, ys[i]), QPointF(start + width, ys[i]));
        }
    });
}

// A 10-unit box from 3 to 13, with a two-segment tick drawn inside it.
QIcon checkboxListIcon()
{
    return paintIcon([](QPainter& painter, const QColor& color) {
        setStrokePen(painter, color, 1.5);
        painter.drawRoundedRect(QRectF(3, 3, 10, 10), 1.5, 1.5);
        QPainterPath tick(QPointF(5.5, 8));
        tick.lineTo(7.5, 10.2);
        tick.lineTo(10.8, 5.8);
        painter.drawPath(tick);
    });
}

// Two pill shapes turned −45°, centred at x 5.5 and 10.5, joined by a bar from 6.5 to 9.5 across
// their overlap.
QIcon linkIcon()
{
    return paintIcon([](QPainter& painter, const QColor& color) {
        setStrokePen(painter, color, 1.5);
        for (const qreal x : {5.5, 10.5}) {
            painter.save();
            painter.translate(x, 8);
            painter.rotate(-45);
            painter.drawRoundedRect(QRectF(-4.2, -2.3, 8.4, 4.6), 2.3, 2.3);
            painter.restore();
        }
        painter.drawLine(QPointF(6.5, 8), QPointF(9.5, 8));
    });
}

// Default style (bold, upright, no decoration) at the given pixel size.
GlyphStyle glyph(int pixelSize)
{
    GlyphStyle style;
    style.pixelSize = pixelSize;
    return style;
}

// Code points in the icon font used by iconFontGlyph.
constexpr char32_t kAttachFileGlyph = 0xE226;
constexpr char32_t kTableGlyph = 0xE228;

} // namespace

EditorToolbar::EditorToolbar(QWidget* parent)
    : QToolBar(parent)
{
    setMovable(false);
    setIconSize(QSize(kToolbarIconSize, kToolbarIconSize));
    setToolButtonStyle(Qt::ToolButtonIconOnly);

    // Actions start without text or icon; paintIcons gives them icons, and the order of these
    // calls is the order on the toolbar.
    const auto addTool = [this](const QString& toolTip, bool checkable) {
        QAction* action = addAction(QString());
        action->setCheckable(checkable);
        action->setToolTip(toolTip);
        return action;
    };

    m_boldAction = addTool(tr("Bold (Ctrl+B)"), true);
    m_italicAction = addTool(tr("Italic (Ctrl+I)"), true);
    m_underlineAction = addTool(tr("Underline (Ctrl+U)"), true);
    m_strikeAction = addTool(tr("Strikethrough (Ctrl+Shift+X)"), true);
    m_inlineCodeAction = addTool(tr("Inline Code (Ctrl+`)"), true);
    addSeparator();

    m_headingCombo = new QComboBox(this);
    // Item data is the level passed to setHeading: 0 for Normal, 1 to 6 for headings.
    m_headingCombo->addItem(tr("Normal"), 0);
    for (int level = 1; level <= 6; ++level)
        m_headingCombo->addItem(tr("Heading %1").arg(level), level);
    m_headingCombo->setMinimumWidth(100);
    m_headingCombo->setToolTip(tr("Heading Level"));
    // The caret stays in the text, and choosing the level already shown
    // still applies it, e.g. to the other lines of a selection.
    m_headingCombo->setFocusPolicy(Qt::NoFocus);
    // activated fires only on a user choice, never on setCurrentIndex, so updateState's own
    // changes do not reach the editor.
    connect(m_headingCombo, &QComboBox::activated, this, &EditorToolbar::onHeadingActivated);
    addWidget(m_headingCombo);
    addSeparator();

    m_bulletListAction = addTool(tr("Bullet List (Ctrl+Shift+8)"), true);
    m_orderedListAction = addTool(tr("Numbered List (Ctrl+Shift+7)"), true);
    m_checkboxListAction = addTool(tr("Checkbox List (Ctrl+Shift+9)"), true);
    addSeparator();

    m_codeBlockAction = addTool(tr("Code Block (Ctrl+Shift+`)"), true);
    m_blockquoteAction = addTool(tr("Blockquote (Ctrl+Shift+B)"), true);
    addSeparator();

    m_alignLeftAction = addTool(tr("Align Left (Ctrl+Shift+L)"), true);
    m_alignCenterAction = addTool(tr("Align Center (Ctrl+Shift+E)"), true);
    m_alignRightAction = addTool(tr("Align Right (Ctrl+Shift+R)"), true);
    // These lambdas and the handlers below belong to the toolbar, so they outlive editor changes
    // and look up the current editor when triggered.
    connect(m_alignLeftAction, &QAction::triggered, this, [this] { onAlignmentTriggered(Qt::AlignLeft); });
    connect(m_alignCenterAction, &QAction::triggered, this, [this] { onAlignmentTriggered(Qt::AlignHCenter); });
    connect(m_alignRightAction, &QAction::triggered, this, [this] { onAlignmentTriggered(Qt::AlignRight); });
    addSeparator();

    m_linkAction = addTool(tr("Insert Link (Ctrl+K)"), false);
    m_dividerAction = addTool(tr("Insert Divider"), false);
    m_tableAction = addTool(tr("Insert Table (Ctrl+T)"), false);
    m_attachmentAction = addTool(tr("Insert Attachment (Ctrl+Shift+A)"), false);
    connect(m_linkAction, &QAction::triggered, this, &EditorToolbar::onLinkTriggered);
    connect(m_tableAction, &QAction::triggered, this, &EditorToolbar::onTableTriggered);
    connect(m_attachmentAction, &QAction::triggered, this, &EditorToolbar::onAttachmentTriggered);

    // The icons exist before anything is shown; the toolbar starts disabled and hidden, and
    // editorActiveChanged(false) is emitted.
    paintIcons();
    setEditorActive(false);
}

EditorToolbar::~EditorToolbar() = default;

// The icons are drawn in the palette's text colour: a theme switch draws them again.
void EditorToolbar::changeEvent(QEvent* event)
{
    // The base handler runs first; only palette changes cause a repaint.
    QToolBar::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintIcons();
}

void EditorToolbar::paintIcons()
{
    // Each variant is the 13-pixel default with one flag set.
    GlyphStyle italic = glyph(13);
    italic.italic = true;
    GlyphStyle underline = glyph(13);
    underline.underline = true;
    GlyphStyle strike = glyph(13);
    strike.strike = true;

    m_boldAction->setIcon(glyphIcon(QStringLiteral("B"), glyph(13)));
    m_italicAction->setIcon(glyphIcon(QStringLiteral("I"), italic));
    m_underlineAction->setIcon(glyphIcon(QStringLiteral("U"), underline));
    m_strikeAction->setIcon(glyphIcon(QStringLiteral("S"), strike));
    // Multi-character glyphs get smaller sizes so they fit the 16-unit square.
    m_inlineCodeAction->setIcon(glyphIcon(QStringLiteral("<>"), glyph(10)));
    m_bulletListAction->setIcon(glyphIcon(QStringLiteral("\u2022"), glyph(18)));
    m_orderedListAction->setIcon(glyphIcon(QStringLiteral("1."), glyph(12)));
    m_checkboxListAction->setIcon(checkboxListIcon());
    m_codeBlockAction->setIcon(glyphIcon(QStringLiteral("{ }"), glyph(10)));
    m_blockquoteAction->setIcon(glyphIcon(QStringLiteral("\u201C"), glyph(18)));
    m_alignLeftAction->setIcon(alignmentIcon(AlignGlyph::Left));
    m_alignCenterAction->setIcon(alignmentIcon(AlignGlyph::Center));
    m_alignRightAction->setIcon(alignmentIcon(AlignGlyph::Right));
    m_linkAction->setIcon(linkIcon());
    m_dividerAction->setIcon(glyphIcon(QStringLiteral("\u2014"), glyph(16)));
    m_tableAction->setIcon(iconFontGlyph(kTableGlyph));
    m_attachmentAction->setIcon(iconFontGlyph(kAttachFileGlyph));
}

void EditorToolbar::connectEditor(NoteEditor* editor)
{
    // Removes the old editor's signals to the toolbar and every action's link to that editor; the
    // toolbar's own handlers are untouched because their receiver is the toolbar.
    if (m_editor) {
        disconnect(m_editor, nullptr, this, nullptr);
        for (QAction* action : actions())
            disconnect(action, nullptr, m_editor, nullptr);
    }
    m_editor = editor;
    // With a null editor, nothing is wired and the toolbar's handlers do nothing.
    if (!editor)
        return;

    // These actions call the editor directly and must be wired again for each editor.
    connect(m_boldAction, &QAction::triggered, editor, &NoteEditor::toggleBold);
    connect(m_italicAction, &QAction::triggered, editor, &NoteEditor::toggleItalic);
    connect(m_underlineAction, &QAction::triggered, editor, &NoteEditor::toggleUnderline);
    connect(m_strikeAction, &QAction::triggered, editor, &NoteEditor::toggleStrikethrough);
    connect(m_inlineCodeAction, &QAction::triggered, editor, &NoteEditor::toggleInlineCode);
    connect(m_bulletListAction, &QAction::triggered, editor, &NoteEditor::toggleBulletList);
    connect(m_orderedListAction, &QAction::triggered, editor, &NoteEditor::toggleOrderedList);
    connect(m_checkboxListAction, &QAction::triggered, editor, &NoteEditor::toggleCheckboxList);
    connect(m_codeBlockAction, &QAction::triggered, editor, &NoteEditor::toggleCodeBlock);
    connect(m_blockquoteAction, &QAction::triggered, editor, &NoteEditor::toggleBlockquote);
    connect(m_dividerAction, &QAction::triggered, editor, &NoteEditor::insertDivider);
    // Every format change in the editor refreshes the checked states.
    connect(editor, &NoteEditor::formatStateChanged, this, &EditorToolbar::updateState);
}

void EditorToolbar::setEditorActive(bool active)
{
    // Enabled and visible always change together.
    setEnabled(active);
    setVisible(active);
    Q_EMIT editorActiveChanged(active);
}

void EditorToolbar::updateState(bool bold, bool italic, bool underline, bool strike, bool code, int heading,
    const QString& listType, bool codeBlock, bool blockquote, bool inTable, Qt::Alignment alignment)
{
    // setChecked emits toggled, not triggered, so the editor slots stay quiet; the flag covers the
    // heading combo.
    m_updating = true;

    m_boldAction->setChecked(bold);
    m_italicAction->setChecked(italic);
    m_underlineAction->setChecked(underline);
    m_strikeAction->setChecked(strike);
    m_inlineCodeAction->setChecked(code);

    // Left is checked whenever neither centre nor right is set, so justified or unset alignment
    // shows as left.
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    const bool center = horizontal.testFlag(Qt::AlignHCenter);
    const bool right = horizontal.testFlag(Qt::AlignRight);
    m_alignLeftAction->setChecked(!center && !right);
    m_alignCenterAction->setChecked(center);
    m_alignRightAction->setChecked(right);

    // Most updates come from typing, which keeps the level shown.
    if (m_headingCombo->currentIndex() < 0 || m_headingCombo->currentData().toInt() != heading) {
        const int index = m_headingCombo->findData(heading);
        m_headingCombo->setCurrentIndex(index >= 0 ? index : 0);
    }

    m_bulletListAction->setChecked(listType == QLatin1String("bullet"));
    m_orderedListAction->setChecked(listType == QLatin1String("ordered"));
    // Both checkbox states light the single checkbox-list action.
    m_checkboxListAction->setChecked(listType == QLatin1String("checked") || listType == QLatin1String("unchecked"));

    m_codeBlockAction->setChecked(codeBlock);
    m_blockquoteAction->setChecked(blockquote);

    // Inside a table the table action is disabled, and its tooltip says why.
    m_tableAction->setEnabled(!inTable);
    m_tableAction->setToolTip(inTable ? tr("Nested tables are not supported") : tr("Insert Table (Ctrl+T)"));

    m_updating = false;
}

void EditorToolbar::onHeadingActivated(int index)
{
    // Ignores activations during updateState or while no editor is connected.
    if (m_updating || !m_editor)
        return;
    m_editor->setHeading(m_headingCombo->itemData(index).toInt());
}

void EditorToolbar::onAlignmentTriggered(Qt::Alignment alignment)
{
    if (m_editor)
        m_editor->setBlockAlignment(alignment);
}

void EditorToolbar::onLinkTriggered()
{
    if (m_editor)
        m_editor->promptInsertLink();
}

void EditorToolbar::onTableTriggered()
{
    if (!m_editor)
        return;
    // The dialog is parented to the toolbar and returns nothing when cancelled.
    const std::optional<NoteEditor::TableSpec> spec = NoteEditor::promptForTableSpec(this);
    // The dialog runs its own event loop; the editor may be gone when it returns.
    if (spec && m_editor)
        m_editor->insertTable(spec->rows, spec->columns, spec->headerRow);
}

void EditorToolbar::onAttachmentTriggered()
{
    if (m_editor)
        m_editor->promptInsertAttachment();
}
