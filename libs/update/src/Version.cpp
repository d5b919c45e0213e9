/*
 * Parses dotted version text of one to three decimal pieces into major, minor and patch, with
 * missing pieces left at zero, and returns a default Version for any text it rejects. toString
 * always writes all three pieces, and the operators compare the three fields with major deciding
 * first.
 */
#include <ZorvUpdate/Version.h>

#include <QStringList>

#include <tuple>

namespace ZorvUpdate {

namespace {

constexpr qsizetype kMaxPieces = 3;

// A decimal number written as it is: no blanks and no plus sign around it,
// which QString::toInt would quietly accept.
bool isPlainNumber(const QString& piece)
{
    // A leading minus is allowed, so "-1" passes, while "-" alone leaves no digits and fails.
    const qsizetype firstDigit = piece.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (piece.size() == firstDigit)
        return false;
    for (qsizetype i = firstDigit; i < piece.size(); ++i) {
        if (piece.at(i) < QLatin1Char('0') || piece.at(i) > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

Version Version::parse(const QString& text)
{
    // Empty pieces are kept so that "1..2" or "1." fail below instead of being skipped.
    const QStringList pieces = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.isEmpty() || pieces.size() > kMaxPieces)
        return Version();

    // Pieces not given stay zero: "2.5" gives {2, 5, 0}.
    qint32 numbers[kMaxPieces] = {0, 0, 0};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        bool ok = false;
        numbers[i] = pieces.at(i).toInt(&ok, 10);
        // toInt also fails on values beyond qint32, and isPlainNumber rejects the " 7" and "+7"
        // that toInt accepts.
        if (!ok || !isPlainNumber(pieces.at(i)))
            return Version();
    }
    Version version;
    version.major = numbers[0];
    version.minor = numbers[1];
    version.patch = numbers[2];
    return version;
}

QString Version::toString() const
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

bool Version::operator==(const Version& other) const
{
    return major == other.major && minor == other.minor && patch == other.patch;
}

bool Version::operator<(const Version& other) const
{
    // Lexicographic, so 1.10.0 sorts after 1.9.5.
    return std::tie(major, minor, patch) < std::tie(other.major, other.minor, other.patch);
}

} // namespace ZorvUpdate
