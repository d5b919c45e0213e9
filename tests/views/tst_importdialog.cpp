/*
 * Drives ImportDialog through its pages with mouse clicks, as a user would, and checks the result
 * page text, the note and notebook counts in the fixture's store, and the AppState signals. Each
 * test gets a fresh fixture and temporary directory. ArchiveFiles writes member files there and
 * packs them with the system tar or zip, which is why initTestCase skips everything when those
 * programs are missing. The file chooser is modal, so answerNextFileDialog or onNextModal is armed
 * before the click that opens it. clickNext presses Commit or Next by the current page, and
 * waitForResult polls until the result page is current. Some tests use a 1 ms timer to watch the
 * wizard while the import runs.
 */
#include "DialogStateFixture.h"

#include "app/EnglishPlurals.h"
#include "views/ImportDialog.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWizard>

#include <memory>
#include <optional>

namespace {

// Set at build time; the sample-based test skips when this folder does not exist.
const QString kSamples = QStringLiteral(ZORV_IMPORT_SAMPLES_DIR);
// 32 characters, the same length as the ids noteId builds.
const QString kFolderId = QStringLiteral("f0000000000000000000000000000001");
const QString kResourceId = QStringLiteral("a0000000000000000000000000000001");

QString noteId(int n)
{
    // Pads with zeros to 32 digits: noteId(2) is 31 zeros followed by 2.
    return QStringLiteral("%1").arg(n, 32, 10, QLatin1Char('0'));
}

// One Joplin item file: the text, a blank line and the metadata.
QByteArray joplinItem(const QString& text, const QString& id, int type, const QString& metadata = {})
{
    // For example, joplinItem("Travel", kFolderId, 2) gives "Travel", a blank line, "id: " with
    // the folder id, then "type_: 2" with no newline at the end.
    QString item = text + QStringLiteral("\n\nid: ") + id + QLatin1Char('\n');
    if (!metadata.isEmpty())
        item += metadata + QLatin1Char('\n');
    return (item + QStringLiteral("type_: %1").arg(type)).toUtf8();
}

QByteArray json(const QJsonObject& object)
{
    // Compact output puts each member's JSON on a single line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray pngBytes()
{
    // A 1×1 PNG.
    return QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}

// Files written into a directory of their own, then packed by the real archivers.
class ArchiveFiles
{
public:
    // The directory is not created here; add() creates folders as each file needs them.
    explicit ArchiveFiles(const QString& dir)
        : m_dir(dir)
    { }

    ArchiveFiles& add(const QString& name, const QByteArray& data)
    {
        // A name may contain subfolders, as "resources/<id>.png" does; mkpath creates them.
        const QString path = QDir(m_dir).filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // A failed write only logs a warning. The name is still recorded, so the archiver runs and
        // the failure shows up later in the import result.
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            qWarning("cannot write %s", qPrintable(path));
        // Names go to the archiver in the order they were added.
        m_names.append(name);
        return *this;
    }

    // -C makes tar store the names relative to m_dir rather than as absolute paths.
    bool tar(const QString& archive) const { return run("tar", QStringList {"-cf", archive, "-C", m_dir} + m_names); }
    // zip resolves the names against m_dir, which run() sets as the working directory; the archive
    // path is given as passed.
    bool zip(const QString& archive) const { return run("zip", QStringList {"-q", archive} + m_names); }

private:
    bool run(const QString& program, const QStringList& arguments) const
    {
        QProcess process;
        process.setWorkingDirectory(m_dir);
        process.start(program, arguments);
        // False if the program cannot start, runs longer than 30 s, crashes or exits with a
        // non-zero code.
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    QString m_dir;
    QStringList m_names;
};

enum class Format { Joplin, NoteStation };

} // namespace

// Lets Format be used as a QTest column type and read with QFETCH.
Q_DECLARE_METATYPE(Format)

class TestImportDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void importsASmallArchive_data();
    void importsASmallArchive();
    void importsTheRealSamples_data();
    void importsTheRealSamples();
    void leftOutMembersAreNamedUnderTheCounts();
    void unreadableArchiveEndsWithTheError_data();
    void unreadableArchiveEndsWithTheError();
    void noFileEndsWithoutAnImport();
    void importRunsOncePerVisitOfTheProgressPage();
    void importWaitsForTheProgressPageToBeCurrent();
    void closingDuringTheImportIsRefused();
    void fileChooserFollowsTheFormatAndKeepsTheChoiceOnCancel_data();
    void fileChooserFollowsTheFormatAndKeepsTheChoiceOnCancel();

private:
    QString smallJex();
    QString smallNsx();
    QString writeFile(const QString& name, const QByteArray& data);
    std::unique_ptr<ImportDialog> openWizard();
    void chooseFormat(ImportDialog& wizard, Format format);
    void chooseFile(ImportDialog& wizard, const QString& path);
    void clickNext(ImportDialog& wizard);
    void clickBack(ImportDialog& wizard);
    QString resultText(const ImportDialog& wizard) const;
    bool waitForResult(const ImportDialog& wizard) const;
    QString runImport(Format format, const QString& path);

    std::unique_ptr<DialogStateFixture> m_fixture;
    std::unique_ptr<QTemporaryDir> m_files;
};

void TestImportDialog::initTestCase()
{
    // Counted texts read as the program shows them.
    QCoreApplication::installTranslator(new EnglishPlurals(this));
    // A QSKIP in initTestCase skips every test function in this class.
    if (QStandardPaths::findExecutable("zip").isEmpty() || QStandardPaths::findExecutable("unzip").isEmpty()
        || QStandardPaths::findExecutable("tar").isEmpty())
        QSKIP("zip, unzip and tar are needed; run scripts/setup.sh");
}

void TestImportDialog::init()
{
    m_fixture = std::make_unique<DialogStateFixture>();
    QVERIFY(m_fixture->isReady());
    // A fresh directory per test, so archives and member folders never collide between tests.
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_files->isValid());
}

void TestImportDialog::cleanup()
{
    // The fixture is dropped before the files.
    m_fixture.reset();
    m_files.reset();
}

// Two notes in a folder, one of them with an image.
QString TestImportDialog::smallJex()
{
    // The member folder and the archive are siblings, so the archive never packs itself.
    const QString dir = m_files->filePath("jex");
    const QString archive = m_files->filePath("small.jex");
    ArchiveFiles files(dir);
    // A folder item with type 2, two type-1 notes that point to it through parent_id, and a type-4
    // resource with its bytes under resources/. Note 1 refers to the resource as ":/<id>", which
    // yields the "Attachments: 1" line.
    files.add(kFolderId + ".md", joplinItem("Travel", kFolderId, 2))
        .add(noteId(1) + ".md",
            joplinItem(QString("Lighthouse inventory\n\nsocks and ![](:/%1)").arg(kResourceId), noteId(1), 1,
                "parent_id: " + kFolderId))
        .add(noteId(2) + ".md", joplinItem("Tickets\n\nferry at nine", noteId(2), 1, "parent_id: " + kFolderId))
        .add(kResourceId + ".md", joplinItem("map.png", kResourceId, 4, "mime: image/png\nfile_extension: png"))
        .add("resources/" + kResourceId + ".png", pngBytes());
    // A failed tar only warns; the test then fails on the result text.
    if (!files.tar(archive))
        qWarning("tar failed");
    return archive;
}

// Two notes in a notebook.
QString TestImportDialog::smallNsx()
{
    const QString dir = m_files->filePath("nsx");
    const QString archive = m_files->filePath("small.nsx");
    ArchiveFiles files(dir);
    // config.json lists the notebook id and both note ids. Each member is named by its id, and
    // both notes point to "nb1" through parent_id.
    files.add("config.json", json({{"notebook", QJsonArray {"nb1"}}, {"note", QJsonArray {"n1", "n2"}}}))
        .add("nb1", json({{"title", "Travel"}}))
        .add("n1", json({{"title", "Lighthouse inventory"}, {"parent_id", "nb1"}, {"content", "<p>socks</p>"}}))
        .add("n2", json({{"title", "Tickets"}, {"parent_id", "nb1"}, {"content", "<p>ferry at nine</p>"}}));
    if (!files.zip(archive))
        qWarning("zip failed");
    return archive;
}

QString TestImportDialog::writeFile(const QString& name, const QByteArray& data)
{
    const QString path = m_files->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

std::unique_ptr<ImportDialog> TestImportDialog::openWizard()
{
    // No parent window; the returned pointer owns the wizard, so it is destroyed when the test or
    // runImport ends.
    auto wizard = std::make_unique<ImportDialog>(m_fixture->state(), nullptr);
    wizard->show();
    if (!QTest::qWaitForWindowExposed(wizard.get()))
        qWarning("import wizard not shown");
    return wizard;
}

void TestImportDialog::chooseFormat(ImportDialog& wizard, Format format)
{
    // A failed check here returns from this helper only; the calling test goes on and fails later,
    // at the next check.
    QCOMPARE(wizard.currentId(), int(ImportDialog::FormatPage));
    const QString text = format == Format::Joplin ? "Joplin Export (.jex)" : "Synology NoteStation (.nsx)";
    // The radio button is matched by its exact label text.
    for (QRadioButton* button : wizard.currentPage()->findChildren<QRadioButton*>()) {
        if (button->text() == text)
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }
}

// Types the path into the file chooser that Browse... opens.
void TestImportDialog::chooseFile(ImportDialog& wizard, const QString& path)
{
    // Armed before the Browse click, because the chooser that opens is modal and would block the
    // click.
    answerNextFileDialog(path);
    QAbstractButton* browse = nullptr;
    for (QAbstractButton* button : wizard.currentPage()->findChildren<QAbstractButton*>()) {
        if (button->text() == QStringLiteral("Browse..."))
            browse = button;
    }
    // If no button carries that text, the check fails and no chooser is opened.
    QVERIFY(browse);
    QTest::mouseClick(browse, Qt::LeftButton);
}

void TestImportDialog::clickNext(ImportDialog& wizard)
{
    // On a commit page QWizard shows Commit in place of Next, so the helper presses whichever one
    // is in use.
    QAbstractButton* next
        = wizard.button(wizard.currentPage()->isCommitPage() ? QWizard::CommitButton : QWizard::NextButton);
    QTest::mouseClick(next, Qt::LeftButton);
}

void TestImportDialog::clickBack(ImportDialog& wizard)
{
    QTest::mouseClick(wizard.button(QWizard::BackButton), Qt::LeftButton);
}

QString TestImportDialog::resultText(const ImportDialog& wizard) const
{
    // The first label on the result page holds the summary text.
    return wizard.page(ImportDialog::ResultPage)->findChild<QLabel*>()->text();
}

bool TestImportDialog::waitForResult(const ImportDialog& wizard) const
{
    // Polls for up to 30 s; returns false if the result page never becomes current.
    return QTest::qWaitFor([&wizard] { return wizard.currentId() == ImportDialog::ResultPage; }, 30000);
}

// Goes through the four pages as a user would and gives the result text.
QString TestImportDialog::runImport(Format format, const QString& path)
{
    const auto wizard = openWizard();
    chooseFormat(*wizard, format);
    clickNext(*wizard);
    chooseFile(*wizard, path);
    clickNext(*wizard);
    // On a timeout a marker text is returned, so the caller's comparison prints it.
    if (!waitForResult(*wizard))
        return QStringLiteral("(the wizard never reached the result page)");
    return resultText(*wizard);
}

void TestImportDialog::importsASmallArchive_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QString>("expected");
    // Only the .jex archive holds an image, hence the attachments line.
    QTest::newRow("Joplin") << Format::Joplin << "Imported: 2 notes\nAttachments: 1";
    QTest::newRow("NoteStation") << Format::NoteStation << "Imported: 2 notes";
}

void TestImportDialog::importsASmallArchive()
{
    QFETCH(Format, format);
    QFETCH(QString, expected);
    const QString archive = format == Format::Joplin ? smallJex() : smallNsx();
    // Counts are compared with the number before the import, not with fixed totals.
    const int notesBefore = m_fixture->count("notes");
    // The spies are attached before the wizard opens, so every emission during the import is
    // counted.
    QSignalSpy notesChanged(m_fixture->state(), &AppState::notesChanged);
    QSignalSpy notebooksChanged(m_fixture->state(), &AppState::notebooksChanged);

    const auto wizard = openWizard();
    QCOMPARE(wizard->windowTitle(), QStringLiteral("Import Notes"));
    chooseFormat(*wizard, format);
    clickNext(*wizard);
    QCOMPARE(wizard->currentId(), int(ImportDialog::FilePage));
    chooseFile(*wizard, archive);
    QCOMPARE(wizard->currentPage()->findChild<QLabel*>()->text(), archive);
    clickNext(*wizard);
    QCOMPARE(wizard->currentId(), int(ImportDialog::ProgressPage));
    // On entering the progress page the Commit button starts disabled.
    QVERIFY(!wizard->button(QWizard::CommitButton)->isEnabled());

    // Seen from inside the import, at each note.
    struct Step
    {
        // The progress bar's new value.
        int value;
        // The bar's maximum at that moment.
        int maximum;
        // Whether Commit could be clicked during that step.
        bool commitEnabled;
        // How many notesChanged signals had come by that step.
        qsizetype notesSignals;
        // The progress page's label text at that step.
        QString label;
    };
    QList<Step> steps;
    auto* bar = wizard->currentPage()->findChild<QProgressBar*>();
    // Value 0 is skipped; only steps that report progress are recorded.
    connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
        if (value > 0)
            steps.append({value, bar->maximum(), wizard->button(QWizard::CommitButton)->isEnabled(),
                notesChanged.count(), wizard->currentPage()->findChild<QLabel*>()->text()});
    });
    QVERIFY(waitForResult(*wizard));

    QCOMPARE(resultText(*wizard), expected);
    QCOMPARE(m_fixture->count("notes"), notesBefore + 2);
    QCOMPARE(m_fixture->count("notes", "body LIKE '%Lighthouse inventory%'"), 1);
    QCOMPARE(m_fixture->count("notes", "body LIKE '%ferry at nine%'"), 1);
    QCOMPARE(m_fixture->count("notebooks", "name = 'Travel'"), 1);
    // One signal of each kind for the whole import, not one per note.
    QCOMPARE(notesChanged.count(), 1);
    QCOMPARE(notebooksChanged.count(), 1);

    // The import runs on a thread of its own: reports that come faster than
    // the window takes them replace each other, and the last one, the final
    // write's, always shows.
    QCOMPARE(wizard->page(ImportDialog::ProgressPage)->findChild<QLabel*>()->text(),
        QStringLiteral("Writing the imported notes..."));
    // Values rise strictly. The maximum is 2 for the two notes, and no notesChanged arrives before
    // the import ends.
    for (int i = 0; i < steps.size(); ++i) {
        QVERIFY(i == 0 || steps.at(i).value > steps.at(i - 1).value);
        QCOMPARE(steps.at(i).maximum, 2);
        QVERIFY2(!steps.at(i).commitEnabled, "Commit is usable while the import runs");
        QCOMPARE(steps.at(i).notesSignals, 0);
        QVERIFY2(steps.at(i).label.startsWith("Importing"), qPrintable(steps.at(i).label));
    }

    // The result page allows no way back; Finish closes the wizard with Accepted.
    QVERIFY(!wizard->button(QWizard::BackButton)->isEnabled());
    QVERIFY(wizard->button(QWizard::FinishButton)->isVisible());
    QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
    QVERIFY(!wizard->isVisible());
    QCOMPARE(wizard->result(), int(QDialog::Accepted));
}

void TestImportDialog::importsTheRealSamples_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QString>("path");
    // With no samples folder no rows are added, and the test body skips as well.
    if (!QDir(kSamples).exists())
        return;
    // Files are sorted by name, and each row is named after its file.
    for (const QString& name : QDir(kSamples + "/jex").entryList({"*.jex"}, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(name)) << Format::Joplin << kSamples + "/jex/" + name;
    for (const QString& name : QDir(kSamples + "/nsx").entryList({"*.nsx"}, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(name)) << Format::NoteStation << kSamples + "/nsx/" + name;
}

void TestImportDialog::importsTheRealSamples()
{
    if (!QDir(kSamples).exists())
        QSKIP("the sample archives are not here (" ZORV_IMPORT_SAMPLES_DIR ")");
    QFETCH(Format, format);
    QFETCH(QString, path);
    const int notesBefore = m_fixture->count("notes");
    QSignalSpy notesChanged(m_fixture->state(), &AppState::notesChanged);

    const QString text = runImport(format, path);
    // "notes?" matches both "1 note" and "2 notes".
    static const QRegularExpression imported("^Imported: (\\d+) notes?");
    const QRegularExpressionMatch match = imported.match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    const int count = match.captured(1).toInt();
    QVERIFY2(count > 0, qPrintable(text));
    // Error details follow a blank line, so a text without one carries no error section.
    QVERIFY2(!text.contains("\n\n"), qPrintable(text));
    QCOMPARE(m_fixture->count("notes"), notesBefore + count);
    QCOMPARE(notesChanged.count(), 1);
}

// What an archive lacked shows under the counts, each member with its reason.
void TestImportDialog::leftOutMembersAreNamedUnderTheCounts()
{
    const QString archive = m_files->filePath("gaps.nsx");
    // This picture's md5 has no member in the zip, so it is listed as file_feed.
    const QJsonObject picture {{"md5", "feed"}, {"name", "map.png"}, {"type", "image"}};
    ArchiveFiles files(m_files->filePath("gaps"));
    // config.json lists "gone", which is never added, and no notebooks at all.
    files.add("config.json", json({{"note", QJsonArray {"n1", "gone", "n2"}}}))
        .add("n1", json({{"title", "Lighthouse inventory"}, {"attachment", QJsonObject {{"_1", picture}}}}))
        .add("n2", json({{"title", "Tickets"}}));
    QVERIFY(files.zip(archive));
    // Both notes still import. The two missing members count as errors and are listed after the
    // blank line.
    QCOMPARE(runImport(Format::NoteStation, archive),
        QStringLiteral("Imported: 2 notes\nErrors: 2\n\n"
                       "2 members of the archive were not imported:\n"
                       "file_feed: the archive does not hold it\n"
                       "gone: the archive does not hold it"));
}

void TestImportDialog::unreadableArchiveEndsWithTheError_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // 1100 bytes of text that cannot be read as a tar archive.
    QTest::newRow("Joplin: not an archive") << Format::Joplin << "broken.jex" << QByteArray("no tar here").repeated(100)
                                            << "Failed to read archive or archive is empty";
    QTest::newRow("NoteStation: not an archive")
        << Format::NoteStation << "broken.nsx" << QByteArray("no zip here") << "Failed to extract archive: ";
    // Empty bytes select a real zip that holds no config.json; it is built below.
    QTest::newRow("NoteStation: zip without config")
        << Format::NoteStation << "noconfig.nsx" << QByteArray() << "No config.json found in archive";
}

void TestImportDialog::unreadableArchiveEndsWithTheError()
{
    QFETCH(Format, format);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QString path;
    // Here the zip holds only note.txt.
    if (bytes.isEmpty()) {
        path = m_files->filePath(fileName);
        QVERIFY(ArchiveFiles(m_files->filePath("plain")).add("note.txt", "hello").zip(path));
    } else {
        path = writeFile(fileName, bytes);
    }
    const int notesBefore = m_fixture->count("notes");

    const QString text = runImport(format, path);
    // Checked with startsWith, because the extraction error can carry the archiver's message after
    // the prefix.
    QVERIFY2(text.startsWith("Imported: 0 notes\nErrors: 1\n\n" + error), qPrintable(text));
    // A failed import adds no notes.
    QCOMPARE(m_fixture->count("notes"), notesBefore);
}

void TestImportDialog::noFileEndsWithoutAnImport()
{
    const int notesBefore = m_fixture->count("notes");
    const auto wizard = openWizard();
    // Leaves the format page without choosing anything, and the file page without pressing Browse.
    clickNext(*wizard);
    QCOMPARE(wizard->currentPage()->findChild<QLabel*>()->text(), QStringLiteral("No file selected"));
    clickNext(*wizard);
    QCOMPARE(wizard->currentId(), int(ImportDialog::ProgressPage));
    QVERIFY(waitForResult(*wizard));
    // Even with no file, the wizard passes through the progress page to a result.
    QCOMPARE(resultText(*wizard), QStringLiteral("No file was selected."));
    QCOMPARE(m_fixture->count("notes"), notesBefore);
}

void TestImportDialog::importRunsOncePerVisitOfTheProgressPage()
{
    const QString archive = smallJex();
    const int notesBefore = m_fixture->count("notes");
    const auto wizard = openWizard();
    clickNext(*wizard);
    chooseFile(*wizard, archive);
    // In and out of the progress page before its import starts, then in again.
    clickNext(*wizard);
    QCOMPARE(wizard->currentId(), int(ImportDialog::ProgressPage));
    clickBack(*wizard);
    QCOMPARE(wizard->currentId(), int(ImportDialog::FilePage));
    clickNext(*wizard);
    QVERIFY(waitForResult(*wizard));
    // Waits a little longer, so a second import, had one started, would show in the counts.
    QTest::qWait(300);
    QCOMPARE(resultText(*wizard), QStringLiteral("Imported: 2 notes\nAttachments: 1"));
    QCOMPARE(m_fixture->count("notes"), notesBefore + 2);
}

void TestImportDialog::importWaitsForTheProgressPageToBeCurrent()
{
    const QString archive = smallJex();
    const int notesBefore = m_fixture->count("notes");
    const auto wizard = openWizard();
    clickNext(*wizard);
    chooseFile(*wizard, archive);
    clickNext(*wizard);
    clickBack(*wizard);
    // 400 ms on the file page: no import starts and the result label stays empty.
    QTest::qWait(400);
    QCOMPARE(wizard->currentId(), int(ImportDialog::FilePage));
    QCOMPARE(m_fixture->count("notes"), notesBefore);
    QVERIFY(resultText(*wizard).isEmpty());
}

void TestImportDialog::closingDuringTheImportIsRefused()
{
    const QString archive = smallNsx();
    const auto wizard = openWizard();
    chooseFormat(*wizard, Format::NoteStation);
    clickNext(*wizard);
    chooseFile(*wizard, archive);
    // Empty until the timer sees the import running, then holds what close() returned.
    std::optional<bool> closeAccepted;
    // Looked up before the progress page is shown; its text changes once the import begins.
    auto* label = wizard->page(ImportDialog::ProgressPage)->findChild<QLabel*>();
    QTimer closer;
    closer.setInterval(1);
    connect(&closer, &QTimer::timeout, this, [&] {
        // Once the import runs, as the window manager's close button would,
        // which is not held back as user input is.
        const bool running = wizard->currentId() == ImportDialog::ProgressPage
            && label->text() != QStringLiteral("Starting import...");
        // Only one close attempt is made.
        if (!closeAccepted && running)
            closeAccepted = wizard->close();
    });
    closer.start();
    // Entering the progress page starts the import, and the timer is already polling by then.
    clickNext(*wizard);
    QVERIFY(waitForResult(*wizard));
    closer.stop();
    QVERIFY2(closeAccepted.has_value(), "the import was never seen running");
    // The close was refused and the window stayed open.
    QVERIFY(!*closeAccepted);
    QVERIFY(wizard->isVisible());
    QCOMPARE(resultText(*wizard), QStringLiteral("Imported: 2 notes"));
    // Once it is over, the wizard closes as usual.
    QVERIFY(wizard->close());
}

void TestImportDialog::fileChooserFollowsTheFormatAndKeepsTheChoiceOnCancel_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QString>("filter");
    QTest::newRow("Joplin") << Format::Joplin << "Joplin Export (*.jex)";
    QTest::newRow("NoteStation") << Format::NoteStation << "NoteStation Export (*.nsx)";
}

void TestImportDialog::fileChooserFollowsTheFormatAndKeepsTheChoiceOnCancel()
{
    QFETCH(Format, format);
    QFETCH(QString, filter);
    // A file name that would be markup if the label read it as rich text.
    const QString path = writeFile("<b>bold<img src=x>.jex", "x");
    const auto wizard = openWizard();
    chooseFormat(*wizard, format);
    clickNext(*wizard);
    auto* label = wizard->currentPage()->findChild<QLabel*>();

    QString caption;
    QStringList filters;
    // Catches the next modal file chooser, reads its caption and filters, then rejects it as
    // Cancel would.
    onNextModal<QFileDialog>([&](QFileDialog* dialog) {
        caption = dialog->windowTitle();
        filters = dialog->nameFilters();
        dialog->reject();
    });
    // The file page's first button opens the chooser.
    QTest::mouseClick(wizard->currentPage()->findChild<QAbstractButton*>(), Qt::LeftButton);
    QCOMPARE(caption, QStringLiteral("Select Import File"));
    // The chosen format's filter comes first, then all files.
    QCOMPARE(filters, (QStringList {filter, "All Files (*)"}));
    // After a cancel the label still says that no file was chosen.
    QCOMPARE(label->text(), QStringLiteral("No file selected"));

    chooseFile(*wizard, path);
    QCOMPARE(label->text(), path);
    // Plain text, so the markup in the file name shows literally.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // An empty answer leaves the earlier choice in place.
    chooseFile(*wizard, QString());
    QCOMPARE(label->text(), path);

    // File names, note titles from the archive and archiver messages all show as written.
    for (const int id : wizard->pageIds()) {
        for (const QLabel* shown : wizard->page(id)->findChildren<QLabel*>())
            QCOMPARE(shown->textFormat(), Qt::PlainText);
    }
}

QTEST_MAIN(TestImportDialog)
#include "tst_importdialog.moc"
