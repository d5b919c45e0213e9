#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class AttachmentRepository;
class QFileDevice;
class QTemporaryDir;

// Attachment files written together with their rows (an import, a restore):
// kept in a hidden folder of the attachments directory until the rows are
// committed, then moved into place, so that an interrupted write leaves no
// file that no row names. What a crash leaves is settled at the next start.
class AttachmentStage
{
public:
    AttachmentStage();
    // Removes whatever was not published.
    ~AttachmentStage();
    AttachmentStage(const AttachmentStage&) = delete;
    AttachmentStage& operator=(const AttachmentStage&) = delete;

    // Writes the file of attachment `id` through `write`, which gets it open
    // for writing and tells whether all went well. False, with a warning, for
    // an id that is not accepted and for a failed write.
    bool add(const QString& id, const std::function<bool(QFileDevice& file)>& write);
    bool add(const QString& id, const QByteArray& data);
    bool contains(const QString& id) const { return m_ids.contains(id); }
    // Leaves a staged file out of the publication (its row was refused).
    void discard(const QString& id);

    // Puts the staged files on the disk; call before committing their rows.
    bool sync();
    // After the commit: moves the files into the attachments directory, where
    // a file of the same id already there keeps its bytes.
    void publish();

    // At start, before anything writes attachments: the files of stages an
    // interrupted run left behind come into place where their row exists and
    // their own file does not, and are removed otherwise; so are the
    // temporary files of writes that never finished.
    static void settleAbandoned(const AttachmentRepository& attachments);

private:
    QString pathOf(const QString& id) const;

    std::unique_ptr<QTemporaryDir> m_folder;
    // Looked up once per file of a restore that may hold a great many.
    QSet<QString> m_ids;
};
