// The store's index of short fields changes how fast a search, filter or order is
// answered, never what it answers: a file with it, one whose index another program
// dropped and one whose index another program damaged all give the same rows.

#include "tests/store/StoreFixture.h"
#include "store/sqlite/SqliteConnection.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

using fixture::Row;

// Histories whose short fields differ only in accents, letter case and ñ, with
// values missing, numbers of several lengths and dates of several years.
std::vector<Row> histories()
{
    // In each text field nullptr stands for no value at all and "" for an empty text, and both
    // occur on purpose: history 12 has no Apellido1, history 13 an empty one.
    struct H {
        const char* ap1;
        const char* nombre;
        const char* edad;
        const char* fecha;
        const char* poblacion;
        const char* honorarios;
        const char* anamnesis;
    };
    // The order is part of the data: a history's place becomes its Índice, so Pallares, the last,
    // is 14. Adding, removing or moving a row also changes the minimum counts in the data tables,
    // the expected 14 of the compaction test and the Índice looked for after the rebuild.
    const H hs[] = {
        {"García", "Lucía", "45", "03/15/1990", "Madrid", "120", "dolor de cabeza"},
        {"GARCIA", "luis", "7", "12/01/1985", "Málaga", "95", "fiebre"},
        {"garcía", "Ana", "102", "01/20/1990", "Sevilla", "1500", "Dolor lumbar"},
        {"Gárgola", "Óscar", "45", "", "Ávila", "", "tos"},
        {"Núñez", "Íñigo", "30", "07/04/2001", "Toledo", "200", nullptr},
        {"Nuñez", "Inigo", nullptr, "07/04/2001", "Murcia", "20", "dolor"},
        {"Muñoz", "Lucas", "4", "02/29/2000", "Mérida", "180", "sin dolor"},
        {"Munoz", "lucas", "44", "11/11/1999", nullptr, "18", ""},
        {"O'Neill", "Zoe", "61", "06/30/1990", "Badajoz", "120", "cefalea"},
        {"Ortega", "zoé", "", "03/15/1990", "Oviedo", "7", "DOLOR"},
        {"Pérez", "Ángel", "45", "10/10/2010", "Madrid", "120", "mareo"},
        {nullptr, "Sin apellido", "9", "05/05/1995", "Lugo", "60", "dolor torácico"},
        {"", "Vacío", "19", "09/09/1999", "Gijón", "61", "nada"},
        {"Pallares", "Ll", "45", "04/01/1990", "Lleida", "130", "dolor"},
    };
    // nullptr becomes an invalid QVariant rather than an empty string, which keeps histories 12
    // and 13 different. The text goes through fromUtf8 because the literals hold accented letters.
    auto value = [](const char* v) { return v ? QVariant(QString::fromUtf8(v)) : QVariant(); };
    std::vector<Row> rows;
    qint64 indice = 0;
    for (const H& h : hs)
        rows.push_back({{QStringLiteral("Índice"), ++indice},
                        {QStringLiteral("Apellido1"), value(h.ap1)},
                        {QStringLiteral("Nombre"), value(h.nombre)},
                        {QStringLiteral("Edad"), value(h.edad)},
                        {QStringLiteral("Fecha"), value(h.fecha)},
                        {QStringLiteral("Población"), value(h.poblacion)},
                        {QStringLiteral("Honorarios"), value(h.honorarios)},
                        {QStringLiteral("Anamnesis"), value(h.anamnesis)}});
    return rows;
}

// Counts every index on CONSULTA, including one SQLite might make by itself for a constraint. A
// file that cannot be opened also answers false, so a false alone does not show that the file is
// readable.
bool hasIndex(const QString& path)
{
    store::SqliteConnection c;
    if (c.open(QFile::encodeName(path), true) != SQLITE_OK)
        return false;
    store::SqlStatement st = c.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'index' "
                                       "AND tbl_name = 'CONSULTA'");
    return st && st.stepCode() == SQLITE_ROW && st.int64(0) > 0;
}

QString pragma(const QString& path, const char* sql)
{
    store::SqliteConnection c;
    if (c.open(QFile::encodeName(path), true) != SQLITE_OK)
        return QStringLiteral("<cannot open>");
    store::SqlStatement st = c.prepare(sql);
    return st && st.stepCode() == SQLITE_ROW ? st.string(0) : c.errorMessage();
}

// Every index on CONSULTA, whatever the store calls it, dropped as another program would.
void dropIndexes(const QString& path)
{
    // QCOMPARE and QVERIFY leave only this helper when they fail, not the function that called it.
    // init() therefore asks hasIndex() afterwards instead of relying on the drop having worked.
    store::SqliteConnection c;
    QCOMPARE(c.open(QFile::encodeName(path), false), 0);
    QStringList names;
    {
        // The names are gathered first and the statement goes out of scope with this block,
        // because SQLite refuses to drop an index while a SELECT is still running on the same
        // connection. The condition on sql leaves out the automatic indexes, which have no SQL
        // text and cannot be dropped.
        store::SqlStatement st = c.prepare("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                                           "'CONSULTA' AND sql IS NOT NULL");
        while (st.stepCode() == SQLITE_ROW)
            names << st.string(0);
    }
    QVERIFY(!names.isEmpty());
    for (const QString& n : names)
        QCOMPARE(c.exec(("DROP INDEX \"" + n.toUtf8() + "\"").constData()), 0);
}

// The Índice of every row of a statement, and for a criterion the positions Search
// Next stops at, walking from the first row to the end.
QStringList answers(const QString& path, const QString& statement, const QString& criterion)
{
    // The rows come first, in the order the statement gives them, then one "found n" for each
    // stop, n counting from 0. Since it is one ordered list, comparing two of them checks the
    // order of the rows and the search together.
    fixture::Source src(path, statement);
    QStringList out = fixture::column(src.rs(), QStringLiteral("Índice"));
    if (!criterion.isEmpty() && src.rs().count() > 0) {
        store::RowSet& rs = src.rs();
        rs.moveFirst();
        // The guard ends the walk after count + 1 searches even if findNext() kept stopping at the
        // same row, so a faulty search fails the comparison instead of hanging the test.
        for (int guard = 0; guard <= rs.count(); ++guard) {
            rs.findNext(criterion);
            if (rs.noMatch())
                break;
            out << QStringLiteral("found %1").arg(rs.position());
            // A match on the last row ends the walk here, before moveNext() could step past the
            // end.
            if (rs.position() + 1 >= rs.count())
                break;
            rs.moveNext();
        }
    }
    return out;
}

} // namespace

// Every test starts from two files with the same histories, one with the index and one without,
// which init() makes anew before each data row. Only the folder lives as long as the test object.
class TestKeyIndex : public QObject {
    Q_OBJECT

private slots:
    void init();

    void sameAnswersWithAndWithoutTheIndex_data();
    void sameAnswersWithAndWithoutTheIndex();
    void newFilesAndCompactedFilesHaveTheIndex_data();
    void newFilesAndCompactedFilesHaveTheIndex();
    void indexDamagedByAnotherProgramIsRebuilt();
    void damagedTableIsStillRefused();

private:
    QTemporaryDir dir_;
    QString indexed_;
    QString plain_;
};

void TestKeyIndex::init()
{
    QVERIFY(dir_.isValid());
    // The data tag keeps the files of each data row apart. Tests without data rows have no tag and
    // so share one name, which is why leftovers are removed below; QFile::copy would also refuse
    // to overwrite an existing plain file.
    indexed_ = dir_.filePath(QStringLiteral("indexed-%1.dat").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    plain_ = dir_.filePath(QStringLiteral("plain-%1.dat").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    for (const QString& p : {indexed_, plain_})
        QFile::remove(p);
    store::createDatabase(indexed_);
    QVERIFY(fixture::insertRows(indexed_, histories()));
    // Copied after the rows are in and before the index is dropped, so the two files hold the same
    // table and differ only by the index. The last two checks prove that difference; without it
    // the comparisons would compare like with like.
    QVERIFY(QFile::copy(indexed_, plain_));
    dropIndexes(plain_);
    QVERIFY(hasIndex(indexed_));
    QVERIFY(!hasIndex(plain_));
}

void TestKeyIndex::sameAnswersWithAndWithoutTheIndex_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("criterion"); // Search Next over the statement's rows
    QTest::addColumn<int>("atLeast");       // rows the user sees, so that an empty answer cannot pass

    // The bare table name, not a SELECT, is also something a source can be opened on.
    QTest::newRow("the table") << "CONSULTA" << "[Apellido1] Like 'Gar*'" << 14;
    QTest::newRow("Gar*") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Gar*';" << "[Nombre] Like 'lu*'" << 4;
    // García has these letters inside the name but not at its start, so no row is expected.
    QTest::newRow("arc*") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'arc*';" << "" << 0;
    QTest::newRow("*ll*") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like '*ll*';" << "" << 2;
    // Only histories 1 to 4 have a surname starting with G, written García, GARCIA, garcía and
    // Gárgola. Reaching 4 therefore needs both letter case and the accent on the second letter to
    // be ignored.
    QTest::newRow("G?r*") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'G?r*';" << "" << 4;
    QTest::newRow("[GO]*") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like '[GO]*';" << "" << 6;
    QTest::newRow("O'Neill") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'o''n*';" << "" << 1;
    // 14 histories less number 12, which has no surname, and number 13, whose surname is empty.
    QTest::newRow("** (no empty names)") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like '**';" << "" << 12;
    QTest::newRow("ñ is its own letter") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Nuñ*';" << "" << 2;
    QTest::newRow("Índice") << "SELECT * FROM CONSULTA WHERE [Índice] Like '1*';" << "[Edad] Like '4#'" << 6;
    // 45 occurs four times and 44 once, which makes 5; the 4 of history 7 lacks the second digit
    // that # asks for.
    QTest::newRow("a number") << "SELECT * FROM CONSULTA WHERE [Edad] Like '4#';" << "" << 5;
    QTest::newRow("a date") << "SELECT * FROM CONSULTA WHERE [Fecha] Like '*1990';" << "" << 5;
    QTest::newRow("Honorarios") << "SELECT * FROM CONSULTA WHERE [Honorarios] Like '1*';" << "" << 6;
    // Five towns start with M and history 8 has no town, so 14 - 6 = 8: a missing value does not
    // match even a set that leaves letters out.
    QTest::newRow("a set left out") << "SELECT * FROM CONSULTA WHERE [Población] Like '[!M]*';" << "" << 8;
    QTest::newRow("a clinical note") << "SELECT * FROM CONSULTA WHERE [Anamnesis] Like '*dolor*';"
                                     << "[Anamnesis] Like 'dolor*'" << 6;
    QTest::newRow("by Apellido1") << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 ASC;"
                                  << "[Población] Like 'M*'" << 14;
    QTest::newRow("by Apellido1 down, Nombre")
        << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 DESC,CONSULTA.Nombre ASC;" << "[Apellido1] Like 'mu*'"
        << 14;
    QTest::newRow("three fields") << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 ASC, CONSULTA.Nombre DESC, "
                                     "CONSULTA.Edad ASC;"
                                  << "[Edad] Like '45'" << 14;
    QTest::newRow("by Índice down") << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Índice DESC;"
                                    << "[Honorarios] Like '120'" << 14;
    // Histories 1 and 10 share 03/15/1990, and 5 and 6 share 07/04/2001. The lists are compared in
    // order, so rows with equal keys must also come out alike with and without the index.
    QTest::newRow("by date") << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Fecha ASC;" << "" << 14;
    QTest::newRow("by a number down") << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Honorarios DESC;" << "" << 14;
    // histories() gives no value for Exp solic, so the first key cannot tell the rows apart and
    // the order rests on Fecha and Edad.
    QTest::newRow("a note and a date") << "SELECT * FROM CONSULTA ORDER BY CONSULTA.[Exp solic] DESC, "
                                          "CONSULTA.Fecha ASC, CONSULTA.Edad DESC;"
                                       << "[Anamnesis] Like '*dolor*'" << 14;
    QTest::newRow("filtered and ordered") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'G*' ORDER BY "
                                             "CONSULTA.Edad ASC;"
                                          << "[Nombre] Like '[!a]*'" << 4;
}

void TestKeyIndex::sameAnswersWithAndWithoutTheIndex()
{
    QFETCH(QString, statement);
    QFETCH(QString, criterion);
    QFETCH(int, atLeast);
    const QStringList withIndex = answers(indexed_, statement, criterion);
    const QStringList without = answers(plain_, statement, criterion);
    QCOMPARE(withIndex, without);
    // The size counts the "found" lines as well as the rows, so atLeast is a lower bound and not
    // an exact count. The list itself is printed on failure.
    QVERIFY2(withIndex.size() >= atLeast, qPrintable(withIndex.join(QLatin1Char(' '))));
}

void TestKeyIndex::newFilesAndCompactedFilesHaveTheIndex_data()
{
    QTest::addColumn<QString>("made");
    QTest::newRow("made empty") << "empty";
    QTest::newRow("made-up histories") << "demo";
    // These names choose the branch in the test below and the name of its output file.
    QTest::newRow("compacted, no free pages, had the index") << "indexed";
    QTest::newRow("compacted, no free pages, index dropped elsewhere") << "plain-vacuumed";
    QTest::newRow("compacted, free pages, index dropped elsewhere") << "plain";
    QTest::newRow("compacted again, nothing written since") << "compacted";
}

void TestKeyIndex::newFilesAndCompactedFilesHaveTheIndex()
{
    QFETCH(QString, made);
    const QString out = dir_.filePath(QStringLiteral("out-%1.dat").arg(made));
    QFile::remove(out);
    qint64 expected = 14;
    if (made == QLatin1String("empty")) {
        store::createDatabase(out);
        expected = 0;
    } else if (made == QLatin1String("demo")) {
        store::createDemoDatabase(out, 50);
        expected = 50;
    } else {
        QString source = made == QLatin1String("indexed") ? indexed_ : plain_;
        if (made == QLatin1String("compacted")) {
            source = dir_.filePath(QStringLiteral("compacted-once.dat"));
            QFile::remove(source);
            store::CompactDatabase(plain_, source);
        }
        // VACUUM gives the pages of the dropped index back without making the index again, which
        // leaves a file with neither index nor free pages.
        if (made == QLatin1String("plain-vacuumed"))
            QVERIFY(testsupport::execSql(source, QStringLiteral("VACUUM")));
        // Proves that the source is in the state its data row names: only "plain" still carries
        // the pages freed by dropping the index. Should that change, the rows would no longer
        // cover different cases.
        const bool freePagesBefore = pragma(source, "PRAGMA freelist_count") != QLatin1String("0");
        QCOMPARE(freePagesBefore, made == QLatin1String("plain"));
        store::CompactDatabase(source, out);
        // The compacted file must answer a filter, an order and a search just as the file without
        // an index does, whichever source it was made from.
        QCOMPARE(answers(out, QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'G*' ORDER BY "
                                             "CONSULTA.Nombre DESC;"),
                         QStringLiteral("[Edad] Like '45'")),
                 answers(plain_, QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'G*' ORDER BY "
                                                "CONSULTA.Nombre DESC;"),
                         QStringLiteral("[Edad] Like '45'")));
    }
    QVERIFY(hasIndex(out));
    QCOMPARE(store::checkDatabase(out).message(), QString());
    QCOMPARE(pragma(out, "PRAGMA freelist_count"), QStringLiteral("0"));
    QCOMPARE(store::countHistories(out), expected);
}

void TestKeyIndex::indexDamagedByAnotherProgramIsRebuilt()
{
    // A value in the index's own page changed as a careless tool would: the
    // index now disagrees with the table while every page stays well formed.
    const qint64 root = pragma(indexed_, "SELECT rootpage FROM sqlite_master WHERE type = 'index' AND tbl_name = 'CONSULTA'").toLongLong();
    const qint64 pageSize = pragma(indexed_, "PRAGMA page_size").toLongLong();
    // Page 1 begins with the file header and the schema, so an index root lies above it; a failed
    // query, read as 0, stops here too.
    QVERIFY(root > 1);
    QFile f(indexed_);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // Pages count from 1, so page n starts at (n - 1) * pageSize: with pages of 4096 bytes, root 5
    // covers bytes 16384 to 20479. Searching from there and checking the upper end makes sure that
    // the index's copy of the name is changed and not the table's.
    const qint64 at = bytes.indexOf("Pallares", (root - 1) * pageSize);
    QVERIFY(at > 0 && at < root * pageSize);
    f.seek(at);
    // The new name is also eight bytes long, so the lengths and offsets stored in the page stay
    // right and only the value is wrong.
    f.write("Pellares");
    f.close();
    QVERIFY(pragma(indexed_, "PRAGMA integrity_check") != QLatin1String("ok"));

    // Not trusted: the start-up check drops the index, and the compaction makes it
    // again from the table.
    QCOMPARE(store::checkDatabase(indexed_).message(), QString());
    QCOMPARE(pragma(indexed_, "PRAGMA integrity_check"), QStringLiteral("ok"));
    const QString out = dir_.filePath(QStringLiteral("rebuilt.dat"));
    store::CompactDatabase(indexed_, out);
    QVERIFY(hasIndex(out));
    QCOMPARE(pragma(out, "PRAGMA integrity_check"), QStringLiteral("ok"));
    const QString pal = QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Pal*';");
    // History 14 is found under its true name and, in the next line, not under the altered one,
    // which shows that the new index was filled from the table.
    QCOMPARE(answers(out, pal, {}), QStringList{QStringLiteral("14")});
    QCOMPARE(answers(out, QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Pel*';"), {}), QStringList());
}

void TestKeyIndex::damagedTableIsStillRefused()
{
    // A page of the table itself damaged beside a sound index: the index is no
    // excuse, the file is refused rather than mended.
    const qint64 pageSize = pragma(indexed_, "PRAGMA page_size").toLongLong();
    const qint64 tableRoot
        = pragma(indexed_, "SELECT rootpage FROM sqlite_master WHERE name = 'CONSULTA'").toLongLong();
    QVERIFY(tableRoot > 1);
    QFile f(indexed_);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // The b-tree header at the start of the page is at most 12 bytes long, so 16 bytes cover it
    // whole. Its first byte is the page type, and 0x7f is not one that SQLite knows.
    f.seek((tableRoot - 1) * pageSize);
    f.write(QByteArray(16, '\x7f'));
    f.close();
    const QString why = store::checkDatabase(indexed_).message();
    QVERIFY2(why.contains(QStringLiteral("damaged")), qPrintable(why));
}

// Runs under a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestKeyIndex)
#include "tst_keyindex.moc"
