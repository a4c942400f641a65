/*
 * Turns field changes into bytes, links the entries of a change record into a hash chain, checks
 * that chain, and rebuilds earlier versions of a record from its entries. On the way in a
 * FieldChange becomes a NamedChange and then text; decoding takes the same steps backwards. That
 * text is part of what an entry's hash covers, together with the hash before it, so checkChain can
 * walk up from place 1, recompute the sealed hashes and name the first fault. versionAfter and
 * valuesBeforeErase use the before values of the same entries to go back in time.
 */
#include "store/core/ChangeRecord.h"

#include "store/core/Documents.h"
#include "store/core/FieldCatalogue.h"

#include <QCryptographicHash>
#include <QSysInfo>
#include <algorithm>
#include <map>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace store {

namespace {

constexpr char kUnit = '\x1f';   // between the parts of a field, and of an entry's content
constexpr char kRecord = '\x1e'; // after each field

// Null is written as bare NULL and the text NULL as 'NULL', so the two stay apart. A quote inside
// a text is doubled: O'Neil becomes 'O''Neil'.
void appendQuoted(QByteArray& out, const FieldValue& v)
{
    if (v.isNull()) {
        out += "NULL";
        return;
    }
    QByteArray bytes = v.text().toUtf8();
    bytes.replace('\'', "''");
    out += '\'';
    out += bytes;
    out += '\'';
}

// Reads one value at text[i] as appendQuoted (or SQLite's quote()) wrote it, up to
// the separator after it; i is left on that separator.
FieldValue readQuoted(const QByteArray& text, qsizetype& i)
{
    if (i < text.size() && text[i] == '\'') {
        QByteArray bytes;
        ++i;
        // A separator byte inside the quotes is taken as ordinary text, because only a lone quote
        // ends the value. If the closing quote is missing, the rest of the input becomes the
        // value.
        while (i < text.size()) {
            if (text[i] == '\'') {
                if (i + 1 < text.size() && text[i + 1] == '\'') {
                    bytes += '\'';
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            bytes += text[i++];
        }
        // Bytes between the closing quote and the next separator are dropped, so that the caller
        // finds i where it expects it.
        while (i < text.size() && text[i] != kUnit && text[i] != kRecord)
            ++i;
        return FieldValue(QString::fromUtf8(bytes));
    }
    const qsizetype start = i;
    while (i < text.size() && text[i] != kUnit && text[i] != kRecord)
        ++i;
    const QByteArray bare = text.mid(start, i - start);
    if (bare == "NULL")
        return {};
    // A number another program stored as one, or a blob as X'..': its text.
    return FieldValue(QString::fromUtf8(bare));
}

QString entryName(const ChangeEntry& e)
{
    return QStringLiteral("entry %1 (%2, History %3, %4)")
        .arg(e.place)
        .arg(shownTime(e.atMs, false))
        .arg(e.indice)
        .arg(changeKindText(e.kind));
}

} // namespace

QString changeKindText(ChangeKind kind)
{
    switch (kind) {
    case ChangeKind::Added: return QStringLiteral("added");
    case ChangeKind::Changed: return QStringLiteral("changed");
    case ChangeKind::Erased: return QStringLiteral("erased");
    case ChangeKind::BroughtBack: return QStringLiteral("brought back");
    case ChangeKind::VersionPutBack: return QStringLiteral("version put back");
    case ChangeKind::DocumentAdded: return QStringLiteral("document added");
    case ChangeKind::DocumentRemoved: return QStringLiteral("document removed");
    case ChangeKind::DocumentDescribed: return QStringLiteral("document described");
    }
    // Reached only by a number outside the enumeration, since a cast can produce one. With no
    // default in the switch, a compiler that checks enumerations can still point out a kind that
    // was forgotten.
    return QStringLiteral("changed");
}

QString shownTime(qint64 atMs, bool seconds)
{
    return QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC)
        .toLocalTime()
        .toString(seconds ? QStringLiteral("MM/dd/yyyy HH:mm:ss") : QStringLiteral("MM/dd/yyyy HH:mm"));
}

QString ChangeEntry::changeText() const
{
    return kind == ChangeKind::VersionPutBack && !note.isEmpty() ? note : changeKindText(kind);
}

ChangeKind changeKindFromNumber(qint64 number)
{
    // 0 or 9 reads as Changed. A new kind needs the upper bound raised as well, or it will read as
    // Changed too.
    return number >= 1 && number <= 8 ? ChangeKind(int(number)) : ChangeKind::Changed;
}

// The text is decoded anew on each call, so keep the result when it is needed more than once.
std::vector<FieldChange> ChangeEntry::fields() const { return decodeFieldChanges(fieldsText); }

// One change gives name, 1F, before, 1F, after, 1E. The name goes in unquoted, so it must contain
// no 1F byte.
QByteArray encodeNamedChanges(const std::vector<NamedChange>& changes)
{
    QByteArray out;
    for (const NamedChange& c : changes) {
        out += c.name.toUtf8();
        out += kUnit;
        appendQuoted(out, c.before);
        out += kUnit;
        appendQuoted(out, c.after);
        out += kRecord;
    }
    return out;
}

std::vector<NamedChange> decodeNamedChanges(const QByteArray& text)
{
    std::vector<NamedChange> out;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype nameEnd = text.indexOf(kUnit, i);
        // A tail without a separator after its name is dropped; the changes read before it are
        // kept.
        if (nameEnd < 0)
            break;
        NamedChange c;
        c.name = QString::fromUtf8(text.mid(i, nameEnd - i));
        i = nameEnd + 1;
        c.before = readQuoted(text, i);
        // Both separators are skipped only if present. When the second value is missing, i already
        // stands on the record separator, so the after value is read from an empty stretch and the
        // next change still starts in the right place.
        if (i < text.size() && text[i] == kUnit)
            ++i;
        c.after = readQuoted(text, i);
        if (i < text.size() && text[i] == kRecord)
            ++i;
        out.push_back(std::move(c));
    }
    return out;
}

QByteArray encodeFieldChanges(const std::vector<FieldChange>& changes)
{
    std::vector<NamedChange> named;
    named.reserve(changes.size());
    // The field must be a valid catalogue position, as it is used as an index unchecked. Storing
    // the name instead of the position keeps old entries readable when the catalogue's order
    // changes.
    for (const FieldChange& c : changes)
        named.push_back({fieldCatalogue()[std::size_t(c.field)].name, c.before, c.after});
    return encodeNamedChanges(named);
}

std::vector<FieldChange> decodeFieldChanges(const QByteArray& text)
{
    std::vector<FieldChange> out;
    for (NamedChange& n : decodeNamedChanges(text)) {
        FieldChange c;
        c.field = fieldPosition(n.name);
        if (c.field < 0) // a name the catalogue spells otherwise (a file's own case)
            for (const FieldInfo& f : fieldCatalogue())
                if (f.name.compare(n.name, Qt::CaseInsensitive) == 0)
                    c.field = f.pos;
        if (c.field < 0)
            continue; // a document's facts, not a field's
        c.before = std::move(n.before);
        c.after = std::move(n.after);
        out.push_back(std::move(c));
    }
    return out;
}

// The order of the parts, the decimal form of the numbers and the numeric value of each kind are
// all fixed by the hashes already stored: altering any of them would make sealed entries fail
// checkChain. The entry's own hash is left out, as it is computed from this.
QByteArray chainContent(const ChangeEntry& e)
{
    QByteArray c;
    c += QByteArray::number(e.place);
    c += kUnit;
    c += QByteArray::number(e.atMs);
    c += kUnit;
    c += e.who.toUtf8();
    c += kUnit;
    c += QByteArray::number(e.indice);
    c += kUnit;
    c += QByteArray::number(int(e.kind));
    c += kUnit;
    c += e.note.toUtf8();
    c += kUnit;
    c += e.fieldsText;
    return c;
}

// The result is the raw 32 bytes, not hex. For the first entry, previous is empty.
QByteArray chainHash(const QByteArray& previous, const ChangeEntry& entry)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(previous);
    h.addData(chainContent(entry));
    return h.result();
}

namespace {

// Looks, among the stored hashes near an entry that does not follow its
// predecessor, for the place it was first written at: an entry moved out of its
// place still carries the seal of where it was written.
bool writtenElsewhere(const ChangeEntry& e, const std::map<qint64, QByteArray>& hashes)
{
    // Place is part of the hashed content, so each candidate place within eight of the present one
    // has to be set in a copy and hashed again, on top of each nearby stored hash. Place 1 has no
    // predecessor and is also tried with an empty one.
    for (qint64 p = std::max<qint64>(1, e.place - 8); p <= e.place + 8; ++p) {
        if (p == e.place)
            continue;
        ChangeEntry moved = e;
        moved.place = p;
        if (p == 1 && chainHash(QByteArray(), moved) == e.hash)
            return true;
        for (const auto& [place, previous] : hashes)
            if (place != e.place && chainHash(previous, moved) == e.hash)
                return true;
    }
    return false;
}

} // namespace

ChainReport checkChain(ChangeRecord& record)
{
    ChainReport r;
    const qint64 sealed = record.sealedPlace();
    const qint64 highest = record.highestIndiceGiven();
    QByteArray previous;
    qint64 expected = 1;
    qint64 unsealed = 0;
    bool fault = false;
    // A fault is named from what comes right after it: an entry whose content was
    // changed keeps its seal, so the next entry still follows that seal; an entry
    // slipped in is followed by one that was written after the entry before it.
    std::optional<ChangeEntry> suspect;
    QByteArray beforeSuspect;
    std::map<qint64, QByteArray> recent; // the last few places' stored hashes

    auto faultAt = [&](ChainReport::Verdict v, const ChangeEntry& e, const QString& what) {
        r.verdict = v;
        r.place = e.place;
        r.message = QStringLiteral("The change record has been altered: %1 %2.").arg(entryName(e), what);
        fault = true;
    };

    auto judgeSuspect = [&](const ChangeEntry* next) {
        const ChangeEntry& s = *suspect;
        // The follower's hash may be the one the suspect was written on. If entries 5 and 6 trade
        // places, the one now at 5 was sealed as 6 on top of the hash now stored at 6.
        if (next)
            recent[next->place] = next->hash;
        if (next && next->hash == chainHash(s.hash, *next) && !s.hash.isEmpty())
            faultAt(ChainReport::Verdict::Changed, s, QStringLiteral("was changed after it was written"));
        else if (writtenElsewhere(s, recent))
            faultAt(ChainReport::Verdict::Inserted, s, QStringLiteral("was inserted out of order: it was written as another entry"));
        else if (next) {
            // An entry slipped in at 5 may have pushed the old 5 to 6. That one's hash was made
            // with place 5, so it is tried under the suspect's place as well as its own.
            ChangeEntry shifted = *next;
            shifted.place = s.place;
            if (next->hash == chainHash(beforeSuspect, shifted) || next->hash == chainHash(beforeSuspect, *next))
                faultAt(ChainReport::Verdict::Inserted, s,
                        QStringLiteral("was inserted out of order: the entry after it follows the one before it"));
            else
                faultAt(ChainReport::Verdict::Changed, s, QStringLiteral("was changed after it was written"));
        } else {
            faultAt(ChainReport::Verdict::Changed, s, QStringLiteral("was changed after it was written"));
        }
    };

    record.walk([&](const ChangeEntry& e) {
        ++r.entries;
        if (r.firstAtMs < 0)
            r.firstAtMs = e.atMs;
        if (suspect) {
            judgeSuspect(&e);
            return false;
        }
        // Expecting 5 and meeting 8 means 5 to 7 are gone; meeting 6 means only 5 is. A place
        // below the expected one has been passed already, so the entry counts as inserted.
        if (e.place != expected) {
            r.verdict = e.place > expected ? ChainReport::Verdict::Removed : ChainReport::Verdict::Inserted;
            r.place = expected;
            r.message = e.place > expected + 1
                ? QStringLiteral("The change record has been altered: entries %1 to %2 were removed.")
                      .arg(expected)
                      .arg(e.place - 1)
                : e.place > expected
                ? QStringLiteral("The change record has been altered: entry %1 was removed.").arg(expected)
                : QStringLiteral("The change record has been altered: %1 was inserted out of order.").arg(entryName(e));
            fault = true;
            return false;
        }
        ++expected;
        if (e.place > sealed) {
            // Written by another program since the last seal: part of the record,
            // sealed by the next write of this one.
            ++unsealed;
        } else if (e.hash.isEmpty() || chainHash(previous, e) != e.hash) {
            // No verdict yet: the walk goes on for one more entry, and previous stays unchanged
            // because that entry goes straight to judgeSuspect.
            suspect = e;
            beforeSuspect = previous;
            recent[e.place] = e.hash;
            return true;
        }
        // A negative highest turns this test off, and an Added entry may lie above it.
        if (highest >= 0 && e.indice > highest && e.kind != ChangeKind::Added) {
            r.verdict = ChainReport::Verdict::Unknown;
            r.place = e.place;
            r.message = QStringLiteral("The change record names a History that never existed: %1.").arg(entryName(e));
            fault = true;
            return false;
        }
        previous = e.hash.isEmpty() ? chainHash(previous, e) : e.hash;
        recent[e.place] = e.hash;
        // The map is ordered by place, so the first element is the oldest.
        if (recent.size() > 16)
            recent.erase(recent.begin());
        return true;
    });
    // A suspect that is the last entry has no follower to trigger its judgment; without this call
    // the record would be reported whole.
    if (!fault && suspect)
        judgeSuspect(nullptr);
    if (fault)
        return r;
    // Entries cut from the end leave no gap to meet in the walk. By now expected is one past the
    // last place seen: with 9 entries left and a sealed place of 12, 10 to 12 are missing.
    if (sealed >= expected) {
        r.verdict = ChainReport::Verdict::Removed;
        r.place = expected;
        r.message = sealed > expected
            ? QStringLiteral("The change record has been altered: entries %1 to %2 were removed.").arg(expected).arg(sealed)
            : QStringLiteral("The change record has been altered: entry %1 was removed.").arg(expected);
        return r;
    }
    if (r.entries == 0) {
        r.message = QStringLiteral("The change record is whole: it holds no entries yet.");
        return r;
    }
    r.message = QStringLiteral("The change record is whole: %1 entries, the first of %2.")
                    .arg(r.entries)
                    .arg(shownTime(r.firstAtMs, false));
    if (unsealed > 0)
        r.message += QStringLiteral(" The last %1 were written by another program and are sealed with the next change.")
                         .arg(unsealed);
    return r;
}

// Undoes the entries newer than place, keeping the change made at place itself. The list must run
// newest first, so that the oldest before value is written last: with A to B at 5 and B to C at 6,
// asking for 4 turns C into B and then A. Nothing here looks at indice, so the list must hold one
// History's entries only.
HistoryRecord versionAfter(const HistoryRecord& now, const std::vector<ChangeEntry>& newestFirst, qint64 place)
{
    HistoryRecord v = now;
    for (const ChangeEntry& e : newestFirst) {
        if (e.place <= place)
            break;
        for (const FieldChange& c : e.fields())
            v[std::size_t(c.field)] = c.before;
    }
    return v;
}

HistoryRecord valuesBeforeErase(const ChangeEntry& erased)
{
    HistoryRecord v;
    for (const FieldChange& c : erased.fields())
        v[std::size_t(c.field)] = c.before;
    // Field 0 carries the History's number; if the entry did not record it, it is taken from the
    // entry's indice.
    if (v[0].isNull())
        v[0] = FieldValue(QString::number(erased.indice));
    return v;
}

QString putBackNote(const ChangeEntry& entry)
{
    return QStringLiteral("version of %1 put back").arg(shownTime(entry.atMs, false));
}

QString putBackNoteBefore(const ChangeEntry& first)
{
    return QStringLiteral("version from before %1 put back").arg(shownTime(first.atMs, false));
}

QString localWriter()
{
    QString login;
    // The name is copied at once, because getpwuid returns storage that a later call may
    // overwrite. USER is consulted only when the password database gives no name.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name)
        login = QString::fromLocal8Bit(pw->pw_name);
    if (login.isEmpty())
        login = QString::fromLocal8Bit(qgetenv("USER"));
    QString machine = QSysInfo::machineHostName();
    if (machine.isEmpty())
        machine = QStringLiteral("this machine");
    // Both values go in with a single arg call, so a percent sign and digit in the login are not
    // taken for a placeholder.
    return QStringLiteral("%1 on %2").arg(login, machine);
}

} // namespace store
