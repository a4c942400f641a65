// Searches, filters and orders answered by the server from the folded texts and sort
// keys it keeps (ServerSchema's search keys): row for row and in the same order as
// the file the server's histories were copied from, for values chosen where folding
// and ordering go wrong (accents, ñ, letters of other scripts, combining accents,
// values too long to be kept folded, numbers and dates of every shape); a history
// another connection changes through plain SQL is found by the next search in its
// place; and a server an older version made is searched the same before and after
// tavolmera-newdb gives it the keys.
#include "store/core/Database.h"
#include "store/core/QueryParser.h"
#include "store/core/RowSet.h"
#include "store/core/StoreError.h"
#include "store/server/PgConnection.h"
#include "store/server/ServerSchema.h"
#include "store/sqlite/Compaction.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/DatabaseFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

using fixture::Row;

// A code point above U+FFFF comes out as a surrogate pair, two UTF-16 units: 0x10400 gives a
// string of size 2, 0x13A0 one of size 1.
QString ucs4(char32_t c) { return QString::fromUcs4(&c, 1); }

// Apellido1 (a text), Edad (a number), Fecha (a date), Dirección (a text that may
// be long), Nombre: what the file and the server are searched and ordered on.
struct Values {
    // QVariants, so that a default one (null) and one holding an empty string can both stand in
    // any column.
    QVariant apellido, edad, fecha, direccion, nombre;
};

// The position of a row is its Índice, because rowsOf numbers them as they come.
// changeThroughPlainSqlIsFoundInItsPlace names histories 1, 3, 4, 8 and 9 by number, so add new
// rows at the end and leave those where they are.
std::vector<Values> trickyValues()
{
    const QVariant null;
    // 152 UTF-16 units, of which only "ab" is left once the combining accents are dropped. The
    // patterns 'ab' and 'a*b' are tried on the column that holds it.
    const QString combining = QStringLiteral("a") + QString(150, QChar(0x301)) + QStringLiteral("b");
    // Histories 5 and 6 share these 266 characters and differ only in the next one, A or B. An
    // order taken from a shorter beginning of the text would see them as equal.
    const QString longCommon = QStringLiteral("Calle ") + QString(260, QLatin1Char('x'));
    // Spellings that fold alike stand next to each other (García, GARCIA, garcía), as do numbers
    // written in several ways (7 and 007, 0 and 000). Among the dates some name no day of the
    // calendar, such as 2/29/2021, 13/1/2020 and 4/31/2020, beside 2/29/2020, which does.
    return {
        {QStringLiteral("García"), QStringLiteral("7"), QStringLiteral("1/2/2020"), QStringLiteral("Calle Mayor 1"),
         QStringLiteral("Ana")},
        {QStringLiteral("GARCIA"), QStringLiteral("007"), QStringLiteral("01/02/2020"), QStringLiteral("calle mayor 1"),
         QStringLiteral("ana")},
        {QStringLiteral("garcía"), QStringLiteral("10"), QStringLiteral("2/29/2021"), QStringLiteral("Plaza Ñ 3"),
         QStringLiteral("Bea")},
        {QStringLiteral("Gárgola"), QStringLiteral("2"), QStringLiteral("2/29/2020"), QStringLiteral("Avda. España"),
         QStringLiteral("Íñigo")},
        {QStringLiteral("Núñez"), QString(), QStringLiteral("13/1/2020"), longCommon + QStringLiteral("A"),
         QStringLiteral("Óscar")},
        {QStringLiteral("Nunez"), null, QStringLiteral("12/31/99"), longCommon + QStringLiteral("B"), null},
        {QStringLiteral("Nuñez"), QStringLiteral("abc"), QStringLiteral("1/1/29"), QStringLiteral("Gran Vía 50% _2"),
         QStringLiteral("Zoë")},
        {QStringLiteral("Ñu"), QStringLiteral("12a"), QStringLiteral("1/1/30"), QString(120, QLatin1Char('G')),
         QStringLiteral("Ñoño")},
        {QStringLiteral("ñandú"), QStringLiteral(" 5"), QString(), QStringLiteral("Gar") + QString(110, QLatin1Char('z')),
         QStringLiteral("nz")},
        {QStringLiteral("Oso"), QStringLiteral("0"), null, QStringLiteral("Rúa do Mar"), QStringLiteral("o")},
        {QStringLiteral("nz"), QStringLiteral("000"), QStringLiteral("ayer"), null, QStringLiteral("n")},
        {QStringLiteral("n"), QStringLiteral("99999999999999999999"), QStringLiteral("1/1/0000"), QString(),
         QStringLiteral("ñ")},
        {QStringLiteral("ñ"), QStringLiteral("-3"), QStringLiteral("12/1/2020"), QStringLiteral("Ǿdegaard 9"),
         QStringLiteral("Ana")},
        {QString(), QStringLiteral("5"), QStringLiteral("5/5/05"), QStringLiteral("Øster 2"), QStringLiteral("Bea")},
        {null, QStringLiteral("1"), QStringLiteral("7/4/1776"), QStringLiteral("Łódź 4"), QStringLiteral("Ana")},
        {QStringLiteral("Álvarez"), QStringLiteral("30"), QStringLiteral("6/15/2001"), QStringLiteral("e\u0301cole 5"),
         QStringLiteral("Eva")},
        {QStringLiteral("Ǿdegaard"), QStringLiteral("31"), QStringLiteral("6/15/01"), QStringLiteral("\u0301abc"),
         QStringLiteral("eva")},
        {QStringLiteral("Øst"), QStringLiteral("4"), QStringLiteral("1/2/2020"), QStringLiteral("50%_off\\"),
         QStringLiteral("Eva")},
        {QStringLiteral("İnan"), QStringLiteral("44"), QStringLiteral("3/3/2003"), QStringLiteral("a_b"),
         QStringLiteral("Ana")},
        {QStringLiteral("e\u0301cole"), QStringLiteral("8"), QStringLiteral("3/3/03"), QStringLiteral("a%b"),
         QStringLiteral("Ana")},
        {QStringLiteral("\u0301\u0301abc"), QStringLiteral("9"), QStringLiteral("3/3/3"), combining,
         QStringLiteral("Ana")},
        {QStringLiteral("Ωmega"), QStringLiteral("11"), QStringLiteral("10/10/2010"), QStringLiteral("Ɓaba"),
         QStringLiteral("Ana")},
        {QStringLiteral("ωmega"), QStringLiteral("12"), QStringLiteral("10/10/10"), ucs4(0x13A0) + QStringLiteral("xy"),
         QStringLiteral("Ana")},
        {QStringLiteral("Straße"), QStringLiteral("13"), QStringLiteral("1/31/2020"), ucs4(0x10400) + QStringLiteral("q"),
         QStringLiteral("Ana")},
        {QStringLiteral("n") + ucs4(0x10FFFF), QStringLiteral("14"), QStringLiteral("2/31/2020"),
         ucs4(0x1D400) + QStringLiteral("b"), QStringLiteral("Ana")},
        {QStringLiteral("n") + ucs4(0x10FFFF) + QStringLiteral("z"), QStringLiteral("15"), QStringLiteral("4/31/2020"),
         QStringLiteral("ǅ ǆ"), QStringLiteral("Ana")},
        {combining, QStringLiteral("16"), QStringLiteral("11/30/1999"), QStringLiteral("Calle Mayor 1"),
         QStringLiteral("Ana")},
        {QStringLiteral("Zúñiga"), QStringLiteral("0016"), QStringLiteral("1/2/2020 "), QStringLiteral("Calle Mayor 10"),
         QStringLiteral("Ana")},
    };
}

// Every history of values, numbered from 1 as they come.
std::vector<Row> rowsOf(const std::vector<Values>& values)
{
    std::vector<Row> rows;
    // Raised before it is used, so the first history gets 1 and the 28 of trickyValues() get 1 to
    // 28.
    int indice = 0;
    for (const Values& v : values)
        rows.push_back({{QStringLiteral("Índice"), qint64(++indice)},
                        {QStringLiteral("Apellido1"), v.apellido},
                        {QStringLiteral("Edad"), v.edad},
                        {QStringLiteral("Fecha"), v.fecha},
                        {QStringLiteral("Dirección"), v.direccion},
                        {QStringLiteral("Nombre"), v.nombre}});
    return rows;
}

// The Índices of the rows a statement gives, in its order.
QStringList indicesOf(const QString& store, const QString& statement)
{
    // Each call opens the store and runs the statement anew, so a call made after a change asks
    // again instead of reading rows fetched earlier.
    store::RowSet rs(store::Database::open(store, true), store::parseStatement(statement));
    QStringList out;
    // Column 0 is taken for the Índice. This holds for the SELECT * statements used here; one that
    // lists its columns must put Índice first.
    for (int i = 0; i < rs.count(); ++i)
        out << rs.valueAt(i, 0).text();
    return out;
}

// The Índices Search Next reaches from the first history on, one after another.
QStringList foundInTurn(const QString& store, const QString& criterion)
{
    // The table's name alone, with no filter or order: the criterion is applied by the search and
    // not by the statement.
    store::RowSet rs(store::Database::open(store, true), store::parseStatement(QStringLiteral("CONSULTA")));
    QStringList out;
    rs.moveFirst();
    if (rs.beforeFirst() || rs.afterLast())
        return out;
    // The first history itself, then each next one.
    if (rs.position() == 0) {
        // findNext looks from the row after the current one, so the first row has to be tested by
        // hand or a match there would be missing from the list. The criterion must be a Like on
        // one field, since c.like is used without a check, and a null value counts as no match.
        const store::Condition c = store::parseCriterion(criterion);
        const store::FieldValue v = rs.field(c.field);
        if (!v.isNull() && c.like->matches(QStringView(v.text())))
            out << rs.field(0).text();
    }
    // Ends only when findNext reports no match, so it relies on each find moving the current row
    // forward.
    for (;;) {
        rs.findNext(criterion);
        if (rs.noMatch())
            break;
        out << rs.field(0).text();
    }
    return out;
}

// The pattern goes between the quotes as it is, so it must hold no single quote. With Apellido1
// and gar* the condition reads [Apellido1] Like 'gar*'.
QString where(const QString& field, const QString& pattern)
{
    return QStringLiteral("SELECT * FROM CONSULTA WHERE [%1] Like '%2';").arg(field, pattern);
}

// The place of a criterion in filters matters: compareWithFile picks three of them by index.
struct Statements {
    QStringList filters;   // criteria
    QStringList orders;    // ORDER BY lists
};

// No expected Índices are written here, because the file's own answer is the reference. A new
// criterion needs only to be a Like on one field, which foundInTurn can take apart.
Statements statements()
{
    Statements s;
    // Patterns with n and ñ stand side by side to show whether the two letters are kept apart. The
    // one with U+10FFFF, the highest code point, meets histories 25 and 26: a prefix search made
    // as a range from n up to n followed by that character would lose history 26, which goes on
    // with a z.
    for (const QString& p :
         {QStringLiteral("gar*"), QStringLiteral("GARCIA"), QStringLiteral("*ez"), QStringLiteral("n*"),
          QStringLiteral("ñ*"), QStringLiteral("Ñ?"), QStringLiteral("?u*"), QStringLiteral("[a-c]*"),
          QStringLiteral("[!a-n]*"), QStringLiteral("[n-o]*"), QStringLiteral("[ñ]*"), QStringLiteral("[!ñ]*"),
          QStringLiteral("*[0-9]*"), QStringLiteral("*"), QStringLiteral(""), QStringLiteral("ecole"),
          QStringLiteral("?abc"), QStringLiteral("ab"), QStringLiteral("a*b"), QStringLiteral("ø*"),
          QStringLiteral("o*"), QStringLiteral("stra*"), QStringLiteral("i*"), QStringLiteral("ω*"),
          QStringLiteral("n") + ucs4(0x10FFFF) + QStringLiteral("*"), QStringLiteral("z[u-ú]ñ*")})
        s.filters << QStringLiteral("[Apellido1] Like '%1'").arg(p);
    // In SQL's LIKE, % and _ are wildcards and the backslash is PostgreSQL's default escape, and
    // here they occur in values and patterns alike. Handed to the server's LIKE as it is, a%b
    // would also take in the a_b of history 19. The code points 0xAB70 and 0x10428 are the lower
    // case of those that begin the addresses of histories 23 and 24.
    for (const QString& p :
         {QStringLiteral("calle*"), QStringLiteral("*b"), QStringLiteral("*a"), QStringLiteral("g*"),
          QStringLiteral("*50[%] [_]*"), QStringLiteral("a[_]b"), QStringLiteral("a%b"), QStringLiteral("50%_off\\"),
          QStringLiteral("ecole*"), QStringLiteral("?abc"), QStringLiteral("o*"), QStringLiteral("ɓ*"),
          ucs4(0xAB70) + QStringLiteral("*"), ucs4(0x10428) + QStringLiteral("*"), QStringLiteral("ǆ*"),
          QStringLiteral("*ǆ"), QStringLiteral("[a-z]*"), QStringLiteral("l*"), QStringLiteral("#*")})
        s.filters << QStringLiteral("[Dirección] Like '%1'").arg(p);
    // These look at the number as it is written: 7 and 007 are the same number, but only the
    // second begins with 0.
    for (const QString& p : {QStringLiteral("#"), QStringLiteral("0*"), QStringLiteral("1?"), QStringLiteral("*a*")})
        s.filters << QStringLiteral("[Edad] Like '%1'").arg(p);
    for (const QString& p : {QStringLiteral("*/2020"), QStringLiteral("1/*"), QStringLiteral("[0-9]/*")})
        s.filters << QStringLiteral("[Fecha] Like '%1'").arg(p);
    // A Like on the numbering itself works on its digits: of 1 to 28, '1*' fits 1 and 10 to 19.
    s.filters << QStringLiteral("[Índice] Like '1*'") << QStringLiteral("[Nombre] Like 'ana'");
    // Many histories share the Nombre Ana, so the second and third fields of the longer lists have
    // ties to settle. In the last list the second mention of Apellido1 can change nothing, since
    // only rows equal in that field get as far as it.
    s.orders << QStringLiteral("CONSULTA.Apellido1 ASC") << QStringLiteral("CONSULTA.Apellido1 DESC")
             << QStringLiteral("CONSULTA.Edad ASC") << QStringLiteral("CONSULTA.Edad DESC")
             << QStringLiteral("CONSULTA.Fecha ASC") << QStringLiteral("CONSULTA.Fecha DESC")
             << QStringLiteral("CONSULTA.Dirección ASC") << QStringLiteral("CONSULTA.Dirección DESC")
             << QStringLiteral("CONSULTA.Índice DESC")
             << QStringLiteral("CONSULTA.Nombre ASC, CONSULTA.Apellido1 DESC, CONSULTA.Edad ASC")
             << QStringLiteral("CONSULTA.Fecha DESC, CONSULTA.Nombre ASC")
             << QStringLiteral("CONSULTA.Apellido1 ASC, CONSULTA.Apellido1 DESC");
    return s;
}

// Every filter, order and filter with an order of statements(), on the server as on
// the file; and Search Next through the whole table for each criterion.
void compareWithFile(const QString& file, const QString& server)
{
    const Statements s = statements();
    for (const QString& criterion : s.filters) {
        const QString sql = QStringLiteral("SELECT * FROM CONSULTA WHERE %1;").arg(criterion);
        // A QCOMPARE that fails records the failure and by default returns from this function
        // only; the test that called it goes on with its next line.
        QCOMPARE(indicesOf(server, sql), indicesOf(file, sql));
        QCOMPARE(foundInTurn(server, criterion), foundInTurn(file, criterion));
    }
    for (const QString& order : s.orders) {
        const QString sql = QStringLiteral("SELECT * FROM CONSULTA ORDER BY %1;").arg(order);
        QCOMPARE(indicesOf(server, sql), indicesOf(file, sql));
        // Index 3 is 'n*' and 8 is '[!a-n]*' on Apellido1. That field has 26 patterns, 0 to 25, so
        // 26 is the first on Dirección, 'calle*'. A pattern put in before any of these shifts what
        // is picked here.
        for (const QString& criterion : {s.filters.at(3), s.filters.at(8), s.filters.at(26)}) {
            const QString both = QStringLiteral("SELECT * FROM CONSULTA WHERE %1 ORDER BY %2;").arg(criterion, order);
            QCOMPARE(indicesOf(server, both), indicesOf(file, both));
        }
    }
}

// Tells which way a store answers, which the rows cannot show: the same answers are expected with
// and without the keys.
bool serverSearches(const QString& server) { return store::Database::open(server, true)->matchesWhileScanning(); }

// The address a server file names.
QString addressIn(const QString& serverFile)
{
    QFile f(serverFile);
    // Gives an empty string when the file can't be opened. Trimming takes off a line end, which is
    // no part of the address.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().trimmed()) : QString();
}

} // namespace

// The tests share only file_, which initTestCase fills and the others just read. Each makes a
// server copy under a name of its own, so one test's changes don't reach another's.
class TestServerSearch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void answersAsTheFile();
    void changeThroughPlainSqlIsFoundInItsPlace();
    void olderServerSearchedAlikeBeforeAndAfterItsKeys();

private:
    // Removes the directory and the files in it when the test object is destroyed.
    QTemporaryDir dir_;
    QString file_;
};

void TestServerSearch::initTestCase()
{
    // A skip in initTestCase skips the whole class, so the other tests need not ask for the server
    // again.
    if (testsupport::testServer().isEmpty())
        QSKIP("no test server: TAVOLMERA_TEST_SERVER is not set");
    QVERIFY(dir_.isValid());
    file_ = dir_.filePath(QStringLiteral("Datos.dat"));
    store::createDatabase(file_);
    QVERIFY(fixture::insertRows(file_, rowsOf(trickyValues())));
}

void TestServerSearch::answersAsTheFile()
{
    const QString server = testsupport::copyToServer(file_, QStringLiteral("alike.server"));
    QVERIFY(!server.isEmpty());
    // Checked before comparing, because a server without keys passes compareWithFile too, as the
    // last test expects. The comparison alone would not show that the keys were in use.
    QVERIFY2(serverSearches(server), "a server made now keeps the search keys");
    compareWithFile(file_, server);
}

void TestServerSearch::changeThroughPlainSqlIsFoundInItsPlace()
{
    // A copy of the file of its own, changed on both sides alike: the file through
    // SQLite, the server through another connection, as psql would.
    const QString file = dir_.filePath(QStringLiteral("changed.dat"));
    // file_ must stay as it was filled for the other tests, so the changes go to this copy.
    QVERIFY(QFile::copy(file_, file));
    const QString server = testsupport::copyToServer(file, QStringLiteral("changed.server"));
    QVERIFY(!server.isEmpty());
    const QString byName = QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 ASC;");
    // Searched once before the change, so the later searches also show that nothing is left over
    // from this one.
    const QStringList before = indicesOf(server, byName);
    QVERIFY(!before.isEmpty());

    store::PgConnection other(addressIn(server));
    // The new name moves history 1 from the García group to the ones with ñ, and 0099 gives it a
    // number with leading zeros. If the server kept the keys of the old values, the searches below
    // would still find it under García.
    other.execOrThrow("UPDATE \"CONSULTA\" SET \"Apellido1\" = 'Ñandúa', \"Edad\" = '0099' WHERE \"Índice\" = '1'",
                      {}, QStringLiteral("changing a history"));
    // 900 lies outside the 1 to 28 already taken. Only three columns are given, so the new history
    // has no date, address or Nombre from here.
    other.execOrThrow("INSERT INTO \"CONSULTA\" (\"Índice\", \"Apellido1\", \"Edad\") VALUES ('900', 'Gárcia Nueva', '3')",
                      {}, QStringLiteral("adding a history"));
    // The same two changes on the file, so that it can go on serving as the reference.
    QVERIFY(testsupport::execSql(
        file, QStringLiteral("UPDATE CONSULTA SET Apellido1 = 'Ñandúa', Edad = '0099' WHERE \"Índice\" = 1")));
    QVERIFY(testsupport::execSql(
        file, QStringLiteral("INSERT INTO CONSULTA (\"Índice\", Apellido1, Edad) VALUES (900, 'Gárcia Nueva', '3')")));

    // Found by the next filter and Search Next, and no longer under its old name.
    QCOMPARE(indicesOf(server, where(QStringLiteral("Apellido1"), QStringLiteral("ñand*"))),
             QStringList({QStringLiteral("1"), QStringLiteral("9")}));
    // The pattern leaves out the accent of ú but keeps the ñ, and has no wildcard, so ñandú,
    // history 9, must not come with it.
    QCOMPARE(foundInTurn(server, QStringLiteral("[Apellido1] Like 'ñandua'")), QStringList{QStringLiteral("1")});
    // Histories 2 and 3 still bear the name; only 1 has to be gone.
    QVERIFY(!indicesOf(server, where(QStringLiteral("Apellido1"), QStringLiteral("garcía"))).contains(QStringLiteral("1")));
    QVERIFY(indicesOf(server, where(QStringLiteral("Apellido1"), QStringLiteral("gar*"))).contains(QStringLiteral("900")));
    // The space and the n leave out the plain García histories, so 900 has to be the only one
    // found.
    QCOMPARE(foundInTurn(server, QStringLiteral("[Apellido1] Like 'garcia n*'")), QStringList{QStringLiteral("900")});

    // In its place in the orders: ñandúa after ñandú, before Ñu.
    const QStringList after = indicesOf(server, byName);
    // The update adds no row and the insert adds one: 28 before, 29 after.
    QCOMPARE(after.size(), before.size() + 1);
    // indexOf gives -1 for an Índice that is absent. The right side of the comparisons below is at
    // least 0, so a missing history on the left makes them fail.
    const auto at = [&](const QString& indice) { return after.indexOf(indice); };
    QCOMPARE(at(QStringLiteral("1")), at(QStringLiteral("9")) + 1);
    QCOMPARE(at(QStringLiteral("8")), at(QStringLiteral("1")) + 1);
    // Gárcia Nueva after the García that are left, before Gárgola.
    QCOMPARE(at(QStringLiteral("900")), at(QStringLiteral("3")) + 1);
    QCOMPARE(at(QStringLiteral("4")), at(QStringLiteral("900")) + 1);
    // The checks above cover only the neighbours of the changed histories; this one covers the
    // whole order.
    QCOMPARE(after, indicesOf(file, byName));
    const QString byAge = QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Edad DESC;");
    // As a number 0099 is 99, more than the 44 of history 19; ordered as text it would fall among
    // the values that begin with 0.
    QCOMPARE(indicesOf(server, byAge), indicesOf(file, byAge));
    compareWithFile(file, server);
}

void TestServerSearch::olderServerSearchedAlikeBeforeAndAfterItsKeys()
{
    const QString server = testsupport::copyToServer(file_, QStringLiteral("older.server"));
    QVERIFY(!server.isEmpty());
    store::PgConnection owner(addressIn(server));
    // As an older version made it: no keys, no functions that make them.
    QByteArray drop;
    // Builds one ALTER TABLE for all the fields: the first turn writes its beginning, the later
    // ones a comma, and each adds two DROP COLUMN parts, the folded text and the sort key.
    for (int field : store::server::keyedFields())
        drop += QByteArray(drop.isEmpty() ? "ALTER TABLE \"CONSULTA\" " : ", ") + "DROP COLUMN "
            + store::server::foldColumn(field) + ", DROP COLUMN " + store::server::keyColumn(field);
    owner.execOrThrow(drop, {}, QStringLiteral("dropping the keys"));
    // Done after the columns, because PostgreSQL refuses to drop a function that something still
    // depends on unless CASCADE is given.
    owner.execOrThrow("DROP FUNCTION tavolmera_search_keys(), tavolmera_sort_key(text, integer), "
                      "tavolmera_search_text(text), tavolmera_date_key(text), tavolmera_wide_key(text), "
                      "tavolmera_fold_wide(text)",
                      {}, QStringLiteral("dropping the keys' functions"));
    // A server without the keys must still pass as a sound store, or it could not be opened for
    // the comparison below.
    QVERIFY(store::schemaProblem(owner).message().isEmpty());
    // Counted before the keys are added and again after: filling them in must not be entered as
    // changes to the histories.
    const qint64 entries =
        owner.execOrThrow("SELECT count(*) FROM tavolmera_changes", {}, QStringLiteral("counting")).bytes(0, 0).toLongLong();

    // Shows that the drop took effect, so the comparison that follows is answered without the
    // keys.
    QVERIFY(!serverSearches(server));
    compareWithFile(file_, server);

    // Returns true when it has added the keys and false when they are there already, so a second
    // call is harmless.
    QVERIFY(store::addServerSearchKeys(owner));
    QVERIFY(!store::addServerSearchKeys(owner)); // there now: nothing done
    QCOMPARE(owner.execOrThrow("SELECT count(*) FROM tavolmera_changes", {}, QStringLiteral("counting"))
                 .bytes(0, 0)
                 .toLongLong(),
             entries);
    // A store opened from now on searches on the server.
    const QString again = dir_.filePath(QStringLiteral("older-again.server"));
    // The copy holds the same address, so it leads to the same server under a path that this test
    // has not opened before.
    QVERIFY(QFile::copy(server, again));
    QVERIFY(serverSearches(again));
    compareWithFile(file_, again);

}

// Makes a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestServerSearch)
#include "tst_server_search.moc"
