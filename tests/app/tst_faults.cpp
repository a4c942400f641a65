// The faults of a practice's disk, call by call: each operation of the table is run
// once untouched to count the file calls it makes (SQLite's, through the fault VFS,
// and the program's own, through its seam), then again with the Nth call failed as
// a full disk and as an I/O error, with the disk full from the Nth call on, and cut
// off by a power cut after its Nth write
// (in a child process, the unsynced bytes thrown away or partly kept, then a fresh
// start through the program's own code). After each, what the user can find in the
// folder (the database's histories and record of changes, the backups the list
// shows as readable, the files written for the user) is as before the operation or
// as after it, never a mix; a failure was told, naming its cause; a success is
// there; and the program goes on working once the faults stop.
//
// By default a spread of N for each operation; TAVOLMERA_FAULTS_FULL=1 tries every
// N and every write (scripts/fault-test.sh); TAVOLMERA_FAULTS_KEEP=DIR keeps a copy
// of each folder as a power cut left it, to look into a finding. One line per operation:
//   fault test: OPERATION, C calls, F faults injected, P power cuts, 0 lost, 0 mixed, 0 silent

#include "app/EncryptedCopies.h"
#include "app/Commands.h"
#include "app/DataControl.h"
#include "app/Exit.h"
#include "app/Forms.h"
#include "app/Guard.h"
#include "app/Twips.h"
#include "app/Services.h"
#include "app/Startup.h"
#include "history/HistoryForm.h"
#include "list/PatientListWindow.h"
#include "print/Printing.h"
#include "list/CsvExport.h"
#include "store/backup/BackupKeeper.h"
#include "store/backup/Backups.h"
#include "store/backup/SealedCopy.h"
#include "store/core/ChangeRecord.h"
#include "store/core/DataSource.h"
#include "store/core/Database.h"
#include "store/core/Documents.h"
#include "history/DocumentsPage.h"
#include "store/core/RowSet.h"
#include "store/core/StoreError.h"
#include "store/files/DurableFile.h"
#include "store/sqlite/Compaction.h"
#include "store/sqlite/SqliteConnection.h"
#include "store/sqlite/SqlStatement.h"
#include "tests/support/FaultVfs.h"
#include "tests/support/TestServices.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport::faults;

namespace {

const QString kDatos = QStringLiteral("Datos.dat");

struct Outcome {
    bool ok = true;
    QString message; // why it failed, as the user is told
};

// ---- what the user finds -----------------------------------------------------------

// Straight through SQLite's own VFS, opened for writing so that a journal left by a
// fault is rolled back as any program opening the file would.
struct Histories {
    QString problem; // empty when whole
    std::map<qint64, QByteArray> rows;
    qint64 entries = 0;
    QByteArray documents; // the documents listed and the bytes a copy carries, hashed
};

Histories readHistories(const QString& path)
{
    Histories h;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, "unix") != SQLITE_OK) {
        h.problem = QStringLiteral("cannot be opened");
        sqlite3_close(db);
        return h;
    }
    auto query = [&](const char* sql, const std::function<void(sqlite3_stmt*)>& each) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            h.problem = QString::fromUtf8(sqlite3_errmsg(db));
            return;
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            each(st);
        if (rc != SQLITE_DONE)
            h.problem = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(st);
    };
    query("PRAGMA integrity_check", [&](sqlite3_stmt* st) {
        const QString line = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        if (line != QLatin1String("ok"))
            h.problem += line;
    });
    query("SELECT * FROM CONSULTA", [&](sqlite3_stmt* st) {
        QByteArray row;
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            row += QByteArray(reinterpret_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i))
                + '\x1f';
        h.rows[sqlite3_column_int64(st, 0)] = QCryptographicHash::hash(row, QCryptographicHash::Sha1);
    });
    query("SELECT count(*) FROM TavolmeraChanges", [&](sqlite3_stmt* st) { h.entries = sqlite3_column_int64(st, 0); });
    // A file of an older version has neither table: nothing of them to tell.
    QCryptographicHash documents(QCryptographicHash::Sha1);
    const auto hashRows = [&](const char* table, const char* sql) {
        const QByteArray there = QByteArray("SELECT 1 FROM sqlite_master WHERE name = '") + table + "'";
        bool found = false;
        query(there.constData(), [&](sqlite3_stmt*) { found = true; });
        if (!found)
            return;
        query(sql, [&](sqlite3_stmt* row) {
            for (int i = 0; i < sqlite3_column_count(row); ++i)
                documents.addData(QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_blob(row, i)),
                                                 sqlite3_column_bytes(row, i)));
        });
    };
    hashRows("TavolmeraDocuments", "SELECT Id, \"Índice\", Name, Size, Hash FROM TavolmeraDocuments ORDER BY Id");
    hashRows("TavolmeraDocumentBytes", "SELECT Hash, Part, Bytes FROM TavolmeraDocumentBytes ORDER BY Hash, Part");
    h.documents = documents.result();
    sqlite3_close(db);
    return h;
}

QString describeDatabase(const QString& path)
{
    const Histories h = readHistories(path);
    if (!h.problem.isEmpty())
        return QStringLiteral("DAMAGED (%1)").arg(h.problem.left(80));
    QCryptographicHash all(QCryptographicHash::Sha1);
    for (const auto& [indice, hash] : h.rows)
        all.addData(QByteArray::number(indice) + hash);
    QString chain;
    try {
        auto db = store::Database::open(path, true);
        if (store::ChangeRecord* record = db->changeRecord()) {
            const store::ChainReport report = store::checkChain(*record);
            if (!report.whole())
                chain = QStringLiteral(" CHAIN BROKEN (%1)").arg(report.message);
        }
    } catch (const store::StoreError& e) {
        chain = QStringLiteral(" UNUSABLE (%1)").arg(e.message());
    }
    return QStringLiteral("%1 histories %2, %3 entries, documents %4%5")
        .arg(h.rows.size())
        .arg(QString::fromLatin1(all.result().toHex().left(12)))
        .arg(h.entries)
        .arg(QString::fromLatin1(h.documents.toHex().left(12)))
        .arg(chain);
}

store::Secret passphrase()
{
    QString typed = QStringLiteral("caballo grapa batería");
    return store::Secret::fromText(typed);
}

// A sealed copy by what it opens to: its bytes differ each time it is sealed.
QString describeSealed(const QString& path)
{
    const QTemporaryDir opened;
    const QString clear = opened.filePath(QStringLiteral("opened.dat"));
    const store::BackupOutcome o = store::openSealedFile(path, clear, passphrase(), store::Overwrite::Refuse);
    if (!o.ok())
        return QStringLiteral("SEALED COPY THAT DOES NOT OPEN (%1)").arg(o.error.message());
    return QStringLiteral("sealed copy of ") + describeDatabase(clear);
}

// A PDF by its bytes but for the second it was made.
QString describePdf(const QByteArray& bytes)
{
    static const QRegularExpression made(QStringLiteral("/CreationDate \\(D:[0-9Z+'-]+\\)"));
    const QString masked = QString::fromLatin1(bytes).replace(made, QString());
    return QStringLiteral("PDF ")
        + QString::fromLatin1(QCryptographicHash::hash(masked.toLatin1(), QCryptographicHash::Sha1).toHex().left(12));
}

// The files a user sees in the folder and in Backups, each described by what it
// holds: a database by its histories, a backup by what the list says of it (and a
// backup listed as readable must be whole), any other file by its bytes. Hidden
// work files are the start's to sweep; the lock is the program's.
// core: the backups' list left out but for a broken one, and the copies the start
// keeps of what it recovered: what two starts and one must agree on.
QString stateOf(const QString& folder, bool core = false)
{
    QStringList lines;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    std::set<QString> backups, wholeCompressed;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(folder).relativeFilePath(path);
        // A journal is the database's own, rolled back by whoever opens it next.
        if (it.fileName().startsWith(QLatin1Char('.')) || it.fileName() == QLatin1String("Tavolmera.lock")
            || it.fileName().endsWith(QLatin1String("-journal")))
            continue;
        if (name.startsWith(QLatin1String("Backups/"))) {
            backups.insert(name);
            continue;
        }
        // The documents' bytes count for what the database lists of them (below):
        // bytes kept that no row lists are waste, never a history's state.
        if (name.contains(QLatin1String(".documents/")))
            continue;
        static const QRegularExpression setAside(QStringLiteral("^(D|Datos)-[0-9-]+\\.dat$"));
        if (core && setAside.match(name).hasMatch())
            continue;
        if (name.endsWith(QLatin1String(".dat")))
            lines << name + QLatin1String(": ") + describeDatabase(path);
        else if (name.endsWith(QLatin1String(".encrypted")))
            lines << name + QLatin1String(": ") + describeSealed(path);
        else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            const QByteArray bytes = f.readAll();
            lines << name + QLatin1String(": ")
                    + (name.endsWith(QLatin1String(".pdf"))
                           ? describePdf(bytes)
                           : QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(12)));
        }
    }
    for (const store::BackupInfo& b : store::listBackups(folder + QStringLiteral("/Backups"))) {
        const QString name = QDir(folder).relativeFilePath(b.path);
        backups.erase(name);
        if (!b.readable) {
            if (!core)
                lines << name + QLatin1String(": listed as unreadable");
            continue;
        }
        if (const store::Problem whole = store::verifyBackup(b.path))
            lines << name + QStringLiteral(": LISTED AS READABLE BUT BROKEN (%1)").arg(whole.message());
        else if (wholeCompressed.insert(name); !core)
            lines << name + QStringLiteral(": backup of %1 histories").arg(b.histories);
    }
    // A backup left both as ".dat" and whole as ".dat.zst" (its removal failed) is one
    // backup, listed once by its compressed file.
    for (const QString& other : backups)
        if (!wholeCompressed.count(other + QStringLiteral(".zst")))
            lines << other + QLatin1String(": not listed");
    // Every document the database lists, read back whole and checked against its hash.
    if (QFileInfo::exists(folder + QLatin1Char('/') + kDatos)) {
        try {
            auto db = store::Database::open(folder + QLatin1Char('/') + kDatos, true);
            if (store::DocumentStore* docs = db->documents()) {
                QStringList listed;
                for (const auto& [indice, hash] : readHistories(folder + QLatin1Char('/') + kDatos).rows) {
                    (void)hash;
                    for (const store::DocumentInfo& d : docs->documentsOf(indice)) {
                        QString how = QStringLiteral("whole");
                        try {
                            docs->readAll(d);
                        } catch (const store::StoreError& e) {
                            how = QStringLiteral("UNREADABLE (%1)").arg(e.message().left(60));
                        }
                        listed << QStringLiteral("%1 of %2 %3").arg(d.name).arg(indice).arg(how);
                    }
                }
                if (!listed.isEmpty())
                    lines << QStringLiteral("Datos.dat documents: ") + listed.join(QStringLiteral(", "));
            }
        } catch (const store::StoreError& e) {
            lines << QStringLiteral("Datos.dat documents: UNUSABLE (%1)").arg(e.message().left(60));
        }
    }
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

// ---- the start, as the program makes it --------------------------------------------

struct StartResult {
    bool ended = false;
    QStringList critical;
    QStringList told;
};

StartResult startProgram(const QString& folder)
{
    StartResult r;
    auto* services = new testsupport::TestServices(folder);
    app::installServices(std::unique_ptr<app::Services>(services));
    app::setEndProgramHandler([&](int) { r.ended = true; });
    const QString was = QDir::currentPath();
    QDir::setCurrent(folder);
    app::compactDatabase();
    QDir::setCurrent(was);
    app::setEndProgramHandler({});
    for (const testsupport::ShownMessage& m : services->messages_.shown)
        (m.style == app::kStyleCritical ? r.critical : r.told) << m.prompt;
    app::installServices(nullptr);
    app::releaseInstanceLock();
    return r;
}

// ---- the operations ------------------------------------------------------------------

QString longNote(int bytes)
{
    QString t;
    t.reserve(bytes);
    static const QString line = QStringLiteral("Paciente refiere dolor torácico; exploración sin hallazgos. ");
    while (t.size() < bytes)
        t += line;
    t.truncate(bytes);
    return t;
}

// A history written on an open store: the store's own calls, a failure as the
// StoreError it raises.
Outcome onStore(const std::function<void()>& work)
{
    try {
        work();
        return {};
    } catch (const store::StoreError& e) {
        return {false, e.message()};
    }
}

std::unique_ptr<store::DataSource> openSource(const QString& folder)
{
    auto ds = std::make_unique<store::DataSource>();
    ds->setDatabaseName(folder + QLatin1Char('/') + kDatos);
    ds->refresh();
    return ds;
}

const QDateTime kNow(QDate(2027, 1, 4), QTime(9, 30));

Outcome fromBackup(const store::BackupOutcome& o)
{
    if (o.ok())
        return {};
    return {false, o.error.message()};
}

// Restore from a copy as the Backups dialog makes it, the questions answered: the
// copy chosen made a private checked database beside Datos.dat, then restored.
Outcome restoreFromCopy(const QString& folder, const QString& chosen, bool sealed)
{
    const QString database = folder + QLatin1Char('/') + kDatos;
    store::whole::DurableFile staged;
    if (const store::Problem p = staged.create(database))
        return {false, p.message()};
    staged.closeFile();
    const store::Secret pass = passphrase();
    qint64 histories = -1;
    const store::BackupOutcome opened
        = app::stageCopyForRestore(folder + QLatin1Char('/') + chosen, sealed ? &pass : nullptr, staged.path(), histories);
    if (!opened.ok())
        return fromBackup(opened);
    return fromBackup(store::restoreBackup(staged.path(), database, folder + QStringLiteral("/Backups"), kNow));
}

// Bytes that do not compress, as a scan's: each seed its own.
QByteArray documentBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes((size + 3) / 4 * 4, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    bytes.truncate(size);
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A lab report and a photograph on History 2, untouched by any fault.
void addDocuments(const QString& database)
{
    store::NewDocument report;
    report.bytes = documentBytes(1 << 20, 3);
    report.name = QStringLiteral("informe.pdf");
    report.kind = QStringLiteral("application/pdf");
    store::NewDocument photo;
    photo.bytes = documentBytes(64 * 1024, 4);
    photo.name = QStringLiteral("foto.jpg");
    photo.kind = QStringLiteral("image/jpeg");
    store::Database::open(database, false)->documents()->add(2, {report, photo}, {});
}

// A copy of other histories than the practice's, as brought on a stick.
QString makeCopy(const QString& folder)
{
    const QString path = folder + QStringLiteral("/Copia.dat");
    store::createDemoDatabase(path, 25, 7, 300);
    return path;
}

// ---- the forms, for the commands that read what they show -------------------------

testsupport::TestServices*& formServices()
{
    static testsupport::TestServices* services = nullptr;
    return services;
}

// The history form and the hidden list over the folder's database, as the user has
// them before a command; opened before the counting, since the command is what is faulted.
void openForms(const QString& folder)
{
    formServices() = new testsupport::TestServices(folder);
    app::installServices(std::unique_ptr<app::Services>(formServices()));
    QDir::setCurrent(folder);
    app::Forms::form(app::FormId::History);
}

void closeForms(const QString& was)
{
    app::Forms::unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app::installServices(nullptr);
    formServices() = nullptr;
    QDir::setCurrent(was);
}

// A command of the forms' menus, its file chosen as target: what it told the user
// in a box of its own style, critical, is its failure.
Outcome formCommand(const std::function<void()>& command, const QString& target)
{
    testsupport::TestServices& services = *formServices();
    services.messages_.shown.clear();
    services.fileChooser_.answers = {target};
    command();
    QStringList critical;
    for (const testsupport::ShownMessage& m : services.messages_.shown)
        if (m.style == app::kStyleCritical)
            critical << m.prompt;
    return critical.isEmpty() ? Outcome{} : Outcome{false, critical.join(QLatin1Char('\n'))};
}

struct Operation {
    QString name;
    // Run untouched, before the counting, on a fresh copy of the practice's folder.
    std::function<void(const QString& folder)> prepare;
    // The operation itself, counted and faulted. An open store it leaves (the form's)
    // is in session and still open for the next operation.
    std::function<Outcome(const QString& folder, std::unique_ptr<store::DataSource>& session)> run;
    // Whether a fresh start is what the user does next (the operation is the start,
    // or the test of a power cut): the folder is then started as the program does.
    bool isStart = false;
    // Whether it is a command of the forms, which are open over the database first.
    bool onForms = false;
    // Run on a disk without hard links (FAT).
    bool noHardLinks = false;
};

Outcome storeWrite(const QString& folder, std::unique_ptr<store::DataSource>& session,
                   const std::function<void(store::RowSet&)>& write)
{
    return onStore([&] {
        session = openSource(folder);
        write(session->rowSet());
    });
}

std::vector<Operation> operations()
{
    std::vector<Operation> ops;
    const auto none = [](const QString&) {};
    ops.push_back({QStringLiteral("start-up"), none,
                   [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       const StartResult r = startProgram(folder);
                       if (r.ended || !r.critical.isEmpty())
                           return Outcome{false, r.critical.join(QLatin1Char('\n'))};
                       return Outcome{};
                   },
                   true});
    ops.push_back({QStringLiteral("start-up after an interrupted compaction"),
                   [](const QString& folder) {
                       QDir(folder).rename(kDatos, QStringLiteral("D.dat"));
                       QFile::copy(folder + QStringLiteral("/D.dat"), folder + QStringLiteral("/.Datos.dat.a1B2c3"));
                   },
                   [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       const StartResult r = startProgram(folder);
                       if (r.ended || !r.critical.isEmpty())
                           return Outcome{false, r.critical.join(QLatin1Char('\n'))};
                       return Outcome{};
                   },
                   true});
    ops.push_back({QStringLiteral("Add"), none, [](const QString& folder, std::unique_ptr<store::DataSource>& s) {
                       return storeWrite(folder, s, [](store::RowSet& rs) {
                           rs.addNew();
                           rs.setField("Apellido1", QStringLiteral("Núñez"));
                           rs.setField("Nombre", QStringLiteral("Inés"));
                           rs.setField("Anamnesis", longNote(3000));
                           rs.update();
                       });
                   }});
    ops.push_back({QStringLiteral("Update"), none, [](const QString& folder, std::unique_ptr<store::DataSource>& s) {
                       return storeWrite(folder, s, [](store::RowSet& rs) {
                           rs.setPosition(5);
                           rs.edit();
                           rs.setField("Anamnesis", QStringLiteral("Control en dos semanas."));
                           rs.setField("Nombre", QStringLiteral("José María"));
                           rs.update();
                       });
                   }});
    ops.push_back({QStringLiteral("Delete"), none, [](const QString& folder, std::unique_ptr<store::DataSource>& s) {
                       return storeWrite(folder, s, [](store::RowSet& rs) {
                           rs.setPosition(7);
                           rs.remove();
                       });
                   }});
    ops.push_back({QStringLiteral("Update of a 5 MB note"), none,
                   [](const QString& folder, std::unique_ptr<store::DataSource>& s) {
                       return storeWrite(folder, s, [](store::RowSet& rs) {
                           rs.setPosition(2);
                           rs.edit();
                           rs.setField("Anamnesis", longNote(5 * 1024 * 1024));
                           rs.update();
                       });
                   }});
    ops.push_back({QStringLiteral("erase from the list"), none,
                   [](const QString& folder, std::unique_ptr<store::DataSource>& s) {
                       return storeWrite(folder, s, [](store::RowSet& rs) {
                           rs.removeRows({rs.bookmarkAt(1), rs.bookmarkAt(4), rs.bookmarkAt(9)});
                       });
                   }});
    ops.push_back({QStringLiteral("restore of a backup"),
                   [](const QString& folder) {
                       QDir(folder).mkdir(QStringLiteral("Backups"));
                       const QString dat = folder + QStringLiteral("/Backups/") + store::backupFileName(kNow.addDays(-1));
                       store::createDemoDatabase(dat, 25, 7, 300);
                       store::compressBackup(dat);
                   },
                   [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       const QString backup = folder + QStringLiteral("/Backups/") + store::backupFileName(kNow.addDays(-1))
                           + QStringLiteral(".zst");
                       return fromBackup(store::restoreBackup(backup, folder + QLatin1Char('/') + kDatos,
                                                              folder + QStringLiteral("/Backups"), kNow));
                   }});
    ops.push_back({QStringLiteral("restore of a backup, on a disk without hard links"),
                   ops.back().prepare, ops.back().run, false, false, true});
    ops.push_back({QStringLiteral("Save a copy"), none, [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       return fromBackup(store::saveVerifiedCopy(folder + QLatin1Char('/') + kDatos,
                                                                 folder + QStringLiteral("/Copia.dat"),
                                                                 store::Overwrite::Refuse));
                   }});
    ops.push_back({QStringLiteral("Save an encrypted copy"), none,
                   [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       return fromBackup(store::saveSealedCopy(folder + QLatin1Char('/') + kDatos,
                                                               folder + QStringLiteral("/Copia.encrypted"), passphrase(),
                                                               store::Overwrite::Refuse));
                   }});
    ops.push_back({QStringLiteral("Restore from an encrypted copy"),
                   [](const QString& folder) {
                       const QString clear = makeCopy(folder);
                       store::sealFile(clear, folder + QStringLiteral("/Copia.encrypted"), passphrase(),
                                       store::Overwrite::Refuse);
                       QFile::remove(clear);
                   },
                   [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       return restoreFromCopy(folder, QStringLiteral("Copia.encrypted"), true);
                   }});
    ops.push_back({QStringLiteral("Restore from a copy (.dat)"), [](const QString& folder) { makeCopy(folder); },
                   [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       return restoreFromCopy(folder, QStringLiteral("Copia.dat"), false);
                   }});
    ops.push_back({QStringLiteral("Restore from a copy (.dat.zst)"),
                   [](const QString& folder) { store::compressBackup(makeCopy(folder)); },
                   [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       return restoreFromCopy(folder, QStringLiteral("Copia.dat.zst"), false);
                   }});
    ops.push_back({QStringLiteral("Add of two documents"),
                   [](const QString& folder) {
                       QDir(folder).mkdir(QStringLiteral("Escaneos"));
                       writeFile(folder + QStringLiteral("/Escaneos/hemograma.pdf"), documentBytes(2 << 20, 1));
                   },
                   [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       return onStore([&] {
                           store::NewDocument report;
                           report.sourcePath = folder + QStringLiteral("/Escaneos/hemograma.pdf");
                           report.name = QStringLiteral("hemograma.pdf");
                           report.kind = QStringLiteral("application/pdf");
                           store::NewDocument photo;
                           photo.bytes = documentBytes(100 * 1024, 2);
                           photo.name = QStringLiteral("lesion.jpg");
                           photo.kind = QStringLiteral("image/jpeg");
                           store::Database::open(folder + QLatin1Char('/') + kDatos, false)
                               ->documents()
                               ->add(3, {report, photo}, {});
                       });
                   }});
    ops.push_back({QStringLiteral("Remove of a document"),
                   [](const QString& folder) { addDocuments(folder + QLatin1Char('/') + kDatos); },
                   [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       return onStore([&] {
                           auto db = store::Database::open(folder + QLatin1Char('/') + kDatos, false);
                           db->documents()->remove(db->documents()->documentsOf(2).front().id);
                       });
                   }});
    ops.push_back({QStringLiteral("Describe a document"),
                   [](const QString& folder) { addDocuments(folder + QLatin1Char('/') + kDatos); },
                   [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       return onStore([&] {
                           auto db = store::Database::open(folder + QLatin1Char('/') + kDatos, false);
                           db->documents()->describe(db->documents()->documentsOf(2).front().id,
                                                     QStringLiteral("Hemograma de control"), QDate(2026, 11, 30));
                       });
                   }});
    ops.push_back({QStringLiteral("Bring back an erased history and its documents"),
                   [](const QString& folder) {
                       addDocuments(folder + QLatin1Char('/') + kDatos);
                       store::Database::open(folder + QLatin1Char('/') + kDatos, false)->deleteRows({2});
                   },
                   [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       return onStore([&] { store::Database::open(folder + QLatin1Char('/') + kDatos, false)->bringBack(2); });
                   }});
    ops.push_back({QStringLiteral("Save a document as"),
                   [](const QString& folder) { addDocuments(folder + QLatin1Char('/') + kDatos); },
                   [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       return onStore([&] {
                           auto db = store::Database::open(folder + QLatin1Char('/') + kDatos, false);
                           history::writeDocument(*db->documents(), db->documents()->documentsOf(2).front(),
                                                  folder + QStringLiteral("/informe.pdf"), true);
                       });
                   }});
    ops.push_back({QStringLiteral("Save a copy that carries documents"),
                   [](const QString& folder) {
                       QDir(folder).mkdir(QStringLiteral("Stick"));
                       addDocuments(folder + QLatin1Char('/') + kDatos);
                   },
                   [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       return fromBackup(store::saveVerifiedCopy(folder + QLatin1Char('/') + kDatos,
                                                                 folder + QStringLiteral("/Stick/Copia.dat"),
                                                                 store::Overwrite::Refuse));
                   }});
    ops.push_back({QStringLiteral("Restore from a copy that carries documents"),
                   [](const QString& folder) {
                       // Another practice's folder, whose copy comes on a stick.
                       QDir(folder).mkpath(QStringLiteral("Other"));
                       QDir(folder).mkpath(QStringLiteral("Stick"));
                       const QString other = folder + QStringLiteral("/Other/Datos.dat");
                       store::createDemoDatabase(other, 25, 7, 300);
                       addDocuments(other);
                       store::saveVerifiedCopy(other, folder + QStringLiteral("/Stick/Copia.dat"), store::Overwrite::Refuse);
                       QDir(folder + QStringLiteral("/Other")).removeRecursively();
                   },
                   [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       return restoreFromCopy(folder, QStringLiteral("Stick/Copia.dat"), false);
                   }});
    ops.push_back({QStringLiteral("the copy kept at Exit"), none,
                   [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       return fromBackup(store::keepCopyAsBackup(folder + QLatin1Char('/') + kDatos,
                                                                 folder + QStringLiteral("/Backups"), kNow,
                                                                 store::BackupKind::Exit));
                   }});
    ops.push_back({QStringLiteral("compression of a backup"),
                   [](const QString& folder) {
                       QDir(folder).mkdir(QStringLiteral("Backups"));
                       QFile::copy(folder + QLatin1Char('/') + kDatos,
                                   folder + QStringLiteral("/Backups/") + store::backupFileName(kNow.addDays(-2)));
                   },
                   [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       return fromBackup(store::compressBackup(folder + QStringLiteral("/Backups/")
                                                               + store::backupFileName(kNow.addDays(-2))));
                   }});
    ops.push_back({QStringLiteral("pruning of old backups"),
                   [](const QString& folder) {
                       // The ten newest always stay; of the two of a week three weeks
                       // ago, the older one goes.
                       const QString backups = folder + QStringLiteral("/Backups/");
                       QDir(folder).mkdir(QStringLiteral("Backups"));
                       const QString first = backups + store::backupFileName(kNow.addSecs(-3600));
                       QFile::copy(folder + QLatin1Char('/') + kDatos, first);
                       store::compressBackup(first);
                       const QStringList more = [] {
                           QStringList names;
                           for (int hour = 2; hour <= 10; ++hour)
                               names << store::backupFileName(kNow.addSecs(-3600 * hour));
                           names << store::backupFileName(kNow.addDays(-20)) << store::backupFileName(kNow.addDays(-20).addSecs(-3600));
                           return names;
                       }();
                       for (const QString& name : more)
                           QFile::copy(first + QStringLiteral(".zst"), backups + name + QStringLiteral(".zst"));
                   },
                   [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       store::BackupKeeper keeper(folder + QStringLiteral("/Backups"), folder + QLatin1Char('/') + kDatos);
                       keeper.setClock([] { return kNow; });
                       keeper.setFreeSpace([](const QString&) { return qint64(1) << 40; });
                       keeper.start();
                       keeper.wait();
                       const QStringList problems = keeper.summary().problems;
                       return problems.isEmpty() ? Outcome{} : Outcome{false, problems.join(QLatin1Char('\n'))};
                   }});
    ops.push_back({QStringLiteral("Export as CSV"), none, [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       try {
                           list::writeCsv(folder + QStringLiteral("/Lista.csv"),
                                          {QStringLiteral("Índice"), QStringLiteral("Apellido")}, 300, [](int i) {
                                              return QStringList{QString::number(i), longNote(200)};
                                          });
                           return Outcome{};
                       } catch (const list::CsvError& e) {
                           return Outcome{false, e.message()};
                       }
                   }});
    ops.push_back({QStringLiteral("Save History as PDF"), none,
                   [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       return formCommand([] { app::runCommand(&app::Commands::saveHistoryAsPdf); },
                                          folder + QStringLiteral("/Historia.pdf"));
                   },
                   false, true});
    ops.push_back({QStringLiteral("Save list as PDF"), none,
                   [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       return formCommand([] { app::runCommand(&app::Commands::saveListAsPdf); },
                                          folder + QStringLiteral("/Lista.pdf"));
                   },
                   false, true});
    ops.push_back({QStringLiteral("Save the changes of a History as PDF"),
                   [](const QString& folder) {
                       // The history the form shows first, with changes on record: made
                       // once, so that every run finds the same entries at the same times.
                       static const QTemporaryDir once;
                       static const QString changed = [&] {
                           const QString path = once.filePath(kDatos);
                           QFile::copy(folder + QLatin1Char('/') + kDatos, path);
                           store::DataSource ds;
                           ds.setDatabaseName(path);
                           ds.refresh();
                           ds.rowSet().setPosition(0);
                           for (const QString& note : {QStringLiteral("Primera visita."), QStringLiteral("Control.")}) {
                               ds.rowSet().edit();
                               ds.rowSet().setField("Evolución", note);
                               ds.rowSet().update();
                           }
                           return path;
                       }();
                       QFile::remove(folder + QLatin1Char('/') + kDatos);
                       QFile::copy(changed, folder + QLatin1Char('/') + kDatos);
                   },
                   [](const QString& folder, std::unique_ptr<store::DataSource>&) {
                       qint64 indice = -1;
                       store::wholeNumber(history::historyForm()->dataControl()->source().shownRow().values[0], &indice);
                       // As the window's button calls it.
                       return formCommand([indice] { app::guarded([&] { app::commands().saveChangesAsPdf(indice); }); },
                                          folder + QStringLiteral("/Cambios.pdf"));
                   },
                   false, true});
    return ops;
}

// What names the cause of a failure the user is told of.
bool namesCause(const QString& message, Fault fault, Call call)
{
    // SQLite cannot tell why a file would not open; that it would not is the cause.
    if ((call == Call::Open || injectedInto(Call::Open)) && message.contains(QLatin1String("open")))
        return true;
    static const QRegularExpression full(QStringLiteral("disk is full|not enough (free )?space"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression io(QStringLiteral("(read|write) error on the disk"),
                                       QRegularExpression::CaseInsensitiveOption);
    return (fault == Fault::DiskFull ? full : io).match(message).hasMatch();
}

struct Tally {
    qint64 calls = 0, faults = 0, cuts = 0, lost = 0, mixed = 0, silent = 0, untold = 0, stuck = 0;
    QStringList findings;
};

// The Ns tried: all of them, or a spread that always holds the first and the last.
std::vector<qint64> spread(qint64 count, bool full, int samples)
{
    std::vector<qint64> ns;
    if (count <= 0)
        return ns;
    if (full || count <= samples) {
        for (qint64 n = 1; n <= count; ++n)
            ns.push_back(n);
        return ns;
    }
    for (int i = 0; i < samples; ++i)
        ns.push_back(1 + (count - 1) * i / (samples - 1));
    ns.erase(std::unique(ns.begin(), ns.end()), ns.end());
    return ns;
}

std::set<qint64> indicesIn(const QString& folder)
{
    std::set<qint64> found;
    const QString path = folder + QLatin1Char('/') + kDatos;
    if (QFile::exists(path))
        for (const auto& [indice, hash] : readHistories(path).rows)
            found.insert(indice);
    return found;
}

// The histories both before and after hold, missing from the database now.
qint64 lostFrom(const QString& folder, const std::set<qint64>& before, const std::set<qint64>& after)
{
    const std::set<qint64> found = indicesIn(folder);
    qint64 lost = 0;
    for (const qint64 indice : before)
        if (after.count(indice) && !found.count(indice))
            ++lost;
    return lost;
}

int& exitAtCut()
{
    static int code = 0;
    return code;
}

enum class Reported { Success, Failure, Nothing };

} // namespace

// The steps a power-cut case takes in a folder. Named, so that the type's name Qt
// records is one it takes as written (a debug Qt refuses "std::function<void (QString const&)>").
using FolderSteps = std::function<void(const QString&)>;
Q_DECLARE_METATYPE(FolderSteps)

class FaultTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void powerCutKeepsWhatTheDiskHad_data();
    void powerCutKeepsWhatTheDiskHad();
    void journalRemovalCommits_data();
    void journalRemovalCommits();
    void fullDiskStaysFull();
    void everyCallFailed_data();
    void everyCallFailed();

private:
    QTemporaryDir base_;
    bool full_ = false;
};

void FaultTest::initTestCase()
{
    install();
    app::installFontSubstitutes();
    history::registerForms();
    list::registerForms();
    print::registerForms();
    // The key's cost is the library's to prove; each of the runs derives one.
    store::setSealingCostForTests({1, 8192});
    full_ = qEnvironmentVariableIntValue("TAVOLMERA_FAULTS_FULL") != 0;
    store::createDemoDatabase(base_.filePath(kDatos), 40, 3, 500);
}

// The model itself: what the program flushed lasts, what it did not is as the disk
// last had it; else the table above proves nothing.
void FaultTest::powerCutKeepsWhatTheDiskHad_data()
{
    using namespace store::whole;
    QTest::addColumn<FolderSteps>("steps");
    QTest::addColumn<QString>("found"); // old.txt and new.txt after the cut, "-" for none
    const auto written = [](const QString& dir, bool flushed) {
        auto* file = new DurableFile; // left for the cut: the process ends there
        file->create(dir + QStringLiteral("/new.txt"));
        file->write(QByteArray("new"));
        if (flushed)
            fileSystemCalls().fsync(file->fd());
        return file;
    };
    QTest::newRow("put in place, its folder flushed") << FolderSteps([=](const QString& dir) {
        written(dir, false)->putInPlace(dir + QStringLiteral("/new.txt"), false);
    }) << QStringLiteral("old new");
    QTest::newRow("renamed, its folder not flushed") << FolderSteps([=](const QString& dir) {
        renameWithoutReplacing(written(dir, true)->path(), dir + QStringLiteral("/new.txt"));
    }) << QStringLiteral("old -");
    QTest::newRow("renamed over another, its folder not flushed")
        << FolderSteps([=](const QString& dir) {
               renameInto(written(dir, true)->path(), dir + QStringLiteral("/old.txt"), true);
           })
        << QStringLiteral("old -");
    QTest::newRow("renamed over another, its folder flushed")
        << FolderSteps([=](const QString& dir) {
               renameInto(written(dir, true)->path(), dir + QStringLiteral("/old.txt"), true);
               syncFolder(dir);
           })
        << QStringLiteral("new -");
    QTest::newRow("removed, its folder not flushed") << FolderSteps([](const QString& dir) {
        fileSystemCalls().unlink(native(dir + QStringLiteral("/old.txt")).constData());
    }) << QStringLiteral("old -");
    QTest::newRow("named and its folder flushed, its bytes not")
        << FolderSteps([=](const QString& dir) {
               renameWithoutReplacing(written(dir, false)->path(), dir + QStringLiteral("/new.txt"));
               syncFolder(dir);
           })
        << QStringLiteral("old ");
}

void FaultTest::powerCutKeepsWhatTheDiskHad()
{
    QFETCH(FolderSteps, steps);
    QFETCH(QString, found);
    const QTemporaryDir dir;
    {
        QFile old(dir.filePath(QStringLiteral("old.txt")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        keepUnsynced(0, false, 1, [] { ::_exit(0); });
        steps(dir.path());
        cutNow();
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QStringList seen;
    for (const char* name : {"old.txt", "new.txt"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        seen << (f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QStringLiteral("-"));
    }
    QCOMPARE(seen.join(QLatin1Char(' ')), found);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".fault-held")), QStringList());
}

// SQLite's own names, as the disk keeps them: in the journal mode DELETE a transaction
// commits when its journal is removed, and only a flush of the folder after the removal
// (synchronous EXTRA) keeps that through a cut; else the journal comes back and the
// next open rolls the committed transaction back.
void FaultTest::journalRemovalCommits_data()
{
    QTest::addColumn<QByteArray>("synchronous");
    QTest::addColumn<qint64>("found");
    QTest::newRow("FULL: the journal comes back") << QByteArray("FULL") << qint64(1);
    QTest::newRow("EXTRA: the commit lasts") << QByteArray("EXTRA") << qint64(2);
}

void FaultTest::journalRemovalCommits()
{
    QFETCH(QByteArray, synchronous);
    QFETCH(qint64, found);
    const QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("t.db")));
    QVERIFY(QFile(dir.filePath(QStringLiteral("t.db"))).open(QIODevice::WriteOnly)); // an empty database
    {
        store::SqliteConnection db;
        QCOMPARE(db.open(path, false), SQLITE_OK);
        QCOMPARE(db.exec("PRAGMA journal_mode = DELETE; CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1)"), SQLITE_OK);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        store::SqliteConnection db;
        db.open(path, false);
        db.exec("PRAGMA journal_mode = DELETE");
        db.exec("PRAGMA synchronous = " + synchronous);
        keepUnsynced(0, false, 1, [] { ::_exit(0); });
        db.exec("UPDATE t SET v = 2");
        cutNow();
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    store::SqliteConnection db;
    QCOMPARE(db.open(path, false), SQLITE_OK);
    store::SqlStatement read = db.prepare("SELECT v FROM t");
    QCOMPARE(read.stepCode(), SQLITE_ROW);
    QCOMPARE(read.int64(0), found);
}

// A disk that fills stays full: every write from the Nth on fails, until it is cleared.
void FaultTest::fullDiskStaysFull()
{
    const QTemporaryDir dir;
    store::whole::DurableFile file;
    QVERIFY(!file.create(dir.filePath(QStringLiteral("f.txt"))));
    startCounting();
    arm(3, Fault::DiskFull, true);
    QStringList results;
    for (int i = 0; i < 4; ++i)
        results << (file.write(QByteArray("x")) ? QStringLiteral("ok") : QString::fromLocal8Bit(std::strerror(errno)));
    stopCounting();
    results << (file.write(QByteArray("x")) ? QStringLiteral("ok") : QStringLiteral("failed"));
    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
    QCOMPARE(results, (QStringList{QStringLiteral("ok"), QStringLiteral("ok"), full, full, QStringLiteral("ok")}));
    QVERIFY(injectedInto(Call::FileWrite));
}

void FaultTest::everyCallFailed_data()
{
    QTest::addColumn<int>("which");
    const std::vector<Operation> ops = operations();
    for (int i = 0; i < int(ops.size()); ++i)
        QTest::newRow(qPrintable(ops[std::size_t(i)].name)) << i;
}

void FaultTest::everyCallFailed()
{
    QFETCH(int, which);
    const Operation op = operations()[std::size_t(which)];
    Tally tally;
    lackHardLinks(op.noHardLinks);
    const auto linksBack = qScopeGuard([] { lackHardLinks(false); });

    QTemporaryDir runs;
    int runNumber = 0;
    // A fresh copy of the practice's folder, prepared for the operation.
    auto freshFolder = [&] {
        const QString folder = runs.filePath(QString::number(++runNumber));
        QDir().mkpath(folder);
        QFile::copy(base_.filePath(kDatos), folder + QLatin1Char('/') + kDatos);
        op.prepare(folder);
        return folder;
    };

    // Untouched: what it counts, what it leaves.
    QString before, after, coreBefore, coreAfter;
    std::set<qint64> indicesBefore, indicesAfter;
    qint64 calls[2] = {0, 0};
    qint64 writeCount = 0;
    std::vector<qint64> flushes;
    {
        const QString folder = freshFolder();
        before = stateOf(folder);
        coreBefore = stateOf(folder, true);
        indicesBefore = indicesIn(folder);
        std::unique_ptr<store::DataSource> session;
        if (op.onForms)
            openForms(folder);
        startCounting();
        const Outcome o = op.run(folder, session);
        stopCounting();
        calls[0] = callsFor(Fault::DiskFull);
        calls[1] = callsFor(Fault::IoError);
        writeCount = writes();
        flushes = flushCalls();
        session.reset();
        if (op.onForms)
            closeForms(base_.path());
        QVERIFY2(o.ok, qPrintable(o.message));
        after = stateOf(folder);
        coreAfter = stateOf(folder, true);
        indicesAfter = indicesIn(folder);
        tally.calls = calls[1];
    }
    QVERIFY2(before != after || op.isStart, qPrintable(before));

    // What the user finds is the state before or after; what was reported is true.
    auto judge = [&](const QString& folder, const QString& what, Reported reported, const QString& message,
                     bool faulted, Fault fault, Call call, bool core) {
        const QString found = stateOf(folder, core);
        const QString& was = core ? coreBefore : before;
        const QString& is = core ? coreAfter : after;
        QString finding;
        if (found != was && found != is) {
            if (const qint64 lost = lostFrom(folder, indicesBefore, indicesAfter); lost > 0)
                tally.lost += lost;
            else
                ++tally.mixed;
            finding = QStringLiteral("left neither the state before nor after:\n%1\n-- before:\n%2\n-- after:\n%3")
                          .arg(found, was, is);
        } else if (reported == Reported::Success && found != is) {
            ++tally.silent;
            finding = QStringLiteral("reported success, but it is not done");
        } else if (reported == Reported::Failure && faulted && !namesCause(message, fault, call)) {
            ++tally.untold;
            finding = QStringLiteral("failed without naming the cause: %1").arg(message);
        } else if (reported == Reported::Failure && !faulted) {
            ++tally.silent;
            finding = QStringLiteral("failed with no fault injected: %1").arg(message);
        }
        if (!finding.isEmpty())
            tally.findings << QStringLiteral("%1: %2").arg(what, finding);
    };

    // The faults.
    // Each fault once, and a disk that stays full from a call on (at every call but for
    // the largest operations, where a spread tells as much).
    struct Mode {
        Fault fault;
        bool persistent;
    };
    for (const Mode mode : {Mode{Fault::DiskFull, false}, Mode{Fault::IoError, false}, Mode{Fault::DiskFull, true}}) {
        const Fault fault = mode.fault;
        const qint64 count = calls[fault == Fault::DiskFull ? 0 : 1];
        for (const qint64 n : spread(count, full_ && (!mode.persistent || count < 2000), 12)) {
            const QString folder = freshFolder();
            std::unique_ptr<store::DataSource> session;
            if (op.onForms)
                openForms(folder);
            startCounting();
            arm(n, fault, mode.persistent);
            const Outcome o = op.run(folder, session);
            stopCounting();
            const bool faulted = injected();
            const Call call = injectedCall();
            if (faulted)
                ++tally.faults;
            const QString what = QStringLiteral("%1 %2 call %3 (%4)")
                                     .arg(nameOf(fault), mode.persistent ? QStringLiteral("from") : QStringLiteral("at"))
                                     .arg(n)
                                     .arg(nameOf(call) + (mode.persistent ? QStringLiteral(" and on") : QString()));
            // Once the faults stop, the program goes on: a history is added on the
            // store still open, or the next start opens the database.
            Outcome next;
            if (op.isStart) {
                const StartResult r = startProgram(folder);
                if (r.ended || !r.critical.isEmpty())
                    next = {false, r.critical.join(QLatin1Char('\n'))};
                judge(folder, what, o.ok ? Reported::Success : Reported::Failure, o.message, faulted, fault, call, true);
            } else {
                judge(folder, what, o.ok ? Reported::Success : Reported::Failure, o.message, faulted, fault, call,
                      false);
                next = onStore([&] {
                    store::DataSource probe;
                    probe.setDatabaseName(folder + QLatin1Char('/') + kDatos);
                    probe.refresh();
                    probe.rowSet().addNew();
                    probe.rowSet().setField("Apellido1", QStringLiteral("Sonda"));
                    probe.rowSet().update();
                });
            }
            session.reset();
            if (op.onForms)
                closeForms(base_.path());
            if (!next.ok) {
                ++tally.stuck;
                tally.findings << QStringLiteral("%1: the program does not go on: %2").arg(what, next.message);
            }
            QDir(folder).removeRecursively();
        }
    }

    // The operation in a child that a power cut ends: after its cutAfter-th write, or
    // (0) once it has returned; the flush numbered failedFlush (0: none) failed first.
    // Gives what it told: 3 a success, 4 a failure (naming the disk's fault, when a
    // flush was failed), 6 a failure that does not name it, 0 nothing (the cut came
    // first), 5 a child that went past its cut.
    auto runToTheCut = [&](const QString& folder, qint64 cutAfter, bool keepPart, quint32 seed, qint64 failedFlush) {
        if (op.onForms)
            openForms(folder);
        const pid_t pid = ::fork();
        if (pid == 0) {
            exitAtCut() = 0;
            keepUnsynced(cutAfter, keepPart, seed, [] { ::_exit(exitAtCut()); });
            std::unique_ptr<store::DataSource> session;
            if (failedFlush > 0) {
                startCounting();
                arm(failedFlush, Fault::IoError);
            }
            const Outcome o = op.run(folder, session);
            stopCounting();
            // Returned: what it reported stored must survive the cut.
            exitAtCut() = o.ok ? 3 : failedFlush == 0 || namesCause(o.message, Fault::IoError, injectedCall()) ? 4 : 6;
            cutNow();
            ::_exit(5);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (op.onForms)
            closeForms(base_.path());
        ++tally.cuts;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 5;
    };
    // The start the program makes after the cut: one may refuse, telling why; the next
    // one must open the database.
    auto startAfterTheCut = [&](const QString& folder, const QString& what) {
        StartResult r = startProgram(folder);
        if (!r.ended && r.critical.isEmpty())
            return;
        r = startProgram(folder);
        if (r.ended || !r.critical.isEmpty()) {
            ++tally.stuck;
            tally.findings << QStringLiteral("%1: no start opens the database: %2")
                                  .arg(what, r.critical.join(QLatin1Char('\n')));
        }
    };

    // The power cuts: after each write, and once after the operation has returned;
    // then the start the program makes.
    std::vector<qint64> cutAfter = spread(writeCount, full_, 8);
    cutAfter.push_back(writeCount + 1);
    for (const qint64 k : cutAfter) {
        for (const bool keepPart : {false, true}) {
            if (!full_ && keepPart && k != cutAfter[cutAfter.size() / 2])
                continue;
            const QString folder = freshFolder();
            const int told = runToTheCut(folder, k <= writeCount ? k : 0, keepPart, quint32(k), 0);
            const QString what = QStringLiteral("power cut after write %1%2")
                                     .arg(k)
                                     .arg(keepPart ? QStringLiteral(" (part kept)") : QString());
            QVERIFY2(told != 5, qPrintable(what));
            const Reported reported = told == 3 ? Reported::Success : told == 4 ? Reported::Failure : Reported::Nothing;
            if (const QString keep = qEnvironmentVariable("TAVOLMERA_FAULTS_KEEP"); !keep.isEmpty()) {
                // The folder as the cut left it, for whoever looks into a finding.
                const QString copy = QStringLiteral("%1/%2-cut%3%4").arg(keep).arg(which).arg(k).arg(keepPart ? "p" : "");
                QDir().mkpath(copy);
                for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                    QFile::copy(folder + QLatin1Char('/') + name, copy + QLatin1Char('/') + name);
            }
            startAfterTheCut(folder, what);
            judge(folder, what, reported, QString(), false, Fault::IoError, Call::Write, true);
            QDir(folder).removeRecursively();
        }
    }

    // A flush that fails, then a power cut: nothing shows the failure until the cut,
    // so an operation that let it pass would have told of a success the disk never had.
    std::vector<qint64> failedFlushes;
    for (const qint64 i : spread(qint64(flushes.size()), full_, 6))
        failedFlushes.push_back(flushes[std::size_t(i - 1)]);
    for (const qint64 n : failedFlushes) {
        const QString folder = freshFolder();
        const int told = runToTheCut(folder, 0, false, quint32(n), n);
        ++tally.faults;
        const QString what = QStringLiteral("I/O error at flush call %1, then a power cut").arg(n);
        QVERIFY2(told != 5, qPrintable(what));
        if (told == 6) {
            ++tally.untold;
            tally.findings << QStringLiteral("%1: failed without naming the cause").arg(what);
        }
        startAfterTheCut(folder, what);
        // A failure told is honest whichever state the cut left; a success must have lasted.
        judge(folder, what, told == 3 ? Reported::Success : Reported::Nothing, QString(), false, Fault::IoError,
              Call::Sync, true);
        QDir(folder).removeRecursively();
    }

    std::printf("fault test: %s, %lld calls, %lld faults injected, %lld power cuts, %lld lost, %lld mixed, %lld silent\n",
                qPrintable(op.name), tally.calls, tally.faults, tally.cuts, tally.lost, tally.mixed, tally.silent);
    std::fflush(stdout);
    for (const QString& f : tally.findings)
        qWarning("%s", qPrintable(QString(f).replace(QLatin1String("\r\n"), QLatin1String(" / "))));
    QVERIFY2(tally.findings.isEmpty(), qPrintable(QStringLiteral("%1 findings").arg(tally.findings.size())));
}

// The forms on no screen: a child cut off by a power cut must share no connection
// to a display with the test.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    FaultTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_faults.moc"
