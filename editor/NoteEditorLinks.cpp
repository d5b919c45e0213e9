#include "editor/EditorText.h"
#include "editor/NoteEditor.h"

#include "editor/DeltaFragments.h"
#include "editor/EmbedFormats.h"
#include "editor/SelectionMimeData.h"

#include "document/DeltaDocument.h"
#include "document/DeltaFormat.h"
#include "document/DeltaSerializer.h"
#include "document/EditorTheme.h"

#include <QScrollBar>

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextTable>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kAddressFieldMinWidth = 360;
// Pastes of more markup than this are read on a worker thread.
constexpr qsizetype kBackgroundConversionChars = 256 * 1024;
// Insertions of more text than this are laid out lazily.
constexpr qsizetype kLargeInsertChars = 200 * 1000;

QTextCharFormat linkFormat(const QString& address)
{
    QTextCharFormat format;
    format.setAnchor(true);
    format.setAnchorHref(address);
    format.setFontUnderline(true);
    format.setForeground(QBrush(EditorTheme::linkColor(), Qt::SolidPattern));
    return format;
}

// The two tests of text that arrives as plain text only, compiled once.
bool looksLikeHtml(const QString& text)
{
    static const QRegularExpression docMarker(
        QStringLiteral("^<(!doctype\\s+html|html\\b|body\\b|head\\b)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tagPair(
        QStringLiteral("<(p|div|span|h[1-6]|ul|ol|li|a|strong|em|b|i|table|tr|td|th|br|hr|img|pre|code|blockquote|"
                       "article|section|main|nav|header|footer|aside|figure|figcaption|dl|dt|dd)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1Char('<')))
        return false;
    return docMarker.match(trimmed).hasMatch() || tagPair.match(trimmed).hasMatch();
}

bool looksLikeMarkdown(const QString& text)
{
    if (text.isEmpty())
        return false;
    static const QList<QRegularExpression> signals_ = [] {
        const auto multiLine = QRegularExpression::MultilineOption;
        return QList<QRegularExpression> {
            QRegularExpression(QStringLiteral("^\\s{0,3}#{1,6}\\s+\\S"), multiLine),
            QRegularExpression(QStringLiteral("^\\s{0,3}[-*+]\\s+\\S"), multiLine),
            QRegularExpression(QStringLiteral("^\\s{0,3}\\d+\\.\\s+\\S"), multiLine),
            QRegularExpression(QStringLiteral("^\\s{0,3}>\\s+\\S"), multiLine),
            QRegularExpression(QStringLiteral("^\\s{0,3}```"), multiLine),
            QRegularExpression(QStringLiteral("^\\s*\\|.*\\|\\s*$"), multiLine),
            QRegularExpression(QStringLiteral("\\[[^\\]]+\\]\\([^)]+\\)")),
            QRegularExpression(QStringLiteral("^\\s*[-=]{3,}\\s*$"), multiLine),
        };
    }();
    for (const QRegularExpression& signal : signals_) {
        if (signal.match(text).hasMatch())
            return true;
    }
    return false;
}

QString withLineFeeds(QString text)
{
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

// An address without a scheme opens as a web address, with "https://" in
// front. What is plainly no web address, such as a link between another
// program's notes (":/" and an id) or a path, has nothing to open it; nor
// has a web address without a host.
std::optional<QUrl> openableUrl(const QString& address)
{
    static const QRegularExpression notWeb(QStringLiteral("^(?::/|/|\\./|\\.\\./|~)"));
    // "host:8080" would otherwise read as the scheme "host".
    static const QRegularExpression hostAndPort(QStringLiteral("^[^:/?#\\s]+:\\d{1,5}(?:[/?#]|$)"));
    static const QRegularExpression schemeFirst(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (notWeb.match(address).hasMatch())
        return std::nullopt;
    const bool hasScheme = schemeFirst.match(address).hasMatch() && !hostAndPort.match(address).hasMatch();
    const QUrl url(hasScheme ? address : QStringLiteral("https://") + address, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    const bool web = scheme == QLatin1StringView("http") || scheme == QLatin1StringView("https");
    if (!url.isValid() || (web && url.host().isEmpty()))
        return std::nullopt;
    // The notes' own addresses name records of the store: no program of the
    // system can open them.
    if (scheme == kAttachmentScheme.left(kAttachmentScheme.indexOf(QLatin1Char(':'))))
        return std::nullopt;
    return url;
}

bool opensWithoutAsking(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1StringView("http") || scheme == QLatin1StringView("https")
        || scheme == QLatin1StringView("mailto");
}

// Text in a header row is bold, as typed text there is; pasted runs bring
// their own weight, and what is saved must show as it will come back.
void emboldenInHeaderRow(const QTextCursor& end, int start)
{
    QTextTable* table = end.currentTable();
    if (!table || table->cellAt(end).row() >= table->format().headerRowCount())
        return;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCursor pasted(end.document());
    pasted.setPosition(start);
    pasted.setPosition(end.position(), QTextCursor::KeepAnchor);
    pasted.mergeCharFormat(bold);
    pasted.mergeBlockCharFormat(bold);
}

// A heading, list item, code line or quote: a paragraph that is more than text.
bool hasKindOfItsOwn(const QTextBlockFormat& format)
{
    const int level = format.property(HeaderLevelProperty).toInt();
    return (level >= 1 && level <= 6) || !format.stringProperty(ListTypeProperty).isEmpty()
        || format.hasProperty(CodeBlockProperty) || format.boolProperty(BlockquoteProperty);
}

} // namespace

void NoteEditor::insertLink(const QString& address)
{
    if (!canEdit())
        return;
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        cursor.mergeCharFormat(linkFormat(address));
    else
        cursor.insertText(address, linkFormat(address));
    setTextCursor(cursor);
}

std::optional<std::pair<QString, QString>> NoteEditor::promptLinkDialog(
    const QString& title, const QString& text, const QString& address)
{
    QDialog dialog(this);
    dialog.setWindowTitle(title);
    auto* textEdit = new QLineEdit(text, &dialog);
    auto* addressEdit = new QLineEdit(address, &dialog);
    addressEdit->setMinimumWidth(kAddressFieldMinWidth);
    auto* form = new QFormLayout;
    form->addRow(tr("Text:"), textEdit);
    form->addRow(tr("URL:"), addressEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    // A plain dialog of its content's size: nothing to maximise.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(form);
    layout->addWidget(buttons);
    if (!text.isEmpty()) {
        addressEdit->setFocus();
        addressEdit->selectAll();
    } else {
        textEdit->setFocus();
    }

    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QString trimmedAddress = addressEdit->text().trimmed();
    if (trimmedAddress.isEmpty())
        return std::nullopt;
    return std::make_pair(textEdit->text(), trimmedAddress);
}

void NoteEditor::promptInsertLink()
{
    if (!canEdit())
        return;
    const QTextCursor before = textCursor();
    const QString initialText = before.hasSelection() ? withLineFeeds(before.selectedText()) : QString();
    const auto result = promptLinkDialog(tr("Insert Link"), initialText, QStringLiteral("https://"));
    if (!result)
        return;
    const auto& [text, address] = *result;
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection() && text == initialText) {
        cursor.mergeCharFormat(linkFormat(address));
    } else {
        cursor.insertText(text.isEmpty() ? address : text, linkFormat(address));
        setTextCursor(cursor);
    }
}

std::optional<NoteEditor::LinkSpan> NoteEditor::linkSpanAt(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return std::nullopt;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const int start = fragment.position();
        const int end = start + fragment.length();
        if (start > position || end < position)
            continue;
        const QTextCharFormat format = fragment.charFormat();
        if (format.isAnchor() && !format.anchorHref().isEmpty())
            return LinkSpan {start, end, format.anchorHref()};
        return std::nullopt;
    }
    return std::nullopt;
}

void NoteEditor::openLink(const QString& address) const
{
    if (address.isEmpty())
        return;
    const std::optional<QUrl> url = openableUrl(address);
    if (!url) {
        QMessageBox notice(QMessageBox::Information, tr("Open Link"),
            tr("This link cannot be opened: it is not a web address.\n\n%1").arg(address), QMessageBox::Ok, window());
        notice.setTextFormat(Qt::PlainText);
        notice.exec();
        return;
    }
    if (!opensWithoutAsking(*url)) {
        // Other schemes start programs or open local files: the user sees the
        // whole address first.
        QMessageBox question(QMessageBox::Question, tr("Open Link"),
            tr("This link does not lead to a web page. Open it anyway?\n\n%1").arg(url->toString()),
            QMessageBox::Open | QMessageBox::Cancel, window());
        question.setTextFormat(Qt::PlainText);
        question.setDefaultButton(QMessageBox::Cancel);
        if (question.exec() != QMessageBox::Open)
            return;
    }
    QDesktopServices::openUrl(*url);
}

void NoteEditor::editLinkSpan(const LinkSpan& span)
{
    if (!canEdit())
        return;
    QTextCursor cursor(document());
    cursor.setPosition(span.start);
    cursor.setPosition(span.end, QTextCursor::KeepAnchor);
    const QString currentText = withLineFeeds(cursor.selectedText());
    const auto result = promptLinkDialog(tr("Edit Link"), currentText, span.href);
    if (!result)
        return;
    const auto& [text, address] = *result;
    if (text == currentText && address == span.href)
        return;
    if (text != currentText)
        cursor.insertText(text.isEmpty() ? address : text, linkFormat(address));
    else
        cursor.mergeCharFormat(linkFormat(address));
}

void NoteEditor::removeLinkSpan(const LinkSpan& span)
{
    if (!canEdit())
        return;
    QTextCursor cursor(document());
    cursor.setPosition(span.start);
    cursor.setPosition(span.end, QTextCursor::KeepAnchor);
    QTextCharFormat format = cursor.charFormat();
    // The link's own properties take the paragraph's values again, so the
    // text joins its plain neighbours and follows the theme's text colour.
    const QTextCharFormat paragraph = cursor.block().charFormat();
    for (const int property :
        {int(QTextFormat::IsAnchor), int(QTextFormat::AnchorHref), int(QTextFormat::TextUnderlineStyle),
            int(QTextFormat::FontUnderline), int(QTextFormat::ForegroundBrush)}) {
        if (paragraph.hasProperty(property))
            format.setProperty(property, paragraph.property(property));
        else
            format.clearProperty(property);
    }
    cursor.setCharFormat(format);
}

bool NoteEditor::canInsertFromMimeData(const QMimeData* source) const
{
    if (!source || !canEdit())
        return false;
    if (source->hasFormat(DeltaFragments::kMimeType) || source->hasFormat(QStringLiteral("text/markdown")))
        return true;
    return QTextEdit::canInsertFromMimeData(source);
}

void NoteEditor::insertFromMimeData(const QMimeData* source)
{
    if (!source || !canEdit())
        return;
    if (source->hasFormat(DeltaFragments::kMimeType)) {
        const QJsonDocument json = QJsonDocument::fromJson(source->data(DeltaFragments::kMimeType));
        if (json.isArray()) {
            insertDeltaFragment(json.array());
            return;
        }
    }
    if (source->hasFormat(QStringLiteral("text/markdown"))) {
        convertAndInsert(
            PasteConversion::Kind::Markdown, QString::fromUtf8(source->data(QStringLiteral("text/markdown"))));
        return;
    }
    if (source->hasHtml()) {
        convertAndInsert(PasteConversion::Kind::Html, source->html());
        return;
    }
    if (source->hasText()) {
        const QString text = source->text();
        if (looksLikeHtml(text)) {
            convertAndInsert(PasteConversion::Kind::Html, text);
            return;
        }
        if (looksLikeMarkdown(text)) {
            convertAndInsert(PasteConversion::Kind::Markdown, text);
            return;
        }
        // Only the text goes to the text edit: its own rich-text readers
        // would fetch the pictures and style sheets that markup refers to.
        QMimeData plain;
        plain.setText(text);
        QTextEdit::insertFromMimeData(&plain);
    }
}

void NoteEditor::convertAndInsert(PasteConversion::Kind kind, const QString& text)
{
    const bool keepPictures = canKeepPastedPictures();
    if (text.size() <= kBackgroundConversionChars) {
        InlinePictureCollector pictures;
        const QJsonArray ops = PasteConversion::convert(kind, text, keepPictures ? &pictures : nullptr);
        storePastedPictures(pictures.kept());
        insertDeltaFragment(ops);
        return;
    }
    // Megabytes of markup take seconds to read: that happens on a worker
    // thread, and the result goes where the paste was made, unless another
    // note was loaded meanwhile.
    auto* conversion = new PasteConversion(kind, text, keepPictures, this);
    // The selection goes at once; typing at the same spot meanwhile goes
    // after the pasted text.
    QTextCursor target = textCursor();
    if (target.hasSelection()) {
        target.removeSelectedText();
        setTextCursor(target);
    }
    target.setKeepPositionOnInsert(true);
    const quint64 generation = m_loadGeneration;
    connect(
        conversion, &PasteConversion::finished, this, [this, conversion, target, generation](const QJsonArray& ops) {
            conversion->deleteLater();
            if (generation != m_loadGeneration || !canEdit())
                return;
            storePastedPictures(conversion->pictures());
            QTextCursor at(document());
            at.setPosition(target.position());
            insertOpsAt(at, ops);
        });
    conversion->start();
}

QMimeData* NoteEditor::createMimeDataFromSelection() const
{
    QMimeData* data = QTextEdit::createMimeDataFromSelection();
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return data;
    return new SelectionMimeData(data, cursor.selection(), document()->defaultFont());
}

void NoteEditor::insertDeltaFragment(const QJsonArray& ops)
{
    insertOpsAt(textCursor(), ops);
}

void NoteEditor::insertOpsAt(QTextCursor cursor, const QJsonArray& ops)
{
    if (ops.isEmpty() || !canEdit())
        return;
    const bool inCell = cursor.currentTable() != nullptr;
    const DeltaFragments::CellPaste split
        = inCell ? DeltaFragments::splitForCell(ops) : DeltaFragments::CellPaste {{}, ops};
    const QFont font = document()->defaultFont();
    const bool large = DeltaFragments::textLength(ops) > kLargeInsertChars;
    const int start = cursor.selectionStart();

    const auto insert = [&] {
        cursor.beginEditBlock();
        if (!split.cellOps.isEmpty()) {
            cursor.insertFragment(DeltaFragments::fragmentOfOps(split.cellOps, font));
            emboldenInHeaderRow(cursor, start);
        }
        if (!split.blockOps.isEmpty()) {
            // Attachments and dividers do not live inside cells: they go to a
            // paragraph of their own after the table. Outside tables the
            // cursor stays where it is.
            cursor = EmbedFormats::paragraphAfterTable(cursor);
            insertParagraphs(cursor, split.blockOps);
        }
        EmbedFormats::unframeBlocks(cursor.document(), std::min(start, cursor.position()), cursor.position());
        cursor.endEditBlock();
    };
    if (!large) {
        insert();
        setTextCursor(cursor);
        return;
    }
    // A large insertion is laid out lazily, like a loaded note; the caret
    // stays where the paste began, so nothing below it must be laid out first.
    const int scroll = verticalScrollBar()->value();
    withDetachedLayout(insert);
    QTextCursor caret(document());
    caret.setPosition(start);
    setTextCursor(caret);
    restoreScroll(scroll);
}

void NoteEditor::insertParagraphs(QTextCursor& cursor, const QJsonArray& ops)
{
    // The cursor's document: a large paste is made while the editor shows another.
    QTextDocument* note = cursor.document();
    cursor.removeSelectedText();
    const QTextBlock target = cursor.block();
    const QTextBlockFormat targetFormat = target.blockFormat();
    const QTextCharFormat targetCharFormat = target.charFormat();
    const bool targetEmpty = target.length() == 1;
    const int start = cursor.position();
    const int tailLength = target.position() + target.length() - 1 - start;
    const QTextDocumentFragment fragment = DeltaFragments::fragmentOfOps(ops, note->defaultFont(), true);
    if (fragment.isEmpty())
        return;
    cursor.insertFragment(fragment);

    // The first pasted paragraph stands after the break at start, with its
    // own formats; the text after the cursor has joined the last one.
    const QTextBlock first = note->findBlock(start + 1);
    const QTextBlockFormat firstFormat = first.blockFormat();
    const QTextCharFormat firstCharFormat = first.charFormat();
    const bool several = cursor.block() != first;
    const int firstLength = (several ? first.position() + first.length() - 1 : cursor.position()) - (start + 1);
    QTextCursor leadingBreak(note);
    leadingBreak.setPosition(start);
    leadingBreak.setPosition(start + 1, QTextCursor::KeepAnchor);
    leadingBreak.removeSelectedText();

    // The first pasted paragraph joins the paragraph at the cursor and takes
    // its look. Into an empty paragraph a heading, list item, code line or
    // quote comes as it is.
    const QTextBlock joined = note->findBlock(start);
    const bool ownKind = targetEmpty && hasKindOfItsOwn(firstFormat);
    if (targetEmpty) {
        // Which of the two paragraphs Qt keeps depends on which was empty.
        QTextCursor whole(joined);
        whole.setBlockFormat(ownKind ? firstFormat : targetFormat);
        whole.setBlockCharFormat(ownKind ? firstCharFormat : targetCharFormat);
    }
    if (!ownKind)
        restyleText(joined, start, start + firstLength, firstFormat);
    if (several && tailLength > 0)
        restyleText(cursor.block(), cursor.position(), cursor.position() + tailLength, targetFormat);
}

void NoteEditor::insertDivider()
{
    if (!canEdit())
        return;
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    if (cursor.currentTable()) {
        cursor = EmbedFormats::paragraphAfterTable(cursor);
    } else {
        cursor.clearSelection();
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.insertBlock();
    }
    // The divider's line is a plain paragraph, whatever line it was made from.
    cursor.setBlockFormat(EmbedFormats::plainParagraphFormat());
    cursor.setBlockCharFormat(EmbedFormats::plainParagraphCharFormat());
    cursor.insertText(QString(EmbedFormats::kObjectReplacement), EmbedFormats::dividerFormat());
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.endEditBlock();
    setTextCursor(cursor);
}
