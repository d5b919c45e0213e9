#pragma once

#include <QDialog>

class QCheckBox;
class QRadioButton;

// Asks for the export format of a note and whether its attachments go along.
class ExportDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ExportDialog(QWidget* parent);

    // An ExportService::Format value: 0 Markdown, 1 HTML, 2 PDF.
    int selectedFormat() const;
    bool includeAttachments() const;

private:
    QRadioButton* m_markdownButton;
    QRadioButton* m_htmlButton;
    QRadioButton* m_pdfButton;
    QCheckBox* m_attachmentsCheck;
};
