/*
 * A fake notes sync backend mounted under a base path of a FakeCloud, keeping notes, notebooks,
 * attachments and shares in memory. The constructor sends every GET, POST, PUT and DELETE under
 * the base into route(). route checks the bearer token with the optional account service, then
 * serves any queued reply for that exact method and path, then any armed fault for the request's
 * endpoint class, and finally dispatch(), which calls one handler per endpoint. Every change is
 * stamped by tick(), a strictly increasing clock, so pull and the attachment list can return only
 * what changed after the client's "since".
 */
#include "FakeNotesService.h"

#include "FakeAccountService.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>
#include <iterator>

namespace {

// Error answers carry their message as {"error": message} with the given status.
FakeReply error(int status, const QString& message)
{
    return FakeReply::json(QJsonObject {{"error", message}}, status);
}

// A 204 with an empty body and an empty content type.
FakeReply noContent()
{
    return FakeReply::bytes(QByteArray(), 204, QByteArray());
}

// A missing or non-numeric "since" reads as 0, so every item stamped after 0 is returned.
qint64 sinceOf(const FakeRequest& request)
{
    return request.query.queryItemValue("since").toLongLong();
}

// The value with every member of another JSON type: what a confused server sends.
QJsonValue scrambled(const QJsonValue& value)
{
    // Example: {"id":"a","version":2,"tags":["x"],"ok":true} becomes
    // {"id":7,"version":"2","tags":{"0":7},"ok":"yes"}. Null values are left unchanged.
    switch (value.type()) {
    case QJsonValue::Array: {
        QJsonObject object;
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            object.insert(QString::number(i), scrambled(array.at(i)));
        return object;
    }
    case QJsonValue::Object: {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = scrambled(it.value());
        return object;
    }
    case QJsonValue::String:
        return 7;
    case QJsonValue::Double:
        return QString::number(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? "yes" : "no";
    default:
        return value;
    }
}

// One part of a multipart/form-data body. The filename and content type stay empty when the part's
// headers have none.
struct MultipartField
{
    QByteArray name;
    QByteArray filename;
    QByteArray contentType;
    QByteArray body;
};

// Only matches the quoted form name="value". Anchoring on the start or a ';' keeps "name" from
// matching inside "filename". Example: for form-data; name="file"; filename="a b.txt", asking for
// "filename" gives a b.txt. Escaped quotes and backslashes inside the value are unescaped.
QByteArray headerParameter(const QByteArray& header, const QByteArray& parameter)
{
    const QRegularExpression pattern(
        QStringLiteral("(?:^|;)\\s*%1=\"((?:[^\"\\\\]|\\\\.)*)\"").arg(QString::fromLatin1(parameter)));
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(header));
    if (!match.hasMatch())
        return {};
    QByteArray value = match.captured(1).toUtf8();
    value.replace("\\\"", "\"").replace("\\\\", "\\");
    return value;
}

// Splits the body at "--boundary" lines. Each part is its headers up to a blank line, then the
// bytes up to the CRLF before the next delimiter. Example with boundary XYZ: --XYZ, CRLF, a
// Content-Disposition header naming "id", a blank line, a1, CRLF, --XYZ-- yields one field "id"
// with body "a1". A missing boundary, a part without a blank line, or a part without a following
// delimiter ends the parse with what was collected so far.
QList<MultipartField> parseMultipart(const FakeRequest& request)
{
    QList<MultipartField> fields;
    const QByteArray contentType = request.header("content-type");
    const qsizetype at = contentType.indexOf("boundary=");
    if (at < 0)
        return fields;
    // 9 is the length of "boundary=".
    QByteArray boundary = contentType.mid(at + 9).trimmed();
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
    const QByteArray delimiter = "--" + boundary;
    const QByteArray& body = request.body;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // "--" right after a delimiter marks the closing delimiter.
        if (body.mid(pos, 2) == "--")
            break;
        pos += 2; // CRLF after the delimiter
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0)
            break;
        // The CRLF before the delimiter belongs to the framing, not to the part, so it is searched
        // together with the delimiter and left out of the body.
        const qsizetype next = body.indexOf(QByteArray("\r\n" + delimiter), headerEnd + 4);
        if (next < 0)
            break;
        MultipartField field;
        // Splitting on '\n' and trimming also removes each line's '\r'.
        for (const QByteArray& line : body.mid(pos, headerEnd - pos).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const qsizetype colon = trimmed.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = trimmed.left(colon).trimmed().toLower();
            const QByteArray value = trimmed.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                field.name = headerParameter(value, "name");
                field.filename = headerParameter(value, "filename");
            } else if (name == "content-type") {
                field.contentType = value;
            }
        }
        field.body = body.mid(headerEnd + 4, next - headerEnd - 4);
        fields.append(field);
        // Points at the next delimiter itself, so the loop's first step skips past it.
        pos = next + 2;
    }
    return fields;
}

// Words cycled through to build sample note text.
const char* const SampleWords[]
    = {"meeting", "garden", "invoice", "recipe", "travel", "budget", "library", "piano", "harbour", "lantern",
        "orchard", "compass", "meadow", "saffron", "granite", "velvet", "thunder", "ember", "willow", "quartz"};

} // namespace

// The handlers capture this, so the service must outlive every request the cloud routes to it. The
// account directory is read only here, so later changes to the account group are not seen.
FakeNotesService::FakeNotesService(FakeCloud& cloud, const FakeAccountService* accounts, const QString& basePath)
    : cloud(cloud)
    , accounts(accounts)
    , base(basePath)
{
    for (const QByteArray method : {"GET", "POST", "PUT", "DELETE"})
        cloud.setHandler(method, base + "/*", [this](const FakeRequest& request) { return route(request); });
    loadDirectory();
}

QUrl FakeNotesService::baseUrl() const
{
    return cloud.url(base);
}

QString FakeNotesService::path(const QString& servicePath) const
{
    return base + servicePath;
}

void FakeNotesService::queueReply(const QByteArray& method, const QString& servicePath, const FakeReply& reply)
{
    // The key is "METHOD servicePath", the same form route() looks up. servicePath is relative to
    // the base, begins with '/', has no query, and must match exactly. Replies are served first
    // in, first out, and only after the token check.
    queued[QString::fromLatin1(method) + ' ' + servicePath].append(reply);
}

void FakeNotesService::injectFault(Fault fault, Endpoint endpoint, int times)
{
    // timesLeft is decremented before its check, so a count of 0 or below still fires once.
    faults.append({fault, endpoint, times});
}

void FakeNotesService::clearFaults()
{
    faults.clear();
}

int FakeNotesService::faultsLeft() const
{
    int left = 0;
    for (const ArmedFault& armed : faults)
        left += armed.timesLeft;
    return left;
}

qint64 FakeNotesService::tick()
{
    // Never below wall-clock time and always above the previous value. With clock 1000, a current
    // time of 990 gives 1001 and a current time of 2000 gives 2000, so two calls within one
    // millisecond still differ.
    clock = std::max(clock + 1, QDateTime::currentMSecsSinceEpoch());
    return clock;
}

QString FakeNotesService::sampleNotebookId(int index)
{
    return QStringLiteral("nb-%1").arg(index);
}

QJsonObject FakeNotesService::sampleNote(int index, int notebookCount, qint64 time)
{
    // About 1 KB of body in the note body format: a heading and paragraphs.
    // Unsigned, so the walk through the words wraps instead of overflowing.
    constexpr quint32 WordCount = std::size(SampleWords);
    QString text;
    quint32 word = quint32(index);
    // The word walk is deterministic per index, so the same index always yields the same text. It
    // stops once the text reaches 900 characters.
    while (text.size() < 900) {
        // ".\\n" puts a backslash and an n into the text, which the JSON string in body reads as a
        // newline.
        text += QString::fromLatin1(SampleWords[word % WordCount]) + (word % 11 == 0 ? ".\\n" : " ");
        word = word * 7 + 3;
    }
    const QString body = QStringLiteral("[{\"insert\":\"Note %1\"},{\"insert\":\"\\n\",\"attributes\":{\"header\":1}},"
                                        "{\"insert\":\"%2\\n\"}]")
                             .arg(index)
                             .arg(text);
    // Higher indexes are older. For index 3 and time T, created_at is T-3000 and updated_at is
    // T-1500.
    QJsonObject note {{"id", QStringLiteral("note-%1").arg(index)}, {"body", body}, {"version", 1},
        {"created_at", double(time - qint64(index) * 1000)}, {"updated_at", double(time - qint64(index) * 500)},
        {"modified_at", double(time - qint64(index) * 500)}, {"deleted_at", QJsonValue::Null},
        {"owner_id", QJsonValue::Null}, {"is_shared", false}, {"permission", QJsonValue::Null}};
    if (notebookCount > 0)
        note.insert("notebook_id", sampleNotebookId(index % notebookCount));
    return note;
}

void FakeNotesService::seed(int noteCount, int notebookCount)
{
    // One tick stamps everything, so a single pull from any since below it returns all seeded
    // notes. Existing ids are overwritten.
    const qint64 now = tick();
    for (int i = 0; i < notebookCount; ++i) {
        Notebook notebook;
        notebook.id = sampleNotebookId(i);
        notebook.name = QStringLiteral("Notebook %1").arg(i);
        notebook.isDefault = i == 0;
        notebook.createdAt = now;
        notebook.updatedAt = now;
        notebooks.insert(notebook.id, notebook);
    }
    for (int i = 0; i < noteCount; ++i) {
        const QJsonObject json = sampleNote(i, notebookCount, now);
        notes.insert(json.value("id").toString(), {json, now});
    }
}

void FakeNotesService::seedFrom(const QJsonObject& seed)
{
    // Notebook timestamps are set to now whatever the seed says. Notes are stored exactly as
    // given.
    const qint64 now = tick();
    for (const QJsonValue& value : seed.value("notebooks").toArray()) {
        const QJsonObject json = value.toObject();
        Notebook notebook;
        notebook.id = json.value("id").toString();
        notebook.name = json.value("name").toString();
        notebook.isDefault = json.value("is_default").toBool();
        notebook.createdAt = now;
        notebook.updatedAt = now;
        notebooks.insert(notebook.id, notebook);
    }
    for (const QJsonValue& value : seed.value("notes").toArray()) {
        const QJsonObject json = value.toObject();
        notes.insert(json.value("id").toString(), {json, now});
    }
}

void FakeNotesService::loadDirectory()
{
    if (!accounts || !accounts->group)
        return;
    // Each member is indexed under both its auth_user_id and its account_id, so createShare finds
    // the member by either one.
    for (const QJsonValue& member : accounts->group->value("members").toArray()) {
        const QJsonObject object = member.toObject();
        directory.insert(object.value("auth_user_id").toString(), object);
        directory.insert(object.value("account_id").toString(), object);
    }
}

// Classifies a request only so that faults can be matched. It is coarser than dispatch. Any
// two-segment sync path other than push counts as Pull. Any notebooks path with three or more
// segments counts as Shares. Any non-DELETE on notebooks/<id> counts as NotebookPut. Any
// attachments/<id> counts as AttachmentDownload. A fault can therefore be used up by a request
// that dispatch then answers with 404.
FakeNotesService::Endpoint FakeNotesService::endpointOf(const QByteArray& method, const QStringList& segments) const
{
    const QString first = segments.value(0);
    const qsizetype count = segments.size();
    if (first == "sync" && count == 2)
        return segments.at(1) == "push" ? Endpoint::Push : Endpoint::Pull;
    if (first == "shares" || (first == "notebooks" && count >= 3))
        return Endpoint::Shares;
    if (first == "notebooks") {
        if (count == 1)
            return method == "GET" ? Endpoint::NotebookList : Endpoint::NotebookCreate;
        return method == "DELETE" ? Endpoint::NotebookDelete : Endpoint::NotebookPut;
    }
    if (first == "attachments") {
        if (count == 1)
            return method == "GET" ? Endpoint::AttachmentList : Endpoint::AttachmentUpload;
        return Endpoint::AttachmentDownload;
    }
    return Endpoint::Any;
}

std::optional<FakeNotesService::Fault> FakeNotesService::takeFault(Endpoint endpoint)
{
    // The first armed fault in arming order that matches wins. Endpoint::Any matches every
    // request.
    for (qsizetype i = 0; i < faults.size(); ++i) {
        ArmedFault& armed = faults[i];
        if (armed.endpoint != Endpoint::Any && armed.endpoint != endpoint)
            continue;
        const Fault fault = armed.fault;
        if (--armed.timesLeft <= 0)
            faults.removeAt(i);
        return fault;
    }
    return std::nullopt;
}

FakeReply FakeNotesService::route(const FakeRequest& request)
{
    // Without an account service, every token is accepted.
    if (accounts && !accounts->isValidAccessToken(QString::fromLatin1(request.bearerToken())))
        return error(401, "unauthorized");

    // The wildcard route guarantees the base prefix. With base "/api", "/api/sync/pull" gives
    // "/sync/pull".
    const QString servicePath = request.path.mid(base.size());
    const auto waiting = queued.find(QString::fromLatin1(request.method) + ' ' + servicePath);
    // A queued reply leaves the armed faults untouched.
    if (waiting != queued.end() && !waiting->isEmpty())
        return waiting->takeFirst();

    const QStringList segments = servicePath.split('/', Qt::SkipEmptyParts);
    const std::optional<Fault> fault = takeFault(endpointOf(request.method, segments));
    if (fault) {
        switch (*fault) {
        case Fault::ServerError:
            return error(500, "internal error");
        case Fault::Unauthorized:
            return error(401, "token expired");
        case Fault::RequestTimeout:
            return error(408, "request timeout");
        case Fault::TooManyRequests:
            return error(429, "slow down");
        // For the faults that spoil a reply, dispatch still runs, so the state change (a stored
        // push, a new share) happens and only the answer is damaged. The status-code faults above
        // return without touching any state.
        default:
            return spoil(dispatch(request, segments), *fault);
        }
    }
    return dispatch(request, segments);
}

FakeReply FakeNotesService::spoil(FakeReply reply, Fault fault)
{
    // Treated as binary only when the reply's first header has the value application/octet-stream.
    const bool binary = !reply.headers.isEmpty() && reply.headers.first().second == "application/octet-stream";
    // The answer keeps its status; one that may carry no body becomes a 200.
    const int status = reply.status == 204 ? 200 : reply.status;
    switch (fault) {
    case Fault::Stall:
        return FakeReply::held(reply);
    case Fault::StallMidBody:
        // An 11-byte body sends 5 bytes, then waits.
        return FakeReply::heldAfter(reply, reply.body.size() / 2);
    case Fault::Trickle:
        // Pieces are a fortieth of the body, at least 1 byte, every 50 ms. A 4000-byte body goes
        // out 100 bytes at a time.
        return FakeReply::trickled(reply, std::max<qsizetype>(reply.body.size() / 40, 1), 50);
    case Fault::TruncatedBody: {
        // An empty body is replaced by an 11-byte JSON object so there is something to cut. Half,
        // 5 bytes, is sent while Content-Length still announces 11.
        QByteArray body = reply.body.isEmpty() ? QByteArray("{\"ok\":true}") : reply.body;
        FakeReply cut = FakeReply::bytes(body.left(body.size() / 2), status, "application/json");
        cut.withHeader("Content-Length", QByteArray::number(body.size()));
        return cut;
    }
    case Fault::MalformedJson:
        if (binary)
            return FakeReply::text("<html><body>Service unavailable</body></html>", status, "text/html");
        // The JSON breaks off inside the first result object. Binary answers get an HTML page
        // instead.
        return FakeReply::bytes("{\"results\": [{\"entity_id\": \"x\", \"status\": \"ok\"", status, "application/json");
    case Fault::WrongTypes:
        // The binary body grows by the 8 bytes of "trailing".
        if (binary)
            return FakeReply::bytes(reply.body + "trailing", status, "application/octet-stream");
        // A body that is not a JSON object, such as an empty one, parses to an empty object and
        // goes out as {}.
        return FakeReply::json(scrambled(QJsonDocument::fromJson(reply.body).object()), status);
    default:
        return reply;
    }
}

// Matches on exact segment count and method. Any other combination, such as GET on notebooks/<id>,
// gets the 404 below. Share keys take the form "notebooks/<id>" or "notes/<id>"; the same keys
// index shares and are checked by resourceExists.
FakeReply FakeNotesService::dispatch(const FakeRequest& request, const QStringList& segments)
{
    const QByteArray& method = request.method;
    const qsizetype count = segments.size();
    const QString first = segments.value(0);
    if (first == "sync" && count == 2) {
        if (method == "POST" && segments.at(1) == "push")
            return push(request);
        if (method == "GET" && segments.at(1) == "pull")
            return pull(request);
    }
    if (first == "notebooks") {
        if (count == 1 && method == "GET")
            return listNotebooks();
        if (count == 1 && method == "POST")
            return createNotebook(request);
        if (count == 2 && method == "PUT")
            return putNotebook(segments.at(1), request);
        if (count == 2 && method == "DELETE")
            return deleteNotebook(segments.at(1));
        const QString key = "notebooks/" + segments.value(1);
        if (count == 3 && method == "GET" && segments.at(2) == "shares")
            return listShares(key);
        if (count == 3 && method == "POST" && segments.at(2) == "share")
            return createShare(key, request);
        if (count == 4 && method == "DELETE" && segments.at(2) == "shares")
            return removeShare(key, segments.at(3));
    }
    if (first == "shares" && segments.value(1) == "notes" && count >= 3) {
        const QString key = "notes/" + segments.at(2);
        if (count == 3 && method == "GET")
            return listShares(key);
        if (count == 3 && method == "POST")
            return createShare(key, request);
        if (count == 4 && method == "DELETE")
            return removeShare(key, segments.at(3));
    }
    if (first == "attachments") {
        if (count == 1 && method == "POST")
            return uploadAttachment(request);
        if (count == 1 && method == "GET")
            return listAttachments(request);
        if (count == 2 && method == "GET")
            return downloadAttachment(segments.at(1));
    }
    return error(404, "no such endpoint");
}

FakeReply FakeNotesService::push(const FakeRequest& request)
{
    // Only a non-array "changes" fails the whole request. Each change otherwise gets its own
    // result in input order.
    const QJsonValue changes = request.json().value("changes");
    if (!changes.isArray())
        return error(400, "changes must be an array");
    QJsonArray results;
    for (const QJsonValue& value : changes.toArray()) {
        const QJsonObject change = value.toObject();
        const QString id = change.value("entity_id").toString();
        const int version = change.value("version").toInt();
        const QJsonObject data = change.value("data").toObject();
        if (change.value("entity_type").toString() != "note" || id.isEmpty()) {
            results.append(QJsonObject {{"entity_id", id}, {"status", "error"}, {"message", "unknown entity"}});
            continue;
        }
        const auto stored = notes.constFind(id);
        // The version must rise strictly. With stored version 3, pushing 3 gives "version 3 is not
        // newer than 3", and pushing 4 is stored. A note not yet stored takes any version.
        if (stored != notes.cend() && version <= stored->json.value("version").toInt()) {
            results.append(QJsonObject {{"entity_id", id}, {"status", "conflict"},
                {"message",
                    QStringLiteral("version %1 is not newer than %2")
                        .arg(version)
                        .arg(stored->json.value("version").toInt())}});
            continue;
        }
        // The stored note is rebuilt from "data", so fields not listed here are dropped. A missing
        // notebook_id becomes an empty string.
        QJsonObject json {{"id", id}, {"notebook_id", data.value("notebook_id").toString()},
            {"body", data.value("body").toString()}, {"version", version}, {"created_at", data.value("created_at")},
            {"updated_at", data.value("updated_at")}, {"modified_at", data.value("modified_at")},
            {"deleted_at", QJsonValue::Null}, {"owner_id", QJsonValue::Null}, {"is_shared", false},
            {"permission", QJsonValue::Null}};
        if (change.value("action").toString() == "delete")
            json.insert("deleted_at", data.contains("deleted_at") ? data.value("deleted_at") : double(tick()));
        // Sharing is server-side state, so an update keeps the stored is_shared instead of the
        // false set above.
        if (stored != notes.cend())
            json.insert("is_shared", stored->json.value("is_shared"));
        // Storing a fresh Note replaces any cached encoding. Its stamp comes from a tick taken
        // after any deleted_at tick, so it is the newest.
        notes.insert(id, {json, tick()});
        results.append(QJsonObject {{"entity_id", id}, {"status", "ok"}, {"version", version}});
    }
    return FakeReply::json(QJsonObject {{"results", results}});
}

FakeReply FakeNotesService::pull(const FakeRequest& request) const
{
    const qint64 since = sinceOf(request);
    QList<const Note*> changed;
    for (const Note& note : notes) {
        // The comparison is strict, so a note stamped exactly at since is left out. Deleted notes
        // come back as tombstones with deleted_at set.
        if (note.changedAt > since)
            changed.append(&note);
    }
    std::sort(changed.begin(), changed.end(), [](const Note* a, const Note* b) { return a->changedAt < b->changedAt; });
    QByteArray body = "{\"changes\":[";
    for (const Note* note : std::as_const(changed)) {
        // The compact encoding is cached on the note even in this const method. markShared clears
        // it whenever the JSON changes.
        if (note->encoded.isEmpty())
            note->encoded = QJsonDocument(note->json).toJson(QJsonDocument::Compact);
        body += note->encoded;
        body += ',';
    }
    // With no changes the body ends in '[', nothing is chopped, and the result is
    // {"changes":[],"timestamp":N}.
    if (body.endsWith(','))
        body.chop(1);
    // The timestamp is the latest tick. No stored stamp is above it, so passing it as the next
    // since returns only later changes.
    body += "],\"timestamp\":" + QByteArray::number(clock) + '}';
    return FakeReply::bytes(body, 200, "application/json");
}

FakeReply FakeNotesService::listNotebooks() const
{
    QList<const Notebook*> live;
    for (const Notebook& notebook : notebooks) {
        if (!notebook.deleted)
            live.append(&notebook);
    }
    // Ids sort as strings, so "nb-10" comes before "nb-2".
    std::sort(live.begin(), live.end(), [](const Notebook* a, const Notebook* b) { return a->id < b->id; });
    QJsonArray array;
    for (const Notebook* notebook : std::as_const(live)) {
        array.append(QJsonObject {{"id", notebook->id}, {"name", notebook->name}, {"is_default", notebook->isDefault},
            {"is_shared", notebook->isShared}, {"version", notebook->version},
            {"created_at", double(notebook->createdAt)}, {"updated_at", double(notebook->updatedAt)}});
    }
    return FakeReply::json(QJsonObject {{"notebooks", array}});
}

FakeReply FakeNotesService::putNotebook(const QString& id, const FakeRequest& request)
{
    auto it = notebooks.find(id);
    if (it == notebooks.end())
        return error(404, "notebook not found");
    const QJsonObject body = request.json();
    const int version = body.value("version").toInt();
    // An equal version is accepted, unlike push. Only an older one gets 409.
    if (version < it->version)
        return error(409, QStringLiteral("version %1 is older than %2").arg(version).arg(it->version));
    it->name = body.value("name").toString();
    it->version = version;
    // A PUT on a soft-deleted notebook brings it back.
    it->deleted = false;
    it->updatedAt = tick();
    return FakeReply::json(QJsonObject {{"id", id}, {"version", version}});
}

FakeReply FakeNotesService::createNotebook(const FakeRequest& request)
{
    const QJsonObject body = request.json();
    Notebook notebook;
    notebook.id = body.value("id").toString();
    if (notebook.id.isEmpty())
        return error(400, "id missing");
    // A soft-deleted notebook still holds its id, so creating it again gets 409. putNotebook can
    // revive it.
    if (notebooks.contains(notebook.id))
        return error(409, "notebook exists");
    notebook.name = body.value("name").toString();
    notebook.createdAt = tick();
    notebook.updatedAt = notebook.createdAt;
    notebooks.insert(notebook.id, notebook);
    // The version is the Notebook default, since the request's version is ignored.
    return FakeReply::json(QJsonObject {{"id", notebook.id}, {"version", notebook.version}}, 201);
}

FakeReply FakeNotesService::deleteNotebook(const QString& id)
{
    auto it = notebooks.find(id);
    // Deletion is soft, so a second delete of the same id gets 404.
    if (it == notebooks.end() || it->deleted)
        return error(404, "notebook not found");
    it->deleted = true;
    it->updatedAt = tick();
    return noContent();
}

FakeReply FakeNotesService::uploadAttachment(const FakeRequest& request)
{
    Attachment attachment;
    // Fields are recognised by part name. The "file" part supplies the filename, the MIME type and
    // the bytes. Without a file part, an attachment of 0 bytes is stored.
    for (const MultipartField& field : parseMultipart(request)) {
        if (field.name == "note_id")
            attachment.noteId = QString::fromUtf8(field.body);
        else if (field.name == "id")
            attachment.id = QString::fromUtf8(field.body);
        else if (field.name == "file") {
            attachment.filename = QString::fromUtf8(field.filename);
            attachment.mimeType = QString::fromUtf8(field.contentType);
            attachment.bytes = field.body;
        }
    }
    if (attachment.id.isEmpty() || attachment.noteId.isEmpty())
        return error(400, "id and note_id are required");
    // Re-uploading an id replaces its content but keeps its first createdAt. A new attachment's
    // createdAt is one tick below its changedAt. The note id is not checked against the stored
    // notes.
    attachment.createdAt = attachments.contains(attachment.id) ? attachments.value(attachment.id).createdAt : tick();
    attachment.changedAt = tick();
    attachments.insert(attachment.id, attachment);
    return FakeReply::json(QJsonObject {{"id", attachment.id}, {"size_bytes", double(attachment.bytes.size())}}, 201);
}

FakeReply FakeNotesService::listAttachments(const FakeRequest& request) const
{
    // Same since rule as pull. Only metadata and the byte count are listed, never the bytes
    // themselves.
    const qint64 since = sinceOf(request);
    QList<const Attachment*> changed;
    for (const Attachment& attachment : attachments) {
        if (attachment.changedAt > since)
            changed.append(&attachment);
    }
    std::sort(changed.begin(), changed.end(),
        [](const Attachment* a, const Attachment* b) { return a->changedAt < b->changedAt; });
    QJsonArray array;
    for (const Attachment* attachment : std::as_const(changed)) {
        array.append(QJsonObject {{"id", attachment->id}, {"note_id", attachment->noteId},
            {"filename", attachment->filename}, {"mime_type", attachment->mimeType},
            {"size_bytes", double(attachment->bytes.size())}, {"created_at", double(attachment->createdAt)}});
    }
    return FakeReply::json(QJsonObject {{"attachments", array}, {"timestamp", double(clock)}});
}

FakeReply FakeNotesService::downloadAttachment(const QString& id) const
{
    const auto it = attachments.constFind(id);
    if (it == attachments.cend())
        return error(404, "attachment not found");
    return FakeReply::bytes(it->bytes, 200, "application/octet-stream");
}

bool FakeNotesService::resourceExists(const QString& key) const
{
    // Everything after the first '/' is the id. Notes count even when tombstoned. Notebooks count
    // only while not soft-deleted.
    const QString id = key.section('/', 1);
    if (key.startsWith("notes/"))
        return notes.contains(id);
    return notebooks.contains(id) && !notebooks.value(id).deleted;
}

void FakeNotesService::markShared(const QString& key)
{
    const QString id = key.section('/', 1);
    // Recomputed from the current share list. The last share removed turns the flag off.
    const bool shared = !shares.value(key).isEmpty();
    if (key.startsWith("notes/")) {
        auto it = notes.find(id);
        // A note whose flag flips gets a new stamp and loses its cached encoding, so the next pull
        // carries the new is_shared.
        if (it != notes.end() && it->json.value("is_shared").toBool() != shared) {
            it->json.insert("is_shared", shared);
            it->encoded.clear();
            it->changedAt = tick();
        }
        return;
    }
    auto it = notebooks.find(id);
    // A notebook only gets the flag. Its version and updatedAt are unchanged, so only
    // listNotebooks shows it.
    if (it != notebooks.end())
        it->isShared = shared;
}

FakeReply FakeNotesService::listShares(const QString& key)
{
    if (!resourceExists(key))
        return error(404, "not found");
    QJsonArray array;
    // With an account service, a synthetic owner entry with created_at 0 comes first. Real shares
    // follow in creation order.
    if (accounts) {
        array.append(QJsonObject {{"id", "owner"}, {"shared_with_account_id", accounts->userId},
            {"shared_with_email", accounts->email}, {"shared_with_display_name", accounts->displayName},
            {"permission", "owner"}, {"created_at", 0}});
    }
    for (const Share& share : shares.value(key)) {
        array.append(QJsonObject {{"id", share.id}, {"shared_with_account_id", share.accountId},
            {"shared_with_email", share.email}, {"shared_with_display_name", share.displayName},
            {"permission", share.permission}, {"created_at", double(share.createdAt)}});
    }
    return FakeReply::json(QJsonObject {{"shares", array}});
}

FakeReply FakeNotesService::createShare(const QString& key, const FakeRequest& request)
{
    // The checks run in this order: resource exists (404), matching ids (400), permission (400),
    // member of the directory (404), not already shared (409). No state changes until all of them
    // pass.
    if (!resourceExists(key))
        return error(404, "Nothing to share: it has not been synced yet");
    const QJsonObject body = request.json();
    const QString accountId = body.value("account_id").toString();
    // The body has to give the same id under both account_id and auth_user_id.
    if (accountId.isEmpty() || accountId != body.value("auth_user_id").toString())
        return error(400, "account_id and auth_user_id must name the same account");
    const QString permission = body.value("permission").toString();
    if (permission != "view" && permission != "edit")
        return error(400, "unknown permission");
    if (!directory.contains(accountId))
        return error(404, "No such account in your family group");
    QList<Share>& list = shares[key];
    for (const Share& share : std::as_const(list)) {
        if (share.accountId == accountId)
            return error(409, "Already shared with this person");
    }
    const QJsonObject member = directory.value(accountId);
    // The serial is shared by every resource: share-1, share-2 and so on across notes and
    // notebooks.
    Share share {QStringLiteral("share-%1").arg(++shareSerial), accountId, member.value("email").toString(),
        member.value("display_name").toString(), permission, tick()};
    list.append(share);
    markShared(key);
    return FakeReply::json(QJsonObject {{"id", share.id}}, 201);
}

FakeReply FakeNotesService::removeShare(const QString& key, const QString& shareId)
{
    // There is no existence check here, so a share on a soft-deleted notebook can still be
    // removed. Example: with two shares, removing one keeps the resource shared. Removing the
    // second clears is_shared and, for a note, restamps it.
    QList<Share>& list = shares[key];
    const auto it = std::find_if(list.begin(), list.end(), [&](const Share& share) { return share.id == shareId; });
    if (it == list.end())
        return error(404, "share not found");
    list.erase(it);
    markShared(key);
    return noContent();
}
