/*
 * Builds the widgets and layouts that the account pages share. A page calls pageLayout first. A
 * reloading page then adds one placeholder and swaps bodies with newBody and replaceBody, whose
 * insert at index 2 relies on pageLayout adding exactly the title and one spacing. The other
 * helpers make labels, rows and separators or adjust fonts and colours.
 */
#include "PageKit.h"

#include "ElidedLabel.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPalette>

namespace ZorvAccount::PageKit {

QVBoxLayout* pageLayout(QWidget* page, const QString& title)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    QLabel* titleLabel = plainLabel(title);
    adjustPointSize(titleLabel, 4);
    setWeight(titleLabel, 600);
    layout->addWidget(titleLabel);
    layout->addSpacing(12);
    return layout;
}

namespace {

// Title, then the gap after it.
constexpr int BodyPosition = 2;

} // namespace

QWidget* addBodyPlaceholder(QVBoxLayout* pageLayout)
{
    // Added before the stretch so the body stays at the top and the stretch takes the remaining
    // height.
    auto* body = new QWidget;
    pageLayout->addWidget(body);
    pageLayout->addStretch();
    return body;
}

void replaceBody(QVBoxLayout* pageLayout, QWidget*& current, QWidget* fresh)
{
    // Deleting the widget also deletes its children and takes it out of the layout, so index
    // BodyPosition is free again for fresh; current then tracks fresh for the next swap.
    delete current;
    current = fresh;
    pageLayout->insertWidget(BodyPosition, fresh);
}

QWidget* newBody(int spacing, QVBoxLayout*& layout)
{
    auto* body = new QWidget;
    // The layout is created on body and handed back through layout, so the caller fills it after
    // this returns.
    layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return body;
}

QWidget* sectionHeader(const QString& title, const QString& description)
{
    auto* header = new QWidget;
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 8);
    QLabel* titleLabel = lineLabel(title);
    adjustPointSize(titleLabel, 1);
    setWeight(titleLabel, 500);
    layout->addWidget(titleLabel);
    if (!description.isEmpty()) {
        QLabel* descriptionLabel = plainLabel(description);
        descriptionLabel->setWordWrap(true);
        setPlaceholderColour(descriptionLabel);
        adjustPointSize(descriptionLabel, -2);
        layout->addWidget(descriptionLabel);
    }
    return header;
}

QFrame* separator()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* plainLabel(const QString& text)
{
    auto* label = new QLabel(text);
    // PlainText stops server-sent names containing < or & from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* lineLabel(const QString& text)
{
    return new ElidedLabel(text);
}

void makeSecondary(QLabel* label)
{
    setPlaceholderColour(label);
    adjustPointSize(label, -1);
}

QLabel* secondaryLabel(const QString& text)
{
    QLabel* label = lineLabel(text);
    makeSecondary(label);
    return label;
}

QHBoxLayout* listRow(QVBoxLayout*& textBlock)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 6, 0, 6);
    // Keeps a cut-short line clear of the button beside it.
    row->setSpacing(12);
    textBlock = new QVBoxLayout;
    textBlock->setSpacing(2);
    row->addLayout(textBlock);
    row->addStretch();
    return row;
}

QHBoxLayout* indentedRow(QAbstractButton* button)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 0, 0);
    row->addWidget(button);
    row->addStretch();
    return row;
}

void adjustPointSize(QWidget* widget, int delta)
{
    QFont font = widget->font();
    // Clamped at 7 points: a 9-point font with delta -4 becomes 7, not 5.
    font.setPointSizeF(qMax(font.pointSizeF() + delta, 7.0));
    widget->setFont(font);
}

void setWeight(QWidget* widget, int weight)
{
    QFont font = widget->font();
    // The int is cast straight to QFont::Weight, so callers pass Qt's 100 to 900 scale, such as
    // 500 or 600.
    font.setWeight(QFont::Weight(weight));
    widget->setFont(font);
}

// A role, not a colour taken from the palette of the moment, so the text
// follows a change of theme while the window is open.
void setPlaceholderColour(QWidget* widget)
{
    widget->setForegroundRole(QPalette::PlaceholderText);
}

void setTextColour(QWidget* widget, const QString& colour)
{
    QPalette palette = widget->palette();
    // QLabel paints its text with WindowText; an unparsable colour string gives an invalid QColor.
    palette.setColor(QPalette::WindowText, QColor::fromString(colour));
    widget->setPalette(palette);
}

} // namespace ZorvAccount::PageKit
