/*
 * Collects the members of an archive that an import or restore left out, each with its reason, and
 * builds the message the user sees. add keeps every name in a set, so a member named twice is
 * counted once, while only the first lines are stored. skip and fail raise the skipped or errors
 * count of the result only when add takes the name. report gives the count, the stored lines, and
 * how many more were not listed.
 */
#include "services/LeftOutMembers.h"

namespace {

// Few enough for a message box on a small screen at a large font.
constexpr qsizetype kLinesShown = 10;
// A name longer than this shows its start and its end.
constexpr qsizetype kLongestName = 64;

// A name may hold line ends and other controls: each shows as one mark.
QString shownName(const QString& name)
{
    // A name over 64 characters keeps 32 from each end around an ellipsis, so a 100-character name
    // shows as 65.
    QString shown = name.size() <= kLongestName
        ? name
        : name.left(kLongestName / 2) + QStringLiteral("\u2026") + name.right(kLongestName / 2);
    for (QChar& c : shown) {
        // Each control becomes one mark, so a name with a line end cannot break the report into
        // false lines.
        if (c.category() == QChar::Other_Control)
            c = QChar::ReplacementCharacter;
    }
    return shown;
}

} // namespace

bool LeftOutMembers::add(const QString& member, const QString& problem)
{
    if (m_names.contains(member))
        return false;
    m_names.insert(member);
    // Past the tenth line the name is still counted in report but its line is not kept.
    if (m_lines.size() < kLinesShown)
        m_lines.append(QStringLiteral("%1: %2").arg(shownName(member), problem));
    return true;
}

void LeftOutMembers::skip(const QString& member, const QString& problem, ImportResult* result)
{
    if (add(member, problem))
        ++result->skipped;
}

void LeftOutMembers::fail(const QString& member, const QString& problem, ImportResult* result)
{
    if (add(member, problem))
        ++result->errors;
}

std::function<bool(QFileDevice& file)> LeftOutMembers::copierOf(
    const ArchiveContents& archive, const ArchiveContents::Entry& member)
{
    // The lambda holds this, the archive and the entry by reference, so all three must outlive
    // every call of the copier.
    return [this, &archive, &member](QFileDevice& target) {
        QString problem;
        if (archive.copy(member, target, &problem))
            return true;
        // The failure goes through add only, so it raises neither the skipped nor the errors count
        // of any result.
        add(member.name, problem);
        return false;
    };
}

QString LeftOutMembers::kindProblem(ArchiveReader::Kind kind)
{
    switch (kind) {
    case ArchiveReader::Kind::Link:
        return QStringLiteral("it is a link, which is not followed");
    case ArchiveReader::Kind::Sparse:
        return QStringLiteral("it is a sparse file, which is not unpacked");
    case ArchiveReader::Kind::Other:
        return QStringLiteral("it is not a plain file");
    case ArchiveReader::Kind::File:
    case ArchiveReader::Kind::Folder:
        break;
    }
    return {};
}

QString LeftOutMembers::report() const
{
    if (m_names.isEmpty())
        return {};
    const qsizetype count = m_names.size();
    QString text = count == 1 ? QStringLiteral("1 member of the archive was not imported:")
                              : QStringLiteral("%1 members of the archive were not imported:").arg(count);
    text += QLatin1Char('\n') + m_lines.join(QLatin1Char('\n'));
    // With 15 names, 10 lines show and then "and 5 more".
    if (count > m_lines.size())
        text += QStringLiteral("\nand %1 more").arg(count - m_lines.size());
    return text;
}
