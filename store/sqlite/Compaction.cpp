#include "store/sqlite/Compaction.h"

#include "store/sqlite/SqliteDatabase.h"
#include "store/core/DemoData.h"
#include "store/files/FileModes.h"
#include "store/core/FieldCatalogue.h"
#include "store/files/DurableFile.h"
#include "store/sqlite/FileSchema.h"
#include "store/sqlite/KeyIndexes.h"
#include "store/core/StoreError.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

using detail::shownPath;

// The system's reason, a full or failing disk named plainly (the files' own words).
QString systemError(int err) { return whole::systemError(err); }

QByteArray native(const QString& path) { return QFile::encodeName(path); }

void execOrThrow(SqliteConnection& db, const QByteArray& sql, const QString& doing)
{
    if (db.exec(sql.constData()) != SQLITE_OK)
        throw StoreError(QStringLiteral("%1: %2.").arg(doing, db.errorMessage()));
}

void removeWithCompanions(const QByteArray& path)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        ::unlink((path + suffix).constData());
}

// Writes a new file under a private name in the destination's folder, flushes it,
// gives it its permission bits and only then puts it under its name; whatever
// fails, nothing is left behind and an existing file is never touched.
// fill writes it through the file's own handle, or by its name once byName() closed that.
void writeNewFile(const QString& destination, mode_t mode, const std::function<void(whole::DurableFile&)>& fill)
{
    const QString shown = shownPath(destination);
    if (whole::exists(shown))
        throw StoreError(whole::alreadyExists(shown));
    whole::DurableFile file;
    if (const Problem why = file.create(shown))
        throw StoreError(why);
    fill(file);
    file.closeFile();
    if (::chmod(native(file.path()).constData(), mode) != 0)
        throw StoreError(QStringLiteral("The permissions of \"%1\" cannot be set: %2.").arg(shown, systemError(errno)));
    if (const int err = file.putInPlace(shown, false); err == EEXIST)
        throw StoreError(whole::alreadyExists(shown));
    else if (err != 0)
        throw StoreError(QStringLiteral("The file \"%1\" cannot be written: %2.").arg(shown, systemError(err)));
}

// The engine opens the file by its name: the program's own handle goes first, as
// closing any handle on a file drops every POSIX lock the process holds on it,
// the engine's among them.
const QString& byName(whole::DurableFile& file)
{
    file.closeFile();
    return file.path();
}

// Opens a freshly made empty file.
SqliteConnection openNewFile(const QString& temp, const QString& shown)
{
    SqliteConnection db;
    if (db.open(native(temp), false) != SQLITE_OK)
        throw StoreError(QStringLiteral("The database \"%1\" cannot be made: %2.").arg(shown, db.errorMessage()));
    return db;
}

void layOutTables(SqliteConnection& db, const QString& shown, qint64 highWater)
{
    const QString doing = QStringLiteral("The database \"%1\" cannot be made").arg(shown);
    execOrThrow(db, detail::createTableSql(), doing);
    if (!detail::writeSideValue(db, detail::kHighestIndiceKey, highWater))
        throw StoreError(QStringLiteral("%1: %2.").arg(doing, db.errorMessage()));
}

qint64 countRows(SqliteConnection& db, const QString& shown)
{
    const qint64 n = detail::historyCount(db);
    if (n < 0)
        throw StoreError(QStringLiteral("The Histories of \"%1\" cannot be counted: %2.").arg(shown, db.errorMessage()));
    return n;
}

// The engine's own verdict on a file, line by line: "ok" alone when sound. The
// integrity check reads every page and looks every row up in every index; the
// quick check reads every page without the look-ups.
// A check the disk cut short (a page it could not read: "error code=266") says
// nothing of the file; diskFault then tells the read error, never to be taken for
// damage.
QStringList checkLines(SqliteConnection& db, const char* pragma = "PRAGMA integrity_check",
                       QString* diskFault = nullptr)
{
    QStringList lines;
    SqlStatement check = db.prepare(pragma);
    int rc = SQLITE_ERROR;
    while (check && (rc = check.stepCode()) == SQLITE_ROW)
        lines << check.string(0);
    if (rc != SQLITE_DONE || lines.isEmpty()) {
        if (diskFault && SqliteConnection::isDiskFault(db.errorCode()))
            *diskFault = db.errorMessage();
        lines << db.errorMessage();
    }
    for (const QString& line : lines)
        if (const QString fault = SqliteConnection::diskFaultIn(line); diskFault && !fault.isEmpty())
            *diskFault = fault;
    if (diskFault && diskFault->isEmpty() && lines != QStringList{QStringLiteral("ok")})
        *diskFault = SqliteConnection::unreadPagesFault(db, pragma, lines);
    return lines;
}

bool sound(const QStringList& lines) { return lines == QStringList{QStringLiteral("ok")}; }

qint64 freePages(SqliteConnection& db)
{
    SqlStatement st = db.prepare("PRAGMA freelist_count");
    return st && st.stepCode() == SQLITE_ROW ? st.int64(0) : -1;
}

// The file change counter of a database's header, which SQLite raises with every
// transaction that changes the file; -1 when it cannot be read.
qint64 changeCounter(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(24))
        return -1;
    const QByteArray b = f.read(4);
    if (b.size() != 4)
        return -1;
    return (qint64(quint8(b[0])) << 24) | (qint64(quint8(b[1])) << 16) | (qint64(quint8(b[2])) << 8) | quint8(b[3]);
}

qint64 compactedAt(SqliteConnection& db) { return detail::sideValue(db, detail::kCompactedAtKey); }

std::array<QString, kFieldCount> catalogueNames()
{
    std::array<QString, kFieldCount> names;
    for (const FieldInfo& f : fieldCatalogue())
        names[std::size_t(f.pos)] = f.name;
    return names;
}

void makeKeyIndex(SqliteConnection& db, const std::array<QString, kFieldCount>& names, const QString& doing)
{
    if (const Problem why = detail::ensureKeyIndex(db, names))
        throw StoreError(QStringLiteral("%1: %2.").arg(doing, why.message()));
}

void makeChangeRecord(SqliteConnection& db, const QString& doing)
{
    if (!detail::ensureChangeRecord(db, catalogueNames()))
        throw StoreError(QStringLiteral("%1: %2.").arg(doing, db.errorMessage()));
}

// The source's bytes, as they stand, into the new file through its own handle (the
// program's writes, which a full or failing disk fails as any other): for a file
// whose every page is in the file itself, which a rollback journal's is once the
// reader holds its lock. False, with nothing written, for one in WAL mode, whose
// latest pages may lie in its log. Once copied, the disk is set writing the bytes
// at once, so that the flush before the copy takes its name finds most of them
// there already while the copy is being checked.
bool copyWholeFile(const QString& source, whole::Fd& in, whole::DurableFile& out, const QString& doing)
{
    in.reset(whole::openForReading(source));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0)
        throw StoreError(QStringLiteral("%1: %2.").arg(doing, systemError(errno)));
    if (st.st_size < 100)
        return false;
    constexpr qint64 kChunk = qint64(1) << 20;
    std::unique_ptr<char[]> buffer(new char[std::size_t(kChunk)]);
    for (qint64 copied = 0; copied < st.st_size;) {
        const ssize_t n = whole::readSome(in.get(), buffer.get(), std::size_t(std::min(kChunk, st.st_size - copied)));
        if (n < 0)
            throw StoreError(QStringLiteral("%1: %2.").arg(doing, systemError(errno)));
        if (n == 0)
            throw StoreError(QStringLiteral("%1: the database file ended before its last page.").arg(doing));
        // The header's write and read versions: 1 for a rollback journal, 2 for WAL.
        if (copied == 0 && (n < 20 || buffer[18] != 1 || buffer[19] != 1))
            return false;
        if (!out.write(buffer.get(), std::size_t(n)))
            throw StoreError(QStringLiteral("%1: %2.").arg(doing, systemError(errno)));
        copied += n;
    }
    // Only a start: what makes the copy durable is the flush of its last write.
    ::sync_file_range(out.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
}

} // namespace

void createDatabase(const QString& path)
{
    const QString shown = shownPath(path);
    writeNewFile(path, privateFileMode(), [&](whole::DurableFile& file) {
        SqliteConnection c = openNewFile(byName(file), shown);
        const QString doing = QStringLiteral("The database \"%1\" cannot be made").arg(shown);
        execOrThrow(c, "BEGIN", doing);
        layOutTables(c, shown, 0);
        makeKeyIndex(c, catalogueNames(), doing);
        makeChangeRecord(c, doing);
        execOrThrow(c, "COMMIT", doing);
    });
}

void createDemoDatabase(const QString& path, int n, quint32 seed, int clinicalBytes)
{
    const QString shown = shownPath(path);
    if (n < 0)
        throw StoreError(QStringLiteral("The number of made-up Histories cannot be negative (%1).").arg(n));
    writeNewFile(path, privateFileMode(), [&](whole::DurableFile& file) {
        SqliteConnection c = openNewFile(byName(file), shown);
        const QString doing = QStringLiteral("The database \"%1\" cannot be made").arg(shown);
        // A file nobody sees yet: it is flushed once, whole, before it gets its name.
        execOrThrow(c, "PRAGMA journal_mode = OFF", doing);
        execOrThrow(c, "PRAGMA synchronous = OFF", doing);
        execOrThrow(c, "BEGIN", doing);
        layOutTables(c, shown, n);
        QByteArray sql = "INSERT INTO CONSULTA VALUES (?";
        for (int i = 1; i < kFieldCount; ++i)
            sql += ",?";
        sql += ")";
        {
            SqlStatement st = c.prepare(sql);
            if (!st)
                throw StoreError(QStringLiteral("%1: %2.").arg(doing, c.errorMessage()));
            DemoHistories demo(seed, clinicalBytes);
            std::array<std::string, kFieldCount> row;
            for (int i = 1; i <= n; ++i) {
                demo.next(i, row);
                st.bindInt64(1, i);
                for (int f = 1; f < kFieldCount; ++f) {
                    const std::string& v = row[std::size_t(f)];
                    st.bindText(f + 1, QByteArray::fromRawData(v.data(), qsizetype(v.size())));
                }
                if (st.stepCode() != SQLITE_DONE)
                    throw StoreError(QStringLiteral("%1: %2.").arg(doing, c.errorMessage()));
                st.reset();
            }
        }
        // Made after the rows, in one sorted pass rather than row by row.
        makeKeyIndex(c, catalogueNames(), doing);
        // After them too: made-up histories have no past to record.
        makeChangeRecord(c, doing);
        execOrThrow(c, "COMMIT", doing);
        execOrThrow(c, "PRAGMA journal_mode = DELETE", doing);
    });
}

void CompactDatabase(const QString& source, const QString& destination)
{
    const QString src = shownPath(source);
    const QString dst = shownPath(destination);
    struct stat st {};
    if (::lstat(native(dst).constData(), &st) == 0)
        throw StoreError(QStringLiteral("The file \"%1\" already exists; it is not overwritten.").arg(dst));
    // Opened for writing when it may be, so that a journal left by a crash is rolled back first.
    SqliteConnection from = detail::openConnection(src, false);
    if (const Problem why = detail::schemaProblem(from, src))
        throw StoreError(why);
    struct stat srcStat {};
    if (::stat(native(src).constData(), &srcStat) != 0)
        throw StoreError(QStringLiteral("The database file \"%1\" cannot be read: %2.").arg(src, systemError(errno)));
    const QString doing = QStringLiteral("The database \"%1\" cannot be compacted into \"%2\"").arg(src, dst);

    writeNewFile(dst, privateFileMode(srcStat.st_mode & 07777), [&](whole::DurableFile& file) {
        const QString& temp = file.path();
        // Read under the source's own read lock below. Closed only after the count
        // (declared before it): closing a handle on the source drops the locks the
        // count's connection holds on it.
        whole::Fd sourceBytes;
        // The source's histories are counted on a second connection while the copy
        // is being written; both only read the source.
        // A count that fails keeps its reason: the user is told of the disk, not of
        // a count.
        std::future<std::pair<qint64, QString>> counted = std::async(std::launch::async, [&src] {
            SqliteConnection c;
            if (const Problem why = detail::tryOpenConnection(src, true, c))
                return std::pair(qint64(-1), why.message());
            try {
                return std::pair(countRows(c, src), QString());
            } catch (const StoreError& e) {
                return std::pair(qint64(-1), e.message());
            }
        });
        // A file left packed by the last compaction and not written since (no free
        // pages, its change counter where that compaction left it) is copied byte for
        // byte, which gives what VACUUM INTO would at a fraction of its cost: VACUUM
        // INTO rebuilds every table and index row by row, and even SQLite's page copy
        // reads and writes one page per call. A file written since may hold half-empty
        // pages without any free page (histories deleted), which only VACUUM INTO
        // packs again. The read lock keeps any other program from writing the source
        // from the look at it to the end of the copy.
        execOrThrow(from, "BEGIN", doing);
        execOrThrow(from, "SELECT count(*) FROM sqlite_master", doing);
        const qint64 freeInSource = freePages(from);
        if (freeInSource < 0)
            throw StoreError(QStringLiteral("%1: %2.").arg(doing, from.errorMessage()));
        const qint64 mark = compactedAt(from);
        const bool packed = freeInSource == 0 && mark >= 0 && mark == changeCounter(src);
        if (packed && copyWholeFile(src, sourceBytes, file, doing)) {
            from.exec("COMMIT");
        } else {
            from.exec("COMMIT");
            file.closeFile();
            int rc = SQLITE_OK;
            {
                SqlStatement vacuum = from.prepare("VACUUM INTO ?");
                if (!vacuum)
                    throw StoreError(QStringLiteral("%1: %2.").arg(doing, from.errorMessage()));
                vacuum.bindText(1, native(temp));
                rc = vacuum.stepCode();
            }
            // The copy's file was made empty just now: SQLite says it "already exists"
            // only when it could not learn its size, which is the disk's fault.
            if (rc != SQLITE_DONE && rc == SQLITE_ERROR && QFileInfo(temp).size() == 0
                && from.errorMessage() == QLatin1String("output file already exists"))
                throw StoreError(QStringLiteral("%1: %2.").arg(doing, SqliteConnection::errorText(SQLITE_IOERR_FSTAT)));
            if (rc != SQLITE_DONE)
                throw StoreError(QStringLiteral("%1: %2.").arg(doing, from.errorMessage()));
        }
        const auto [histories, notCounted] = counted.get();
        sourceBytes.reset();
        file.closeFile(); // the engine reads the copy by its name from here on
        if (histories < 0)
            throw StoreError(QStringLiteral("%1: the Histories of the source cannot be counted (%2).")
                                 .arg(doing, notCounted));
        // The copy is checked as a file of its own before it takes the name. It is
        // private and was just written, so it is read through a memory map, which
        // halves the time of the check on a large file. The source passed the
        // integrity check at start-up, so the quick check is enough to catch a copy
        // damaged on its way to the disk: every page is read and its structure
        // checked, without looking each row up in the index again (which on 100,000
        // histories costs as much again).
        SqliteConnection copy = detail::openConnection(temp, false);
        const QByteArray mmap = "PRAGMA mmap_size = " + QByteArray::number(QFileInfo(temp).size() + (1 << 20));
        copy.exec(mmap.constData());
        if (const Problem copied = detail::schemaProblem(copy, temp)) {
            // A copy the disk would not read back is the disk's fault, told as such.
            if (copied.kind() == Problem::Kind::Unreadable)
                throw StoreError(QStringLiteral("%1: %2").arg(doing, copied.message()));
            throw StoreError(QStringLiteral("%1: the copy is not complete.").arg(doing));
        }
        // A file from elsewhere gets the index of short fields here, once; it is made
        // by SQLite from the table just copied.
        makeKeyIndex(copy, detail::fieldNames(copy), doing);
        QString diskFault;
        if (const QStringList lines = checkLines(copy, "PRAGMA quick_check", &diskFault); !diskFault.isEmpty())
            throw StoreError(QStringLiteral("%1: the copy cannot be read back: %2.").arg(doing, diskFault));
        else if (!sound(lines))
            throw StoreError(
                QStringLiteral("%1: the copy failed its integrity check (%2).").arg(doing, lines.first()));
        const qint64 copied = countRows(copy, dst);
        if (copied != histories)
            throw StoreError(QStringLiteral("%1: the copy holds %2 Histories instead of %3.")
                                 .arg(doing)
                                 .arg(copied)
                                 .arg(histories));
        // The highest Índice ever given goes with the copy, even from a file that
        // never recorded it.
        detail::recordHighWater(copy, temp);
        if (freePages(copy) != 0) {
            // An index of another shape under the store's name was replaced.
            execOrThrow(copy, "VACUUM", doing);
        }
        // The last change made to the copy records the counter it leaves.
        {
            const qint64 counter = changeCounter(temp);
            if (counter < 0 || !detail::writeSideValue(copy, detail::kCompactedAtKey, (counter + 1) & 0xFFFFFFFF))
                throw StoreError(QStringLiteral("%1: %2.").arg(doing, copy.errorMessage()));
        }
        if (const qint64 free = freePages(copy); free < 0)
            throw StoreError(QStringLiteral("%1: %2.").arg(doing, copy.errorMessage()));
        else if (free != 0)
            throw StoreError(QStringLiteral("%1: the copy still has free pages.").arg(doing));
        copy.close();
    });
}

Problem checkDatabase(const QString& path)
{
    const QString shown = shownPath(path);
    try {
        SqliteConnection c;
        if (Problem why = detail::tryOpenConnection(path, false, c))
            return why;
        // Read through a memory map: the check reads every page once, and on a large
        // file a read call per page costs a third of the check's time.
        const QByteArray mmap = "PRAGMA mmap_size = " + QByteArray::number(QFileInfo(path).size() + (1 << 20));
        c.exec(mmap.constData());
        QString diskFault;
        QStringList lines = checkLines(c, "PRAGMA integrity_check", &diskFault);
        // The index of short fields can be made again from the table: one that
        // disagrees with the table (another program wrote it wrongly, or its pages
        // were damaged) is dropped, and the compaction makes it anew. Never trusted.
        if (diskFault.isEmpty() && !sound(lines) && detail::onlyKeyIndexDamaged(c, lines) && detail::dropKeyIndex(c))
            lines = checkLines(c, "PRAGMA integrity_check", &diskFault);
        if (!diskFault.isEmpty())
            return Problem(QStringLiteral("The file \"%1\" cannot be read: %2.").arg(shown, diskFault),
                           Problem::Kind::Unreadable);
        if (!sound(lines))
            return QStringLiteral("The file \"%1\" is damaged: %2.").arg(shown, lines.first());
        return detail::schemaProblem(c, path);
    } catch (const StoreError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("The file \"%1\" cannot be checked: %2.").arg(shown, QString::fromLocal8Bit(e.what()));
    }
}

DatabaseState inspectDatabase(const QString& path)
{
    DatabaseState state;
    const detail::FileAccess access = detail::fileAccess(path);
    if (!access.exists) {
        state.problem = Problem(QStringLiteral("it is not there"), Problem::Kind::Missing);
        return state;
    }
    if (!access.regular) {
        state.problem = Problem(QStringLiteral("it is a folder or a device, not a file"), Problem::Kind::NotAFile);
        return state;
    }
    const QString shown = shownPath(path);
    const QByteArray file = native(shown);
    if (QFileInfo(shown).size() == 0) {
        state.problem = Problem(QStringLiteral("the file is empty"), Problem::Kind::Damaged);
        return state;
    }
    if (!access.writable) {
        state.writable = false;
        struct stat st {};
        const bool fileReadOnly = ::stat(file.constData(), &st) == 0
            && (::access(file.constData(), W_OK) != 0 || (st.st_mode & 0222) == 0);
        state.readOnlyReason = fileReadOnly ? QStringLiteral("the file Datos.dat is read-only")
                                            : QStringLiteral("its folder cannot be written");
    }
    SqliteConnection c;
    int rc = c.open(file, !state.writable);
    if (rc != SQLITE_OK) {
        state.problem = Problem(QStringLiteral("it cannot be opened (%1)").arg(c.errorMessage()),
                                Problem::Kind::Unreadable);
        return state;
    }
    // Another program in a transaction: told at once rather than waited for.
    c.setBusyTimeout(300);
    rc = c.exec("SELECT count(*) FROM sqlite_master");
    const int primary = rc & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        state.problem = Problem(QStringLiteral("another program keeps it locked"), Problem::Kind::Locked);
        return state;
    }
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) {
        state.problem = Problem(primary == SQLITE_NOTADB ? QStringLiteral("it is not a database file")
                                                         : QStringLiteral("its contents are damaged"),
                                Problem::Kind::Damaged);
        return state;
    }
    if (rc != SQLITE_OK) {
        // A journal or log left by a crash that cannot be written back into a
        // read-only file, most often.
        state.problem = Problem(state.writable ? QStringLiteral("it cannot be read (%1)").arg(c.errorMessage())
                                               : QStringLiteral("it holds unfinished changes that can only be "
                                                                "completed when the file can be written"),
                                Problem::Kind::Unreadable);
        return state;
    }
    if (const Problem schema = detail::schemaProblem(c, path)) {
        const QString& why = schema.message();
        state.problem = Problem(why.section(QStringLiteral(": "), -1).chopped(why.endsWith(QLatin1Char('.')) ? 1 : 0),
                                schema.kind() == Problem::Kind::Unreadable ? Problem::Kind::Unreadable
                                                                           : Problem::Kind::NotTavolmera);
        return state;
    }
    if (state.writable) {
        // The log of recent changes goes into the file itself, so that the file can
        // be renamed and copied on its own.
        c.setBusyTimeout(2000);
        bool folded = false;
        if (SqlStatement st = c.prepare("PRAGMA journal_mode = DELETE"); st && st.stepCode() == SQLITE_ROW)
            folded = st.utf8(0).toLower() == "delete";
        if (!folded) {
            state.writable = false;
            state.readOnlyReason = QStringLiteral("its log of recent changes cannot be written into it");
        }
    }
    if (struct stat st {}; state.writable && ::stat((file + "-journal").constData(), &st) == 0 && st.st_size > 0) {
        // The first read played back a journal that held changes. One still there
        // while nobody else writes (the write lock is ours) holds nothing: a power
        // cut kept it before its header reached the disk. SQLite passes it over, but
        // it would keep the file from being renamed at every start; it goes.
        if (c.exec("BEGIN IMMEDIATE") == SQLITE_OK) {
            whole::fileSystemCalls().unlink((file + "-journal").constData());
            c.exec("ROLLBACK");
        }
    }
    c.close();
    for (const char* companion : {"-wal", "-journal"}) {
        struct stat st {};
        if (::stat((file + companion).constData(), &st) == 0 && st.st_size > 0 && state.writable) {
            state.writable = false;
            state.readOnlyReason = QStringLiteral("its log of recent changes cannot be written into it");
        }
    }
    return state;
}

void compactInPlace(const QString& path)
{
    const QString shown = shownPath(path);
    const QFileInfo info(shown);
    // A name of the program's own beside the file; one left by an earlier start
    // that was cut short is only a copy and goes first.
    const QString copy = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".compacted");
    removeWithCompanions(native(copy));
    CompactDatabase(shown, copy);
    struct stat st {};
    if (::stat(native(shown).constData(), &st) == 0)
        ::chmod(native(copy).constData(), privateFileMode(st.st_mode & 07777));
    if (const int err = whole::renameInto(copy, shown, true); err != 0) {
        removeWithCompanions(native(copy));
        throw StoreError(QStringLiteral("The compacted copy cannot take the place of \"%1\": %2.")
                             .arg(shown, systemError(err)));
    }
    whole::syncFolder(info.absolutePath());
}

qint64 countHistories(const QString& path)
{
    const QString shown = shownPath(path);
    SqliteConnection c = detail::openConnection(path, false);
    if (const Problem why = detail::schemaProblem(c, path))
        throw StoreError(why);
    return countRows(c, shown);
}

} // namespace store
