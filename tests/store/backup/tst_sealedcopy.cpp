// Copies sealed with a passphrase: what is sealed opens to the same bytes, whatever
// its size against the chunks; a wrong passphrase, a changed byte anywhere, a file cut
// short and a format this program does not know are refused plainly and write
// nothing; a checked copy of a database sealed leaves no clear copy behind; and the
// script that opens a copy without the program reads what the program wrote.

#include "tests/store/StoreFixture.h"

#include "store/backup/Backups.h"
#include "store/sqlite/Compaction.h"
#include "store/backup/SealedCopy.h"
#include "store/sqlite/SqliteConnection.h"

#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtEndian>

#include <sqlite3.h>
#include <stop_token>
#include <sys/stat.h>

using store::BackupOutcome;
using store::Overwrite;
using store::Secret;

namespace {

// The lightest Argon2id libsodium takes (one pass over 8 KiB): the format and the
// stream are what these tests prove, not the cost, which one test keeps real.
const store::SealingCost kLight{1, 8192};
// Signed, like QByteArray sizes, so that offsets such as the -1 in refused_data can share
// arithmetic with it.
constexpr qsizetype kChunk = qsizetype(store::kSealedChunkBytes);
// Fixed length of what stands before the first chunk. The tests read or damage it by offset: magic
// at 0, version at 8, passes at 12, memory at 16, chunk size at 24, then the salt and the stream
// header up to byte 68.
constexpr qsizetype kHeader = 68;
// The rows of refused_data rely on the order inside a sealed chunk: the tag byte comes first and
// the authenticator ends it.
constexpr qsizetype kSeal = 17; // what each chunk adds

// A file that cannot be opened reads the same as an empty one. Where the expected bytes are empty,
// the tests therefore also check the folder listing or the mode, which a missing file would fail.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates first, so a shorter content leaves no tail of the old one; refused() depends on this
// when it writes a cut copy over the whole one. The folder must already exist.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes for the same size on each run, so a failure can be
    // repeated.
    QRandomGenerator generator(42);
    for (char& c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

// Secret::fromText empties the text it is given, so it needs a QString of its own here; the
// literal stays usable for a second call.
Secret passphrase(const char* text)
{
    QString s = QString::fromUtf8(text);
    return Secret::fromText(s);
}

mode_t modeOf(const QString& path)
{
    // Zeroed first, so a missing file gives mode 0 and fails a comparison with 0600.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // Drops the file type bits and keeps the permissions with the setuid, setgid and sticky bits.
    return st.st_mode & 07777;
}

// Hidden files are listed too, so a temporary file with a leading dot shows up. Folders are not
// listed: tests that write into "stick" must check that folder separately. Sorting by name lets
// the result be compared with a literal list.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A Python 3 with PyNaCl: the one on the PATH, or the system's (a Python of one's own
// on the PATH often lacks Debian's python3-nacl).
QString pythonWithNacl()
{
    QStringList candidates;
    if (const QString onPath = QStandardPaths::findExecutable(QStringLiteral("python3")); !onPath.isEmpty())
        candidates << onPath;
    // The system's Python comes second, so it is tried when the one on the PATH is absent or lacks
    // the modules.
    candidates << QStringLiteral("/usr/bin/python3");
    for (const QString& python : candidates) {
        QProcess p;
        // Really imports the modules instead of looking for their files; a Python that does not
        // start, hangs past 30 seconds or exits with an error gives way to the next candidate.
        p.start(python, {QStringLiteral("-c"), QStringLiteral("import nacl.bindings, nacl.pwhash.argon2id")});
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return python;
    }
    // Empty tells the caller to skip its test, not to fail it.
    return QString();
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot with the same name ending in
// _data. init() and cleanup() run around each row, so rows share neither files nor sealing cost.
class SealedCopyTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roundTrip_data();
    void roundTrip();
    void realCostIsRecordedAndOpens();
    void refused_data();
    void refused();
    void refusesToOverwriteWhenAsked();
    void passphraseWipedFromItsText();

    void sealedCopyOfADatabase();
    void sealedCopyRefused_data();
    void sealedCopyRefused();
    void cancelLeavesNothing_data();
    void cancelLeavesNothing();

    void scriptOpensWhatTheProgramSealed_data();
    void scriptOpensWhatTheProgramSealed();

private:
    // Builds a name inside the test folder without creating anything.
    QString path(const QString& name) const { return dir->filePath(name); }
    // Seals bytes as "copy.encrypted" with the passphrase; its path.
    QString seal(const QByteArray& bytes, const char* phrase = "correct horse battery");

    // Held by pointer so that each row gets a new folder; resetting it deletes the folder with all
    // that the test wrote.
    std::unique_ptr<QTemporaryDir> dir;
};

void SealedCopyTest::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // The cost is a setting of the whole process, not of one call, so a test that wants the real
    // one must change it after this point.
    store::setSealingCostForTests(kLight);
}

void SealedCopyTest::cleanup()
{
    // An empty cost brings back the program's own, as realCostIsRecordedAndOpens shows. It runs
    // after a failed test too, so no test inherits the light cost.
    store::setSealingCostForTests({});
    dir.reset();
}

// Leaves plain.bin beside the sealed copy, and tests count on both: roundTrip lists it and
// refusesToOverwriteWhenAsked seals it again. As it refuses to overwrite, it works once per test
// folder. An empty result means that writing or sealing failed, which callers must check.
QString SealedCopyTest::seal(const QByteArray& bytes, const char* phrase)
{
    const QString plain = path(QStringLiteral("plain.bin"));
    const QString sealed = path(QStringLiteral("copy.encrypted"));
    if (!writeBytes(plain, bytes))
        return QString();
    const BackupOutcome outcome = store::sealFile(plain, sealed, passphrase(phrase), Overwrite::Refuse);
    return outcome.ok() ? sealed : QString();
}

void SealedCopyTest::roundTrip_data()
{
    QTest::addColumn<qsizetype>("size");
    // How many sealed chunks the size must give, written out by hand so that the expected file
    // size does not repeat the program's own division.
    QTest::addColumn<int>("chunks");

    // Even nothing takes one chunk, because the end of the stream has to be marked: the file is 68
    // + 0 + 17 = 85 bytes.
    QTest::newRow("empty") << qsizetype(0) << 1;
    QTest::newRow("one byte") << qsizetype(1) << 1;
    // A size that fills its last chunk must not be followed by an empty one, so this stays at 1
    // and three full chunks stay at 3.
    QTest::newRow("exactly one chunk") << kChunk << 1;
    QTest::newRow("one chunk and a byte") << kChunk + 1 << 2;
    QTest::newRow("exactly three chunks") << 3 * kChunk << 3;
    QTest::newRow("many chunks, the last short") << 7 * kChunk + 1234 << 8;
}

void SealedCopyTest::roundTrip()
{
    QFETCH(qsizetype, size);
    QFETCH(int, chunks);
    const QByteArray bytes = randomBytes(size);
    const QString sealed = seal(bytes);
    QVERIFY(!sealed.isEmpty());
    // The exact size shows that nothing else is stored. One byte gives 68 + 1 + 17 = 86.
    QCOMPARE(qsizetype(QFileInfo(sealed).size()), kHeader + size + chunks * kSeal);
    QCOMPARE(modeOf(sealed), mode_t(0600));
    // Skipped for the short rows: an empty array is found in any other, and a single byte could
    // turn up by chance, so the check would fail without any clear text being there.
    if (size >= 64)
        QVERIFY(!bytesOf(sealed).contains(bytes.left(64)));

    const QString opened = path(QStringLiteral("opened.dat"));
    const BackupOutcome outcome
        = store::openSealedFile(sealed, opened, passphrase("correct horse battery"), Overwrite::Refuse);
    QVERIFY2(outcome.ok(), qPrintable(outcome.error.message()));
    QCOMPARE(outcome.path, opened);
    QCOMPARE(bytesOf(opened), bytes);
    QCOMPARE(modeOf(opened), mode_t(0600));
    // The whole listing, not just the expected names, so a temporary file left by sealing or
    // opening fails the test.
    QCOMPARE(entries(dir->path()), (QStringList{"copy.encrypted", "opened.dat", "plain.bin"}));
}

// What the program itself seals with: Argon2id over 256 MiB, three passes, as the
// header says; and a copy made with it opens.
void SealedCopyTest::realCostIsRecordedAndOpens()
{
    // Undoes the light cost from init(); it must come before seal(), which writes the cost into
    // the header.
    store::setSealingCostForTests({});
    const QByteArray bytes = randomBytes(1000);
    const QString sealed = seal(bytes);
    QVERIFY(!sealed.isEmpty());
    const QByteArray header = bytesOf(sealed).left(kHeader);
    QCOMPARE(header.left(8), QByteArray("TVSEALED"));
    // The numbers are read as little-endian at fixed offsets, whatever the byte order of the
    // machine, since the script must find them in the same places.
    QCOMPARE(qFromLittleEndian<quint16>(header.constData() + 8), quint16(1));
    QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 12), quint32(3));
    // Memory is recorded in bytes: 256 shifted left by 20 is 268435456, or 256 MiB.
    QCOMPARE(qFromLittleEndian<quint64>(header.constData() + 16), quint64(256) << 20);
    QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 24), quint32(65536));
    const QString opened = path(QStringLiteral("opened.dat"));
    const BackupOutcome outcome
        = store::openSealedFile(sealed, opened, passphrase("correct horse battery"), Overwrite::Refuse);
    QVERIFY2(outcome.ok(), qPrintable(outcome.error.message()));
    QCOMPARE(bytesOf(opened), bytes);
}

void SealedCopyTest::refused_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<qsizetype>("at"); // byte flipped (from the end when negative), or bytes kept
    QTest::addColumn<QString>("message"); // how the message begins

    // A wrong passphrase and a damaged copy give the same message, because a failed authentication
    // cannot tell one from the other.
    const QString wrong = QStringLiteral("The passphrase is wrong, or the copy \"");
    const qsizetype sealedChunk = kChunk + kSeal;
    // Three chunks: 2 full, the last of 100 bytes.
    QTest::newRow("wrong passphrase") << "passphrase" << qsizetype(0) << wrong;
    // Without its magic the file is not taken for a sealed copy at all, hence another message than
    // for the rest of the header.
    QTest::newRow("header: magic") << "flip" << qsizetype(0) << "The file \"";
    QTest::newRow("header: chunk size") << "flip" << qsizetype(25) << wrong;
    // The light cost has one pass, so the flipped bit makes it 1 ^ 0x40 = 65.
    QTest::newRow("header: passes") << "flip" << qsizetype(12) << wrong;
    // Byte 23 is the highest of the 64-bit memory size, so the flip adds 2 to the power 62 bytes.
    // The copy must be refused with the usual message, whatever the header asks for.
    QTest::newRow("header: memory, absurdly large") << "flip" << qsizetype(23) << wrong;
    QTest::newRow("header: salt") << "flip" << qsizetype(30) << wrong;
    QTest::newRow("header: stream header") << "flip" << qsizetype(60) << wrong;
    QTest::newRow("first chunk") << "flip" << kHeader + 100 << wrong;
    QTest::newRow("middle chunk") << "flip" << kHeader + sealedChunk + 5000 << wrong;
    // The offset skips the header and two whole sealed chunks, landing on the first byte of the
    // third.
    QTest::newRow("tag of the last chunk") << "flip" << kHeader + 2 * sealedChunk << wrong;
    QTest::newRow("authenticator at the end") << "flip" << qsizetype(-1) << wrong;
    // Cuts exactly between chunks, so the two that remain are still authentic. Only the missing
    // end mark gives the loss away, and the message differs from that of a damaged copy.
    QTest::newRow("last chunk removed") << "cut" << kHeader + 2 * sealedChunk << "The encrypted copy \"";
    QTest::newRow("cut inside a chunk") << "cut" << kHeader + sealedChunk + 77 << wrong;
    // 40 bytes keep the magic whole but not the 68-byte header, so it still counts as a sealed
    // copy, a damaged one.
    QTest::newRow("cut inside the header") << "cut" << qsizetype(40) << wrong;
    QTest::newRow("a byte added") << "append" << qsizetype(0) << wrong;
    // Here the number is the version to write, not an offset. The version has its own message, so
    // it must be reported before the changed header is blamed on the passphrase.
    QTest::newRow("format version 2") << "version" << qsizetype(2) << "The encrypted copy \"";
    QTest::newRow("not a copy at all") << "plain" << qsizetype(0) << "The file \"";
}

void SealedCopyTest::refused()
{
    QFETCH(QString, damage);
    QFETCH(qsizetype, at);
    QFETCH(QString, message);
    const QString sealed = seal(randomBytes(2 * kChunk + 100));
    QVERIFY(!sealed.isEmpty());
    QByteArray bytes = bytesOf(sealed);
    const char* phrase = "correct horse battery";
    // Each kind of damage gives "at" its own meaning. For a flip, -1 becomes size - 1, the last
    // byte; for a cut it is the number of bytes kept. The wrong passphrase differs only in the
    // case of its last letter.
    if (damage == QLatin1String("passphrase"))
        phrase = "correct horse batterY";
    else if (damage == QLatin1String("flip"))
        bytes[at < 0 ? bytes.size() + at : at] = char(bytes[at < 0 ? bytes.size() + at : at] ^ 0x40);
    else if (damage == QLatin1String("cut"))
        bytes.truncate(at);
    else if (damage == QLatin1String("append"))
        bytes.append('\0');
    else if (damage == QLatin1String("version"))
        qToLittleEndian<quint16>(quint16(at), bytes.data() + 8);
    else if (damage == QLatin1String("plain"))
        bytes = randomBytes(5000);
    QVERIFY(writeBytes(sealed, bytes));
    // Taken after the damage is written and before opening, so any difference later comes from
    // openSealedFile.
    const QStringList before = entries(dir->path());

    const QString opened = path(QStringLiteral("opened.dat"));
    // Replace rules out a refusal over the target's name, so the error has to come from the copy
    // itself.
    const BackupOutcome outcome = store::openSealedFile(sealed, opened, passphrase(phrase), Overwrite::Replace);
    QVERIFY(!outcome.ok());
    // A refusal and a cancelled job are told apart in the outcome; a bad copy must not look like
    // the user's own choice.
    QVERIFY(!outcome.cancelled);
    QVERIFY2(outcome.error.message().startsWith(message), qPrintable(outcome.error.message()));
    QVERIFY2(outcome.error.message().contains(QDir::toNativeSeparators(sealed)), qPrintable(outcome.error.message()));
    QCOMPARE(entries(dir->path()), before); // nothing written, not even for a moment left behind
    QCOMPARE(bytesOf(sealed), bytes);
}

void SealedCopyTest::refusesToOverwriteWhenAsked()
{
    const QString sealed = seal(randomBytes(10));
    QVERIFY(!sealed.isEmpty());
    const QString taken = path(QStringLiteral("taken.dat"));
    QVERIFY(writeBytes(taken, "mine"));
    // Both the copy and the passphrase are good here, so the taken name is the one reason left to
    // refuse.
    BackupOutcome outcome = store::openSealedFile(sealed, taken, passphrase("correct horse battery"), Overwrite::Refuse);
    QVERIFY(outcome.error.message().contains(QLatin1String("already exists")));
    outcome = store::sealFile(path(QStringLiteral("plain.bin")), taken, passphrase("x"), Overwrite::Refuse);
    QVERIFY(outcome.error.message().contains(QLatin1String("already exists")));
    QCOMPARE(bytesOf(taken), QByteArray("mine"));
}

// The passphrase goes on as its UTF-8 bytes (what the script and any other program
// derive the key from), and the text it came from is left empty.
void SealedCopyTest::passphraseWipedFromItsText()
{
    QString text = QStringLiteral("ñandú y pingüino 12");
    // Must be taken before fromText, which empties the text. The accented letters take two bytes
    // each, so the 19 characters become 22 bytes and a Latin-1 conversion would show.
    const QByteArray utf8 = text.toUtf8();
    const Secret secret = Secret::fromText(text);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(secret.data()), qsizetype(secret.size())), utf8);
    QVERIFY(text.isEmpty());
}

void SealedCopyTest::sealedCopyOfADatabase()
{
    const QString database = path(QStringLiteral("Datos.dat"));
    store::createDemoDatabase(database, 40, 3);
    QVERIFY(QDir().mkpath(path(QStringLiteral("stick"))));
    const QString target = path(QStringLiteral("stick/Datos.encrypted"));
    // Starting at -1 lets a first report of 0 count as going forward.
    qint64 lastDone = -1, lastTotal = -1;
    bool backwards = false;
    store::JobControl job;
    job.progress = [&](qint64 done, qint64 total) {
        // Stays true once set, so one step back anywhere in the job is caught at the end, even if
        // later reports go forward again.
        backwards = backwards || done < lastDone;
        lastDone = done;
        lastTotal = total;
    };
    const BackupOutcome outcome
        = store::saveSealedCopy(database, target, passphrase("a long passphrase"), Overwrite::Refuse, job);
    QVERIFY2(outcome.ok(), qPrintable(outcome.error.message()));
    QCOMPARE(outcome.path, target);
    QVERIFY(!backwards);
    // The last report must reach the total, or a progress bar would stop short of its end.
    QCOMPARE(lastDone, lastTotal);
    // Nothing in clear is left beside the database, nor on the stick.
    QCOMPARE(entries(dir->path()), QStringList{"Datos.dat"});
    QCOMPARE(entries(path(QStringLiteral("stick"))), QStringList{"Datos.encrypted"});
    QCOMPARE(modeOf(target), mode_t(0600));
    QVERIFY(store::looksSealed(target));
    QVERIFY(!store::looksSealed(database));

    const QString opened = path(QStringLiteral("opened.dat"));
    const BackupOutcome back
        = store::openSealedFile(target, opened, passphrase("a long passphrase"), Overwrite::Refuse);
    QVERIFY2(back.ok(), qPrintable(back.error.message()));
    // An empty message means that the check passed: the opened file is a sound database, not
    // merely the right length.
    QCOMPARE(store::checkDatabase(opened).message(), QString());
    QCOMPARE(store::countHistories(opened), 40);
}

// The check runs beside the seal: a copy it refuses is never given the name, and
// nothing is left beside the database or on the stick.
void SealedCopyTest::sealedCopyRefused_data()
{
    // "missing" creates no file at all, while "no CONSULTA" makes a valid SQLite database without
    // the table that the check looks for.
    QTest::addColumn<QString>("source"); // what the database is
    QTest::addColumn<QString>("message"); // %1 the test folder
    QTest::newRow("the copy fails its check")
        << "no CONSULTA"
        << "The copy \"%1/stick/Datos.encrypted\" did not pass its check (no such table: CONSULTA); it was not kept.";
    QTest::newRow("no database") << "missing"
                                 << "The database \"%1/Datos.dat\" cannot be opened: unable to open database file.";
}

void SealedCopyTest::sealedCopyRefused()
{
    QFETCH(QString, source);
    QFETCH(QString, message);
    const QString database = path(QStringLiteral("Datos.dat"));
    if (source == QLatin1String("no CONSULTA")) {
        // The connection's scope ends with this block, before the sealed copy is made.
        store::SqliteConnection c;
        QCOMPARE(c.openOrCreate(QFile::encodeName(database)), SQLITE_OK);
        QCOMPARE(c.exec("CREATE TABLE Otra (Nombre TEXT); INSERT INTO Otra VALUES ('Ana')"), SQLITE_OK);
    }
    QVERIFY(QDir().mkpath(path(QStringLiteral("stick"))));
    // Empty for the missing database, so the comparison below also shows that trying to open it
    // did not create it.
    const QStringList before = entries(dir->path());
    const BackupOutcome outcome = store::saveSealedCopy(database, path(QStringLiteral("stick/Datos.encrypted")),
                                                        passphrase("a long passphrase"), Overwrite::Refuse);
    // Compares the whole message, reason included, so a change in its wording must be made in the
    // rows too.
    QCOMPARE(outcome.error.message(), message.arg(dir->path()));
    QVERIFY(outcome.path.isEmpty());
    QCOMPARE(entries(dir->path()), before);
    QCOMPARE(entries(path(QStringLiteral("stick"))), QStringList{});
}

void SealedCopyTest::cancelLeavesNothing_data()
{
    QTest::addColumn<qint64>("stopAt"); // of the 1000 the whole job counts
    QTest::newRow("while copying") << qint64(1);
    QTest::newRow("while sealing") << qint64(600);
}

void SealedCopyTest::cancelLeavesNothing()
{
    QFETCH(qint64, stopAt);
    const QString database = path(QStringLiteral("Datos.dat"));
    store::createDemoDatabase(database, 400, 3, 2000);
    QVERIFY(QDir().mkpath(path(QStringLiteral("stick"))));
    // Declared before the job because the callback refers to it. The stop is asked for from inside
    // a progress report, so it falls at a known point of the work and not at a moment that depends
    // on timing.
    std::stop_source stop;
    store::JobControl job{stop.get_token(), [&](qint64 done, qint64) {
                              if (done >= stopAt)
                                  stop.request_stop();
                          }};
    const BackupOutcome outcome = store::saveSealedCopy(database, path(QStringLiteral("stick/Datos.encrypted")),
                                                        passphrase("a long passphrase"), Overwrite::Refuse, job);
    // A cancelled job is reported as such, and the listings below must match those from before it
    // began.
    QVERIFY(outcome.cancelled);
    QCOMPARE(entries(dir->path()), QStringList{"Datos.dat"});
    QCOMPARE(entries(path(QStringLiteral("stick"))), QStringList{});
}

void SealedCopyTest::scriptOpensWhatTheProgramSealed_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("realCost");
    // Ends with a newline, as a line typed at a terminal would.
    QTest::addColumn<QByteArray>("typed"); // what the script reads on its standard input
    QTest::addColumn<bool>("opens");

    QTest::newRow("empty") << qsizetype(0) << false << QByteArray("correct horse battery\n") << true;
    QTest::newRow("exactly one chunk") << kChunk << false << QByteArray("correct horse battery\n") << true;
    QTest::newRow("many chunks, real cost")
        << 5 * kChunk + 99 << true << QByteArray("correct horse battery\n") << true;
    QTest::newRow("wrong passphrase") << kChunk + 1 << false << QByteArray("correct horse\n") << false;
}

void SealedCopyTest::scriptOpensWhatTheProgramSealed()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, realCost);
    QFETCH(QByteArray, typed);
    QFETCH(bool, opens);
    // Looked for first, so that a machine without PyNaCl skips the test before any sealing is
    // done.
    const QString python = pythonWithNacl();
    if (python.isEmpty())
        QSKIP("No Python 3 with PyNaCl (Debian's python3-nacl) to run scripts/open-encrypted-copy.py");
    // Has to precede seal(); cleanup() puts the setting back for the next row.
    if (realCost)
        store::setSealingCostForTests({});
    const QByteArray bytes = randomBytes(size);
    const QString sealed = seal(bytes);
    QVERIFY(!sealed.isEmpty());
    const QString opened = path(QStringLiteral("opened by the script.dat"));

    QProcess script;
    // The script's path is joined to the source folder at compile time, so the test does not
    // depend on the folder it runs in.
    script.start(python, {QStringLiteral(TAVOLMERA_SOURCE_DIR "/scripts/open-encrypted-copy.py"), sealed, opened});
    QVERIFY(script.waitForStarted());
    script.write(typed);
    // Gives the script an end of input after the line, so it cannot wait for more.
    script.closeWriteChannel();
    QVERIFY(script.waitForFinished(120000));
    // Read once and kept, since reading empties the buffer; it serves both as the failure text and
    // as the message to check.
    const QByteArray said = script.readAllStandardError();
    if (opens) {
        QVERIFY2(script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0, said.constData());
        QCOMPARE(bytesOf(opened), bytes);
        QCOMPARE(modeOf(opened), mode_t(0600));
    } else {
        QCOMPARE(script.exitCode(), 1);
        QVERIFY2(said.contains("The passphrase is wrong, or the copy"), said.constData());
        QVERIFY(!QFile::exists(opened));
    }
    // The visible names differ between the rows that open and the one that does not, so this looks
    // just for names starting with a dot, where a hidden partial file would show.
    QCOMPARE(entries(dir->path()).filter(QRegularExpression(QStringLiteral("^\\."))), QStringList{});
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(SealedCopyTest)
#include "tst_sealedcopy.moc"
