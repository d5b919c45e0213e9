#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

class QFileDevice;
class QIODevice;

// Writes a ZIP archive, as `zip` would, into a device that can seek (a file):
// members deflated, Zip64 records where sizes, offsets or the number of
// members need them. A false result leaves the device holding no usable
// archive; the caller then discards it.
class ZipWriter
{
public:
    // `modified` is the time every member is given.
    ZipWriter(QIODevice* output, const QDateTime& modified);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // `name` ends with "/".
    bool addFolder(const QString& name);
    bool addFile(const QString& name, QByteArrayView data);
    // Reads `source` from where it stands to its end, a piece at a time.
    bool addFile(const QString& name, QFileDevice* source);
    // Writes the central directory; nothing can be added afterwards.
    bool finish();

    QString errorString() const { return m_error; }

private:
    class Deflater;
    struct Member
    {
        QByteArray name;
        quint64 offset = 0;
        quint64 size = 0;
        quint64 compressedSize = 0;
        quint32 crc = 0;
        quint16 method = 0;
        bool folder = false;
    };

    bool write(QByteArrayView bytes);
    bool writeLocalHeader(const Member& member, bool zip64);
    bool fail(const QString& reason);

    QIODevice* m_output;
    quint16 m_dosTime = 0;
    quint16 m_dosDate = 0;
    quint64 m_position = 0;
    QList<Member> m_members;
    std::unique_ptr<Deflater> m_deflater;
    QByteArray m_buffer;
    QString m_error;
};
