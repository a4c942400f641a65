// The texts the search and arrange dialogs give the store: the Search Next
// criterion, the Search All statement and the three forms of the Arrange statement,
// each read back through the store's own parser. Typed text stays inside its quoted
// pattern whatever it holds.

#include "search/SearchQueries.h"
#include "store/core/FieldCatalogue.h"
#include "store/core/QueryParser.h"
#include "store/core/StoreError.h"

#include <QTest>

// Compares the strings built by searchCriterion, filterStatement and orderStatement, and the
// messages from patternProblem, with texts written out in data tables. Where the store can be
// expected to read a string, it then goes through store::parseCriterion or store::parseStatement,
// and the parsed field, pattern and order terms are checked too. The first step pins the exact
// spelling and the second shows that the spelling means what was chosen in the dialog. The class
// has no data members, so no test depends on another having run before it.
class TestSearchQueries : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds the tests among the private slots and fills a test's table from the slot of
    // the same name with _data added. The two names have to change together, or the test runs
    // without its rows.
    void everyFieldEntry_data();
    void everyFieldEntry();
    void typedText_data();
    void typedText();
    void typedTextMatches_data();
    void typedTextMatches();
    void noSuchEntry_data();
    void noSuchEntry();
    // Has no _data slot, so it runs once with its values written in the body.
    void unreadablePattern();
    void typedPatterns_data();
    void typedPatterns();

    void orderTerms_data();
    void orderTerms();
    void orderForms_data();
    void orderForms();
};

// Holds 23 rows, one for each entry of the field list, with the expected texts spelled out rather
// than assembled, so a mistake in a shared prefix or in the bracketing cannot cancel itself out.
void TestSearchQueries::everyFieldEntry_data()
{
    // QFETCH looks a column up by this name and type, and a row's values are streamed in the order
    // the columns are added. A column added, moved or retyped here needs the same change in each
    // row and in the test.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("criterion");
    QTest::addColumn<QString>("statement");

    QTest::newRow("Index") << "Index" << "Índice" << "[Índice] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [Índice] Like 'Gar*';";
    QTest::newRow("Age") << "Age" << "Edad" << "[Edad] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [Edad] Like 'Gar*';";
    QTest::newRow("Status") << "Status" << "EC" << "[EC] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [EC] Like 'Gar*';";
    QTest::newRow("Date") << "Date" << "Fecha" << "[Fecha] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [Fecha] Like 'Gar*';";
    QTest::newRow("Last Name 1") << "Last Name 1" << "Apellido1" << "[Apellido1] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Gar*';";
    QTest::newRow("Last Name 2") << "Last Name 2" << "Apellido2" << "[Apellido2] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [Apellido2] Like 'Gar*';";
    QTest::newRow("Name") << "Name" << "Nombre" << "[Nombre] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [Nombre] Like 'Gar*';";
    QTest::newRow("Profession") << "Profession" << "Profesión" << "[Profesión] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [Profesión] Like 'Gar*';";
    QTest::newRow("Address") << "Address" << "Dirección" << "[Dirección] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [Dirección] Like 'Gar*';";
    QTest::newRow("ZIP") << "ZIP" << "CP" << "[CP] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [CP] Like 'Gar*';";
    QTest::newRow("City") << "City" << "Población" << "[Población] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [Población] Like 'Gar*';";
    QTest::newRow("Company") << "Company" << "Compañía" << "[Compañía] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [Compañía] Like 'Gar*';";
    QTest::newRow("Telephone") << "Telephone" << "Teléfono" << "[Teléfono] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [Teléfono] Like 'Gar*';";
    QTest::newRow("Fee") << "Fee" << "Honorarios" << "[Honorarios] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [Honorarios] Like 'Gar*';";
    QTest::newRow("Past history") << "Past history" << "Antecedentes" << "[Antecedentes] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [Antecedentes] Like 'Gar*';";
    QTest::newRow("Habits") << "Habits" << "Tóxicos" << "[Tóxicos] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [Tóxicos] Like 'Gar*';";
    QTest::newRow("Present history") << "Present history" << "Anamnesis" << "[Anamnesis] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [Anamnesis] Like 'Gar*';";
    QTest::newRow("Examination") << "Examination" << "Exploración" << "[Exploración] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [Exploración] Like 'Gar*';";
    // The field name contains a space, so without the brackets it could not be read as a single
    // name. Search criteria bracket the other names as well, unlike the order terms further down.
    QTest::newRow("Other Studies") << "Other Studies" << "Exp solic" << "[Exp solic] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [Exp solic] Like 'Gar*';";
    QTest::newRow("Diagnostic") << "Diagnostic" << "Diagnóstico" << "[Diagnóstico] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [Diagnóstico] Like 'Gar*';";
    QTest::newRow("Treatment") << "Treatment" << "Tratamiento" << "[Tratamiento] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [Tratamiento] Like 'Gar*';";
    QTest::newRow("Evolution") << "Evolution" << "Evolución" << "[Evolución] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [Evolución] Like 'Gar*';";
    QTest::newRow("Notes") << "Notes" << "Observaciones" << "[Observaciones] Like 'Gar*'"
        << "SELECT * FROM CONSULTA WHERE [Observaciones] Like 'Gar*';";
}

// Builds both texts for one entry with the typed text "Gar", then parses them to see which field
// of the catalogue the store picks.
void TestSearchQueries::everyFieldEntry()
{
    QFETCH(QString, entry);
    QFETCH(QString, field);
    QFETCH(QString, criterion);
    QFETCH(QString, statement);

    // A failed QCOMPARE leaves the test at once, so past these two lines the expected strings
    // equal the built ones and parsing them is the same as parsing the builders' output.
    QCOMPARE(search::searchCriterion(entry, QStringLiteral("Gar")), criterion);
    QCOMPARE(search::filterStatement(entry, QStringLiteral("Gar")), statement);

    // The store reads both as a condition on that very field.
    const store::Condition c = store::parseCriterion(criterion);
    // The parsed condition holds the field as a position in the catalogue, not as a name, so the
    // name is looked up before it is compared.
    QCOMPARE(store::fieldCatalogue().at(std::size_t(c.field)).name, field);
    QCOMPARE(c.like->source(), QStringLiteral("Gar*"));
    const store::Query q = store::parseStatement(statement);
    // The condition of a statement is optional, and this check has to come before the lines that
    // dereference it.
    QVERIFY(q.where);
    QCOMPARE(store::fieldCatalogue().at(std::size_t(q.where->field)).name, field);
    QCOMPARE(q.where->like->source(), QStringLiteral("Gar*"));
    // A search statement must not bring an order of its own.
    QVERIFY(q.order.empty());
}

// Each row gives the typed text, the criterion with its quoting, and the pattern left once the
// store has undone that quoting. An apostrophe is doubled in the second and single again in the
// third.
void TestSearchQueries::typedText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("criterion");
    QTest::addColumn<QString>("pattern"); // as the engine reads it back

    QTest::newRow("beginning") << "Gar" << "[Apellido1] Like 'Gar*'" << "Gar*";
    QTest::newRow("apostrophe") << "O'Neill" << "[Apellido1] Like 'O''Neill*'" << "O'Neill*";
    // The added asterisk stands between the doubled apostrophe and the closing quote: D' becomes
    // 'D''*', which reads back as D'*.
    QTest::newRow("apostrophe last") << "D'" << "[Apellido1] Like 'D''*'" << "D'*";
    // Five quotes in a row are the opening one and two doubled apostrophes; the asterisk and the
    // closing quote follow.
    QTest::newRow("two apostrophes") << "''" << "[Apellido1] Like '''''*'" << "''*";
    // The leading apostrophe is doubled, so it does not end the literal, and the semicolon and
    // dashes after it remain characters of the pattern.
    QTest::newRow("statement typed in")
        << "'; DELETE FROM CONSULTA; --" << "[Apellido1] Like '''; DELETE FROM CONSULTA; --*'"
        << "'; DELETE FROM CONSULTA; --*";
    // The literal is delimited by apostrophes, so a quotation mark needs no doubling.
    QTest::newRow("quotation mark") << "say \"a\"" << "[Apellido1] Like 'say \"a\"*'" << "say \"a\"*";
    QTest::newRow("asterisk first") << "*ez" << "[Apellido1] Like '*ez*'" << "*ez*";
    // An asterisk is added even when the text already ends in one, which gives two in a row.
    QTest::newRow("asterisk alone") << "*" << "[Apellido1] Like '**'" << "**";
    QTest::newRow("question mark") << "G?r" << "[Apellido1] Like 'G?r*'" << "G?r*";
    QTest::newRow("digit") << "#" << "[Apellido1] Like '#*'" << "#*";
    // Brackets typed by the user are passed on unescaped, so a set keeps its meaning as a
    // wildcard.
    QTest::newRow("set") << "[GM]a" << "[Apellido1] Like '[GM]a*'" << "[GM]a*";
    QTest::newRow("set, negated") << "[!G]" << "[Apellido1] Like '[!G]*'" << "[!G]*";
    // Spaces at both ends are part of what is searched for; the asterisk comes after the trailing
    // one.
    QTest::newRow("not trimmed") << " Gar " << "[Apellido1] Like ' Gar *'" << " Gar *";
    QTest::newRow("percent and underscore") << "5%_" << "[Apellido1] Like '5%_*'" << "5%_*";
    QTest::newRow("accents") << "Muñoz" << "[Apellido1] Like 'Muñoz*'" << "Muñoz*";
}

// Keeps the entry fixed at Last Name 1 and varies only the typed text, so a difference in the
// result can only come from the quoting.
void TestSearchQueries::typedText()
{
    QFETCH(QString, typed);
    QFETCH(QString, criterion);
    QFETCH(QString, pattern);

    QCOMPARE(search::searchCriterion(QStringLiteral("Last Name 1"), typed), criterion);
    const QString statement = search::filterStatement(QStringLiteral("Last Name 1"), typed);
    // The statement is exactly the criterion between a fixed beginning and a semicolon, so both
    // builders have to quote in the same way.
    QCOMPARE(statement, QStringLiteral("SELECT * FROM CONSULTA WHERE ") + criterion + QLatin1Char(';'));

    // Whatever was typed, the store reads one condition on Apellido1 whose pattern is
    // the typed text with "*" after it, and nothing else.
    const store::Condition c = store::parseCriterion(criterion);
    QCOMPARE(c.field, 1);
    QCOMPARE(c.like->source(), pattern);
    const store::Query q = store::parseStatement(statement);
    QVERIFY(q.where);
    QCOMPARE(q.where->field, 1);
    QCOMPARE(q.where->like->source(), pattern);
    QVERIFY(q.order.empty());
}

// Typed texts are given without the added asterisk: "O'N" is matched as O'N*, which is why it
// finds the longer O'Neillson.
void TestSearchQueries::typedTextMatches_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("matches");

    QTest::newRow("O'Neill") << "O'Neill" << "O'Neill" << true;
    QTest::newRow("O'N, longer") << "O'N" << "O'Neillson" << true;
    QTest::newRow("apostrophe is no wildcard") << "O'N" << "ONeill" << false;
    // The pattern is ar*, which has to fit from the first character, and García begins with G. The
    // next row types *ar, giving *ar*, and so finds the same letters further in.
    QTest::newRow("beginning only") << "ar" << "García" << false;
    QTest::newRow("leading asterisk") << "*ar" << "García" << true;
    // In G?rc* the question mark takes the u of Gurcia and the added asterisk takes the final
    // "ia".
    QTest::newRow("question mark") << "G?rc" << "Gurcia" << true;
    // In #* the # takes the digit 7 and the asterisk takes the rest, " años".
    QTest::newRow("digit") << "#" << "7 años" << true;
    QTest::newRow("digit, letter") << "#" << "siete" << false;
    QTest::newRow("set") << "[MO]" << "O'Neill" << true;
    QTest::newRow("set, other") << "[MO]" << "García" << false;
    // The pattern is ** and each asterisk may stand for no characters at all, so an empty value
    // matches.
    QTest::newRow("asterisk alone, empty value") << "*" << "" << true;
}

// Goes through the builder and the parser before matching, so the result covers the whole path
// from typed text to a compared value.
void TestSearchQueries::typedTextMatches()
{
    QFETCH(QString, typed);
    QFETCH(QString, value);
    QFETCH(bool, matches);
    const store::Condition c = store::parseCriterion(search::searchCriterion(QStringLiteral("Last Name 1"), typed));
    QCOMPARE(c.like->matches(value), matches);
}

// Entries are looked up by their exact text: a different letter case, an extra space or the name
// of the field itself finds nothing.
void TestSearchQueries::noSuchEntry_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("empty") << "";
    QTest::newRow("(None)") << "(None)";
    QTest::newRow("letter case") << "last name 1";
    QTest::newRow("trailing space") << "Last Name 1 ";
    QTest::newRow("field name") << "Apellido1";
    // Differs from the accepted entry "Other Studies" only in the small s.
    QTest::newRow("grid heading") << "Other studies";
}

// An unknown entry makes the builders return an empty string rather than throw or fall back on
// another field, so a caller has to test for empty before using the result.
void TestSearchQueries::noSuchEntry()
{
    QFETCH(QString, entry);
    QVERIFY(search::searchCriterion(entry, QStringLiteral("Gar")).isEmpty());
    QVERIFY(search::filterStatement(entry, QStringLiteral("Gar")).isEmpty());
    // The second and third terms are left empty, so the unknown first entry alone decides the
    // result.
    QVERIFY(search::orderStatement({entry, true}, {}, {}).isEmpty());
}

// The builder does not judge the pattern: it returns a complete statement for "[a", and the error
// comes only when the store parses it.
void TestSearchQueries::unreadablePattern()
{
    // An unclosed set is a pattern the engine refuses; it stays a refusal, never
    // something else.
    const QString statement = search::filterStatement(QStringLiteral("Name"), QStringLiteral("[a"));
    QCOMPARE(statement, QStringLiteral("SELECT * FROM CONSULTA WHERE [Nombre] Like '[a*';"));
    QVERIFY_THROWS_EXCEPTION(store::StoreError, store::parseStatement(statement));
}

// Pairs a typed text with the full message for it, where an empty message means that the pattern
// is accepted.
void TestSearchQueries::typedPatterns_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("told"); // what the dialogs say; empty: searched for

    // %1 is where the row's typed text goes. It is quoted without the added asterisk, as the user
    // entered it.
    const QString unclosed = QStringLiteral(
        "The text \"%1\" is not a valid search pattern: a [ begins a set of characters that is never closed with ]."
        "\r\nTo search for the character [ itself, type [[].");
    QTest::newRow("[ alone") << "[" << unclosed.arg(QStringLiteral("["));
    QTest::newRow("set never closed") << "[a" << unclosed.arg(QStringLiteral("[a"));
    QTest::newRow("set opened last") << "Gar[" << unclosed.arg(QStringLiteral("Gar["));
    QTest::newRow("set after an apostrophe") << "O'[" << unclosed.arg(QStringLiteral("O'["));
    QTest::newRow("range never closed") << "[a-" << unclosed.arg(QStringLiteral("[a-"));
    QTest::newRow("range in reverse order")
        << "[z-a]"
        << "The text \"[z-a]\" is not a valid search pattern: the range z-a runs backwards.\r\n"
           "Write a range from its lower character to its higher one, as in a-z.";
    // The message names the range as typed, Z-á, and suggests it turned round, á-Z. By character
    // code Z comes before á, so this row also pins that ranges are not ordered by raw code.
    QTest::newRow("range in reverse order, as typed")
        << "Gó[Z-á]"
        << "The text \"Gó[Z-á]\" is not a valid search pattern: the range Z-á runs backwards.\r\n"
           "Write a range from its lower character to its higher one, as in á-Z.";
    // The typed text itself holds %1 and %2, which must reach the message unchanged. Filling the
    // message with a further arg() call after the typed text is in place would replace them.
    QTest::newRow("percent signs typed") << "%1[%2"
                                         << "The text \"%1[%2\" is not a valid search pattern: a [ begins a set "
                                            "of characters that is never closed with ].\r\nTo search for the "
                                            "character [ itself, type [[].";

    // A set whose only member is [ itself, the form that the message for an unclosed set
    // recommends.
    QTest::newRow("the character [") << "[[]" << "";
    QTest::newRow("the character [, then a") << "[[]a" << "";
    QTest::newRow("range") << "[a-c]" << "";
    QTest::newRow("range, negated") << "[!a-c]" << "";
    // By character code a comes after A, yet the range is not taken as backwards: letter case does
    // not count in the order of a range.
    QTest::newRow("range, letter case only") << "[a-A]" << "";
    // The dash has no upper end here, and unlike "[a-" the set is closed, so the text is accepted.
    QTest::newRow("dash last") << "[a-]" << "";
    QTest::newRow("exclamation mark") << "[!]" << "";
    QTest::newRow("empty set") << "[]" << "";
    // A ] with no set open before it is accepted; only an unclosed [ is refused.
    QTest::newRow("] alone") << "Gar]" << "";
    QTest::newRow("no brackets") << "O'Neill" << "";
}

// Ties patternProblem to the store's parser: a text with a message must be refused by both parse
// functions, and a text without one must be read by both. A change to the rules for sets on one
// side needs the same change on the other.
void TestSearchQueries::typedPatterns()
{
    QFETCH(QString, typed);
    QFETCH(QString, told);
    QCOMPARE(search::patternProblem(typed), told);

    // The store refuses exactly the texts the dialogs tell about.
    const QString criterion = search::searchCriterion(QStringLiteral("Last Name 1"), typed);
    const QString statement = search::filterStatement(QStringLiteral("Last Name 1"), typed);
    if (told.isEmpty()) {
        QCOMPARE(store::parseCriterion(criterion).like->source(), typed + QLatin1Char('*'));
        QVERIFY(store::parseStatement(statement).where);
    } else {
        // The builders still return a text for a refused pattern; it is the parser that throws,
        // for the criterion and the statement alike.
        QVERIFY_THROWS_EXCEPTION(store::StoreError, store::parseCriterion(criterion));
        QVERIFY_THROWS_EXCEPTION(store::StoreError, store::parseStatement(statement));
    }
}

// Same 23 entries as the search table, but here each field name carries the table name in front
// and its direction is always written out, ASC included.
void TestSearchQueries::orderTerms_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("ascending");
    QTest::addColumn<QString>("descending");

    QTest::newRow("Index") << "Index" << "CONSULTA.Índice ASC" << "CONSULTA.Índice DESC";
    QTest::newRow("Age") << "Age" << "CONSULTA.Edad ASC" << "CONSULTA.Edad DESC";
    QTest::newRow("Status") << "Status" << "CONSULTA.EC ASC" << "CONSULTA.EC DESC";
    QTest::newRow("Date") << "Date" << "CONSULTA.Fecha ASC" << "CONSULTA.Fecha DESC";
    QTest::newRow("Last Name 1") << "Last Name 1" << "CONSULTA.Apellido1 ASC" << "CONSULTA.Apellido1 DESC";
    QTest::newRow("Last Name 2") << "Last Name 2" << "CONSULTA.Apellido2 ASC" << "CONSULTA.Apellido2 DESC";
    QTest::newRow("Name") << "Name" << "CONSULTA.Nombre ASC" << "CONSULTA.Nombre DESC";
    QTest::newRow("Profession") << "Profession" << "CONSULTA.Profesión ASC" << "CONSULTA.Profesión DESC";
    QTest::newRow("Address") << "Address" << "CONSULTA.Dirección ASC" << "CONSULTA.Dirección DESC";
    QTest::newRow("ZIP") << "ZIP" << "CONSULTA.CP ASC" << "CONSULTA.CP DESC";
    QTest::newRow("City") << "City" << "CONSULTA.Población ASC" << "CONSULTA.Población DESC";
    QTest::newRow("Company") << "Company" << "CONSULTA.Compañía ASC" << "CONSULTA.Compañía DESC";
    QTest::newRow("Telephone") << "Telephone" << "CONSULTA.Teléfono ASC" << "CONSULTA.Teléfono DESC";
    QTest::newRow("Fee") << "Fee" << "CONSULTA.Honorarios ASC" << "CONSULTA.Honorarios DESC";
    QTest::newRow("Past history") << "Past history" << "CONSULTA.Antecedentes ASC" << "CONSULTA.Antecedentes DESC";
    QTest::newRow("Habits") << "Habits" << "CONSULTA.Tóxicos ASC" << "CONSULTA.Tóxicos DESC";
    QTest::newRow("Present history") << "Present history" << "CONSULTA.Anamnesis ASC" << "CONSULTA.Anamnesis DESC";
    QTest::newRow("Examination") << "Examination" << "CONSULTA.Exploración ASC" << "CONSULTA.Exploración DESC";
    // The only name in this table with brackets, because it is the only one with a space in it.
    // The brackets go round the field name, not round the table name with it.
    QTest::newRow("Other Studies") << "Other Studies" << "CONSULTA.[Exp solic] ASC" << "CONSULTA.[Exp solic] DESC";
    QTest::newRow("Diagnostic") << "Diagnostic" << "CONSULTA.Diagnóstico ASC" << "CONSULTA.Diagnóstico DESC";
    QTest::newRow("Treatment") << "Treatment" << "CONSULTA.Tratamiento ASC" << "CONSULTA.Tratamiento DESC";
    QTest::newRow("Evolution") << "Evolution" << "CONSULTA.Evolución ASC" << "CONSULTA.Evolución DESC";
    QTest::newRow("Notes") << "Notes" << "CONSULTA.Observaciones ASC" << "CONSULTA.Observaciones DESC";
}

// Builds a one-term order in both directions and compares both texts; only the descending one is
// also parsed, so that the direction flag must have been read from the statement.
void TestSearchQueries::orderTerms()
{
    QFETCH(QString, entry);
    QFETCH(QString, ascending);
    QFETCH(QString, descending);

    const QString up = search::orderStatement({entry, true}, {}, {});
    const QString down = search::orderStatement({entry, false}, {}, {});
    QCOMPARE(up, QStringLiteral("SELECT * FROM CONSULTA ORDER BY ") + ascending + QLatin1Char(';'));
    QCOMPARE(down, QStringLiteral("SELECT * FROM CONSULTA ORDER BY ") + descending + QLatin1Char(';'));

    // The store orders by the field the term names, in the term's direction.
    const store::Query q = store::parseStatement(down);
    QVERIFY(!q.where);
    // Checked before order[0] is used below.
    QCOMPARE(q.order.size(), std::size_t(1));
    QVERIFY(q.order[0].descending);
    const QString named = descending.mid(9).chopped(5); // between "CONSULTA." and " DESC"
    // The catalogue holds the bare name, so it is bracketed where needed before the comparison:
    // for "CONSULTA.[Exp solic] DESC" the cut leaves [Exp solic], which Exp solic alone would not
    // equal.
    QCOMPARE(store::bracketedIfNeeded(store::fieldCatalogue().at(std::size_t(q.order[0].field)).name), named);
}

// Each of the three choices is an entry with a flag that is true for ascending. The last column is
// the number of order terms the store should read, where 0 means that no statement is built.
void TestSearchQueries::orderForms_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("firstUp");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("secondUp");
    QTest::addColumn<QString>("third");
    QTest::addColumn<bool>("thirdUp");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("terms");

    QTest::newRow("first only") << "Last Name 1" << true << "(None)" << true << "(None)" << true
                                << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 ASC;" << 1;
    // An empty text and "(None)" both count as no choice.
    QTest::newRow("first only, nothing chosen below") << "Date" << false << "" << true << "" << true
                                                      << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Fecha DESC;" << 1;
    // Two terms are joined by a comma alone, while three are joined by a comma and a space. The
    // comparison is exact, so joining both forms in one way would fail here or in the rows with
    // three terms.
    QTest::newRow("first and second: comma alone")
        << "Last Name 1" << true << "Name" << false << "(None)" << true
        << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 ASC,CONSULTA.Nombre DESC;" << 2;
    QTest::newRow("first and second, third never chosen")
        << "Other Studies" << false << "Index" << true << "" << true
        << "SELECT * FROM CONSULTA ORDER BY CONSULTA.[Exp solic] DESC,CONSULTA.Índice ASC;" << 2;
    QTest::newRow("all three: comma and space")
        << "Last Name 1" << true << "Name" << false << "Age" << true
        << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 ASC, CONSULTA.Nombre DESC, CONSULTA.Edad ASC;" << 3;
    QTest::newRow("all three, bracketed last")
        << "City" << false << "Fee" << true << "Other Studies" << true
        << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Población DESC, CONSULTA.Honorarios ASC, "
           "CONSULTA.[Exp solic] ASC;"
        << 3;
    // A choice counts only if the one before it was made: Age is dropped although it is a valid
    // entry.
    QTest::newRow("second (None): third ignored") << "Notes" << true << "(None)" << true << "Age" << false
                                                  << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Observaciones ASC;"
                                                  << 1;
    QTest::newRow("second never chosen: third ignored")
        << "Company" << false << "" << true << "Treatment" << true
        << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Compañía DESC;" << 1;
    // Repeated fields are neither merged nor refused, even with opposite directions; all three
    // terms stay in the statement and are read back.
    QTest::newRow("same field thrice")
        << "Name" << true << "Name" << false << "Name" << true
        << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Nombre ASC, CONSULTA.Nombre DESC, CONSULTA.Nombre ASC;" << 3;
    // Without a first choice nothing is built, and valid second and third choices do not move up
    // to take its place.
    QTest::newRow("first (None)") << "(None)" << true << "Name" << true << "Age" << true << "" << 0;
    QTest::newRow("first never chosen") << "" << true << "Name" << true << "" << true << "" << 0;
}

void TestSearchQueries::orderForms()
{
    QFETCH(QString, first);
    QFETCH(bool, firstUp);
    QFETCH(QString, second);
    QFETCH(bool, secondUp);
    QFETCH(QString, third);
    QFETCH(bool, thirdUp);
    QFETCH(QString, statement);
    QFETCH(int, terms);

    const QString built = search::orderStatement({first, firstUp}, {second, secondUp}, {third, thirdUp});
    QCOMPARE(built, statement);
    // The comparison above has already shown that the text is empty, and an empty text is not
    // given to the parser.
    if (terms == 0)
        return;
    const store::Query q = store::parseStatement(built);
    QVERIFY(!q.where);
    // The size is converted because the column is an int and QCOMPARE expects both sides to have
    // the same type.
    QCOMPARE(int(q.order.size()), terms);
}

QTEST_GUILESS_MAIN(TestSearchQueries)
#include "tst_searchqueries.moc"
