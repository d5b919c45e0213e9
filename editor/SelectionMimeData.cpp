/*
 * Offers the text edit's own mime data, owned here, plus one extra format: the selection's
 * note-body operations. Those are converted only when that format is requested, and every other
 * format is passed to the wrapped data unchanged.
 */
#include "editor/SelectionMimeData.h"

#include "editor/DeltaFragments.h"

#include <QJsonDocument>

SelectionMimeData::SelectionMimeData(
    QMimeData* textEditData, const QTextDocumentFragment& selection, const QFont& defaultFont)
    : m_textEditData(textEditData)
    , m_selection(selection)
    , m_defaultFont(defaultFont)
{ }

SelectionMimeData::~SelectionMimeData() = default;

QStringList SelectionMimeData::formats() const
{
    // The extra format is listed first, ahead of all the wrapped data's formats.
    return QStringList {DeltaFragments::kMimeType} + m_textEditData->formats();
}

bool SelectionMimeData::hasFormat(const QString& mimeType) const
{
    return mimeType == DeltaFragments::kMimeType || m_textEditData->hasFormat(mimeType);
}

QVariant SelectionMimeData::retrieveData(const QString& mimeType, QMetaType) const
{
    if (mimeType == DeltaFragments::kMimeType) {
        // Converted anew on every request for this format; nothing is cached between reads.
        const QJsonArray ops = DeltaFragments::opsOfFragment(m_selection, m_defaultFont);
        return QJsonDocument(ops).toJson(QJsonDocument::Compact);
    }
    return m_textEditData->data(mimeType);
}
