#pragma once

#include <QJsonArray>
#include <QObject>
#include <QString>

class QThread;

// Turns foreign rich text (HTML, Markdown) into note-body operations on a
// worker thread, so a paste of megabytes leaves the editor responsive.
class PasteConversion : public QObject
{
    Q_OBJECT

public:
    enum class Kind {
        Html,
        Markdown,
    };

    PasteConversion(Kind kind, const QString& text, QObject* parent);
    // Waits for the worker when it is still running.
    ~PasteConversion() override;

    void start();

Q_SIGNALS:
    void finished(const QJsonArray& ops);

private:
    QThread* m_thread = nullptr;
    QJsonArray m_ops;
};
