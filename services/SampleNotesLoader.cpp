/*
 * Builds note bodies as compact JSON arrays of insert operations and writes them to the note
 * repository as sample notes. Each line is a run of text ops followed by a newline op that carries
 * the line's block attributes, such as heading, list kind or blockquote. BodyBuilder assembles the
 * three welcome notes in code, while the seven sample notes are held as Markdown and converted by
 * markdownToDeltaJson, which uses parseInline for bold and italic. Both writers do all their
 * inserts inside one StoreTransaction, with a ChangeNotifications object told of each note
 * written. insertWelcomeNotesIfFirstRun sets a preference flag after writing and does nothing when
 * it is already set.
 */
#include "services/SampleNotesLoader.h"

#include "services/ChangeNotifications.h"
#include "services/StoreTransaction.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "store/PreferencesRepository.h"
#include "store/UuidGenerator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

// The preference flag that marks the welcome notes as written; while it reads true,
// insertWelcomeNotesIfFirstRun returns at once.
const QString kKey = QStringLiteral("has_seen_welcome");

struct SampleNote
{
    // How many days before the load time the note's timestamps are set.
    int daysAgo;
    // Markdown in the dialect markdownToDeltaJson reads, converted when the notes are loaded.
    const char* markdown;
};

// The entries run from newest to oldest by daysAgo, and each Markdown text ends with a newline.
const SampleNote kSampleNotes[] = {
    {0,
        "## Things to Remember\n"
        "- Call pharmacy about prescription refill\n"
        "- Find warranty info for the router\n"
        "- Ask neighbor about contractor recommendation\n"
        "- Look up trail conditions for Saturday hike\n"
        "\n"
        "Search keywords I'll probably use later:\n"
        "pharmacy, router, warranty, hike, contractor\n"},
    {1,
        "## Weekly Team Sync - Project Atlas\n"
        "**Date:** Monday, March 11\n"
        "**Attendees:** Priya, Marcus, Elena, Me\n"
        "\n"
        "### Agenda\n"
        "- Review sprint progress\n"
        "- Discuss launch timeline\n"
        "- Open questions from design\n"
        "\n"
        "### Notes\n"
        "- Backend API is feature-complete, pending load tests\n"
        "- Onboarding flow needs one more round of copy edits\n"
        "- Beta group grew to 40 testers\n"
        "\n"
        "### Decisions\n"
        "- Launch moves to the first week of April\n"
        "- Dark mode ships in the first release\n"
        "\n"
        "### Action Items\n"
        "- [ ] Priya: finish load test report\n"
        "- [ ] Marcus: update onboarding copy\n"
        "- [ ] Me: write beta announcement email\n"},
    {2,
        "## Weekly Journal - Friday Check-In\n"
        "This week felt busy but scattered. I started more things than I finished, and I noticed how much "
        "time went to **context switching** between small tasks.\n"
        "\n"
        "Things that went well:\n"
        "- Finished the quarterly report a day early\n"
        "- Went for a run three mornings\n"
        "- Called Mom on Wednesday\n"
        "\n"
        "Things to improve next week:\n"
        "- Block two hours each morning for deep work\n"
        "- Check email only twice a day\n"
        "- Go to bed before eleven\n"
        "\n"
        "Reminder to self: consistency beats intensity.\n"},
    {8,
        "## Clipped Article - New Noise-Canceling Headphones Reviewed\n"
        "**Source:** Tech review site\n"
        "**Date:** March 2025\n"
        "\n"
        "The reviewers tested the new over-ear model for two weeks on flights, in open offices and on "
        "the train. Sound quality is excellent, but what stood out most was the **comfort during long "
        "sessions**.\n"
        "\n"
        "Key takeaways:\n"
        "- Noise canceling rivals the best in its class\n"
        "- Battery lasts about 30 hours with canceling on\n"
        "- The case is bulkier than the previous model\n"
        "\n"
        "Verdict:\n"
        "A strong pick for frequent travelers; wait for a sale if you mostly listen at home.\n"},
    {14,
        "## Gadget Notes - Portable E-Ink Tablet\n"
        "**Pros**\n"
        "- Easy on the eyes for long reading\n"
        "- Battery lasts for weeks\n"
        "- Handwriting feels close to paper\n"
        "\n"
        "**Cons**\n"
        "- Page refresh is slow for web browsing\n"
        "- No color\n"
        "- Expensive for what it does\n"
        "\n"
        "**Thoughts**\n"
        "Great for reading papers and sketching ideas, less so as a general tablet.\n"
        "\n"
        "Would only recommend to:\n"
        "- People who read long documents daily\n"
        "- Anyone who misses writing on paper\n"},
    {21,
        "## Dinner Recipe - Sheet Pan Lemon Chicken\n"
        "**Serves:** 4\n"
        "**Prep time:** 15 minutes\n"
        "**Cook time:** 40 minutes\n"
        "\n"
        "### Ingredients\n"
        "- 8 chicken thighs\n"
        "- 2 lemons, sliced\n"
        "- 1 lb baby potatoes, halved\n"
        "- 4 cloves garlic, smashed\n"
        "- 3 tbsp olive oil\n"
        "- Salt, pepper and fresh thyme\n"
        "\n"
        "### Instructions\n"
        "1. Preheat oven to 425 F\n"
        "2. Toss potatoes with half the oil, salt and pepper\n"
        "3. Spread potatoes on a sheet pan and add the chicken\n"
        "4. Tuck lemon slices and garlic around the chicken\n"
        "5. Drizzle with the rest of the oil and scatter thyme\n"
        "6. Roast for 40 minutes until the skin is crisp\n"
        "\n"
        "### Notes\n"
        "- Works with drumsticks too; add 5 minutes\n"
        "- Leftovers make a good lunch salad\n"},
    {28,
        "## Book Draft - Chapter 4: The Cost of Convenience\n"
        "Every shortcut we take trades a little of our attention for a little of our time. The trade is "
        "rarely announced, and that is exactly why it deserves **intentionality**.\n"
        "\n"
        "The question is not whether convenience is good, but *where* it serves us and *where* it quietly "
        "takes over decisions we would rather make ourselves.\n"
        "\n"
        "Key points to expand:\n"
        "- The hidden cost of defaults\n"
        "- Friction as a feature\n"
        "- Small rituals that restore choice\n"
        "\n"
        "Possible closing line:\n"
        "> \"The easiest path is only a good path when you chose it.\"\n"},
};

// Builds a finished note body paragraph by paragraph.
class BodyBuilder
{
public:
    // Appends one insert op. Attributes are added only when non-empty, so plain text stays a bare
    // insert object.
    BodyBuilder& text(const QString& text, const QJsonObject& attributes = {})
    {
        QJsonObject op {{QStringLiteral("insert"), text}};
        if (!attributes.isEmpty())
            op.insert(QStringLiteral("attributes"), attributes);
        m_ops.append(op);
        return *this;
    }
    BodyBuilder& bold(const QString& text) { return this->text(text, {{QStringLiteral("bold"), true}}); }
    BodyBuilder& italic(const QString& text) { return this->text(text, {{QStringLiteral("italic"), true}}); }
    // A paragraph ends with a newline op. Block formatting such as heading level or list kind is
    // carried by that newline, not by the text before it.
    BodyBuilder& end(const QJsonObject& blockAttributes = {}) { return text(QStringLiteral("\n"), blockAttributes); }
    // Every heading built here is level 1.
    BodyBuilder& heading(const QString& text) { return this->text(text).end({{QStringLiteral("header"), 1}}); }
    BodyBuilder& plain(const QString& text) { return this->text(text).end(); }
    BodyBuilder& boldLine(const QString& text) { return bold(text).end(); }
    BodyBuilder& empty() { return end(); }
    // kind becomes the list value on the line's newline: checked or unchecked make a checklist
    // entry.
    BodyBuilder& item(const QString& text, const char* kind)
    {
        return this->text(text).end({{QStringLiteral("list"), QString::fromLatin1(kind)}});
    }
    BodyBuilder& divider()
    {
        // The divider is an embed, so its insert is an object rather than a string, and it gets
        // its own closing newline.
        m_ops.append(
            QJsonObject {{QStringLiteral("insert"), QJsonObject {{QStringLiteral("divider"), QStringLiteral("hr")}}}});
        return end();
    }
    // Compact output keeps the stored body free of indentation and line breaks.
    QString toJson() const { return QString::fromUtf8(QJsonDocument(m_ops).toJson(QJsonDocument::Compact)); }

private:
    QJsonArray m_ops;
};

QString todoSampleDelta()
{
    BodyBuilder body;
    body.heading(QStringLiteral("Trip Packing List")).empty().boldLine(QStringLiteral("Essentials"));
    // The first three essentials are marked done, and the insurance item below is not.
    for (const char* item : {"Passport and ID", "Phone charger", "Wallet and cards"})
        body.item(QString::fromLatin1(item), "checked");
    body.item(QStringLiteral("Travel insurance docs"), "unchecked").empty().boldLine(QStringLiteral("Clothing"));
    body.item(QStringLiteral("T-shirts (4)"), "checked");
    for (const char* item : {"Pants (2)", "Jacket", "Comfortable walking shoes"})
        body.item(QString::fromLatin1(item), "unchecked");
    body.empty().boldLine(QStringLiteral("Toiletries"));
    for (const char* item : {"Toothbrush", "Sunscreen", "Medications"})
        body.item(QString::fromLatin1(item), "unchecked");
    // Two empty lines set the closing hint apart from the last list.
    body.empty().empty().plain(QStringLiteral("All tasks appear in the To-Dos view in the menu!"));
    return body.toJson();
}

QString gettingStartedDelta()
{
    BodyBuilder body;
    body.heading(QStringLiteral("Getting Started")).empty();
    // Each section is a bold label line, a plain text line and a blank line. The rich-text section
    // is written out by hand instead, because its one line mixes plain, bold and italic runs.
    auto section = [&body](const char* label, const char* text) {
        body.boldLine(QString::fromLatin1(label)).plain(QString::fromUtf8(text)).empty();
    };
    section("Just Type", "Tap the + button and start writing. Everything saves automatically.");
    section("Instant Search",
        "Your superpower. Tap the search bar and type anything. Results appear as you type. "
        "Try it: search for \"started\"");
    body.boldLine(QStringLiteral("Rich Text"))
        .text(QStringLiteral("Make text "))
        .bold(QStringLiteral("bold"))
        .text(QStringLiteral(" or "))
        .italic(QStringLiteral("italic"))
        .text(QStringLiteral(". Add headings, lists, and more using the toolbar."))
        .end()
        .empty();
    section("Notebooks",
        "Organize when you want to. Tap the menu icon to see notebooks, or just keep everything in one place.");
    section("Attachments", "Paste or add images directly into notes.");
    section("Offline First", "Works without internet. Always.");
    section("Sync Across Devices", "Create an account to sync your notes everywhere.");
    section("Export", "Share notes as Markdown, HTML, or PDF from the note menu.");
    // The divider separates the last section from the closing line.
    body.divider().plain(QStringLiteral("Delete this note when you're ready. Happy writing!"));
    return body.toJson();
}

QString welcomeDelta()
{
    BodyBuilder body;
    // The bold run and the text after it share one paragraph, closed by the single end() that
    // follows them.
    body.heading(QStringLiteral("Welcome to Zorvelidane Notes"))
        .empty()
        .plain(QStringLiteral("Capture at the speed of thought. Find anything instantly."))
        .empty()
        .plain(QStringLiteral("This app is built for one thing: getting ideas out of your head and finding them "
                              "later. No friction. No fuss."))
        .empty()
        .bold(QStringLiteral("Try it now"))
        .text(QStringLiteral(" \u2192 search for \"welcome\" above."))
        .end()
        .empty()
        .plain(QStringLiteral("When you're ready, delete this note and make it yours."));
    return body.toJson();
}

// Each note gets a fresh id and the sample mark; callers fill in the body and timestamps.
Note makeBaseNote()
{
    Note note;
    note.id = UuidGenerator::create();
    note.isSample = true;
    return note;
}

// Splits one line into text runs at each asterisk: a double asterisk toggles bold, a single one
// toggles italic, and text gathered so far is flushed with the flags in force before the toggle.
// For instance, 'a **b** *c*' gives 'a ', bold 'b', ' ' and italic 'c'. Asterisks never reach the
// output, and an unclosed marker keeps its style to the end of the line.
QJsonArray parseInline(const QString& line)
{
    QJsonArray ops;
    bool bold = false;
    bool italic = false;
    QString pending;
    auto emitPending = [&] {
        if (pending.isEmpty())
            return;
        QJsonObject op {{QStringLiteral("insert"), pending}};
        QJsonObject attributes;
        if (bold)
            attributes.insert(QStringLiteral("bold"), true);
        if (italic)
            attributes.insert(QStringLiteral("italic"), true);
        if (!attributes.isEmpty())
            op.insert(QStringLiteral("attributes"), attributes);
        ops.append(op);
        pending.clear();
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) != QLatin1Char('*')) {
            pending += line.at(i);
            continue;
        }
        emitPending();
        // A double asterisk is taken as one marker by stepping past the second one, so a run of
        // three toggles bold and then italic.
        if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('*')) {
            bold = !bold;
            ++i;
        } else {
            italic = !italic;
        }
    }
    // Flushes the text after the last marker.
    emitPending();
    return ops;
}

} // namespace

namespace SampleNotesLoader {

// Converts the text line by line. A line's prefix picks its block attributes, the rest goes
// through parseInline, and a newline op with those attributes closes the line.
QString markdownToDeltaJson(const QString& markdown)
{
    static const QRegularExpression orderedRe(QStringLiteral("^\\s*(\\d+)\\.\\s+(.*)$"));
    struct Prefix
    {
        QLatin1String marker;
        const char* key;
        QJsonValue value;
    };
    // The first matching marker wins, so '### ' must come before '## ' and '# '. The checkbox
    // forms must likewise come before the plain '- ' bullet, or '- [ ] task' would become a bullet
    // with the text '[ ] task'.
    static const Prefix prefixes[] = {
        {QLatin1String("### "), "header", 3},
        {QLatin1String("## "), "header", 2},
        {QLatin1String("# "), "header", 1},
        {QLatin1String("- [ ] "), "list", QStringLiteral("unchecked")},
        {QLatin1String("- [x] "), "list", QStringLiteral("checked")},
        {QLatin1String("- [X] "), "list", QStringLiteral("checked")},
        {QLatin1String("- "), "list", QStringLiteral("bullet")},
        {QLatin1String("* "), "list", QStringLiteral("bullet")},
        {QLatin1String("> "), "blockquote", true},
    };

    QStringList lines = markdown.split(QLatin1Char('\n'));
    // Every sample text ends in a newline, which would otherwise add an empty paragraph at the
    // end. Empty Markdown therefore gives an empty array.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();

    QJsonArray ops;
    for (const QString& line : std::as_const(lines)) {
        QJsonObject blockAttributes;
        QString text = line;
        bool matched = false;
        for (const Prefix& prefix : prefixes) {
            if (line.startsWith(prefix.marker)) {
                blockAttributes.insert(QLatin1String(prefix.key), prefix.value);
                text = line.mid(prefix.marker.size());
                matched = true;
                break;
            }
        }
        // A line such as '**Source:** x' does not match the '* ' bullet, because its second
        // character is an asterisk. It stays a plain paragraph with bold text.
        if (!matched) {
            // Ordered items are tried only after the fixed prefixes. Leading whitespace is allowed
            // and the number is dropped, so '3. Spread potatoes' gives the text 'Spread potatoes'
            // with the ordered list kind.
            const QRegularExpressionMatch ordered = orderedRe.match(line);
            if (ordered.hasMatch()) {
                blockAttributes.insert(QStringLiteral("list"), QStringLiteral("ordered"));
                text = ordered.captured(2);
            }
        }
        // An empty line adds no text ops, only its newline, and that is how blank lines are kept.
        for (const QJsonValue& op : parseInline(text))
            ops.append(op);
        QJsonObject end {{QStringLiteral("insert"), QStringLiteral("\n")}};
        if (!blockAttributes.isEmpty())
            end.insert(QStringLiteral("attributes"), blockAttributes);
        ops.append(end);
    }
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

void insertWelcomeNotesIfFirstRun(const Repositories& repositories)
{
    // Without either repository nothing is written and the flag stays unset, so a later call with
    // both will still insert.
    if (!repositories.preferences || !repositories.notes)
        return;
    if (repositories.preferences->getBool(kKey, false))
        return;

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The checklist note comes first and the welcome note last. With the offsets below, they are
    // created at now, now plus 100 ms and now plus 200 ms, so the welcome note has the latest
    // time.
    const QString bodies[] = {todoSampleDelta(), gettingStartedDelta(), welcomeDelta()};
    {
        // The inner block ends the lifetimes of the notifications and the transaction before the
        // preference is written.
        ChangeNotifications notifications(repositories.notes, nullptr);
        StoreTransaction transaction(repositories.database);
        int offsetMs = 0;
        for (const QString& body : bodies) {
            Note note = makeBaseNote();
            note.body = body;
            note.createdAt = now.addMSecs(offsetMs);
            note.updatedAt = note.createdAt;
            note.modifiedAt = note.createdAt;
            // The welcome notes are this installation's own and never go to the service.
            note.syncStatus = SyncStatus::Synced;
            // A failed insert is skipped without notice. The flag is set below all the same, so
            // the missing note is not tried again.
            if (repositories.notes->insert(note))
                notifications.noteWritten();
            offsetMs += 100;
        }
        transaction.commit();
    }
    repositories.preferences->setBool(kKey, true);
}

int loadSampleNotes(const Repositories& repositories)
{
    if (!repositories.notes)
        return 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int count = 0;
    // Unlike the welcome notes, these notes leave syncStatus as makeBaseNote returns it.
    ChangeNotifications notifications(repositories.notes, nullptr);
    StoreTransaction transaction(repositories.database);
    for (const SampleNote& sample : kSampleNotes) {
        Note note = makeBaseNote();
        note.body = markdownToDeltaJson(QString::fromUtf8(sample.markdown));
        // A random shift of 0 to 11 hours keeps the notes from sharing one time of day. For
        // example, daysAgo 8 with hours 5 gives now minus 8 days and 5 hours.
        const int hours = int(QRandomGenerator::global()->bounded(12));
        note.createdAt = now.addDays(-sample.daysAgo).addSecs(-3600LL * hours);
        note.updatedAt = note.createdAt;
        note.modifiedAt = note.createdAt;
        // Only inserts that report success are counted, so the result can be below the number of
        // entries.
        if (repositories.notes->insert(note)) {
            ++count;
            notifications.noteWritten();
        }
    }
    // A failed commit reports zero, even when every insert itself succeeded.
    if (!transaction.commit())
        return 0;
    return count;
}

} // namespace SampleNotesLoader
