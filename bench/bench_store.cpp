// Times each operation of the store beside the plain SQLite C API doing the nearest
// plain SQL on the same file, in the same run, with the same warm page cache.
//
// The database (TAVOLMERA_BENCH_ROWS made-up histories, default 100,000, about 3 KB of
// clinical text each) is built once and kept: at $TAVOLMERA_BENCH_DB when set, else in
// the temporary folder as tavolmera-bench-<rows>.dat. One history near the end carries
// the surname "Marcador", which no made-up history has, so that a forward search from
// the first row has to walk almost the whole set.
//
// The store keeps an index of the short fields in its files (a start compacts the
// file and makes it), so the benchmark file is given it the same way when it lacks
// it. Beside it the program keeps a copy without any index, as the file was before
// the store made one (<name>-plain.dat): the "plain:" runs do the same work as
// plain SQLite on that copy, and each tavolmera run of that group gives its time
// over plain SQLite's as the counter vs_plain.
//
// After Google Benchmark's own table the program prints one line per operation,
//   NAME: tavolmera T1 ms, sqlite T2 ms, ratio R
// then the same against plain SQLite on the file without the index, and the heap
// the open row set keeps. It exits with 1 when any run failed.

#include "store/core/DataSource.h"
#include "store/sqlite/Compaction.h"
#include "store/core/RowSet.h"
#include "store/sqlite/SqliteConnection.h"
#include "store/core/StoreError.h"

#include <QCoreApplication>
#include <QString>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// While a memory measure runs, the C++ heap in use is followed so that the peak of
// a Refresh (sort keys and all) can be told beside what the row set keeps. Off, the
// count costs one relaxed load per allocation.
namespace heapcount {
std::atomic<bool> on{false};
std::atomic<long long> current{0};
std::atomic<long long> peak{0};

void add(long long bytes)
{
    const long long now = current.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    long long seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}
} // namespace heapcount

void* operator new(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    if (heapcount::on.load(std::memory_order_relaxed))
        heapcount::add((long long)malloc_usable_size(p));
    return p;
}

void operator delete(void* p) noexcept
{
    if (p && heapcount::on.load(std::memory_order_relaxed))
        heapcount::add(-(long long)malloc_usable_size(p));
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr int kDefaultRows = 100000;
constexpr int kClinicalBytes = 3000;
constexpr quint32 kSeed = 1;
constexpr int kMarkerFromEnd = 10; // the marked history sits this many rows before the end
constexpr const char* kMarker = "Marcador";

const QString kWholeTable = QStringLiteral("SELECT * FROM CONSULTA");
const QString kLikeFilter = QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Gar*';");
const QString kOrdering = QStringLiteral(
    "SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 ASC, CONSULTA.Nombre DESC, CONSULTA.Edad ASC;");
const QString kMarkerCriterion = QStringLiteral("[Apellido1] Like 'Marcador*'");
const QString kNotesFilter = QStringLiteral("SELECT * FROM CONSULTA WHERE [Anamnesis] Like '*lumbar*';");

constexpr const char* kSqlWholeTable = "SELECT rowid FROM CONSULTA";
constexpr const char* kSqlLikeFilter = "SELECT rowid FROM CONSULTA WHERE Apellido1 LIKE 'Gar%'";
constexpr const char* kSqlOrdering = "SELECT rowid FROM CONSULTA ORDER BY Apellido1 ASC, Nombre DESC, Edad ASC";
constexpr const char* kSqlFindNext =
    "SELECT rowid FROM CONSULTA WHERE rowid > ? AND Apellido1 LIKE 'Marcador%' ORDER BY rowid LIMIT 1";
// The same search reading the index of short fields, as the store does: SQLite's
// LIKE is blind to case, so it cannot seek in the index and walks all of it.
constexpr const char* kSqlFindNextInIndex = "SELECT min(rowid) FROM CONSULTA INDEXED BY TavolmeraKeys "
                                            "WHERE rowid > ? AND Apellido1 LIKE 'Marcador%'";
constexpr const char* kSqlReadRow = "SELECT * FROM CONSULTA WHERE rowid = ?";
constexpr const char* kSqlNotesFilter = "SELECT rowid FROM CONSULTA WHERE Anamnesis LIKE '%lumbar%'";

// What every benchmark needs to know about the database, found once in main().
struct Setup {
    std::string path;
    QString qpath;
    int rows = 0;
    sqlite3_int64 firstRowid = 0;
    int markerPosition = -1;
    sqlite3_int64 markerRowid = 0;
    int readPosition[2] = {0, 0};
    sqlite3_int64 readRowid[2] = {0, 0};
    std::string compactDestination;
    std::string plainPath;          // the same histories without any index
    std::string startupDestination; // where the start-up runs write their compacted file
};
Setup g;

// ---- the plain side, through the store's own RAII over the SQLite C API --------------
// (SqliteConnection and SqlStatement add nothing to a step or a column read).

class Connection {
public:
    // Single-threaded like the store's own connections, so neither side pays for
    // SQLite's serialising mutexes.
    explicit Connection(const std::string& path, bool readOnly = true)
    {
        if (db_.open(QByteArray::fromStdString(path), readOnly) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path + ": " + db_.errorMessage().toStdString());
    }
    store::SqliteConnection& get() const { return db_; }
    void exec(const std::string& sql)
    {
        if (db_.exec(sql.c_str()) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + db_.errorMessage().toStdString());
    }

private:
    mutable store::SqliteConnection db_;
};

class Statement {
public:
    Statement(const Connection& c, const char* sql) : db_(c.get()), stmt_(c.get().prepare(QByteArray(sql)))
    {
        if (!stmt_)
            throw std::runtime_error(std::string(sql) + ": " + db_.errorMessage().toStdString());
    }
    store::SqlStatement& get() { return stmt_; }
    bool step()
    {
        int rc = stmt_.stepCode();
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string("step: ") + db_.errorMessage().toStdString());
        return false;
    }
    void reset() { stmt_.reset(); }
    void bind(int index, sqlite3_int64 value) { stmt_.bindInt64(index, value); }
    void bind(int index, const std::string& text) { stmt_.bindText(index, QByteArray::fromStdString(text)); }
    sqlite3_int64 int64(int column) const { return stmt_.int64(column); }
    const char* text(int column) const { return reinterpret_cast<const char*>(stmt_.text(column)); }
    int bytes(int column) const { return stmt_.bytes(column); }
    int columnCount() const { return stmt_.columnCount(); }

private:
    store::SqliteConnection& db_;
    store::SqlStatement stmt_;
};

sqlite3_int64 scalar(const Connection& c, const char* sql, sqlite3_int64 param = 0, bool bound = false)
{
    Statement s(c, sql);
    if (bound)
        s.bind(1, param);
    if (!s.step())
        throw std::runtime_error(std::string("no row from ") + sql);
    return s.int64(0);
}

// Counts the rows a plain statement gives, the way a client walks them.
int countRows(const Connection& c, const char* sql)
{
    Statement s(c, sql);
    int n = 0;
    while (s.step())
        ++n;
    return n;
}

void removeDatabaseFile(const std::string& path)
{
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        fs::remove(path + suffix, ec);
}

// ---- the database -------------------------------------------------------------------

int envInt(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end || value < 100 || value > 10000000)
        throw std::runtime_error(std::string(name) + " must be a whole number from 100 up");
    return int(value);
}

// Gives one history near the end the marker surname, through the store so that
// whatever the store keeps beside the row stays right.
void markHistoryNearEnd(const std::string& path, int rows)
{
    store::DataSource ds;
    ds.setDatabaseName(QString::fromStdString(path));
    ds.setRecordSource(kWholeTable);
    ds.refresh();
    store::RowSet& rs = ds.rowSet();
    rs.setPosition(rows - kMarkerFromEnd);
    rs.edit();
    rs.setField(QStringLiteral("Apellido1"), QString::fromLatin1(kMarker));
    rs.update();
}

// Empty when the file is a finished benchmark database of the given size.
std::string whyNotUsable(const std::string& path, int rows)
{
    // A file left by an older build of the store may not suit this one.
    if (const store::Problem why = store::checkDatabase(QString::fromStdString(path)))
        return why.message().toStdString();
    try {
        Connection c(path);
        sqlite3_int64 n = scalar(c, "SELECT count(*) FROM CONSULTA");
        if (n != rows)
            return "it holds " + std::to_string(n) + " histories, not " + std::to_string(rows);
        sqlite3_int64 marked = scalar(c, "SELECT count(*) FROM CONSULTA WHERE Apellido1 = 'Marcador'");
        if (marked != 1)
            return "it has no history marked for the search benchmark";
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Indexes on CONSULTA, whoever made them.
sqlite3_int64 indexesOn(const std::string& path)
{
    Connection c(path);
    return scalar(c, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'CONSULTA'");
}

// The benchmark file without any index and without free pages, as plain SQLite
// would have it before the store made its index: the other side of the "plain:" runs.
void preparePlainCopy()
{
    g.plainPath = (fs::path(g.path).parent_path() / (fs::path(g.path).stem().string() + "-plain.dat")).string();
    if (fs::exists(g.plainPath)) {
        std::string why = whyNotUsable(g.plainPath, g.rows);
        if (why.empty() && indexesOn(g.plainPath) != 0)
            why = "it has an index";
        if (why.empty())
            return;
        std::fprintf(stderr, "Rebuilding %s: %s\n", g.plainPath.c_str(), why.c_str());
        removeDatabaseFile(g.plainPath);
    }
    std::fprintf(stderr, "Writing %s, the benchmark file without any index...\n", g.plainPath.c_str());
    const std::string building = g.plainPath + ".building-" + std::to_string(getpid());
    removeDatabaseFile(building);
    {
        Connection from(g.path);
        Statement vacuum(from, "VACUUM INTO ?");
        vacuum.bind(1, building);
        vacuum.step();
    }
    {
        Connection plain(building, false);
        std::vector<std::string> names;
        {
            Statement list(plain, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'CONSULTA' "
                                  "AND sql IS NOT NULL");
            while (list.step())
                names.push_back(list.text(0));
        }
        for (const std::string& name : names)
            plain.exec("DROP INDEX \"" + name + "\"");
        plain.exec("VACUUM");
    }
    fs::rename(building, g.plainPath);
}

void prepareDatabase()
{
    g.rows = envInt("TAVOLMERA_BENCH_ROWS", kDefaultRows);
    const char* given = std::getenv("TAVOLMERA_BENCH_DB");
    const bool own = !(given && *given);
    g.path = own ? (fs::temp_directory_path() / ("tavolmera-bench-" + std::to_string(g.rows) + ".dat")).string()
                 : std::string(given);

    if (fs::exists(g.path)) {
        std::string why = whyNotUsable(g.path, g.rows);
        if (why.empty()) {
            std::fprintf(stderr, "Using the benchmark database %s (%d histories)\n", g.path.c_str(), g.rows);
        } else if (own) {
            std::fprintf(stderr, "Rebuilding %s: %s\n", g.path.c_str(), why.c_str());
            removeDatabaseFile(g.path);
        } else {
            throw std::runtime_error("TAVOLMERA_BENCH_DB names " + g.path + ", which cannot be used: " + why);
        }
    }
    if (!fs::exists(g.path)) {
        std::fprintf(stderr, "Building the benchmark database %s (%d histories, ~%d bytes of text each)...\n",
                     g.path.c_str(), g.rows, kClinicalBytes);
        // Built under a private name and renamed, so that an interrupted build or a
        // second run at the same time never leaves a half-made file under the real name.
        const std::string building = g.path + ".building-" + std::to_string(getpid());
        removeDatabaseFile(building);
        store::createDemoDatabase(QString::fromStdString(building), g.rows, kSeed, kClinicalBytes);
        markHistoryNearEnd(building, g.rows);
        std::string why = whyNotUsable(building, g.rows);
        if (!why.empty()) {
            removeDatabaseFile(building);
            throw std::runtime_error("the new benchmark database cannot be used: " + why);
        }
        fs::rename(building, g.path);
    }
    g.qpath = QString::fromStdString(g.path);
    {
        // As every start does: the file the runs read is the one a start leaves
        // (with the store's index, made here for a file from elsewhere), and the
        // start-up runs find it as the next start would.
        std::fprintf(stderr, "Compacting %s as a start does...\n", g.path.c_str());
        const std::string compacted = g.path + ".compacting-" + std::to_string(getpid());
        removeDatabaseFile(compacted);
        store::CompactDatabase(g.qpath, QString::fromStdString(compacted));
        fs::rename(compacted, g.path);
    }
    preparePlainCopy();

    Connection c(g.path);
    g.firstRowid = scalar(c, "SELECT min(rowid) FROM CONSULTA");
    g.markerRowid = scalar(c, "SELECT rowid FROM CONSULTA WHERE Apellido1 = 'Marcador'");
    g.markerPosition = int(scalar(c, "SELECT count(*) FROM CONSULTA WHERE rowid < ?", g.markerRowid, true));
    g.readPosition[0] = std::min(50000, g.rows / 2);
    g.readPosition[1] = g.readPosition[0] + 1;
    for (int i = 0; i < 2; ++i)
        g.readRowid[i] = scalar(c, "SELECT rowid FROM CONSULTA ORDER BY rowid LIMIT 1 OFFSET ?", g.readPosition[i], true);
    g.compactDestination = (fs::path(g.path).parent_path()
                            / ("tavolmera-bench-compact-" + std::to_string(getpid()) + ".dat"))
                               .string();
    g.startupDestination = (fs::path(g.path).parent_path()
                            / ("tavolmera-bench-startup-" + std::to_string(getpid()) + ".dat"))
                               .string();
}

// ---- benchmark plumbing -------------------------------------------------------------

// Runs a benchmark body, turning a failure into a skipped run with its reason.
template <typename Body>
void guarded(benchmark::State& state, Body body)
{
    try {
        body(state);
    } catch (const store::StoreError& e) {
        state.SkipWithError(("store: " + e.message().toStdString()).c_str());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error(what);
}

// A data source open on the whole table, as the history form keeps one.
struct OpenSource {
    store::DataSource ds;
    OpenSource()
    {
        ds.setDatabaseName(g.qpath);
        ds.setRecordSource(kWholeTable);
        ds.refresh();
    }
    store::RowSet& rows() { return ds.rowSet(); }
};

// ---- 1. open the whole table and count it -------------------------------------------

int storeOpen()
{
    store::DataSource ds;
    ds.setDatabaseName(g.qpath);
    ds.setRecordSource(kWholeTable);
    ds.refresh();
    return ds.rowSet().count();
}

int sqliteOpen()
{
    Connection c(g.path);
    return countRows(c, kSqlWholeTable);
}

void BM_open_tavolmera(benchmark::State& state)
{
    guarded(state, [](benchmark::State& st) {
        check(storeOpen() == g.rows, "the store counted a different number of histories");
        int n = 0;
        for (auto _ : st) {
            n = storeOpen();
            benchmark::DoNotOptimize(n);
        }
        st.counters["rows"] = n;
    });
}

void BM_open_sqlite(benchmark::State& state)
{
    guarded(state, [](benchmark::State& st) {
        check(sqliteOpen() == g.rows, "SQLite counted a different number of histories");
        int n = 0;
        for (auto _ : st) {
            n = sqliteOpen();
            benchmark::DoNotOptimize(n);
        }
        st.counters["rows"] = n;
    });
}

// ---- 2 and 3. reopen the data source on another statement ---------------------------

int storeReopen(OpenSource& src, const QString& statement)
{
    src.ds.setRecordSource(statement);
    src.ds.refresh();
    return src.rows().count();
}

void storeStatement(benchmark::State& state, const QString& statement)
{
    guarded(state, [&statement](benchmark::State& st) {
        OpenSource src;
        int n = storeReopen(src, statement);
        for (auto _ : st) {
            n = storeReopen(src, statement);
            benchmark::DoNotOptimize(n);
        }
        st.counters["rows"] = n;
    });
}

void sqliteStatement(benchmark::State& state, const char* sql)
{
    guarded(state, [sql](benchmark::State& st) {
        Connection c(g.path);
        int n = countRows(c, sql);
        for (auto _ : st) {
            n = countRows(c, sql);
            benchmark::DoNotOptimize(n);
        }
        st.counters["rows"] = n;
    });
}

void BM_reopen_tavolmera(benchmark::State& state) { storeStatement(state, kWholeTable); }
void BM_reopen_sqlite(benchmark::State& state) { sqliteStatement(state, kSqlWholeTable); }
void BM_like_tavolmera(benchmark::State& state) { storeStatement(state, kLikeFilter); }
void BM_like_sqlite(benchmark::State& state) { sqliteStatement(state, kSqlLikeFilter); }
void BM_order_tavolmera(benchmark::State& state) { storeStatement(state, kOrdering); }
void BM_order_sqlite(benchmark::State& state) { sqliteStatement(state, kSqlOrdering); }
// A Like over a clinical note: both sides read the same bytes of the table.
void BM_likenotes_tavolmera(benchmark::State& state) { storeStatement(state, kNotesFilter); }
void BM_likenotes_sqlite(benchmark::State& state) { sqliteStatement(state, kSqlNotesFilter); }

// ---- 4. FindNext from the first row to the marked history near the end --------------

int storeFindNext(store::RowSet& rs)
{
    rs.moveFirst();
    rs.findNext(kMarkerCriterion);
    return rs.noMatch() ? -1 : rs.position();
}

sqlite3_int64 sqliteFindNext(const Connection& c)
{
    // Prepared afresh each time, as the store has a new criterion text to read each time.
    Statement s(c, kSqlFindNext);
    s.bind(1, g.firstRowid);
    return s.step() ? s.int64(0) : -1;
}

void BM_findnext_tavolmera(benchmark::State& state)
{
    guarded(state, [](benchmark::State& st) {
        OpenSource src;
        check(storeFindNext(src.rows()) == g.markerPosition, "FindNext did not reach the marked history");
        for (auto _ : st)
            benchmark::DoNotOptimize(storeFindNext(src.rows()));
    });
}

sqlite3_int64 sqliteFindNextInIndex(const Connection& c)
{
    Statement s(c, kSqlFindNextInIndex);
    s.bind(1, g.firstRowid);
    return s.step() ? s.int64(0) : -1;
}

void BM_searchnext_sqlite(benchmark::State& state)
{
    guarded(state, [](benchmark::State& st) {
        Connection c(g.path);
        check(sqliteFindNextInIndex(c) == g.markerRowid, "SQLite did not find the marked history in the index");
        for (auto _ : st)
            benchmark::DoNotOptimize(sqliteFindNextInIndex(c));
    });
}

void BM_findnext_sqlite(benchmark::State& state)
{
    guarded(state, [](benchmark::State& st) {
        Connection c(g.path);
        check(sqliteFindNext(c) == g.markerRowid, "SQLite did not find the marked history");
        for (auto _ : st)
            benchmark::DoNotOptimize(sqliteFindNext(c));
    });
}

// ---- 5. go to a position and read the whole history ---------------------------------
// Two neighbouring rows in turn, so that neither side can answer from the row it
// read last time.

qsizetype storeReadAt(store::RowSet& rs, int position)
{
    rs.setPosition(position);
    qsizetype chars = 0;
    for (int i = 0; i < store::kFieldCount; ++i) {
        const store::FieldValue value = rs.field(i);
        const QString& text = value.text();
        chars += text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    return chars;
}

size_t sqliteReadAt(Statement& s, sqlite3_int64 rowid)
{
    s.bind(1, rowid);
    size_t bytes = 0;
    if (s.step()) {
        const int columns = s.columnCount();
        for (int i = 0; i < columns; ++i) {
            const auto* text = s.text(i);
            std::string copy(text ? text : "", size_t(s.bytes(i)));
            bytes += copy.size();
            benchmark::DoNotOptimize(copy.data());
        }
    }
    s.reset();
    return bytes;
}

void BM_position_tavolmera(benchmark::State& state)
{
    guarded(state, [](benchmark::State& st) {
        OpenSource src;
        store::RowSet& rs = src.rows();
        for (int i = 0; i < 2; ++i) {
            storeReadAt(rs, g.readPosition[i]);
            check(rs.field(0).text() == QString::number(g.readRowid[i]), "AbsolutePosition reached another history");
        }
        int turn = 0;
        for (auto _ : st) {
            benchmark::DoNotOptimize(storeReadAt(rs, g.readPosition[turn]));
            turn ^= 1;
        }
    });
}

void BM_position_sqlite(benchmark::State& state)
{
    guarded(state, [](benchmark::State& st) {
        Connection c(g.path);
        Statement s(c, kSqlReadRow);
        check(s.columnCount() == store::kFieldCount, "CONSULTA has not 23 fields");
        for (int i = 0; i < 2; ++i)
            check(sqliteReadAt(s, g.readRowid[i]) > 0, "SQLite read an empty history");
        int turn = 0;
        for (auto _ : st) {
            benchmark::DoNotOptimize(sqliteReadAt(s, g.readRowid[turn]));
            turn ^= 1;
        }
    });
}

// ---- 6. compaction into a new file --------------------------------------------------

void storeCompact()
{
    store::CompactDatabase(g.qpath, QString::fromStdString(g.compactDestination));
}

void sqliteCompact()
{
    Connection c(g.path);
    Statement s(c, "VACUUM INTO ?");
    s.bind(1, g.compactDestination);
    s.step();
}

template <void (*Compact)()>
void compactBenchmark(benchmark::State& state)
{
    guarded(state, [](benchmark::State& st) {
        removeDatabaseFile(g.compactDestination);
        Compact();
        check(fs::exists(g.compactDestination), "no compacted file was written");
        for (auto _ : st) {
            st.PauseTiming();
            removeDatabaseFile(g.compactDestination);
            st.ResumeTiming();
            Compact();
        }
        st.counters["MB"] = double(fs::file_size(g.compactDestination)) / 1e6;
        removeDatabaseFile(g.compactDestination);
    });
    removeDatabaseFile(g.compactDestination);
}

// ---- 7. Search All and Arrange as the history form makes them ----------------------
// Search All reopens the data source on the filter and makes the count-and-return
// step (to the last history, the first, and back); Arrange reopens it on the
// ordering. Either then shows its current history, all 23 fields. Plain SQLite walks
// the same rows, counting them, and reads the first one.

qsizetype storeShown(store::RowSet& rs)
{
    qsizetype chars = 0;
    for (int i = 0; i < store::kFieldCount; ++i)
        chars += rs.field(i).text().size();
    return chars;
}

qsizetype storeSearchAll(OpenSource& src)
{
    const int n = storeReopen(src, kLikeFilter);
    store::RowSet& rs = src.rows();
    const store::Bookmark mark = rs.bookmark();
    rs.moveLast();
    rs.moveFirst();
    rs.setBookmark(mark);
    return n + storeShown(rs);
}

qsizetype storeArrange(OpenSource& src)
{
    return storeReopen(src, kOrdering) + storeShown(src.rows());
}

size_t sqliteCountAndFirst(const Connection& c, Statement& read, const char* sql)
{
    Statement s(c, sql);
    size_t n = 0;
    sqlite3_int64 first = -1;
    while (s.step()) {
        if (n++ == 0)
            first = s.int64(0);
    }
    return n + sqliteReadAt(read, first);
}

template <qsizetype (*Dialog)(OpenSource&)>
void dialogTavolmera(benchmark::State& state)
{
    guarded(state, [](benchmark::State& st) {
        OpenSource src;
        check(Dialog(src) > 0, "the dialog's set is empty");
        for (auto _ : st)
            benchmark::DoNotOptimize(Dialog(src));
        st.counters["rows"] = src.rows().count();
    });
}

template <const char* const* Sql>
void dialogSqlite(benchmark::State& state)
{
    guarded(state, [](benchmark::State& st) {
        Connection c(g.path);
        Statement read(c, kSqlReadRow);
        check(sqliteCountAndFirst(c, read, *Sql) > 0, "SQLite found no rows");
        for (auto _ : st)
            benchmark::DoNotOptimize(sqliteCountAndFirst(c, read, *Sql));
        st.counters["rows"] = countRows(c, *Sql);
    });
}

constexpr const char* const kSqlLikeFilterRef = kSqlLikeFilter;
constexpr const char* const kSqlOrderingRef = kSqlOrdering;

// ---- 8. against plain SQLite on the file without the index ---------------------------
// Each pair does the same work as above, the SQLite side on the plain copy. The
// plain side runs first, so that the tavolmera side can give its ratio as a counter.

std::map<std::string, double> gPlainMs; // mean wall time of each plain run, by operation

// Runs work once per iteration and gives its mean wall time in milliseconds;
// between, when given, runs untimed before each iteration.
template <typename Work, typename Between>
double timedRuns(benchmark::State& st, Work work, Between between)
{
    double total = 0;
    long runs = 0;
    for (auto _ : st) {
        st.PauseTiming();
        between();
        st.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(work());
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    return runs ? total / double(runs) : 0;
}

template <typename Work>
double timedRuns(benchmark::State& st, Work work)
{
    double total = 0;
    long runs = 0;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(work());
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    return runs ? total / double(runs) : 0;
}

void reportAgainstPlain(benchmark::State& st, const std::string& name, double ms)
{
    auto plain = gPlainMs.find(name);
    if (plain != gPlainMs.end() && plain->second > 0)
        st.counters["vs_plain"] = ms / plain->second;
}

// The whole start as the program makes it, the instance lock aside: the file's
// state, its check, the compaction with the check of the copy, then the data source
// open on the new file and its first history read.
qsizetype storeStartup()
{
    removeDatabaseFile(g.startupDestination);
    const store::DatabaseState state = store::inspectDatabase(g.qpath);
    check(!state.problem && state.writable, "the benchmark file is not usable");
    const QString problem = store::checkDatabase(g.qpath).message();
    check(problem.isEmpty(), "the benchmark file is damaged: " + problem.toStdString());
    store::CompactDatabase(g.qpath, QString::fromStdString(g.startupDestination));
    store::DataSource ds;
    ds.setDatabaseName(QString::fromStdString(g.startupDestination));
    ds.setRecordSource(kWholeTable);
    ds.refresh();
    return storeShown(ds.rowSet());
}

// What the sqlite3 shell does for the same: VACUUM INTO, then the integrity check of
// the copy; of the file without the index, or of the store's own file.
qsizetype sqliteStartupOf(const std::string& source)
{
    removeDatabaseFile(g.startupDestination);
    {
        Connection c(source);
        Statement s(c, "VACUUM INTO ?");
        s.bind(1, g.startupDestination);
        s.step();
    }
    Connection copy(g.startupDestination);
    Statement verdict(copy, "PRAGMA integrity_check");
    check(verdict.step() && std::string(verdict.text(0)) == "ok",
          "the copy failed its integrity check");
    return 1;
}

qsizetype sqliteStartup() { return sqliteStartupOf(g.plainPath); }

void plainOpen(benchmark::State& state)
{
    guarded(state, [](benchmark::State& st) {
        gPlainMs["open"] = timedRuns(st, [] {
            Connection c(g.plainPath);
            return countRows(c, kSqlWholeTable);
        });
    });
}

void indexedOpen(benchmark::State& state)
{
    guarded(state, [](benchmark::State& st) {
        check(storeOpen() == g.rows, "the store counted a different number of histories");
        reportAgainstPlain(st, "open", timedRuns(st, storeOpen));
    });
}

// A statement reopened on a connection or a data source that is already open.
template <const char* const* Sql>
void plainStatement(benchmark::State& state, const std::string& name)
{
    guarded(state, [&name](benchmark::State& st) {
        Connection c(g.plainPath);
        countRows(c, *Sql);
        gPlainMs[name] = timedRuns(st, [&c] { return countRows(c, *Sql); });
    });
}

void indexedStatement(benchmark::State& state, const std::string& name, const QString& statement)
{
    guarded(state, [&name, &statement](benchmark::State& st) {
        OpenSource src;
        storeReopen(src, statement);
        reportAgainstPlain(st, name, timedRuns(st, [&] { return storeReopen(src, statement); }));
        st.counters["rows"] = src.rows().count();
    });
}

constexpr const char* const kSqlWholeTableRef = kSqlWholeTable;
constexpr const char* const kSqlNotesFilterRef = kSqlNotesFilter;

void plainReopen(benchmark::State& s) { plainStatement<&kSqlWholeTableRef>(s, "reopen"); }
void indexedReopen(benchmark::State& s) { indexedStatement(s, "reopen", kWholeTable); }
void plainLikeShort(benchmark::State& s) { plainStatement<&kSqlLikeFilterRef>(s, "like-short"); }
void indexedLikeShort(benchmark::State& s) { indexedStatement(s, "like-short", kLikeFilter); }
void plainLikeNotes(benchmark::State& s) { plainStatement<&kSqlNotesFilterRef>(s, "like-notes"); }
void indexedLikeNotes(benchmark::State& s) { indexedStatement(s, "like-notes", kNotesFilter); }
void plainOrder(benchmark::State& s) { plainStatement<&kSqlOrderingRef>(s, "order"); }
void indexedOrder(benchmark::State& s) { indexedStatement(s, "order", kOrdering); }

void plainFindNext(benchmark::State& state)
{
    guarded(state, [](benchmark::State& st) {
        Connection c(g.plainPath);
        check(sqliteFindNext(c) == g.markerRowid, "SQLite did not find the marked history");
        gPlainMs["findnext"] = timedRuns(st, [&c] { return sqliteFindNext(c); });
    });
}

void indexedFindNext(benchmark::State& state)
{
    guarded(state, [](benchmark::State& st) {
        OpenSource src;
        check(storeFindNext(src.rows()) == g.markerPosition, "FindNext did not reach the marked history");
        reportAgainstPlain(st, "findnext", timedRuns(st, [&src] { return storeFindNext(src.rows()); }));
    });
}

void plainStartup(benchmark::State& state)
{
    guarded(state, [](benchmark::State& st) {
        sqliteStartup();
        gPlainMs["startup"] = timedRuns(st, sqliteStartup, [] { removeDatabaseFile(g.startupDestination); });
    });
    removeDatabaseFile(g.startupDestination);
}

void indexedStartup(benchmark::State& state)
{
    guarded(state, [](benchmark::State& st) {
        check(storeStartup() > 0, "the first history is empty");
        reportAgainstPlain(st, "startup",
                           timedRuns(st, storeStartup, [] { removeDatabaseFile(g.startupDestination); }));
    });
    removeDatabaseFile(g.startupDestination);
}

// The start beside the shell's compaction and check of the same file, index and all.
void BM_startup_tavolmera(benchmark::State& state)
{
    guarded(state, [](benchmark::State& st) {
        check(storeStartup() > 0, "the first history is empty");
        timedRuns(st, storeStartup, [] { removeDatabaseFile(g.startupDestination); });
    });
    removeDatabaseFile(g.startupDestination);
}

void BM_startup_sqlite(benchmark::State& state)
{
    guarded(state, [](benchmark::State& st) {
        timedRuns(st, [] { return sqliteStartupOf(g.path); }, [] { removeDatabaseFile(g.startupDestination); });
    });
    removeDatabaseFile(g.startupDestination);
}

struct PlainLine {
    const char* name;
    void (*plain)(benchmark::State&);
    void (*ours)(benchmark::State&);
    double target; // the highest ratio wanted
};
const PlainLine kPlainLines[] = {
    {"open", plainOpen, indexedOpen, 0.15},
    {"reopen", plainReopen, indexedReopen, 0.15},
    {"like-short", plainLikeShort, indexedLikeShort, 0.2},
    {"like-notes", plainLikeNotes, indexedLikeNotes, 1.0},
    {"order", plainOrder, indexedOrder, 0.2},
    {"findnext", plainFindNext, indexedFindNext, 0.2},
    {"startup", plainStartup, indexedStartup, 0.5},
};

// ---- the row set's own memory -------------------------------------------------------

double heapBytes()
{
    struct mallinfo2 m = mallinfo2();
    return double(m.uordblks) + double(m.hblkhd); // in use in the arenas plus mmapped blocks
}

struct RowSetMemory {
    double kept = 0; // heap growth across the Refresh, by mallinfo2
    double peak = 0; // highest extra C++ heap during it (operator new)
};

// Heap the row set of a statement keeps: measured across a Refresh from a set that
// matches nothing, on a data source whose database is already open and whose page
// cache is already full, so that only the change of row set is counted.
RowSetMemory rowSetMemory(const QString& statement)
{
    OpenSource src;
    storeReopen(src, statement); // fills the page cache and any lazily built state
    storeReopen(src, QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Qqqqq*';"));
    malloc_trim(0);
    RowSetMemory m;
    const double before = heapBytes();
    heapcount::current = 0;
    heapcount::peak = 0;
    heapcount::on = true;
    try {
        storeReopen(src, statement);
    } catch (...) {
        heapcount::on = false;
        throw;
    }
    heapcount::on = false;
    m.kept = heapBytes() - before;
    m.peak = double(heapcount::peak.load());
    return m;
}

// ---- the summary --------------------------------------------------------------------

struct Timing {
    double realSeconds = 0; // summed over the iteration runs
    double cpuSeconds = 0;
    double iterations = 0;
    double meanRealMs = -1; // the "mean" aggregate, when only aggregates are reported
    double meanCpuMs = -1;

    double realMs() const { return iterations > 0 ? realSeconds * 1e3 / iterations : meanRealMs; }
    double cpuMs() const { return iterations > 0 ? cpuSeconds * 1e3 / iterations : meanCpuMs; }
};

// Google Benchmark's console table, plus a note of every run's mean time for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit SummaryReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                failed = true;
                continue;
            }
            Timing& t = timings[run.run_name.function_name];
            if (run.run_type == Run::RT_Iteration) {
                t.realSeconds += run.real_accumulated_time;
                t.cpuSeconds += run.cpu_accumulated_time;
                t.iterations += double(run.iterations);
            } else if (run.aggregate_name == "mean") {
                const double toMs = 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
                t.meanRealMs = run.GetAdjustedRealTime() * toMs;
                t.meanCpuMs = run.GetAdjustedCPUTime() * toMs;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, Timing> timings;
    bool failed = false;
};

std::string milliseconds(double ms)
{
    char text[32];
    if (ms >= 1.0)
        std::snprintf(text, sizeof text, "%.2f", ms);
    else
        std::snprintf(text, sizeof text, "%.3g", ms); // keeps three figures of a sub-millisecond time
    return text;
}

void registerBenchmarks()
{
    auto pair = [](const char* name, void (*ours)(benchmark::State&), void (*theirs)(benchmark::State&)) {
        const std::string base(name);
        for (auto* b : {benchmark::RegisterBenchmark((base + "/tavolmera").c_str(), ours),
                        benchmark::RegisterBenchmark((base + "/sqlite").c_str(), theirs)})
            b->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    pair("open", BM_open_tavolmera, BM_open_sqlite);
    pair("reopen", BM_reopen_tavolmera, BM_reopen_sqlite);
    pair("like", BM_like_tavolmera, BM_like_sqlite);
    pair("likenotes", BM_likenotes_tavolmera, BM_likenotes_sqlite);
    pair("order", BM_order_tavolmera, BM_order_sqlite);
    pair("findnext", BM_findnext_tavolmera, BM_findnext_sqlite);
    pair("searchnext", BM_findnext_tavolmera, BM_searchnext_sqlite);
    pair("position", BM_position_tavolmera, BM_position_sqlite);
    pair("searchall", dialogTavolmera<storeSearchAll>, dialogSqlite<&kSqlLikeFilterRef>);
    pair("arrange", dialogTavolmera<storeArrange>, dialogSqlite<&kSqlOrderingRef>);
    for (auto* b : {benchmark::RegisterBenchmark("startup/tavolmera", BM_startup_tavolmera),
                    benchmark::RegisterBenchmark("startup/sqlite", BM_startup_sqlite)})
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    for (auto* b : {benchmark::RegisterBenchmark("compact/tavolmera", compactBenchmark<storeCompact>),
                    benchmark::RegisterBenchmark("compact/sqlite", compactBenchmark<sqliteCompact>)})
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    for (const PlainLine& line : kPlainLines) {
        const std::string base = std::string("plain:") + line.name;
        for (auto* b : {benchmark::RegisterBenchmark((base + "/sqlite").c_str(), line.plain),
                        benchmark::RegisterBenchmark((base + "/tavolmera").c_str(), line.ours)}) {
            b->Unit(benchmark::kMillisecond)->UseRealTime();
            if (std::string(line.name) == "startup")
                b->Iterations(3);
        }
    }
}

} // namespace

// Colours only on a terminal and unless --benchmark_color says no, as Google
// Benchmark's own console reporter does (it is replaced here to collect the means).
benchmark::ConsoleReporter::OutputOptions consoleOptions(int argc, char** argv)
{
    bool colour = isatty(fileno(stdout)) != 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg(argv[i]);
        const std::string flag = "--benchmark_color=";
        if (arg.rfind(flag, 0) == 0) {
            const std::string v = arg.substr(flag.size());
            colour = v == "true" || v == "yes" || v == "1" || v == "always" || (v == "auto" && colour);
        }
    }
    return colour ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

int main(int argc, char** argv)
{
    // As the program sets it (main.cpp): left to glibc, the threshold moves with
    // whatever large block was freed last, so that a figure would depend on the
    // work the runs before it did rather than on the operation it times.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const auto options = consoleOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);

    try {
        prepareDatabase();
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "tavolmera-bench: %s\n", e.message().toLocal8Bit().constData());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavolmera-bench: %s\n", e.what());
        return 1;
    }

    registerBenchmarks();
    SummaryReporter reporter(options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%d histories, %s (%.1f MB)\n", g.rows, g.path.c_str(), double(fs::file_size(g.path)) / 1e6);
    try {
        const RowSetMemory whole = rowSetMemory(kWholeTable);
        const RowSetMemory ordered = rowSetMemory(kOrdering);
        std::printf("rowset memory: %.2f MB (heap growth by mallinfo2 across Refresh of %s, database open;"
                    " peak during it %.2f MB)\n",
                    whole.kept / 1e6, kWholeTable.toUtf8().constData(), whole.peak / 1e6);
        std::printf("rowset memory (ordered): %.2f MB (same measure, three-field ORDER BY; peak during it %.2f MB)\n",
                    ordered.kept / 1e6, ordered.peak / 1e6);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavolmera-bench: memory measure failed: %s\n", e.what());
        reporter.failed = true;
    }
    std::printf("targets: ratio at most 1.50 (compact at most 1.10), rowset memory under 10 MB\n");
    std::printf("against plain SQLite on %s (the same histories without any index):\n", g.plainPath.c_str());
    for (const PlainLine& line : kPlainLines) {
        const std::string base = std::string("plain:") + line.name;
        auto ours = reporter.timings.find(base + "/tavolmera");
        auto theirs = reporter.timings.find(base + "/sqlite");
        if (ours == reporter.timings.end() || theirs == reporter.timings.end())
            continue;
        const double t1 = ours->second.realMs();
        const double t2 = theirs->second.realMs();
        if (t1 < 0 || t2 <= 0)
            continue;
        std::printf("%s: tavolmera %s ms, sqlite without the index %s ms, ratio %.2f (target at most %.2f)\n",
                    line.name, milliseconds(t1).c_str(), milliseconds(t2).c_str(), t1 / t2, line.target);
    }

    // The process CPU time of the runs first: it stays meaningful when other work
    // shares the machine (it leaves out waiting for the disk, so it understates
    // compaction). The wall-clock means, what a user waits, come last, one line
    // per operation.
    const char* const names[] = {"open",     "reopen",     "like",     "likenotes", "order",  "findnext",
                                 "searchnext", "position", "compact", "searchall", "arrange", "startup"};
    for (bool cpu : {true, false}) {
        std::printf(cpu ? "process CPU time:\n" : "wall-clock time:\n");
        for (const char* name : names) {
            auto ours = reporter.timings.find(std::string(name) + "/tavolmera");
            auto theirs = reporter.timings.find(std::string(name) + "/sqlite");
            if (ours == reporter.timings.end() || theirs == reporter.timings.end())
                continue;
            const double t1 = cpu ? ours->second.cpuMs() : ours->second.realMs();
            const double t2 = cpu ? theirs->second.cpuMs() : theirs->second.realMs();
            if (t1 < 0 || t2 <= 0)
                continue;
            std::printf("%s%s: tavolmera %s ms, sqlite %s ms, ratio %.2f\n", name, cpu ? " (cpu)" : "",
                        milliseconds(t1).c_str(), milliseconds(t2).c_str(), t1 / t2);
        }
    }
    std::fflush(stdout);

    if (reporter.failed) {
        std::fprintf(stderr, "tavolmera-bench: some runs failed (see the error lines above)\n");
        return 1;
    }
    return 0;
}
