#pragma once

#include <ZorvFeedback/feedback_export.h>

#include <QString>
#include <QUrl>

class QWidget;

namespace ZorvFeedback {

// Where the feedback page lives and how the request is tagged.
struct ZORVFEEDBACK_EXPORT Config
{
    Config() = default;
    ~Config() = default;
    Config(const Config&) = default;
    Config& operator=(const Config&) = default;
    Config(Config&&) = default;
    Config& operator=(Config&&) = default;

    QString tags;
    QUrl baseUrl;
};

// baseUrl with a path ending in "/" and the single query item "tags".
ZORVFEEDBACK_EXPORT QUrl buildFeedbackUrl(const Config& config);

// Opens the feedback page in the user's browser; parent is not used.
ZORVFEEDBACK_EXPORT void openFeedback(const Config& config, QWidget* parent);

} // namespace ZorvFeedback
