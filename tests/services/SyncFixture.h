#pragma once

#include "FakeAccountService.h"
#include "FakeCloud.h"
#include "FakeNotesService.h"

#include "services/SyncEngine.h"
#include "store/AttachmentRepository.h"
#include "store/Database.h"
#include "store/NoteRepository.h"
#include "store/NotebookRepository.h"
#include "store/PreferencesRepository.h"
#include "store/SnapshotRepository.h"
#include "store/UuidGenerator.h"

#include <ZorvAccount/ApiClient.h>
#include <ZorvAccount/AuthClient.h>
#include <ZorvAccount/Client.h>
#include <ZorvAccount/ClientConfig.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

// How long a request may go without a byte before the REST client gives it
// up: long enough for a loaded machine, where the fake service on the test's
// thread may take seconds to build a large reply. Tests of a stalling
// service set a short one of their own.
constexpr int ServiceTransferTimeoutMs = 30000;

// A note body in the note body format holding one line of text.
inline QString bodyOf(const QString& text)
{
    const QJsonArray ops {QJsonObject {{"insert", QString(text + "\n")}}};
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

// The fake cloud with its sign-in realm and notes service.
struct FakeServices
{
    FakeServices()
    {
        listening = cloud.listen();
        accounts = std::make_unique<FakeAccountService>(cloud);
        accounts->createOwnGroup();
        notes = std::make_unique<FakeNotesService>(cloud, accounts.get());
    }

    FakeCloud cloud;
    std::unique_ptr<FakeAccountService> accounts;
    std::unique_ptr<FakeNotesService> notes;
    bool listening = false;
};

// One installation of the program: its own data directory with the database,
// the repositories and the attachment files, a signed-in account client and
// the sync engine on its REST client.
class Installation
{
    FakeServices& m_services;
    QTemporaryDir m_dir;
    bool m_ready = false;

public:
    explicit Installation(FakeServices& services)
        : m_services(services)
    {
        static int serial = 0;
        activate();
        m_ready = m_dir.isValid() && database.open(m_dir.filePath("notes.db")) && database.runMigrations();
        notes = std::make_unique<NoteRepository>(&database);
        notebooks = std::make_unique<NotebookRepository>(&database);
        attachments = std::make_unique<AttachmentRepository>(&database);
        preferences = std::make_unique<PreferencesRepository>(&database);
        snapshots = std::make_unique<SnapshotRepository>(&database);

        ZorvAccount::ClientConfig config;
        config.authBaseUrl = services.accounts->authBaseUrl();
        config.realmSlug = services.accounts->realmSlug();
        config.accountApiUrl = services.accounts->accountApiUrl();
        config.clientId = "a0c9e1f47b2d6038c5e9a1b7d4f06e2c";
        config.appId = QString("example.zorvelidane.notes.sync%1").arg(++serial);
        config.appName = "Zorvelidane Notes";
        config.appVersion = "1.0.4";
        config.portalUrl = "https://account.zorvelidane.example";
        client = std::make_unique<ZorvAccount::Client>(config);
        client->initialize();
        client->api()->setBaseUrl(services.notes->baseUrl());
        engine = std::make_unique<SyncEngine>(
            client->api(), notes.get(), notebooks.get(), attachments.get(), preferences.get(), snapshots.get());
        client->api()->setTransferTimeout(ServiceTransferTimeoutMs);
    }

    ~Installation()
    {
        engine.reset();
        client.reset();
    }

    bool isReady() const { return m_ready; }
    QString dataDir() const { return m_dir.path(); }

    // The attachments directory follows NOTES_DATA_DIR, as in the program's own
    // process; one test process holding two installations switches it.
    void activate() { qputenv("NOTES_DATA_DIR", m_dir.path().toUtf8()); }

    bool signIn()
    {
        bool done = false;
        client->auth()->login(
            m_services.accounts->email, m_services.accounts->password, [&](ZorvAccount::LoginResult) { done = true; });
        return QTest::qWaitFor([&] { return done; }, 10000) && client->isAuthenticated();
    }

    // Runs one sync and waits for its end; a rejected sign-in alone is not an end.
    SyncEngine::SyncState sync(int timeoutMs = 30000)
    {
        activate();
        QSignalSpy completed(engine.get(), &SyncEngine::syncCompleted);
        QSignalSpy failed(engine.get(), &SyncEngine::syncFailed);
        engine->syncNow();
        const auto ended = [&] {
            if (!completed.isEmpty())
                return true;
            return std::any_of(failed.cbegin(), failed.cend(),
                [](const QList<QVariant>& args) { return args.first().toString() != "Authentication required"; });
        };
        if (!QTest::qWaitFor(ended, timeoutMs))
            qWarning("sync did not end");
        lastError = failed.isEmpty() ? QString() : failed.last().first().toString();
        return engine->state();
    }

    Note addNote(const QString& text, const QString& notebookId = {})
    {
        Note note;
        note.id = UuidGenerator::create();
        note.notebookId = notebookId;
        note.body = bodyOf(text);
        note.createdAt = QDateTime::currentDateTimeUtc();
        note.updatedAt = note.createdAt;
        note.modifiedAt = note.createdAt;
        notes->insert(note);
        return note;
    }

    // Stamped as every local edit is: new body and times, version plus one, pending.
    Note editNote(const QString& id, const QString& text)
    {
        Note note = *notes->getById(id);
        note.body = bodyOf(text);
        note.updatedAt = QDateTime::currentDateTimeUtc();
        note.modifiedAt = note.updatedAt;
        ++note.version;
        note.syncStatus = SyncStatus::Pending;
        notes->update(note);
        return note;
    }

    Notebook addNotebook(const QString& name)
    {
        Notebook notebook;
        notebook.id = UuidGenerator::create();
        notebook.name = name;
        notebook.createdAt = QDateTime::currentDateTimeUtc();
        notebook.updatedAt = notebook.createdAt;
        notebooks->insert(notebook);
        return notebook;
    }

    Attachment addAttachment(const QString& noteId, const QByteArray& bytes, const QString& filename = "file.bin",
        const QString& mimeType = "application/octet-stream")
    {
        activate();
        Attachment attachment;
        attachment.id = UuidGenerator::create();
        attachment.noteId = noteId;
        attachment.filename = filename;
        attachment.mimeType = mimeType;
        attachment.sizeBytes = bytes.size();
        attachment.createdAt = QDateTime::currentDateTimeUtc();
        attachments->saveFile(attachment.id, bytes);
        attachments->insert(attachment);
        return attachment;
    }

    QString attachmentPath(const QString& id) const { return m_dir.path() + "/attachments/" + id; }

    QByteArray attachmentBytes(const QString& id) const
    {
        QFile file(attachmentPath(id));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Every note, live and in the trash, as comparable text, ordered by id.
    QStringList noteStates() const
    {
        QList<Note> all = notes->getAll() + notes->getDeleted();
        std::sort(all.begin(), all.end(), [](const Note& a, const Note& b) { return a.id < b.id; });
        QStringList states;
        for (const Note& note : all) {
            states.append(QStringList {note.id, note.notebookId, note.body, QString::number(note.version),
                note.createdAt.toString(Qt::ISODateWithMs), note.updatedAt.toString(Qt::ISODateWithMs),
                note.modifiedAt.toString(Qt::ISODateWithMs),
                note.deletedAt ? note.deletedAt->toString(Qt::ISODateWithMs) : "live",
                note.syncStatus == SyncStatus::Synced ? "synced" : "pending"}
                              .join(" | "));
        }
        return states;
    }

    QStringList notebookStates() const
    {
        QList<Notebook> all = notebooks->getAll();
        std::sort(all.begin(), all.end(), [](const Notebook& a, const Notebook& b) { return a.id < b.id; });
        QStringList states;
        for (const Notebook& notebook : all)
            states.append(notebook.id + " | " + notebook.name + " | " + QString::number(notebook.version));
        return states;
    }

    QString lastError;
    Database database;
    std::unique_ptr<NoteRepository> notes;
    std::unique_ptr<NotebookRepository> notebooks;
    std::unique_ptr<AttachmentRepository> attachments;
    std::unique_ptr<PreferencesRepository> preferences;
    std::unique_ptr<SnapshotRepository> snapshots;
    std::unique_ptr<ZorvAccount::Client> client;
    std::unique_ptr<SyncEngine> engine;
};
