#pragma once

#include "document/InlinePictures.h"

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

    // With keepPictures, "data:" pictures become attachments to be stored by the caller.
    PasteConversion(Kind kind, const QString& text, bool keepPictures, QObject* parent);
    // Waits for the worker when it is still running.
    ~PasteConversion() override;

    void start();
    // The pictures to store for the attachments the ops show; complete once finished.
    const QList<InlinePictureCollector::Kept>& pictures() const { return m_pictures.kept(); }

    // The conversion itself, on whichever thread calls it.
    static QJsonArray convert(Kind kind, const QString& text, InlinePictureCollector* pictures);

Q_SIGNALS:
    void finished(const QJsonArray& ops);

private:
    QThread* m_thread = nullptr;
    QJsonArray m_ops;
    InlinePictureCollector m_pictures;
};
