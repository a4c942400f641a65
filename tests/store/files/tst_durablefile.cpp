// Writing a file whole or not at all, on each kind of file system a practice saves
// to: one that refuses a taken name by itself (ext4, tmpfs), one without
// RENAME_NOREPLACE (NFS), one without hard links either (a FAT USB stick), a full
// disk and a folder that cannot be written. Whatever happens, the file of that name
// holds either what it held or the whole new text, and nothing else is left.

#include "store/files/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>

using namespace store::whole;

namespace {

const QByteArray kOld = "what the file held before\n";
const QByteArray kNew = "the whole new text\n";

// File systems as the calls they lack make them.
enum class Kind { Local, NoRenameNoReplace, NoHardLinks, Full, Unwritable, FailingFlush, FailingFolderFlush, NoFolderFlush };

int unsupportedRename(const char*, const char*)
{
    errno = EINVAL;
    return -1;
}
int noHardLinks(const char*, const char*)
{
    errno = EPERM;
    return -1;
}
ssize_t diskFull(int, const void*, std::size_t)
{
    errno = ENOSPC;
    return -1;
}
int readOnlyFolder(char*, int)
{
    errno = EROFS;
    return -1;
}
int failingFlush(int)
{
    errno = EIO;
    return -1;
}
int unknownFlush(int)
{
    errno = EINVAL;
    return -1;
}
// Counts the calls that reached the plain rename: only a file system without
// hard links should ever need it for a file that must not replace another.
int plainRenames = 0;
int countedRename(const char* from, const char* to)
{
    ++plainRenames;
    return realFileSystemCalls().rename(from, to);
}

void become(Kind kind)
{
    FileSystemCalls& calls = fileSystemCalls();
    calls = realFileSystemCalls();
    calls.rename = countedRename;
    switch (kind) {
    case Kind::Local:
        break;
    case Kind::NoRenameNoReplace:
        calls.renameNoReplace = unsupportedRename;
        break;
    case Kind::NoHardLinks:
        calls.renameNoReplace = unsupportedRename;
        calls.link = noHardLinks;
        break;
    case Kind::Full:
        calls.write = diskFull;
        break;
    case Kind::Unwritable:
        calls.mkostemp = readOnlyFolder;
        break;
    case Kind::FailingFlush:
        calls.fsync = failingFlush;
        break;
    case Kind::FailingFolderFlush:
        calls.fsyncFolder = failingFlush;
        break;
    case Kind::NoFolderFlush:
        calls.fsyncFolder = unknownFlush;
        break;
    }
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

} // namespace

class TestDurableFile : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { fileSystemCalls() = realFileSystemCalls(); }

    void writesWholeOrNotAtAll_data();
    void writesWholeOrNotAtAll();
    void aWriterByNameIsFlushedToo();
};

void TestDurableFile::writesWholeOrNotAtAll_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("taken");   // a file of that name is there
    QTest::addColumn<bool>("replace"); // and may be replaced
    QTest::addColumn<int>("error");    // what the writing says: 0, or the errno
    QTest::addColumn<bool>("plainRename"); // whether the look-then-rename fallback was needed

    // Where the file system refuses a taken name by itself.
    QTest::newRow("local, free") << Kind::Local << false << false << 0 << false;
    QTest::newRow("local, taken") << Kind::Local << true << false << EEXIST << false;
    QTest::newRow("local, taken, replaced") << Kind::Local << true << true << 0 << true;
    // NFS: no RENAME_NOREPLACE; a hard link refuses a taken name instead.
    QTest::newRow("no noreplace, free") << Kind::NoRenameNoReplace << false << false << 0 << false;
    QTest::newRow("no noreplace, taken") << Kind::NoRenameNoReplace << true << false << EEXIST << false;
    // FAT: neither; the name is looked for just before a plain rename.
    QTest::newRow("no hard links, free") << Kind::NoHardLinks << false << false << 0 << true;
    QTest::newRow("no hard links, taken") << Kind::NoHardLinks << true << false << EEXIST << false;
    QTest::newRow("no hard links, taken, replaced") << Kind::NoHardLinks << true << true << 0 << true;
    // Failures: the old file as it was, nothing new.
    QTest::newRow("full disk") << Kind::Full << true << true << ENOSPC << false;
    QTest::newRow("folder cannot be written") << Kind::Unwritable << true << true << EROFS << false;
    QTest::newRow("flush fails") << Kind::FailingFlush << true << true << EIO << false;
    QTest::newRow("flush fails, free") << Kind::FailingFlush << false << false << EIO << false;
    // The name is given, whole, but the disk did not confirm it: told, never a success.
    QTest::newRow("folder flush fails") << Kind::FailingFolderFlush << true << true << EIO << true;
    QTest::newRow("folder flush fails, free") << Kind::FailingFolderFlush << false << false << EIO << false;
    // A file system that knows no flush of a folder keeps its names by itself.
    QTest::newRow("no folder flush") << Kind::NoFolderFlush << false << false << 0 << false;
}

void TestDurableFile::writesWholeOrNotAtAll()
{
    QFETCH(Kind, kind);
    QFETCH(bool, taken);
    QFETCH(bool, replace);
    QFETCH(int, error);
    QFETCH(bool, plainRename);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("Datos-copy.dat"));
    if (taken) {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(kOld);
    }

    become(kind);
    plainRenames = 0;
    int result = 0;
    {
        DurableFile file;
        if (!file.create(target).isNone()) {
            result = errno;
        } else if (!file.write(kNew.left(5)) || !file.write(kNew.mid(5))) {
            result = errno;
        } else {
            result = file.putInPlace(target, replace);
        }
    }
    fileSystemCalls() = realFileSystemCalls();

    QCOMPARE(result, error);
    const bool named = result == 0 || kind == Kind::FailingFolderFlush;
    const QByteArray expected = named ? kNew : taken ? kOld : QByteArray("<absent>");
    QCOMPARE(contents(target), expected);
    QCOMPARE(plainRenames > 0, plainRename);
    // Nothing half-written left beside it, under any name.
    const QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left, taken || named ? QStringList{QStringLiteral("Datos-copy.dat")} : QStringList{});
    if (result == 0) {
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600)); // the owner's alone, whatever the umask
    }
}

void TestDurableFile::aWriterByNameIsFlushedToo()
{
    // The database engine and the PDF printer open the hidden file by its name and
    // close it themselves: putting it in place still flushes what they wrote, and a
    // flush that fails keeps the old file.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("list.pdf"));
    for (const bool flushFails : {false, true}) {
        QFile::remove(target);
        int fsyncs = 0;
        static int* counter;
        counter = &fsyncs;
        fileSystemCalls().fsync = flushFails ? failingFlush : +[](int fd) {
            ++*counter;
            return realFileSystemCalls().fsync(fd);
        };
        DurableFile file;
        QVERIFY(file.create(target).isNone());
        file.closeFile();
        QFile byName(file.path());
        QVERIFY(byName.open(QIODevice::WriteOnly | QIODevice::Truncate));
        byName.write(kNew);
        byName.close();
        const int result = file.putInPlace(target, true);
        fileSystemCalls() = realFileSystemCalls();
        QCOMPARE(result, flushFails ? EIO : 0);
        QCOMPARE(contents(target), flushFails ? QByteArray("<absent>") : kNew);
        QCOMPARE(fsyncs, flushFails ? 0 : 1);
    }
}

QTEST_GUILESS_MAIN(TestDurableFile)
#include "tst_durablefile.moc"
