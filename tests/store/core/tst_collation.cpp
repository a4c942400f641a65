// The Spanish order of the store: the sort key of one value against another, and a
// set ordered on a file in the order the keys give, ties in row id order, whether
// the file has its index of short fields or not.

#include "tests/store/StoreFixture.h"

#include "store/core/Collation.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

using store::text::SortKind;

namespace {

// Turns one value into its sort key. No value is passed as a null pointer, while an empty text
// keeps a non-null one, since constData never returns null. The null flag therefore has to come
// from the caller and can't be read off the size, which is 0 in both cases.
std::string keyOf(const QByteArray& utf8, bool null, SortKind kind, bool descending)
{
    std::string key;
    store::text::appendSortKey(key, null ? nullptr : reinterpret_cast<const unsigned char*>(utf8.constData()),
                               int(utf8.size()), kind, descending);
    return key;
}

// Byte by byte, a shorter key first on a common prefix, as the row sets compare them.
int compareKeys(const std::string& a, const std::string& b)
{
    // memcmp compares bytes as unsigned and doesn't stop at a zero byte, so a key may hold any
    // value. The length is cut to the shorter key so that neither is read past its end.
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0)
        return c < 0 ? -1 : 1;
    // The result is held to -1, 0 or 1, because the tests compare it for equality with an expected
    // value, and keyOrder with its negation too.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name. The keys are tested by themselves first. The ordered set is then held
// against an order worked out in memory from those same keys, so a wrong key rule shows in
// keyOrder and not in the set tests.
class TestCollation : public QObject {
    Q_OBJECT

private slots:
    void keyOrder_data();
    void keyOrder();
    void keysOfSeveralTerms();
    void orderedSetFollowsTheKeys_data();
    void orderedSetFollowsTheKeys();
    void fileOfAnyEncodingOrdersAlike_data();
    void fileOfAnyEncodingOrdersAlike();
};

// Each row gives the ascending answer only, as keyOrder derives the descending one by changing its
// sign. A new row therefore needs no twin with a and b swapped.
void TestCollation::keyOrder_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("expected"); // a against b: -1, 0 or 1

    // The kinds travel as int, matching the int column above and the QFETCH in keyOrder, which
    // casts them back. The type must be the same in all three places.
    const int text = int(SortKind::Text);
    const int number = int(SortKind::Number);
    const int date = int(SortKind::Date);
    QTest::newRow("letters") << text << QByteArray("abc") << QByteArray("abd") << -1;
    QTest::newRow("case does not count") << text << QByteArray("GARCIA") << QByteArray("garcia") << 0;
    // The literal is split before the last letter because a hex escape takes in every hex digit
    // that follows. Unsplit, the a would become part of \xAD. The other split literals below have
    // the same reason.
    QTest::newRow("accent does not count") << text << QByteArray("Garc\xC3\xAD" "a") << QByteArray("garcia") << 0;
    // The same í written as a plain i followed by the combining acute U+0301, so composed and
    // decomposed spellings must give equal keys.
    QTest::newRow("combining accent does not count") << text << QByteArray("Garci\xCC\x81" "a") << QByteArray("garcia") << 0;
    QTest::newRow("a prefix first") << text << QByteArray("Gar") << QByteArray("Garc") << -1;
    // The third letter decides: ñ is a letter of its own after n, so Nuñez follows Nunez whatever
    // comes later. Were the tilde dropped like an accent, the two would tie.
    QTest::newRow("n before ñ") << text << QByteArray("Nu\xC3\xB1" "ez") << QByteArray("Nunez") << 1;
    QTest::newRow("ñ before o") << text << QByteArray("\xC3\xB1") << QByteArray("o") << -1;
    QTest::newRow("Ñ is ñ") << text << QByteArray("\xC3\x91") << QByteArray("\xC3\xB1") << 0;
    QTest::newRow("ñ before ž") << text << QByteArray("\xC3\xB1") << QByteArray("\xC5\xBE") << -1;
    QTest::newRow("ASCII before Latin-1 letters") << text << QByteArray("~") << QByteArray("\xC3\x9F") << -1;
    // Code points alone would give the opposite answer, since ÿ is U+00FF and Ā is U+0100. They
    // are ranked by their base letters, y after a.
    QTest::newRow("ÿ against Ā (a)") << text << QByteArray("\xC3\xBF") << QByteArray("\xC4\x80") << 1;
    QTest::newRow("þ after ß") << text << QByteArray("\xC3\xBE") << QByteArray("\xC3\x9F") << 1;
    QTest::newRow("÷ before þ") << text << QByteArray("\xC3\xB7") << QByteArray("\xC3\xBE") << -1;
    QTest::newRow("þ before α") << text << QByteArray("\xC3\xBE") << QByteArray("\xCE\xB1") << -1;
    QTest::newRow("þ then a, against þ then b") << text << QByteArray("\xC3\xBE" "a") << QByteArray("\xC3\xBE" "b") << -1;
    QTest::newRow("Greek before CJK") << text << QByteArray("\xCE\xB1") << QByteArray("\xE4\xB8\xAD") << -1;
    QTest::newRow("CJK before an emoji") << text << QByteArray("\xE4\xB8\xAD") << QByteArray("\xF0\x9F\x98\x80") << -1;
    QTest::newRow("two emoji") << text << QByteArray("\xF0\x9F\x98\x81") << QByteArray("\xF0\x9F\x98\x80") << 1;
    // The first characters tie, so this row shows that the comparison carries on at the right byte
    // after a rank of several bytes and finds a before b.
    QTest::newRow("a long rank, then a short one")
        << text << QByteArray("\xE4\xB8\xAD" "a") << QByteArray("\xE4\xB8\xAD" "b") << -1;
    // 0xFF can't occur in UTF-8. This row and the next fix its place between the letters and the
    // emoji, so even malformed text has a definite order.
    QTest::newRow("malformed byte after letters") << text << QByteArray("\xFF") << QByteArray("z") << 1;
    QTest::newRow("malformed byte before an emoji") << text << QByteArray("\xFF") << QByteArray("\xF0\x9F\x98\x80") << -1;
    // The one row with a null QByteArray, which keyOrder passes on as no value. Descending, the
    // sign turns and no value comes last.
    QTest::newRow("no value before a text") << text << QByteArray() << QByteArray("a") << -1;
    QTest::newRow("space before letters") << text << QByteArray("de la") << QByteArray("dela") << -1;
    QTest::newRow("numbers by value") << number << QByteArray("9") << QByteArray("10") << -1;
    QTest::newRow("leading zeros do not count") << number << QByteArray("007") << QByteArray("7") << 0;
    QTest::newRow("a number before a text") << number << QByteArray("99") << QByteArray("a") << -1;
    // Neither number fits a 64-bit integer, so the key must cope with values of hundreds of digits
    // and still tell 300 nines from 299.
    QTest::newRow("a long number") << number << QByteArray(300, '9') << QByteArray(299, '9') << 1;
    QTest::newRow("dates by day") << date << QByteArray("12/31/1999") << QByteArray("1/1/2000") << -1;
    // Year 29 sorts after year 30, so the two fall in different centuries, as 2029 against 1930.
    // The next row ties 03 to 2003.
    QTest::newRow("two-digit years") << date << QByteArray("1/1/29") << QByteArray("1/1/30") << 1;
    QTest::newRow("same day, two ways") << date << QByteArray("01/02/2003") << QByteArray("1/2/03") << 0;
    // February has no 30th day, so the value is ranked as a text even under the date kind, and
    // texts follow the dates, as they follow the numbers above.
    QTest::newRow("an impossible date is a text, after dates") << date << QByteArray("2/30/2000") << QByteArray("1/1/2000") << 1;
}

void TestCollation::keyOrder()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, expected);
    const auto k = SortKind(kind);
    // Run once ascending and once descending with the sign of the answer turned. An expected 0
    // stays 0, so values that tie must tie in both directions.
    QCOMPARE(compareKeys(keyOf(a, a.isNull(), k, false), keyOf(b, b.isNull(), k, false)), expected);
    QCOMPARE(compareKeys(keyOf(a, a.isNull(), k, true), keyOf(b, b.isNull(), k, true)), -expected);
}

// Joins the keys of two terms in one string, as an ORDER BY with several columns needs. Each key
// has to mark its own end: in the first case the bare texts would run together as Garzzz and
// Garcaaa, and z against c would put Gar last, where -1 is expected.
void TestCollation::keysOfSeveralTerms()
{
    // The first term decides, whatever follows it; a term that is a prefix of the
    // other comes first, ascending or descending.
    const struct {
        const char* a1;
        const char* a2;
        const char* b1;
        const char* b2;
        bool firstDescending;
        int expected;
    } cases[] = {
        {"Gar", "zzz", "Garc", "aaa", false, -1},
        {"Gar", "zzz", "Garc", "aaa", true, 1},
        {"Garc", "a", "Garc", "b", true, -1},
        {"Ruiz", "\xE4\xB8\xAD", "Ruiz", "b", false, 1},
        {"Ruiz", "\xE4\xB8\xAD", "Ruiz", "b", true, 1},
        {"\xE4\xB8\xAD", "a", "b", "z", true, -1},
    };
    for (const auto& c : cases) {
        std::string a = keyOf(c.a1, false, SortKind::Text, c.firstDescending);
        std::string b = keyOf(c.b1, false, SortKind::Text, c.firstDescending);
        // The second term is ascending in every case, so only the first one turns with
        // firstDescending. The two Ruiz cases tie on the first term and expect 1 both ways, which
        // shows that the direction of one term doesn't leak into the next.
        store::text::appendSortKey(a, reinterpret_cast<const unsigned char*>(c.a2), int(std::strlen(c.a2)),
                                   SortKind::Text, false);
        store::text::appendSortKey(b, reinterpret_cast<const unsigned char*>(c.b2), int(std::strlen(c.b2)),
                                   SortKind::Text, false);
        QCOMPARE(compareKeys(a, b), c.expected);
    }
}

void TestCollation::orderedSetFollowsTheKeys_data()
{
    QTest::addColumn<bool>("indexed");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("spread"); // row ids far apart and of both signs, else close together
    QTest::newRow("a few rows, from the table") << false << 40 << true;
    QTest::newRow("a few rows, from the index") << true << 40 << true;
    QTest::newRow("many rows, from the table") << false << 1500 << true;
    QTest::newRow("many rows, from the index") << true << 1500 << true;
    QTest::newRow("many rows close together, from the index") << true << 1500 << false;
    // Enough rows that their keys are made, and their order found, by two threads.
    QTest::newRow("rows enough for two threads, from the index") << true << 70000 << true;
}

// Fills a table with repeating values, works out the wanted order in memory from the sort keys,
// then asks the store for the same order through SQL and compares the row ids one by one. The
// table is read either as it was made or from its compacted copy.
void TestCollation::orderedSetFollowsTheKeys()
{
    QFETCH(bool, indexed);
    QFETCH(int, rows);
    QFETCH(bool, spread);
    // Surnames alike for far more than eight bytes, accents, ñ, long ranks, no
    // value; names and ages repeated, so that many rows tie on the first terms and
    // some on all of them.
    const QStringList surnames = {
        QStringLiteral("García"),  QStringLiteral("GARCIA"),   QStringLiteral("Garcia de la Fuente y Martínez"),
        QStringLiteral("Garcia de la Fuente y Martín"), QStringLiteral("Muñoz"), QStringLiteral("Munoz"),
        QStringLiteral("Núñez"),   QStringLiteral("中村"),      QStringLiteral("Ōta"),
        QStringLiteral(""),        QString(),                   QStringLiteral("Ñandú"),
        QStringLiteral("Pérez-Llorca Rodríguez de Castro"),    QStringLiteral("Perez-Llorca Rodriguez de Castro"),
    };
    const QStringList names = {QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("Ángel"),
                               QStringLiteral("José María"), QString(), QStringLiteral("😀")};
    const QStringList ages = {QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("010"), QString(),
                              QStringLiteral("cuarenta")};
    // The fixed seed makes the same rows on each run, so a failure can be repeated. Adding or
    // moving a draw below changes all the data that follows.
    std::mt19937 random(7);
    std::vector<fixture::Row> made;
    std::vector<qint64> indices;
    for (int i = 0; i < rows; ++i) {
        // Row ids of every size and sign, in no order, so that every byte of them counts.
        qint64 indice = spread ? qint64(random() % 1000000) * 1000 + i : qint64(rows - i) * 3;
        // The extra -1 keeps 0 from staying 0 when its sign is turned: it becomes -1.
        if (spread && i % 7 == 0)
            indice = -indice - 1;
        // 2 to the 40th is far above the thousand million or so reached so far, so the upper bytes
        // of the row id are used too. It also lifts a row that was just made negative back above
        // zero.
        if (spread && i % 11 == 0)
            indice += qint64(1) << 40;
        indices.push_back(indice);
        // The order of the fields matters: the key loop below finds surname, name and age at
        // positions 1, 2 and 3, after the row id at 0.
        fixture::Row row{{QStringLiteral("Índice"), indice}};
        const QString surname = surnames[int(random() % surnames.size())];
        const QString name = names[int(random() % names.size())];
        const QString age = ages[int(random() % ages.size())];
        // A null QString becomes an empty QVariant by hand, because v.isNull() below must tell no
        // value from an empty text, and surnames holds both.
        row.push_back({QStringLiteral("Apellido1"), surname.isNull() ? QVariant() : QVariant(surname)});
        row.push_back({QStringLiteral("Nombre"), name.isNull() ? QVariant() : QVariant(name)});
        row.push_back({QStringLiteral("Edad"), age.isNull() ? QVariant() : QVariant(age)});
        made.push_back(row);
    }
    // Declared before the sources that read from it, so it is destroyed after them and the folder
    // goes only once they are done with its files.
    QTemporaryDir dir;
    const QString madePath = dir.filePath(QStringLiteral("Made.dat"));
    store::createDatabase(madePath);
    QVERIFY(fixture::insertRows(madePath, made));
    QString path = madePath;
    if (indexed) {
        path = dir.filePath(QStringLiteral("Datos.dat"));
        store::CompactDatabase(madePath, path);
    }

    // What the keys say, compared one pair at a time.
    struct Expected {
        std::string key;
        qint64 indice;
    };
    std::vector<Expected> expected;
    for (std::size_t i = 0; i < made.size(); ++i) {
        Expected e{{}, indices[i]};
        // Directions and kinds mirror the ORDER BY below: Apellido1 ascending, Nombre descending,
        // Edad ascending and by number. A change to one needs the same change to the other.
        const bool descending[3] = {false, true, false};
        const SortKind kinds[3] = {SortKind::Text, SortKind::Text, SortKind::Number};
        for (int t = 0; t < 3; ++t) {
            const QVariant& v = made[i][std::size_t(t + 1)].second;
            // Kept in a named variable because the key is built from a pointer into it. A
            // temporary would be gone before the call.
            const QByteArray utf8 = v.toString().toUtf8();
            store::text::appendSortKey(e.key, v.isNull() ? nullptr : reinterpret_cast<const unsigned char*>(utf8.constData()),
                                       int(utf8.size()), kinds[t], descending[t]);
        }
        expected.push_back(std::move(e));
    }
    std::sort(expected.begin(), expected.end(), [](const Expected& a, const Expected& b) {
        // Ties go by ascending row id, even though one term is descending. Without this rule
        // std::sort could leave equal keys in any order and the lists would not match.
        const int c = compareKeys(a.key, b.key);
        return c != 0 ? c < 0 : a.indice < b.indice;
    });
    QStringList wanted;
    for (const Expected& e : expected)
        wanted << QString::number(e.indice);

    fixture::Source ordered(path, QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 ASC, "
                                                 "CONSULTA.Nombre DESC, CONSULTA.Edad ASC;"));
    QCOMPARE(fixture::column(ordered.rs(), QStringLiteral("Índice")), wanted);

    // The whole table comes in row id order.
    std::sort(indices.begin(), indices.end());
    // Sorting indices in place is possible only from here on, since the loop that built expected
    // paired indices[i] with made[i].
    QStringList byRowid;
    for (qint64 indice : indices)
        byRowid << QString::number(indice);
    fixture::Source whole(path, QStringLiteral("SELECT * FROM CONSULTA"));
    QCOMPARE(fixture::column(whole.rs(), QStringLiteral("Índice")), byRowid);
}

void TestCollation::fileOfAnyEncodingOrdersAlike_data()
{
    QTest::addColumn<QString>("encoding"); // a file another program made may keep its texts in UTF-16
    QTest::newRow("UTF-8") << QStringLiteral("UTF-8");
    QTest::newRow("UTF-16le") << QStringLiteral("UTF-16le");
    QTest::newRow("UTF-16be") << QStringLiteral("UTF-16be");
}

void TestCollation::fileOfAnyEncodingOrdersAlike()
{
    QFETCH(QString, encoding);
    QTemporaryDir dir;
    const QString madePath = dir.filePath(QStringLiteral("Made.dat"));
    QVERIFY(testsupport::execSql(madePath, QStringLiteral("PRAGMA encoding = '%1'; ").arg(encoding)
                                                + fixture::tableSql(QStringLiteral("INTEGER PRIMARY KEY"))));
    const QStringList surnames = {QStringLiteral("Zapata"), QStringLiteral("Ñandú"), QStringLiteral("Álvarez"),
                                  QStringLiteral("Nuño"), QStringLiteral("nube")};
    std::vector<fixture::Row> made;
    for (int i = 0; i < surnames.size(); ++i)
        made.push_back({{QStringLiteral("Índice"), qint64(i + 1)}, {QStringLiteral("Apellido1"), surnames[i]}});
    QVERIFY(fixture::insertRows(madePath, made));
    // From the index of short fields, as a start leaves the file.
    const QString path = dir.filePath(QStringLiteral("Datos.dat"));
    store::CompactDatabase(madePath, path);
    fixture::Source ordered(path, QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 ASC;"));
    // Plain byte order would give Nuño, Zapata, nube, Álvarez, Ñandú. Here case and accents don't
    // count, nube precedes Nuño as b comes before ñ, and Ñandú follows all the names in N.
    QCOMPARE(fixture::column(ordered.rs(), QStringLiteral("Apellido1")),
             QStringList({QStringLiteral("Álvarez"), QStringLiteral("nube"), QStringLiteral("Nuño"),
                          QStringLiteral("Ñandú"), QStringLiteral("Zapata")}));
}

// Starts the tests without a GUI application. The moc file is included below because the class
// with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCollation)
#include "tst_collation.moc"
