/*
 * Turns an account error into text for the user: a known error code gives its fixed sentence,
 * otherwise the HTTP status picks a generic one.
 */
#include <ZorvAccount/AccountException.h>

namespace ZorvAccount {

namespace {

struct KnownError
{
    const char* code;
    const char* message;
};

constexpr KnownError knownErrors[] = {
    {"not_found", "The requested item was not found."},
    {"invalid_input", "Please check your input and try again."},
    {"forbidden", "You don't have permission to do that."},
    {"conflict", "This conflicts with an existing item."},
    {"seat_limit_reached", "Your group has reached its member limit."},
    {"already_member", "This person is already a member."},
    {"invitation_expired", "This invitation has expired."},
    {"export_pending", "Your data export is still processing."},
    {"account_deleted", "This account has been deleted."},
};

} // namespace

QString AccountException::userMessage() const
{
    // Order matters: a known code wins over the status, 401 over the 5xx range, and anything else
    // returns the message member unchanged.
    for (const KnownError& known : knownErrors) {
        if (code == QLatin1String(known.code))
            return QString::fromLatin1(known.message);
    }
    if (statusCode == 401)
        return QStringLiteral("Please sign in to continue.");
    if (statusCode >= 500)
        return QStringLiteral("Something went wrong. Please try again later.");
    return message;
}

} // namespace ZorvAccount
