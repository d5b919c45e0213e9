/*
 * Builds the fixed-height bar of buttons, a notebook chip and a meta label that sits above the
 * note editor, and draws every icon in code. Each icon is a drawing function on a 24-unit grid.
 * paintPixmap renders it into a double-resolution pixmap, and makeIcon pairs that pixmap with a
 * disabled variant. The constructor wires every button, menu action and the chip to a signal of
 * the class, then paints themed icons and disables the controls. The flags m_focusMode,
 * m_canShare, m_isShared and m_editorActive let later setters and palette changes repaint or
 * re-enable controls without losing the other settings.
 */
#include "editor/NoteHeaderBar.h"

#include "theme/Style.h"

#include <QAction>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

#include <functional>

namespace {

// Chip colours as stylesheet colour strings, with one set for dark themes and one for light.
struct ChipColors
{
    QString background;
    QString hoverBackground;
    QString text;
};

// Picks the set from Style::Color::isDark at call time, so calling it again after a theme switch
// returns the new set.
ChipColors chipColors()
{
    if (Style::Color::isDark())
        return {QStringLiteral("#2A2D31"), QStringLiteral("#34383D"), QStringLiteral("#D7DBE0")};
    return {QStringLiteral("#EFF1F4"), QStringLiteral("#E4E7EC"), QStringLiteral("#2B3138")};
}

// Fills %1, %2 and %3 with background, hover background and text. Hover swaps only the background,
// so the text colour stays the same under the pointer.
QString chipStylesheet(const ChipColors& colors)
{
    return QStringLiteral("QPushButton {  background-color: %1;  color: %3;  border: none;  border-radius: 10px;"
                          "  padding: 3px 10px 3px 8px;  font-family: 'IBM Plex Sans';  font-size: 12px;"
                          "  font-weight: 500;  text-align: left;}"
                          "QPushButton:hover { background-color: %2; }")
        .arg(colors.background, colors.hoverBackground, colors.text);
}

// Reads the application palette, not the widget's, taking the active window text colour.
QColor iconColor()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
}

// Icons are drawn on a 24-unit design grid mapped onto the icon's rectangle;
// pen widths stay in logical pixels.
using HeaderIconPainter = std::function<void(QPainter&, const QRectF&, const QColor&)>;

// Maps points and lengths from the 24x24 design grid onto the target rectangle, scaling x by width
// and y by height separately. For an 18-pixel square, at(12, 12) gives (9, 9) and dx(2) gives 1.5.
class Grid
{
public:
    explicit Grid(const QRectF& rect)
        : m_rect(rect)
    { }

    QPointF at(qreal x, qreal y) const
    {
        return {m_rect.left() + x * m_rect.width() / 24, m_rect.top() + y * m_rect.height() / 24};
    }
    qreal dx(qreal units) const { return units * m_rect.width() / 24; }
    qreal dy(qreal units) const { return units * m_rect.height() / 24; }
    // Takes the top-left corner and the size in grid units; a non-square rectangle stretches the
    // box.
    QRectF box(qreal x, qreal y, qreal width, qreal height) const { return {at(x, y), QSizeF(dx(width), dy(height))}; }

private:
    QRectF m_rect;
};

// Only sets up the pen and brush, and callers draw afterwards. Round caps and joins with no fill
// make closed shapes come out as outlines.
void strokePath(QPainter& painter, const QColor& color, qreal width)
{
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
}

// One closed outline with rounded corners at the bottom and top-left. The tab steps from (9,3)
// down to (11,6) before the top edge runs to the right.
void drawFolder(QPainter& painter, const QRectF& rect, const QColor& color)
{
    const Grid g(rect);
    QPainterPath path(g.at(22, 19));
    path.cubicTo(g.at(22, 20.1), g.at(21.1, 21), g.at(20, 21));
    path.lineTo(g.at(4, 21));
    path.cubicTo(g.at(2.9, 21), g.at(2, 20.1), g.at(2, 19));
    path.lineTo(g.at(2, 5));
    path.cubicTo(g.at(2, 3.9), g.at(2.9, 3), g.at(4, 3));
    path.lineTo(g.at(9, 3));
    path.lineTo(g.at(11, 6));
    path.lineTo(g.at(20, 6));
    path.cubicTo(g.at(21.1, 6), g.at(22, 6.9), g.at(22, 8));
    path.lineTo(g.at(22, 19));
    strokePath(painter, color, 1.6);
    painter.drawPath(path);
}

// A full rounded square in front, and only the visible part of the back square. That part is an
// open stroke from (5,15) round to (15,5), so it stops where the front square would cover it.
void drawCopy(QPainter& painter, const QRectF& rect, const QColor& color)
{
    const Grid g(rect);
    QPainterPath path;
    path.addRoundedRect(g.box(9, 9, 13, 13), g.dx(2), g.dy(2));
    path.moveTo(g.at(5, 15));
    path.lineTo(g.at(4, 15));
    path.cubicTo(g.at(2.9, 15), g.at(2, 14.1), g.at(2, 13));
    path.lineTo(g.at(2, 4));
    path.cubicTo(g.at(2, 2.9), g.at(2.9, 2), g.at(4, 2));
    path.lineTo(g.at(13, 2));
    path.cubicTo(g.at(14.1, 2), g.at(15, 2.9), g.at(15, 4));
    path.lineTo(g.at(15, 5));
    strokePath(painter, color, 1.6);
    painter.drawPath(path);
}

// Three circles of radius 3 joined by two separate lines. Each moveTo starts a new subpath, so the
// connectors are not joined to the circle outlines.
void drawShare(QPainter& painter, const QRectF& rect, const QColor& color)
{
    const Grid g(rect);
    QPainterPath path;
    for (const QPointF& centre : {g.at(18, 5), g.at(6, 12), g.at(18, 19)})
        path.addEllipse(centre, g.dx(3), g.dy(3));
    path.moveTo(g.at(8.59, 13.51));
    path.lineTo(g.at(15.42, 17.49));
    path.moveTo(g.at(15.41, 6.51));
    path.lineTo(g.at(8.59, 10.49));
    strokePath(painter, color, 1.6);
    painter.drawPath(path);
}

void drawHistory(QPainter& painter, const QRectF& rect, const QColor& color)
{
    const Grid g(rect);
    QPainterPath path;
    // arcMoveTo places the start at 30 degrees without drawing a line from the path's origin. The
    // 300-degree sweep then leaves a 60-degree gap centred on the right side of the circle.
    path.arcMoveTo(g.box(3, 3, 18, 18), 30);
    path.arcTo(g.box(3, 3, 18, 18), 30, 300);
    // Arrowhead at the top-left corner, then the clock hands from the centre (12,12).
    path.moveTo(g.at(3, 3));
    path.lineTo(g.at(3, 8));
    path.lineTo(g.at(8, 8));
    path.moveTo(g.at(12, 7));
    path.lineTo(g.at(12, 12));
    path.lineTo(g.at(15, 14));
    strokePath(painter, color, 1.6);
    painter.drawPath(path);
}

// Draws filled dots rather than strokes, so the pen is off and the brush is set. At 18 pixels each
// dot's radius is 1.6 * 18 / 24 = 1.2.
void drawMore(QPainter& painter, const QRectF& rect, const QColor& color)
{
    const Grid g(rect);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const qreal radius = g.dx(1.6);
    for (const qreal x : {5.0, 12.0, 19.0})
        painter.drawEllipse(g.at(x, 12), radius, radius);
}

// The arms end at armX and meet at tipX on the middle row. When tipX is smaller than armX the
// chevron points left, as drawChevronLeft does with tip 9 and arms 15.
void drawChevron(QPainter& painter, const QRectF& rect, const QColor& color, qreal tipX, qreal armX)
{
    const Grid g(rect);
    QPainterPath path(g.at(armX, 6));
    path.lineTo(g.at(tipX, 12));
    path.lineTo(g.at(armX, 18));
    strokePath(painter, color, 1.8);
    painter.drawPath(path);
}

void drawChevronLeft(QPainter& painter, const QRectF& rect, const QColor& color)
{
    drawChevron(painter, rect, color, 9, 15);
}

void drawChevronRight(QPainter& painter, const QRectF& rect, const QColor& color)
{
    drawChevron(painter, rect, color, 15, 9);
}

// Renders into a pixmap twice the logical size with device pixel ratio 2. Size 18 gives a 36x36
// pixmap that lays out as 18x18 and stays sharp on high-density screens. The painter works in the
// logical rectangle, and the ratio scales it.
QPixmap paintPixmap(const HeaderIconPainter& draw, int size, const QColor& color)
{
    QPixmap pixmap(2 * size, 2 * size);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, QRectF(0, 0, size, size), color);
    painter.end();
    return pixmap;
}

// The disabled look is painted in the palette's disabled text colour: the
// style's generated one keeps dark strokes nearly as dark as enabled ones.
QIcon makeIcon(const HeaderIconPainter& draw, int size, const QColor& color)
{
    QIcon icon(paintPixmap(draw, size, color));
    const QColor disabled = QGuiApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    icon.addPixmap(paintPixmap(draw, size, disabled), QIcon::Disabled);
    return icon;
}

// Uses the palette colour current at call time, which is why paintThemed rebuilds every icon on a
// palette change.
QIcon makeIcon(const HeaderIconPainter& draw, int size)
{
    return makeIcon(draw, size, iconColor());
}

constexpr int kHeaderIconSize = 18;
constexpr int kChipIconSize = 14;

// Common setup for the copy, share, history and more buttons. They stay flat until hovered and
// never take keyboard focus from whichever widget holds it.
QToolButton* makeToolButton(const QString& toolTip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(32, 28);
    button->setToolTip(toolTip);
    button->setIconSize(QSize(kHeaderIconSize, kHeaderIconSize));
    return button;
}

} // namespace

// Creates the controls in layout order: focus toggle, notebook chip, stretch, meta label, then the
// copy, share, history and more buttons.
NoteHeaderBar::NoteHeaderBar(QWidget* parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 10, 6);
    layout->setSpacing(6);

    m_focusToggle = new QToolButton(this);
    m_focusToggle->setObjectName(QStringLiteral("focusToggle"));
    m_focusToggle->setAutoRaise(true);
    m_focusToggle->setCursor(Qt::PointingHandCursor);
    m_focusToggle->setFocusPolicy(Qt::NoFocus);
    m_focusToggle->setFixedSize(28, 28);
    m_focusToggle->setIconSize(QSize(kHeaderIconSize, kHeaderIconSize));
    m_focusToggle->setToolTip(tr("Toggle sidebars (Ctrl+\\)"));
    connect(m_focusToggle, &QToolButton::clicked, this, &NoteHeaderBar::focusToggleClicked);
    layout->addWidget(m_focusToggle);

    m_notebookChip = new QPushButton(this);
    m_notebookChip->setObjectName(QStringLiteral("notebookChip"));
    m_notebookChip->setFlat(true);
    m_notebookChip->setCursor(Qt::PointingHandCursor);
    m_notebookChip->setFocusPolicy(Qt::NoFocus);
    m_notebookChip->setIconSize(QSize(kChipIconSize, kChipIconSize));
    m_notebookChip->setText(tr("Unorganized"));
    m_notebookChip->setToolTip(tr("Open this notebook"));
    connect(m_notebookChip, &QPushButton::clicked, this, &NoteHeaderBar::notebookChipClicked);
    layout->addWidget(m_notebookChip);

    // The stretch pushes the meta label and the command buttons to the right edge.
    layout->addStretch(1);

    m_metaLabel = new QLabel(this);
    m_metaLabel->setObjectName(QStringLiteral("metaLabel"));
    m_metaLabel->setTextFormat(Qt::PlainText);
    // The PlaceholderText role gives the meta text the palette's dimmed colour.
    m_metaLabel->setForegroundRole(QPalette::PlaceholderText);
    QFont metaFont(QStringLiteral("IBM Plex Mono"));
    metaFont.setPixelSize(11);
    m_metaLabel->setFont(metaFont);
    m_metaLabel->setContentsMargins(0, 0, 10, 0);
    layout->addWidget(m_metaLabel);

    m_copyMenu = new QMenu(this);
    connect(m_copyMenu->addAction(tr("Copy as Plain Text")), &QAction::triggered, this,
        &NoteHeaderBar::copyAsPlainTextRequested);
    connect(m_copyMenu->addAction(tr("Copy as Markdown")), &QAction::triggered, this,
        &NoteHeaderBar::copyAsMarkdownRequested);
    connect(m_copyMenu->addAction(tr("Copy as HTML")), &QAction::triggered, this, &NoteHeaderBar::copyAsHtmlRequested);
    m_copyButton = makeToolButton(tr("Copy\u2026"), this);
    m_copyButton->setObjectName(QStringLiteral("copyButton"));
    // InstantPopup opens the menu on any click, so the copy and more buttons need no clicked
    // connection.
    m_copyButton->setPopupMode(QToolButton::InstantPopup);
    m_copyButton->setMenu(m_copyMenu);
    layout->addWidget(m_copyButton);

    m_shareButton = makeToolButton(tr("Share note"), this);
    m_shareButton->setObjectName(QStringLiteral("shareButton"));
    connect(m_shareButton, &QToolButton::clicked, this, &NoteHeaderBar::shareRequested);
    // Hidden until setCanShare(true).
    m_shareButton->setVisible(false);
    layout->addWidget(m_shareButton);

    m_historyButton = makeToolButton(tr("Version history"), this);
    m_historyButton->setObjectName(QStringLiteral("historyButton"));
    connect(m_historyButton, &QToolButton::clicked, this, &NoteHeaderBar::historyRequested);
    layout->addWidget(m_historyButton);

    m_moreMenu = new QMenu(this);
    m_includeInTodosAction = m_moreMenu->addAction(tr("Include in To-Dos"));
    m_includeInTodosAction->setCheckable(true);
    // Checked by default. setIncludeInTodosChecked later syncs it without emitting
    // includeInTodosToggled.
    m_includeInTodosAction->setChecked(true);
    connect(m_includeInTodosAction, &QAction::toggled, this, &NoteHeaderBar::includeInTodosToggled);
    m_moreMenu->addSeparator();
    m_moveToNotebookAction = m_moreMenu->addAction(tr("Move to Notebook\u2026"));
    connect(m_moveToNotebookAction, &QAction::triggered, this, &NoteHeaderBar::moveToNotebookRequested);
    m_exportAction = m_moreMenu->addAction(tr("Export\u2026"));
    connect(m_exportAction, &QAction::triggered, this, &NoteHeaderBar::exportRequested);
    // No shortcut here: File > Print owns Ctrl+P, and a second binding would make the key ambiguous.
    connect(m_moreMenu->addAction(tr("Print\u2026")), &QAction::triggered, this, &NoteHeaderBar::printRequested);
    m_moreMenu->addSeparator();
    m_deleteAction = m_moreMenu->addAction(tr("Move to Trash"));
    connect(m_deleteAction, &QAction::triggered, this, &NoteHeaderBar::deleteRequested);
    m_moreButton = makeToolButton(tr("More actions"), this);
    m_moreButton->setObjectName(QStringLiteral("moreButton"));
    m_moreButton->setPopupMode(QToolButton::InstantPopup);
    m_moreButton->setMenu(m_moreMenu);
    layout->addWidget(m_moreButton);

    // paintThemed needs every button created above. setEditorActive(false) starts the bar with its
    // commands disabled and the meta label empty until setEditorActive(true).
    setFixedHeight(40);
    paintThemed();
    setEditorActive(false);
}

NoteHeaderBar::~NoteHeaderBar() = default;

// Chip and icons take their colours from the theme: a theme switch paints them again.
void NoteHeaderBar::changeEvent(QEvent* event)
{
    // Runs the base handling first. On PaletteChange it rebuilds every icon and the chip
    // stylesheet, since they hold colours read when they were painted.
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintThemed();
}

// The focus toggle follows m_focusMode, so a theme change keeps the current direction. The share
// icon goes through paintShareIcon, so it keeps its shared highlight.
void NoteHeaderBar::paintThemed()
{
    const ChipColors colors = chipColors();
    m_notebookChip->setIcon(makeIcon(drawFolder, kChipIconSize, QColor(colors.text)));
    m_notebookChip->setStyleSheet(chipStylesheet(colors));
    m_focusToggle->setIcon(makeIcon(m_focusMode ? drawChevronRight : drawChevronLeft, kHeaderIconSize));
    m_copyButton->setIcon(makeIcon(drawCopy, kHeaderIconSize));
    m_historyButton->setIcon(makeIcon(drawHistory, kHeaderIconSize));
    m_moreButton->setIcon(makeIcon(drawMore, kHeaderIconSize));
    paintShareIcon();
}

void NoteHeaderBar::paintShareIcon()
{
    // A shared note's icon uses the palette's Highlight colour; otherwise it uses the normal icon
    // colour.
    const QColor color
        = m_isShared ? QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight) : iconColor();
    m_shareButton->setIcon(makeIcon(drawShare, kHeaderIconSize, color));
}

// Share is enabled only when the editor is active and sharing is allowed; setCanShare applies the
// same rule from the other side. Deactivating clears the meta text, and reactivating does not
// restore it, so setMeta must be called again.
void NoteHeaderBar::setEditorActive(bool active)
{
    m_editorActive = active;
    m_copyButton->setEnabled(active);
    m_historyButton->setEnabled(active);
    m_moreButton->setEnabled(active);
    m_notebookChip->setEnabled(active);
    m_shareButton->setEnabled(active && m_canShare);
    if (!active)
        m_metaLabel->clear();
}

void NoteHeaderBar::setNotebookName(const QString& name)
{
    // A button reads "&" as a mnemonic marker; "R&D" must show as written.
    QString shown = name.isEmpty() ? tr("Unorganized") : name;
    // Empty names fall back to Unorganized before the doubling, so "R&D" is set as "R&&D".
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    m_notebookChip->setText(shown);
}

void NoteHeaderBar::setMeta(const QString& text)
{
    m_metaLabel->setText(text);
}

// Stores the mode so paintThemed redraws the same chevron after a theme change: right when on,
// left when off.
void NoteHeaderBar::setFocusMode(bool on)
{
    m_focusMode = on;
    m_focusToggle->setIcon(makeIcon(on ? drawChevronRight : drawChevronLeft, kHeaderIconSize));
}

// Visibility depends on can alone, while enabled also needs an active editor.
void NoteHeaderBar::setCanShare(bool can)
{
    m_canShare = can;
    m_shareButton->setVisible(can);
    m_shareButton->setEnabled(can && m_editorActive);
}

void NoteHeaderBar::setIsShared(bool shared)
{
    // Skips the repaint and tooltip update when the state is unchanged.
    if (shared == m_isShared)
        return;
    m_isShared = shared;
    paintShareIcon();
    m_shareButton->setToolTip(shared ? tr("Manage sharing") : tr("Share note"));
}

void NoteHeaderBar::setIncludeInTodosChecked(bool checked)
{
    // Blocks the action's signals so that syncing it from outside does not emit
    // includeInTodosToggled back to the owner.
    const QSignalBlocker blocker(m_includeInTodosAction);
    m_includeInTodosAction->setChecked(checked);
}

void NoteHeaderBar::setFocusToggleVisible(bool visible)
{
    m_focusToggle->setVisible(visible);
}
