// Statements over CONSULTA: what is understood and what is refused, and the rows
// and order that filters and orderings give.

#include "tests/store/StoreFixture.h"

#include "store/core/QueryParser.h"

#include <QTest>

using fixture::Row;
using store::StoreError;

namespace {

// Flattens a parsed query into one line so that a table row can state the whole expected result as
// text. The filter comes first, then the order terms in their sequence, with fields given by
// number: "where 1 'G*'; 3 desc". A query with neither gives an empty string. The pattern is the
// last argument substituted, so a % in it cannot be taken for a placeholder.
QString describe(const store::Query& q)
{
    QStringList parts;
    if (q.where)
        parts << QStringLiteral("where %1 '%2'").arg(q.where->field).arg(q.where->like->source());
    for (const store::OrderTerm& t : q.order)
        parts << QStringLiteral("%1 %2").arg(t.field).arg(t.descending ? QStringLiteral("desc") : QStringLiteral("asc"));
    return parts.join(QStringLiteral("; "));
}

} // namespace

// Tests statements at two levels. The understood, refused and criteria slots call the parser alone
// and look at the Query or the StoreError message. The filters and orderings slots write a sample
// file, open it through fixture::Source and compare the Índice values that come back, in order.
// Those slots need makeSample to run first, on the path that init has just set;
// orderingOnTextIndice builds its own table instead.
class TestQueryParser : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this by name before every test function and again before every data row, so no
    // row sees a file left by another.
    void init();

    void understood_data();
    void understood();
    void refused_data();
    void refused();
    void criteria_data();
    void criteria();

    void filters_data();
    void filters();
    void orderings_data();
    void orderings();
    void orderingOnTextIndice();
    void refusedStatementNeverTouchesTheFile();

private:
    void makeSample();
    // Owns the directory that path_ points into. Replacing it in init deletes the previous
    // directory and its contents, so nothing may keep using an old path.
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
};

void TestQueryParser::init()
{
    // Only the directory exists after this. The database file itself is created by the test that
    // needs it.
    dir_ = std::make_unique<QTemporaryDir>();
    path_ = dir_->filePath(QStringLiteral("Datos.dat"));
}

// The parsed column is in the format written by describe(). Field numbers are positions in the
// table, from 0 for Índice to 17 for Exp solic among those used here, so inserting a field would
// shift them.
void TestQueryParser::understood_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("parsed");

    // The bare table name is accepted as a short form of SELECT * FROM CONSULTA. Having no filter
    // and no order, it gives an empty description.
    QTest::newRow("table") << "CONSULTA" << "";
    QTest::newRow("table, spaces and ;") << "  consulta ; " << "";
    QTest::newRow("select all") << "SELECT * FROM CONSULTA" << "";
    QTest::newRow("lower case, ;") << "select * from consulta;" << "";
    QTest::newRow("line breaks") << "SELECT *\r\nFROM CONSULTA\n" << "";
    QTest::newRow("CONSULTA.*") << "SELECT CONSULTA.* FROM CONSULTA" << "";
    QTest::newRow("filter") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Gar*';" << "where 1 'Gar*'";
    QTest::newRow("filter, bare name, LIKE") << "SELECT * FROM CONSULTA WHERE Apellido1 LIKE 'Gar*'"
                                             << "where 1 'Gar*'";
    QTest::newRow("filter, name with space") << "SELECT * FROM CONSULTA WHERE [Exp solic] Like 'Rx*';"
                                             << "where 17 'Rx*'";
    QTest::newRow("filter, accented name") << "SELECT * FROM CONSULTA WHERE [Población] Like 'Má*';"
                                           << "where 10 'Má*'";
    QTest::newRow("filter, qualified") << "SELECT * FROM CONSULTA WHERE CONSULTA.[Índice] Like '1*';"
                                       << "where 0 '1*'";
    QTest::newRow("filter, double quotes") << "SELECT * FROM CONSULTA WHERE [Nombre] Like \"Jo*\";"
                                           << "where 3 'Jo*'";
    // Two apostrophes inside the quotes stand for one, so the pattern that reaches the matcher is
    // O'Neill*.
    QTest::newRow("filter, doubled apostrophe") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'O''Neill*';"
                                                << "where 1 'O'Neill*'";
    QTest::newRow("filter, empty pattern") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like '';" << "where 1 ''";
    // Brackets and quotes are enough to separate the words; no spaces are needed around them.
    QTest::newRow("filter, tight") << "SELECT * FROM CONSULTA WHERE[Apellido1]Like'G*';" << "where 1 'G*'";
    QTest::newRow("order, two terms") << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 ASC,CONSULTA.Nombre DESC;"
                                      << "1 asc; 3 desc";
    QTest::newRow("order, three terms")
        << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 ASC, CONSULTA.Nombre DESC, CONSULTA.Edad ASC;"
        << "1 asc; 3 desc; 4 asc";
    QTest::newRow("order, bracketed") << "SELECT * FROM CONSULTA ORDER BY CONSULTA.[Exp solic] DESC;" << "17 desc";
    QTest::newRow("order, accented") << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Índice ASC;" << "0 asc";
    QTest::newRow("order, no direction") << "select * from consulta order by apellido1" << "1 asc";
    // A repeated field is kept as a term of its own rather than merged or refused, and a term
    // without a direction is ascending.
    QTest::newRow("order, four terms, repeated")
        << "SELECT * FROM CONSULTA ORDER BY CONSULTA.EC ASC, CONSULTA.EC DESC, CONSULTA.Fecha, Edad DESC"
        << "5 asc; 5 desc; 6 asc; 4 desc";
    QTest::newRow("filter and order")
        << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'G*' ORDER BY CONSULTA.Nombre DESC;"
        << "where 1 'G*'; 3 desc";
}

void TestQueryParser::understood()
{
    QFETCH(QString, statement);
    QFETCH(QString, parsed);
    QCOMPARE(describe(store::parseStatement(statement)), parsed);
}

// The reason column is only a fragment of the message, enough to tell which rule refused the
// statement.
void TestQueryParser::refused_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("reason");

    QTest::newRow("empty") << "" << "SELECT was expected";
    QTest::newRow("junk") << "hello world" << "SELECT was expected";
    QTest::newRow("SELECT alone") << "SELECT" << "only SELECT *";
    QTest::newRow("no table") << "SELECT * FROM" << "a table was expected";
    QTest::newRow("other table") << "SELECT * FROM PACIENTES" << "no table \"PACIENTES\"";
    QTest::newRow("some fields") << "SELECT Nombre FROM CONSULTA" << "only SELECT *";
    // The apostrophe after O closes the pattern, so the parser has a complete condition and then
    // meets Neill*'; as leftover text. The message quotes that remainder.
    QTest::newRow("apostrophe in pattern") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'O'Neill*';"
                                           << "unexpected text \"Neill*';\"";
    QTest::newRow("unclosed pattern") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Gar*" << "not closed";
    QTest::newRow("unknown field") << "SELECT * FROM CONSULTA WHERE [Apellidos] Like 'x*'"
                                   << "no field \"Apellidos\"";
    // Field names ignore case, as the apellido1 row above shows, but not accents: Indice is not
    // Índice. This is stricter than pattern matching, where accents are dropped.
    QTest::newRow("field without accent") << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Indice ASC"
                                          << "no field \"Indice\"";
    QTest::newRow("other operator") << "SELECT * FROM CONSULTA WHERE [Apellido1] = 'x'" << "Like was expected";
    QTest::newRow("two conditions") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'a' AND [Nombre] Like 'b'"
                                    << "only one condition";
    QTest::newRow("empty WHERE") << "SELECT * FROM CONSULTA WHERE" << "a field name was expected";
    QTest::newRow("empty ORDER BY") << "SELECT * FROM CONSULTA ORDER BY" << "a field name was expected";
    QTest::newRow("ORDER without BY") << "SELECT * FROM CONSULTA ORDER Nombre" << "BY was expected";
    QTest::newRow("other table in term") << "SELECT * FROM CONSULTA ORDER BY OTRA.Nombre" << "no table \"OTRA\"";
    // A semicolon may only end the statement. Whatever follows it is refused, so one string cannot
    // carry two statements.
    QTest::newRow("second statement") << "SELECT * FROM CONSULTA; DROP TABLE CONSULTA" << "unexpected text";
    QTest::newRow("table and junk") << "CONSULTA x" << "unexpected text \"x\"";
    QTest::newRow("unclosed bracket") << "SELECT * FROM CONSULTA WHERE [Apellido1 Like 'x'" << "no closing ]";
    // The pattern is compiled while the statement is parsed, so a fault in it surfaces here,
    // before any row is read.
    QTest::newRow("bad set in pattern") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like '[abc';" << "never closes";
    QTest::newRow("ORDER before WHERE") << "SELECT * FROM CONSULTA ORDER BY Nombre WHERE [Nombre] Like 'a'"
                                        << "unexpected text";
}

// Checks both halves of the message: it must open by quoting the statement exactly as given, and
// somewhere after that carry the reason expected for the row.
void TestQueryParser::refused()
{
    QFETCH(QString, statement);
    QFETCH(QString, reason);
    try {
        store::parseStatement(statement);
        QFAIL("the statement was accepted");
    } catch (const StoreError& e) {
        const QString start = QStringLiteral("The statement \"%1\" was not understood: ").arg(statement);
        QVERIFY2(e.message().startsWith(start), qPrintable(e.message()));
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
    }
}

// A criterion is the condition alone, without the word WHERE and without a table. It follows the
// same rules for quotes and field names as a full statement.
void TestQueryParser::criteria_data()
{
    QTest::addColumn<QString>("criterion");
    QTest::addColumn<int>("field"); // -1: refused
    QTest::newRow("plain") << "[Apellido1] Like 'Gar*'" << 1;
    QTest::newRow("name with space") << "[Exp solic] Like '*'" << 17;
    QTest::newRow("accented") << "[Teléfono] Like '91*'" << 9;
    QTest::newRow("apostrophe doubled") << "[Apellido1] Like 'O''N*'" << 1;
    QTest::newRow("apostrophe") << "[Apellido1] Like 'O'Neill*'" << -1;
    QTest::newRow("with WHERE") << "WHERE [Apellido1] Like 'x'" << -1;
    QTest::newRow("other operator") << "[Apellido1] = 'x'" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestQueryParser::criteria()
{
    QFETCH(QString, criterion);
    QFETCH(int, field);
    // Accepted rows end here, with only the field number compared. Rows with -1 go on to the part
    // that requires an exception.
    if (field >= 0) {
        QCOMPARE(store::parseCriterion(criterion).field, field);
        return;
    }
    try {
        store::parseCriterion(criterion);
        QFAIL("the criterion was accepted");
    } catch (const StoreError& e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("The search criterion \"%1\" was not understood: ").arg(criterion)),
                 qPrintable(e.message()));
    }
}

// Índice 1..n with the values given; a null QVariant stores no value.
void TestQueryParser::makeSample()
{
    store::createDatabase(path_);
    const QVariant none;
    // CP is derived from Índice as a text: 9 gives "1", 1 gives "9" and 10 gives "10". Rows ten
    // apart, such as 1 and 11, share a value, which gives the ZIP ordering ties to break.
    // Apellido2 may be left out and then has no value.
    auto row = [](qint64 i, QVariant a1, QVariant nombre, QVariant edad, QVariant fecha, QVariant a2 = QVariant()) {
        return Row{{QStringLiteral("Índice"), i},          {QStringLiteral("Apellido1"), a1},
                   {QStringLiteral("Nombre"), nombre},     {QStringLiteral("Edad"), edad},
                   {QStringLiteral("Fecha"), fecha},       {QStringLiteral("Apellido2"), a2},
                   {QStringLiteral("CP"), QVariant(QStringLiteral("%1").arg(10 - i % 10))}};
    };
    // The expected lists below are worked out from these rows, so changing one means checking
    // every list. They mix hard cases on purpose: '' beside no value, "007" as the number 7,
    // "1/2/00" as 2 January 2000, and "13/01/2000", which has no month 13 and sorts as text.
    const std::vector<Row> rows = {
        row(1, "Zamora", "Luis", "9", "12/31/1999", "García"),
        row(2, "álvarez", "Ana", "10", "01/01/2000"),
        row(3, "Álvarez", "Ana", "100", "1/2/00"),
        row(4, "Alonso", "Pedro", "2", "02/29/2001"), // no such day: a text
        row(5, "Núñez", "José", "", "03/15/1985"),
        row(6, "Nuño", "María", "abc", ""),
        row(7, "Ñúñez", "Íñigo", none, "13/01/2000"),
        row(8, "Nava", "Óscar", "007", none),
        row(9, "Ortiz", "Ángela", "45", "2/29/2000"),
        row(10, "ábalos", "ana", "45", "12/1/99"),
        row(11, "", "Eva", "3", "06/06/2006"),
        row(12, none, "Eva", "3", "06/06/2006"),
        row(13, "Garcia", "Paco", "50", "07/07/2007", "100%"),
        row(14, "GARCÍA", "Paco", "50", "07/07/2007", "a_b"),
    };
    QVERIFY(fixture::insertRows(path_, rows));
}

// The indices column lists the Índice of each expected row, separated by spaces and in the order
// returned. An empty string means that no row matches.
void TestQueryParser::filters_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("indices");

    QTest::newRow("Gar*") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Gar*';" << "13 14";
    QTest::newRow("accent and case") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'ALVAREZ*';" << "2 3";
    QTest::newRow("range takes accented A") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like '[a-b]*';"
                                            << "2 3 4 10";
    // Takes Núñez, Nuño and Nava but not Ñúñez in row 7, which the next filter finds alone.
    QTest::newRow("ñ apart from n") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'N*';" << "5 6 8";
    QTest::newRow("ñ") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'ñ*';" << "7";
    QTest::newRow("** skips no value, takes empty") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like '**';"
                                                   << "1 2 3 4 5 6 7 8 9 10 11 13 14";
    QTest::newRow("no value never matches") << "SELECT * FROM CONSULTA WHERE [Apellido2] Like '*';" << "1 13 14";
    // Only row 11 holds an empty text. Row 12 has no value at all, so even the empty pattern
    // passes over it.
    QTest::newRow("empty pattern, empty text") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like '';" << "11";
    // The number is matched through its decimal digits, so 1* takes 1 and 10 to 14.
    QTest::newRow("numbers in Índice") << "SELECT * FROM CONSULTA WHERE [Índice] Like '1*';" << "1 10 11 12 13 14";
    // Exactly two digits are required: "10", "45" and "50" pass, while "9", "100" and "007" do
    // not.
    QTest::newRow("# digits") << "SELECT * FROM CONSULTA WHERE [Edad] Like '##';" << "2 9 10 13 14";
    QTest::newRow("% literal") << "SELECT * FROM CONSULTA WHERE [Apellido2] Like '100%';" << "13";
    QTest::newRow("_ literal") << "SELECT * FROM CONSULTA WHERE [Apellido2] Like 'a_b';" << "14";
    QTest::newRow("_ not a wildcard") << "SELECT * FROM CONSULTA WHERE [Apellido2] Like 'a_c';" << "";
    QTest::newRow("nothing") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Qq*';" << "";
    QTest::newRow("table order") << "CONSULTA" << "1 2 3 4 5 6 7 8 9 10 11 12 13 14";
}

void TestQueryParser::filters()
{
    QFETCH(QString, statement);
    QFETCH(QString, indices);
    // Needed for each row, because init has just moved path_ to a new, empty directory.
    makeSample();
    fixture::Source src(path_, statement);
    QCOMPARE(fixture::column(src.rs(), QStringLiteral("Índice")).join(QLatin1Char(' ')), indices);
    // Splitting an empty string still gives one empty part, so the case with no rows is set to 0
    // separately.
    QCOMPARE(src.rs().count(), indices.isEmpty() ? 0 : int(indices.split(QLatin1Char(' ')).size()));
}

// Each list is the full sequence of Índice values, so it also pins the order of ties. Where no
// term decides between two rows, the lower Índice comes first, whatever the direction of the
// terms.
void TestQueryParser::orderings_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("indices");

    // Empty values (none or '') first; accents with their letter; ñ after n; ties by Índice.
    QTest::newRow("surname asc") << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 ASC;"
                                 << "11 12 10 4 2 3 13 14 8 5 6 7 9 1";
    // Descending: empty values last; ties still by Índice.
    QTest::newRow("surname desc") << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 DESC;"
                                  << "1 9 7 6 5 8 13 14 2 3 4 10 11 12";
    // Whole numbers in numeric order, then other texts.
    QTest::newRow("age asc") << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Edad ASC;"
                             << "5 7 4 11 12 8 1 2 9 10 13 14 3 6";
    // Not simply the ascending list reversed: the groups are reversed, but equal ages such as 13
    // and 14, both 50, keep their ascending Índice.
    QTest::newRow("age desc") << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Edad DESC;"
                              << "6 3 13 14 9 10 2 1 8 11 12 4 5 7";
    // Dates in calendar order (m/d/yy too), then texts that are no dates.
    QTest::newRow("date asc") << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Fecha ASC;"
                              << "6 8 5 10 1 2 3 9 11 12 13 14 4 7";
    // Each term only breaks ties left by the one before. The three Anas, 3, 10 and 2, go by age
    // 100, 45, 10; both Evas are 3 years old, so the last term puts 12 before 11.
    QTest::newRow("three terms")
        << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Nombre ASC, CONSULTA.Edad DESC, CONSULTA.Índice DESC;"
        << "3 10 2 9 12 11 7 5 1 6 8 14 13 4";
    QTest::newRow("index desc") << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Índice DESC;"
                                << "14 13 12 11 10 9 8 7 6 5 4 3 2 1";
    // Shows that the CP texts compare as numbers: row 10, with "10", comes last, where a text
    // comparison would put it right after "1".
    QTest::newRow("ZIP numeric") << "SELECT * FROM CONSULTA ORDER BY CONSULTA.CP ASC, CONSULTA.Índice ASC;"
                                 << "9 8 7 6 5 4 14 3 13 2 12 1 11 10";
    // The filter leaves rows 1, 2, 3, 4, 8, 10, 13 and 14, and only these are ordered. Ana in rows
    // 2, 3 and 10 is a tie and so falls back to Índice.
    QTest::newRow("filter then order")
        << "SELECT * FROM CONSULTA WHERE [Apellido1] Like '*a*' ORDER BY CONSULTA.Nombre DESC;"
        << "4 13 14 8 1 2 3 10";
}

// Compares the whole sequence as one string, so a misplaced row fails even when the right rows
// were found.
void TestQueryParser::orderings()
{
    QFETCH(QString, statement);
    QFETCH(QString, indices);
    makeSample();
    fixture::Source src(path_, statement);
    QCOMPARE(fixture::column(src.rs(), QStringLiteral("Índice")).join(QLatin1Char(' ')), indices);
}

void TestQueryParser::orderingOnTextIndice()
{
    // A file made elsewhere, Índice a text: its numbers still go in numeric order.
    QVERIFY(testsupport::execSql(path_, fixture::tableSql(QStringLiteral("TEXT"))));
    std::vector<Row> rows;
    // Inserted out of order so that neither insertion order nor a text comparison, which puts "10"
    // and "100" before "2", could give the expected result. The value x1 is no number and goes
    // after them all.
    for (const char* i : {"10", "9", "100", "2", "x1"})
        rows.push_back({{QStringLiteral("Índice"), QString::fromLatin1(i)}, {QStringLiteral("Apellido1"), QStringLiteral("A")}});
    QVERIFY(fixture::insertRows(path_, rows));
    fixture::Source src(path_, QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Índice ASC;"));
    QCOMPARE(fixture::column(src.rs(), QStringLiteral("Índice")), QStringList({"2", "9", "10", "100", "x1"}));
}

void TestQueryParser::refusedStatementNeverTouchesTheFile()
{
    makeSample();
    // The pattern ends at 'x', so the DELETE is text after the semicolon, and the parser must
    // refuse the whole statement.
    const QString sneaky = QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'x'; DELETE FROM CONSULTA; --';");
    store::DataSource ds;
    ds.setDatabaseName(path_);
    ds.setRecordSource(sneaky);
    // Setting the record source must not throw; the refusal is expected from refresh(), which has
    // to leave the source closed.
    QVERIFY_THROWS_EXCEPTION(StoreError, ds.refresh());
    QVERIFY(!ds.isOpen());
    QCOMPARE(store::countHistories(path_), 14);
    // A pattern is only ever matched, never run.
    fixture::Source src(path_, QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like '''; DELETE FROM CONSULTA; --';"));
    // Here the doubled apostrophe keeps the quotes open, so the pattern is '; DELETE FROM
    // CONSULTA; -- as plain text. The statement is valid, matches no surname and must leave all 14
    // rows in place.
    QCOMPARE(src.rs().count(), 0);
    QCOMPARE(store::countHistories(path_), 14);
}

// Creates a core application without a GUI, so the tests can run with no display. The moc include
// below supplies the meta-object code for the class declared in this file.
QTEST_GUILESS_MAIN(TestQueryParser)
#include "tst_queryparser.moc"
