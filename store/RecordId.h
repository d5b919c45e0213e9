#pragma once

#include <QString>

// Note and notebook ids that arrive from outside (the notes service, and
// through it every other device on the account; archives) end up in file
// names, so only ids that can stand as one printable path segment are taken in.
namespace RecordId {

// Leaves room for a suffix within the 255 bytes most file systems allow for
// a file name.
constexpr qsizetype MaxUtf8Bytes = 200;

// Not empty, at most MaxUtf8Bytes as UTF-8, not "." or "..", and free of "/",
// "\", control, format and line or paragraph separator characters, of code
// points Unicode leaves unassigned and of lone UTF-16 surrogates.
bool isSafe(const QString& id);

} // namespace RecordId
