/*
 * Puts the bytes of a database's documents into a table inside a copy of it, and takes them out
 * again on a restore. Both directions begin with wantedIn, which reads from the copy itself the
 * hashes, sizes and names it knows. Packing then cuts what DocumentFiles reads into numbered parts
 * within one transaction; unpacking joins the parts in order, has DocumentFiles keep them under
 * their hash, and drops the table last. A stop returns no problem, just as success does, so the
 * caller must look at its stop token to tell them apart.
 */
#include "store/backup/DocumentBytes.h"

#include "store/core/ChangeRecord.h"
#include "store/core/Documents.h"
#include "store/files/DocumentFiles.h"
#include "store/files/DurableFile.h"
#include "store/sqlite/FileSchema.h"
#include "store/sqlite/SqliteConnection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <sqlite3.h>

namespace store {

namespace {

// 1,048,576 bytes, so that neither direction needs a whole document in memory. Unpacking goes by
// the order of the parts and not by their length, so another value here would still read copies
// made with this one.
constexpr qsizetype kPart = 1 << 20;

// A read the disk fails is no table the file lacks: taken for one, a copy would be
// kept without the documents it lists. problem is set then.
bool tableThere(SqliteConnection& db, const char* table, Problem& problem)
{
    // count(*) gives one row even when nothing matches: a table that is absent is a row holding 0,
    // and no row at all means the read failed.
    SqlStatement s = db.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    if (s) {
        s.bindText(1, QByteArray(table));
        if (s.stepCode() == SQLITE_ROW)
            return s.int64(0) > 0;
    }
    problem = Problem(QStringLiteral("its tables cannot be read: %1").arg(db.errorMessage()));
    // False has two meanings, so callers must look at problem before they take the table as
    // absent.
    return false;
}

// The hash is what identifies a document; the name serves for messages and for DocumentFiles, the
// size for progress and the check on unpacking.
struct Wanted {
    QByteArray hash;
    qint64 size = 0;
    QString name;
};

// Every document the copy lists, and every one its record names as removed (which
// may be brought back), once each.
std::vector<Wanted> wantedIn(SqliteConnection& db, Problem& problem)
{
    // The documents table is read first, so when a hash is also in the record of removals, the
    // size and name of the listed document are the ones kept.
    std::vector<Wanted> out;
    QSet<QByteArray> seen;
    if (tableThere(db, detail::kDocumentsTable, problem)) {
        SqlStatement s = db.prepare(QByteArray("SELECT Hash, Size, Name FROM ") + detail::kDocumentsTable);
        int rc = SQLITE_OK;
        while (s && (rc = s.stepCode()) == SQLITE_ROW)
            if (!seen.contains(s.blob(0))) {
                seen.insert(s.blob(0));
                out.push_back({s.blob(0), s.int64(1), s.string(2)});
            }
        // rc stays SQLITE_OK when the statement could not be prepared, hence the test of s as
        // well. A loop that ended on anything but SQLITE_DONE has read only part of the list,
        // which is thrown away rather than returned short.
        if (!s || rc != SQLITE_DONE) {
            problem = Problem(QStringLiteral("the documents cannot be read: %1").arg(db.errorMessage()));
            return {};
        }
    }
    if (problem)
        return {};
    if (tableThere(db, detail::kChangesTable, problem)) {
        SqlStatement s = db.prepare(QByteArray("SELECT Kind, Fields, \"Índice\" FROM ") + detail::kChangesTable
                                    + " WHERE Kind = " + QByteArray::number(int(ChangeKind::DocumentRemoved)));
        int rc = SQLITE_OK;
        while (s && (rc = s.stepCode()) == SQLITE_ROW) {
            ChangeEntry e;
            e.kind = ChangeKind::DocumentRemoved;
            e.fieldsText = s.utf8(1);
            e.indice = s.int64(2);
            const DocumentInfo d = documentOfEntry(e, false);
            // A SHA-256 is 32 bytes long; an entry that yields anything else names no document
            // that could be looked up, and is passed over.
            if (d.sha256.size() == 32 && !seen.contains(d.sha256)) {
                seen.insert(d.sha256);
                out.push_back({d.sha256, d.size, d.name});
            }
        }
        if (!s || rc != SQLITE_DONE) {
            problem = Problem(QStringLiteral("the record of changes cannot be read: %1").arg(db.errorMessage()));
            return {};
        }
    }
    if (problem)
        return {};
    return out;
}

} // namespace

bool copyTravels(const QString& databasePath, const QString& target)
{
    // Canonical paths resolve links and "..", so one folder reached by two routes compares equal.
    // With the database in /a, a target in /a or /a/Backups stays, while one in /a/Backups/old
    // travels, since only the folder itself is compared.
    const QString home = QFileInfo(databasePath).absoluteDir().canonicalPath();
    const QString there = QFileInfo(target).absoluteDir().canonicalPath();
    return there != home && there != QDir(home).filePath(QStringLiteral("Backups"));
}

Problem packDocumentBytes(SqliteConnection& copy, const QString& databasePath, const JobControl& job)
{
    Problem problem;
    // Read before the table is made: a copy with no documents gets no table, and unpacking then
    // has nothing to do.
    std::vector<Wanted> wanted = wantedIn(copy, problem);
    if (problem || wanted.empty())
        return problem;
    const whole::DocumentFiles files(databasePath);
    const QByteArray make = QByteArray("CREATE TABLE IF NOT EXISTS ") + kDocumentBytesTable
        + " (Hash BLOB NOT NULL, Part INTEGER NOT NULL, Bytes BLOB NOT NULL, PRIMARY KEY (Hash, Part))";
    // One transaction spans all the documents. The returns below do not roll it back, so after a
    // problem or a stop the work file is fit only to be thrown away.
    if (copy.exec(make.constData()) != SQLITE_OK || copy.exec("BEGIN") != SQLITE_OK)
        return Problem(QStringLiteral("the documents cannot be written into it: %1").arg(copy.errorMessage()));
    SqlStatement insert =
        copy.prepare(QByteArray("INSERT OR IGNORE INTO ") + kDocumentBytesTable + " (Hash, Part, Bytes) VALUES (?, ?, ?)");
    if (!insert)
        return Problem(QStringLiteral("the documents cannot be written into it: %1").arg(copy.errorMessage()));
    qint64 total = 0, done = 0;
    for (const Wanted& w : wanted)
        total += w.size;
    for (const Wanted& w : wanted) {
        if (!files.has(w.hash)) {
            // A removed document's bytes may be gone with an older copy of the folder:
            // only what the copy lists must travel.
            continue;
        }
        QByteArray part;
        qint64 number = 0;
        int failed = SQLITE_OK;
        // Writes part as the next row, numbered from 0, and empties it. The reset must come before
        // the next binding, which SQLite refuses on a statement still in progress.
        const auto flush = [&] {
            insert.bindBlob(1, w.hash);
            insert.bindInt64(2, number++);
            insert.bindBlob(3, part);
            const int rc = insert.stepCode();
            insert.reset();
            part.clear();
            return rc == SQLITE_DONE ? SQLITE_OK : rc;
        };
        const Problem read = files.read(w.hash, w.size, w.name, [&](const char* data, qsizetype size) {
            part.append(data, size);
            // The tail is set aside first because flush clears part. With 900,000 bytes waiting
            // and 300,000 arriving, 1,048,576 are written and 151,424 stay for the next round.
            while (part.size() >= kPart && failed == SQLITE_OK) {
                QByteArray rest = part.mid(kPart);
                part.truncate(kPart);
                failed = flush();
                part = std::move(rest);
            }
            done += size;
            if (job.progress)
                job.progress(done, total);
            return failed == SQLITE_OK && !job.stop.stop_requested();
        }, job.stop, {});
        if (read)
            return Problem(QStringLiteral("it cannot take its documents: %1").arg(read.message()));
        if (job.stop.stop_requested())
            return {};
        // What is left makes the last, shorter part: 2,500,000 bytes give two full parts and one
        // of 402,848. The test of number sends a document of no bytes through flush once too,
        // since unpacking takes one without rows as not carried.
        if (failed == SQLITE_OK && (!part.isEmpty() || number == 0))
            failed = flush();
        if (failed != SQLITE_OK)
            return Problem(QStringLiteral("the documents cannot be written into it: %1")
                               .arg(SqliteConnection::errorText(failed)));
    }
    insert = SqlStatement();
    if (copy.exec("COMMIT") != SQLITE_OK)
        return Problem(QStringLiteral("the documents cannot be written into it: %1").arg(copy.errorMessage()));
    return {};
}

Problem packDocumentBytesInto(const QString& path, const QString& databasePath, const QString& target,
                              const JobControl& job)
{
    if (!copyTravels(databasePath, target))
        return {};
    SqliteConnection copy;
    if (copy.open(whole::native(path), false) != SQLITE_OK)
        return Problem(QStringLiteral("The copy \"%1\" cannot be written: %2.").arg(whole::shown(target), copy.errorMessage()));
    // Neither setting can be changed inside a transaction, so both come before packDocumentBytes
    // opens its own. Without a journal a failed write cannot be undone.
    copy.exec("PRAGMA journal_mode = OFF");
    copy.exec("PRAGMA synchronous = OFF");
    // The inner messages are fragments without the file's name; the sentence is completed here
    // with target, not with the work file's path.
    if (Problem p = packDocumentBytes(copy, databasePath, job))
        return Problem(QStringLiteral("The copy \"%1\" cannot be written: %2.").arg(whole::shown(target), p.message()));
    return {};
}

Problem unpackDocumentBytes(const QString& path, const QString& databasePath, const JobControl& job)
{
    SqliteConnection db;
    if (db.open(whole::native(path), false) != SQLITE_OK)
        return Problem(QStringLiteral("The documents of the backup cannot be read: %1.").arg(db.errorMessage()));
    Problem problem;
    if (!tableThere(db, kDocumentBytesTable, problem)) {
        if (problem)
            return Problem(QStringLiteral("The documents of the backup cannot be read: %1.").arg(problem.message()));
        return {};
    }
    const whole::DocumentFiles files(databasePath);
    // Bytes are sought only for hashes the database lists or records as removed; other rows go
    // with the table.
    const std::vector<Wanted> wanted = wantedIn(db, problem);
    if (problem)
        return Problem(QStringLiteral("The documents of the backup cannot be read: %1.").arg(problem.message()));
    SqlStatement parts = db.prepare(QByteArray("SELECT Bytes FROM ") + kDocumentBytesTable + " WHERE Hash = ? ORDER BY Part");
    if (!parts)
        return Problem(QStringLiteral("The documents of the backup cannot be read: %1.").arg(db.errorMessage()));
    qint64 total = 0, done = 0;
    for (const Wanted& w : wanted)
        total += w.size;
    for (const Wanted& w : wanted) {
        // The table is still there after a stop, and documents already kept stay in the folder; a
        // second run passes over them by the test of has below.
        if (job.stop.stop_requested())
            return {};
        if (files.has(w.hash)) {
            done += w.size;
            continue;
        }
        std::unique_ptr<whole::DocumentFiles::Incoming> in = files.begin(w.name, problem);
        if (!in)
            return problem;
        parts.bindBlob(1, w.hash);
        int rc = SQLITE_OK;
        bool any = false;
        while ((rc = parts.stepCode()) == SQLITE_ROW) {
            any = true;
            const QByteArray bytes = parts.blob(0);
            if (!in->write(bytes.constData(), bytes.size()))
                return Problem(QStringLiteral("The document \"%1\" cannot be put back in the folder \"%2\": %3.")
                                   .arg(w.name, whole::shown(files.folder()), whole::systemError(errno)));
            done += bytes.size();
            if (job.progress)
                job.progress(done, total);
        }
        // The statement serves every document in turn, and must be reset before the next hash is
        // bound.
        parts.reset();
        if (rc != SQLITE_DONE)
            return Problem(QStringLiteral("The documents of the backup cannot be read: %1.").arg(db.errorMessage()));
        if (!any)
            continue; // not carried: the start-up tells what is missing
        // Bytes that are not their hash's are never given its name.
        if (in->written() != w.size)
            return Problem(QStringLiteral("The document \"%1\" in the backup is damaged.").arg(w.name), Problem::Kind::Damaged);
        // The hash comes back from keep, worked out from the bytes received. The size was compared
        // first, so a document with a part missing is turned away before it is kept at all.
        QByteArray hash;
        if (Problem p = in->keep(w.name, hash))
            return p;
        if (hash != w.hash) // kept under the name of what it is, which harms nothing
            return Problem(QStringLiteral("The document \"%1\" in the backup is damaged.").arg(w.name), Problem::Kind::Damaged);
    }
    // Dropped only after the loop has ended without a problem, since until then the table may hold
    // the only bytes of a document. The SELECT is released first: SQLite will not drop a table
    // that a statement is still reading.
    parts = SqlStatement();
    const QByteArray drop = QByteArray("DROP TABLE ") + kDocumentBytesTable;
    if (db.exec(drop.constData()) != SQLITE_OK)
        return Problem(QStringLiteral("The documents of the backup cannot be put back: %1.").arg(db.errorMessage()));
    return {};
}

} // namespace store
