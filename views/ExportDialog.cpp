/*
 * Builds a dialog with three exclusive format choices in a group box and an attachments check box;
 * after exec the caller reads the choices through selectedFormat and includeAttachments.
 */
#include "views/ExportDialog.h"

#include "services/ExportService.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

ExportDialog::ExportDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Export Note"));
    setMinimumWidth(300);

    auto* layout = new QVBoxLayout(this);

    auto* formatBox = new QGroupBox(tr("Format"), this);
    auto* formatLayout = new QVBoxLayout(formatBox);
    m_markdownButton = new QRadioButton(tr("Markdown (.md)"), formatBox);
    m_htmlButton = new QRadioButton(tr("HTML (.html)"), formatBox);
    m_pdfButton = new QRadioButton(tr("PDF (.pdf)"), formatBox);
    formatLayout->addWidget(m_markdownButton);
    formatLayout->addWidget(m_htmlButton);
    formatLayout->addWidget(m_pdfButton);
    // Markdown starts checked, so one of the three auto-exclusive buttons in the group box is
    // always checked.
    m_markdownButton->setChecked(true);
    layout->addWidget(formatBox);

    m_attachmentsCheck = new QCheckBox(tr("Include attachments (ZIP bundle)"), this);
    layout->addWidget(m_attachmentsCheck);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

int ExportDialog::selectedFormat() const
{
    // Html is tested first and Pdf second; any other state, including Markdown checked, gives
    // Markdown.
    if (m_htmlButton->isChecked())
        return int(ExportService::Format::Html);
    if (m_pdfButton->isChecked())
        return int(ExportService::Format::Pdf);
    return int(ExportService::Format::Markdown);
}

bool ExportDialog::includeAttachments() const
{
    // Independent of the format: the box can be ticked with any of the three formats.
    return m_attachmentsCheck->isChecked();
}
