// The entry rules of the history form as plain data: code page, key verdicts,
// messages, dates. The same rules on the real form are in tst_entryrules_form.

#include "history/EntryRules.h"

#include <QTest>

using history::KeyVerdict;

// addColumn and QFETCH both look up a column's type in Qt's meta-type system, so the verdict has
// to be declared there before the tables below use it.
Q_DECLARE_METATYPE(KeyVerdict)

class TestEntryRules : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs these slots by name: one ending in _data fills a table, and its partner then
    // runs once per row. Rename both of a pair together, or the link is lost. characterCount has
    // no table and runs once.
    void codePage_data();
    void codePage();
    void keyRule_data();
    void keyRule();
    void rulesOfTheFields_data();
    void rulesOfTheFields();
    void recogniseDate_data();
    void recogniseDate();
    void dateText_data();
    void dateText();
    void characterCount();
};

// The values are spelled as unsigned because each one streamed into a row must have exactly its
// column's type. The rows cover ASCII, the block where character and code differ (the euro sign
// U+20AC is code 128), the range from 160 up where they are equal (U+00D1 is 209), and characters
// without a code, which give -1.
void TestEntryRules::codePage_data()
{
    QTest::addColumn<uint>("character");
    QTest::addColumn<int>("code");

    QTest::newRow("A") << uint('A') << 65;
    QTest::newRow("Backspace") << 8u << 8;
    QTest::newRow("euro") << 0x20ACu << 128;
    QTest::newRow("S caron") << 0x0160u << 138;
    QTest::newRow("z caron") << 0x017Eu << 158;
    QTest::newRow("Y diaeresis") << 0x0178u << 159;
    QTest::newRow("no-break space") << 0xA0u << 160;
    QTest::newRow("N tilde") << 0xD1u << 209;
    QTest::newRow("y diaeresis") << 0xFFu << 255;
    // Windows-1252 assigns no character to 0x81, so the lookup must give -1 here and not pass the
    // number through as 129.
    QTest::newRow("C1 control 0x81") << 0x81u << -1;
    QTest::newRow("l stroke") << 0x0142u << -1;
    // The capital of long s is the plain S, and Greek capital mu is the capital of the micro sign.
    // The lookup must take the character as given: going through upper or lower case would find a
    // code for these two.
    QTest::newRow("long s") << 0x017Fu << -1;
    QTest::newRow("Greek capital mu") << 0x039Cu << -1;
    QTest::newRow("emoji") << 0x1F600u << -1;
}

void TestEntryRules::codePage()
{
    QFETCH(uint, character);
    QFETCH(int, code);
    QCOMPARE(history::windows1252Code(char32_t(character)), code);
}

// The length column is the number of characters already in the field before the key arrives. A
// letter typed at length 49 is therefore the 50th and passes, while one typed at length 50 would
// be the 51st and is refused.
void TestEntryRules::keyRule_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<uint>("typed");
    QTest::addColumn<int>("length");
    QTest::addColumn<KeyVerdict>("verdict");
    QTest::addColumn<QString>("message");

    // The texts are compared character for character. The wrong-character text depends on the kind
    // of field, and the length text also on its limit: Edad and CP share the first but differ in
    // the second.
    const QString letters = QStringLiteral("In this field, only letters are allowed");
    const QString letters50 = QStringLiteral("The maximum lenght in this field is 50 characters");
    const QString numbers = QStringLiteral("In this field, only numbers are allowed");
    const QString numbers3 = QStringLiteral("The maximum lenght in this field is 3 numbers");
    const QString numbers5 = QStringLiteral("The maximum lenght in this field is 5 numbers");
    const QString date = QStringLiteral("In this field, only mm/dd/yy numbers are allowed");
    const QString date8 = QStringLiteral("The maximum lenght in this field is 8 characters (mm/dd/yy)");
    const auto ok = KeyVerdict::Accepted;
    const auto no = KeyVerdict::NotAccepted;
    const auto full = KeyVerdict::TooLong;

    // The field name is kept as UTF-8 bytes because Profesión has an accent, and the loop below
    // converts it. Accepted rows leave the message empty, since refusalMessage must give an empty
    // text for that verdict.
    struct Case {
        const char* name;
        const char* field;
        char32_t typed;
        int length;
        KeyVerdict verdict;
        QString message;
    };
    // The rows with a full field fix the order of the checks: Backspace, Tab and Enter pass
    // whatever the length, then the kind of character is judged, and the length comes last. A "1"
    // typed into Apellido1 at 50 characters thus gets the letters message, not the length one. For
    // the number fields only the ASCII digits count, so a test that accepts any Unicode digit
    // would be too wide.
    const Case cases[] = {
        // Letters: A to Z, the accented letters the rule names, blank and hyphen.
        {"letters a", "Apellido1", U'a', 0, ok, {}},
        {"letters Z", "Apellido2", U'Z', 10, ok, {}},
        {"letters n tilde", "Nombre", U'ñ', 0, ok, {}},
        {"letters e acute", "Profesión", U'é', 0, ok, {}},
        {"letters c cedilla", "Apellido1", U'ç', 0, ok, {}},
        {"letters A grave", "Apellido1", U'À', 0, ok, {}},
        {"letters u diaeresis", "Apellido1", U'ü', 0, ok, {}},
        {"letters blank", "Nombre", U' ', 0, ok, {}},
        {"letters hyphen", "Apellido1", U'-', 0, ok, {}},
        // Letters the rule leaves out, directly or by their capital.
        {"letters sharp s", "Apellido1", U'ß', 0, no, letters},
        {"letters ae", "Apellido1", U'æ', 0, no, letters},
        {"letters o stroke", "Apellido1", U'ø', 0, no, letters},
        {"letters eth", "Apellido1", U'ð', 0, no, letters},
        {"letters thorn", "Apellido1", U'þ', 0, no, letters},
        {"letters y diaeresis", "Apellido1", U'ÿ', 0, no, letters},
        {"letters y acute", "Apellido1", U'ý', 0, no, letters},
        {"letters s caron", "Apellido1", U'š', 0, no, letters},
        {"letters times", "Apellido1", U'×', 0, no, letters},
        {"letters division", "Apellido1", U'÷', 0, no, letters},
        {"letters micro", "Apellido1", U'µ', 0, no, letters},
        {"letters digit", "Apellido1", U'7', 0, no, letters},
        {"letters full stop", "Apellido1", U'.', 0, no, letters},
        {"letters comma", "Apellido1", U',', 0, no, letters},
        {"letters apostrophe", "Apellido1", U'\'', 0, no, letters},
        // Outside the code page, even where the capital would be a plain letter.
        {"letters l stroke", "Apellido1", U'ł', 0, no, letters},
        {"letters long s", "Apellido1", U'ſ', 0, no, letters},
        {"letters dotless i", "Apellido1", U'ı', 0, no, letters},
        {"letters Greek alpha", "Nombre", U'α', 0, no, letters},
        // Control characters: Ctrl+C, Ctrl+V, Ctrl+X and Escape refused; 8, 9, 13 let through.
        {"letters Ctrl+C", "Apellido1", 3, 0, no, letters},
        {"letters Ctrl+V", "Apellido1", 22, 0, no, letters},
        {"letters Ctrl+X", "Apellido1", 24, 0, no, letters},
        {"letters Escape", "Apellido1", 27, 0, no, letters},
        {"letters Backspace", "Apellido1", 8, 0, ok, {}},
        {"letters Enter", "Apellido1", 13, 0, ok, {}},
        // The length: refused once 50 characters stand; Backspace, Enter and Tab still pass.
        {"letters 50th", "Apellido1", U'a', 49, ok, {}},
        {"letters 51st", "Apellido1", U'a', 50, full, letters50},
        {"letters over the limit", "Nombre", U'a', 60, full, letters50},
        {"letters Backspace when full", "Apellido1", 8, 50, ok, {}},
        {"letters Enter when full", "Apellido1", 13, 50, ok, {}},
        {"letters Tab when full", "Apellido1", 9, 50, ok, {}},
        {"letters wrong character when full", "Apellido1", U'1', 50, no, letters},
        // Digits, Edad (3) and CP (5).
        {"age 0", "Edad", U'0', 0, ok, {}},
        {"age 9", "Edad", U'9', 2, ok, {}},
        {"age letter", "Edad", U'a', 0, no, numbers},
        {"age slash", "Edad", U'/', 0, no, numbers},
        {"age blank", "Edad", U' ', 0, no, numbers},
        {"age Arabic-Indic one", "Edad", U'١', 0, no, numbers},
        {"age fullwidth one", "Edad", U'１', 0, no, numbers},
        {"age superscript two", "Edad", U'²', 0, no, numbers},
        {"age fourth digit", "Edad", U'4', 3, full, numbers3},
        {"age Backspace when full", "Edad", 8, 3, ok, {}},
        {"age Tab when full", "Edad", 9, 3, ok, {}},
        {"zip fifth digit", "CP", U'5', 4, ok, {}},
        {"zip sixth digit", "CP", U'6', 5, full, numbers5},
        {"zip hyphen", "CP", U'-', 0, no, numbers},
        {"zip Tab when full", "CP", 9, 5, ok, {}},
        // Date: digits and "/" only, 8 characters.
        {"date digit", "Fecha", U'1', 0, ok, {}},
        {"date slash", "Fecha", U'/', 2, ok, {}},
        {"date hyphen", "Fecha", U'-', 2, no, date},
        {"date full stop", "Fecha", U'.', 2, no, date},
        {"date letter", "Fecha", U'a', 0, no, date},
        {"date 8th", "Fecha", U'4', 7, ok, {}},
        {"date 9th", "Fecha", U'4', 8, full, date8},
        {"date after the rewrite", "Fecha", U'1', 10, full, date8},
        {"date Backspace after the rewrite", "Fecha", 8, 10, ok, {}},
        {"date Tab when full", "Fecha", 9, 10, ok, {}},
    };
    for (const Case& c : cases)
        QTest::newRow(c.name) << QString::fromUtf8(c.field) << uint(c.typed) << c.length << c.verdict
                              << c.message;
}

void TestEntryRules::keyRule()
{
    QFETCH(QString, field);
    QFETCH(uint, typed);
    QFETCH(int, length);
    QFETCH(KeyVerdict, verdict);
    QFETCH(QString, message);

    // A field without a key rule gives a null pointer. QVERIFY leaves the function at once, so the
    // dereference below is not reached in that case.
    const history::KeyRule* rule = history::keyRuleOf(field);
    QVERIFY(rule);
    const KeyVerdict got = history::judgeKey(*rule, char32_t(typed), length);
    QCOMPARE(got, verdict);
    // The message is asked for with the verdict just computed, not the expected one, so the row
    // checks the two functions chained together.
    QCOMPARE(history::refusalMessage(*rule, got), message);
}

// Fields are found by their exact name: dropping the accent of Profesión or the capital of Nombre
// finds no rule. The rows with 0 also hold the fields that must stay free of any key filter.
void TestEntryRules::rulesOfTheFields_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("maxLength"); // 0: no key rule

    QTest::newRow("CP") << "CP" << 5;
    QTest::newRow("Edad") << "Edad" << 3;
    QTest::newRow("Fecha") << "Fecha" << 8;
    QTest::newRow("Apellido1") << "Apellido1" << 50;
    QTest::newRow("Apellido2") << "Apellido2" << 50;
    QTest::newRow("Nombre") << "Nombre" << 50;
    QTest::newRow("Profesión") << QStringLiteral("Profesión") << 50;
    QTest::newRow("Índice") << QStringLiteral("Índice") << 0;
    QTest::newRow("EC") << "EC" << 0;
    QTest::newRow("Dirección") << QStringLiteral("Dirección") << 0;
    QTest::newRow("Honorarios") << "Honorarios" << 0;
    QTest::newRow("Observaciones") << "Observaciones" << 0;
    QTest::newRow("Profesion without accent") << "Profesion" << 0;
    QTest::newRow("nombre in small letters") << "nombre" << 0;
}

void TestEntryRules::rulesOfTheFields()
{
    QFETCH(QString, control);
    QFETCH(int, maxLength);
    const history::KeyRule* rule = history::keyRuleOf(control);
    // A null rule is folded into 0, which cannot be confused with a real limit because the limits
    // in the table are 3, 5, 8 and 50.
    QCOMPARE(rule ? rule->maxLength : 0, maxLength);
}

// The order is month, day, year, with one separator used throughout: "/", "-" or a full stop.
// Month and day may have one or two digits, the year two or four. An invalid QDate stands for a
// text that must be refused.
void TestEntryRules::recogniseDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date"); // invalid: not a date

    QTest::newRow("mm/dd/yyyy") << "03/07/2024" << QDate(2024, 3, 7);
    QTest::newRow("m/d/yyyy") << "3/7/2024" << QDate(2024, 3, 7);
    QTest::newRow("mm/dd/yy") << "03/07/24" << QDate(2024, 3, 7);
    QTest::newRow("month first") << "12/01/2023" << QDate(2023, 12, 1);
    QTest::newRow("hyphens") << "12-31-99" << QDate(1999, 12, 31);
    QTest::newRow("full stops") << "1.2.30" << QDate(1930, 1, 2);
    QTest::newRow("yy 00") << "1/1/00" << QDate(2000, 1, 1);
    // Two-digit years turn over between 29 and 30: 29 is read as 2029 and 30 as 1930. These two
    // rows pin the boundary from both sides.
    QTest::newRow("yy 29") << "1/1/29" << QDate(2029, 1, 1);
    QTest::newRow("yy 30") << "1/1/30" << QDate(1930, 1, 1);
    QTest::newRow("leap day") << "02/29/2024" << QDate(2024, 2, 29);
    QTest::newRow("last day") << "12/31/9999" << QDate(9999, 12, 31);
    QTest::newRow("blanks around") << " 03/07/2024 " << QDate(2024, 3, 7);
    QTest::newRow("no leap day") << "02/29/2023" << QDate();
    QTest::newRow("February 30") << "02/30/2024" << QDate();
    // A month above 12 is refused and not retried as a day, so "31/12/2024" does not become
    // December 31.
    QTest::newRow("day first") << "31/12/2024" << QDate();
    QTest::newRow("month 0") << "00/10/2024" << QDate();
    QTest::newRow("day 0") << "10/00/2024" << QDate();
    QTest::newRow("year 0000") << "01/01/0000" << QDate();
    QTest::newRow("three-digit year") << "3/7/202" << QDate();
    QTest::newRow("five-digit year") << "3/7/20245" << QDate();
    QTest::newRow("three-digit month") << "003/7/2024" << QDate();
    QTest::newRow("no year") << "3/7" << QDate();
    QTest::newRow("mixed separators") << "03/07-2024" << QDate();
    QTest::newRow("blank inside") << "03/ 07/2024" << QDate();
    QTest::newRow("words") << "yesterday" << QDate();
    QTest::newRow("digits only") << "03072024" << QDate();
    QTest::newRow("empty") << "" << QDate();
    QTest::newRow("fullwidth digits") << QStringLiteral("０３/07/2024") << QDate();
    QTest::newRow("ISO order") << "2024/03/07" << QDate();
}

void TestEntryRules::recogniseDate()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    const std::optional<QDate> got = history::recogniseDate(text);
    // Both sides must agree on whether there is a date at all. The value is compared only
    // afterwards, since reading an empty optional is undefined.
    QCOMPARE(got.has_value(), date.isValid());
    if (got)
        QCOMPARE(*got, date);
}

void TestEntryRules::dateText_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("text");
    QTest::newRow("padded") << QDate(2024, 3, 7) << "03/07/2024";
    QTest::newRow("two digits") << QDate(1999, 12, 31) << "12/31/1999";
    // The year is padded to four digits. Without the zero the text would end in "999", a
    // three-digit year that recogniseDate refuses, and the read-back below would fail.
    QTest::newRow("early year") << QDate(999, 1, 1) << "01/01/0999";
}

void TestEntryRules::dateText()
{
    QFETCH(QDate, date);
    QFETCH(QString, text);
    QCOMPARE(history::dateText(date), text);
    // What is written is read back as the same date.
    QCOMPARE(history::recogniseDate(text).value(), date);
}

void TestEntryRules::characterCount()
{
    QCOMPARE(history::characterCount(u"García"), 6);
    // The emoji takes two UTF-16 units, so the QString has size 4, but it counts as one character
    // and the result is 3. The literal is split before "b" because b is a hex digit and would
    // otherwise be read as part of the \x80 escape.
    QCOMPARE(history::characterCount(QString::fromUtf8("a\xF0\x9F\x98\x80" "b")), 3);
    QCOMPARE(history::characterCount(u""), 0);
}

// The rules are plain functions, so no application object is created. The moc output is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TestEntryRules)
#include "tst_entryrules.moc"
