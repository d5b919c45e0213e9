#pragma once

#include <QString>

class QWidget;

namespace ZorvAccount::Prompts {

// Modal Yes/No question, No the default; true only for Yes. The text is shown
// as plain text, since it may carry names from the server.
bool confirm(QWidget* parent, const QString& title, const QString& text);

// Modal information box with a single Ok button; plain text as above.
void inform(QWidget* parent, const QString& title, const QString& text);

} // namespace ZorvAccount::Prompts
