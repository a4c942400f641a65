// Another program at the database while the store has it open: a lock it holds is
// waited for briefly and then told in plain words, and the call works once the lock
// is gone; a file removed or replaced under the open one is told as such, and
// nothing is written into the file now at the path.

#include "tests/store/StoreFixture.h"

#include "store/sqlite/SharedFile.h"
#include "tests/support/OtherProgram.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

using fixture::Source;
using store::StoreError;
using testsupport::OtherProgram;

namespace {

QByteArray hashOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
}

// Runs a call of the store; its StoreError's message, or the empty text when it worked.
template <class Call> QString failureOf(Call call)
{
    try {
        call();
    } catch (const StoreError& e) {
        return e.message();
    }
    return QString();
}

struct WaitCounter : store::LockWaitObserver {
    int begun = 0;
    void waitBegins() override { ++begun; }
};

} // namespace

class TestSharedFile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void otherProgram_data();
    void otherProgram();
    void replacedFileIsNotOpenedBesideTheOpenOne();
    void oneWaitForEachCommand();

private:
    QTemporaryDir dir;
    QString path;
};

void TestSharedFile::init()
{
    QVERIFY(dir.isValid());
    path = dir.filePath(QStringLiteral("Datos.dat"));
    QFile::remove(path);
    QFile::remove(dir.filePath(QStringLiteral("Old.dat")));
    fixture::makeNumbered(path, 300);
}

void TestSharedFile::otherProgram_data()
{
    QTest::addColumn<QString>("call");    // read, update, add, delete
    QTest::addColumn<QString>("trouble"); // locked, removed, renamed, replaced

    for (const char* call : {"read", "update", "add", "delete"})
        QTest::addRow("%s, locked", call) << call << "locked";
    for (const char* call : {"update", "add", "delete"})
        for (const char* trouble : {"removed", "renamed", "replaced"})
            QTest::addRow("%s, file %s", call, trouble) << call << trouble;
}

void TestSharedFile::otherProgram()
{
    QFETCH(QString, call);
    QFETCH(QString, trouble);

    Source src(path);
    store::RowSet& rs = src.rs();
    rs.moveFirst();
    if (call == "update") {
        rs.edit();
        rs.setField(QStringLiteral("Nombre"), QStringLiteral("Zz"));
    }
    auto run = [&] {
        if (call == "read")
            rs.recordAt(250); // a block of rows not read yet
        else if (call == "update")
            rs.update();
        else if (call == "add")
            rs.addNew();
        else
            rs.remove();
    };

    const QString old = dir.filePath(QStringLiteral("Old.dat"));
    std::unique_ptr<OtherProgram> other;
    if (trouble == "locked") {
        other = std::make_unique<OtherProgram>(path);
        QVERIFY(other->holds());
    } else if (trouble == "removed") {
        QVERIFY(QFile::remove(path));
    } else if (trouble == "renamed") {
        QVERIFY(QFile::rename(path, old));
    } else {
        // Another file takes the name in one step, as a copy put in place does.
        const QString other = dir.filePath(QStringLiteral("New.dat"));
        QVERIFY(QFile::copy(path, other));
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
    }
    const QByteArray atPath = hashOf(path);
    const QByteArray moved = hashOf(old);

    QElapsedTimer waited;
    waited.start();
    const QString told = failureOf(run);
    const qint64 elapsed = waited.elapsed();

    QVERIFY2(!told.isEmpty(), "the call went through");
    QVERIFY2(told.startsWith(QStringLiteral("The ")) || told.startsWith(QStringLiteral("A ")), qPrintable(told));
    QVERIFY2(!told.contains(QLatin1String("database is locked")) && !told.contains(QLatin1String("readonly")),
             qPrintable(told));
    if (trouble == "locked") {
        QVERIFY2(told.contains(QStringLiteral("another program is using the database and keeps it locked.\r\n"
                                              "Close that program (or wait until it has finished) and try again.")),
                 qPrintable(told));
        // Far less than the five seconds a click once cost.
        QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
        // The same call works once the other program lets go.
        other->release();
        QCOMPARE(failureOf(run), QString());
        if (call == "update")
            QCOMPARE(fixture::rawValue(path, QStringLiteral("Nombre"), 1).second, QStringLiteral("Zz"));
        if (call == "delete")
            QCOMPARE(store::countHistories(path), 299);
        return;
    }
    QVERIFY2(told.contains(QStringLiteral("the database file was removed or replaced since Tavolmera started")),
             qPrintable(told));
    QVERIFY2(told.endsWith(QStringLiteral("restart Tavolmera.")), qPrintable(told));
    // Nothing written anywhere: not into the file at the path, not beside it (a journal
    // there would be played back into that file), not into the one moved away.
    QCOMPARE(hashOf(path), atPath);
    QCOMPARE(hashOf(old), moved);
    QCOMPARE(fixture::folderEntries(dir.path()).filter(QStringLiteral("journal")), QStringList());
    // And it stays so when asked again.
    QVERIFY(!failureOf(run).isEmpty());
    QCOMPARE(hashOf(path), atPath);
}

void TestSharedFile::replacedFileIsNotOpenedBesideTheOpenOne()
{
    auto opened = std::make_unique<Source>(path);
    const QString other = dir.filePath(QStringLiteral("New.dat"));
    fixture::makeNumbered(other, 5);
    QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);

    // A data source opened again (a filter, the list) would work on the stranger.
    const QString told = failureOf([&] { Source again(path); });
    QVERIFY2(told.contains(QStringLiteral("removed or replaced since Tavolmera started")), qPrintable(told));
    QCOMPARE(opened->rs().count(), 300);

    // A new start opens the file now there.
    opened.reset();
    Source restarted(path);
    QCOMPARE(restarted.rs().count(), 5);
}

void TestSharedFile::oneWaitForEachCommand()
{
    // One command reading many rows of a locked file (a repaint of the list) waits
    // once, not once for each row, until the program says the command is over.
    WaitCounter counter;
    store::setLockWaitObserver(&counter);
    const auto forget = qScopeGuard([] { store::setLockWaitObserver(nullptr); });
    Source src(path);
    OtherProgram other(path);
    QVERIFY(other.holds());

    QVERIFY(!failureOf([&] { src.rs().recordAt(250); }).isEmpty());
    QVERIFY(!failureOf([&] { src.rs().recordAt(150); }).isEmpty());
    QCOMPARE(counter.begun, 1);

    store::lockWaitsOver();
    QVERIFY(!failureOf([&] { src.rs().recordAt(250); }).isEmpty());
    QCOMPARE(counter.begun, 2);

    other.release();
    store::lockWaitsOver();
    QCOMPARE(src.rs().recordAt(250)[1].text(), QStringLiteral("Name251"));
}

QTEST_MAIN(TestSharedFile)
#include "tst_sharedfile.moc"
