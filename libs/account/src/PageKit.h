#pragma once

#include <QString>

class QAbstractButton;
class QFrame;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace ZorvAccount::PageKit {

// The layout every account page starts with: margins, its title, a gap.
QVBoxLayout* pageLayout(QWidget* page, const QString& title);

// A section title with an optional wrapped description under it.
QWidget* sectionHeader(const QString& title, const QString& description);

QFrame* separator();

// Text from outside is always shown as it is, never as markup.
QLabel* plainLabel(const QString& text);
// One line of plain text that is cut short with "…" rather than widen the page.
QLabel* lineLabel(const QString& text);
// Smaller text in the palette's placeholder colour.
void makeSecondary(QLabel* label);
// A line of secondary text.
QLabel* secondaryLabel(const QString& text);

// A row of text lines, a stretch, then whatever the caller adds at the end.
// textBlock receives the layout that takes the lines.
QHBoxLayout* listRow(QVBoxLayout*& textBlock);
// An empty body widget for a page that reloads, followed by a stretch; the
// body sits right after the page title.
QWidget* addBodyPlaceholder(QVBoxLayout* pageLayout);
// Deletes the page's current body and puts fresh in its place.
void replaceBody(QVBoxLayout* pageLayout, QWidget*& current, QWidget* fresh);
// A new body widget with a vertical layout of the given spacing.
QWidget* newBody(int spacing, QVBoxLayout*& layout);

// A button indented to line up with the rows.
QHBoxLayout* indentedRow(QAbstractButton* button);

// Moves the point size by delta, never below 7 points.
void adjustPointSize(QWidget* widget, int delta);
void setWeight(QWidget* widget, int weight);
void setPlaceholderColour(QWidget* widget);
void setTextColour(QWidget* widget, const QString& colour);

} // namespace ZorvAccount::PageKit
