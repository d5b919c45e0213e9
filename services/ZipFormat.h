#pragma once

#include <QtGlobal>

// The numbers of the ZIP format that its reader and its writer share.
namespace ZipFormat {

constexpr quint32 kLocalSignature = 0x04034b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kZip64EndSignature = 0x06064b50;
constexpr quint32 kZip64LocatorSignature = 0x07064b50;
constexpr quint16 kZip64Field = 0x0001;
constexpr quint16 kUtf8Flag = 0x0800;
constexpr quint16 kStored = 0;
constexpr quint16 kDeflated = 8;
// Member data is read, packed and unpacked in pieces of this size, never whole.
constexpr qint64 kPieceSize = 256 * 1024;

} // namespace ZipFormat
