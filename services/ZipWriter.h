#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <sys/types.h>

class QFileDevice;
class QIODevice;
struct archive;

// Writes a ZIP archive through libarchive into a device: members deflated,
// names in UTF-8 marked as such, Zip64 records where sizes, offsets or the
// number of members need them. A false result leaves the device holding no
// usable archive; the caller then discards it.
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
    static ssize_t writeOut(archive* zip, void* self, const void* data, size_t size);

    bool addHeader(const QString& name, bool folder, qint64 size);
    bool writeData(QByteArrayView data);
    bool fail(const QString& reason = QString());

    QIODevice* m_output;
    qint64 m_modified = 0;
    archive* m_archive = nullptr;
    bool m_open = false;
    QString m_error;
};
