#pragma once

#include <QString>
#include <QTemporaryDir>

// A folder of the program's own in the temporary directory, removed when the
// work is done. A mark inside it tells it from a folder of the user's with a
// name like it, so the clean-up at the next start removes what a killed run
// left behind, and nothing else.
class WorkFolder
{
public:
    WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Made and marked.
    bool isValid() const;
    QString path() const;
    QString filePath(const QString& name) const;

    // Named, marked and owned as the program's work folders are, not a link,
    // and its maker is no longer running.
    static bool isLeftOver(const QString& folder);

private:
    QTemporaryDir m_folder;
    bool m_marked = false;
};
