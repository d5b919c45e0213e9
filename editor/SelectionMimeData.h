#pragma once

#include <QFont>
#include <QMimeData>
#include <QTextDocumentFragment>

#include <memory>

// Clipboard and drag data of an editor selection: what the text edit offers
// (text, HTML, Markdown, ODF, all made on demand) plus the note-body
// operations of the selection, which a note editor reads first on paste.
class SelectionMimeData : public QMimeData
{
    Q_OBJECT

public:
    SelectionMimeData(QMimeData* textEditData, const QTextDocumentFragment& selection, const QFont& defaultFont);
    ~SelectionMimeData() override;

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    std::unique_ptr<QMimeData> m_textEditData;
    QTextDocumentFragment m_selection;
    QFont m_defaultFont;
};
