// The Like matcher: wildcards, sets and ranges, letter case and accents, ñ.

#include "store/core/Like.h"

#include <QTest>

using store::LikePattern;

// Qt Test pairs a slot with the one named after it plus _data: the _data slot builds a table, and
// the test slot runs once for each row, fetching the row's values by column name. A slot renamed
// without its partner loses its table.
class TestLike : public QObject {
    Q_OBJECT
private slots:
    void matches_data();
    void matches();
    void badPatterns_data();
    void badPatterns();
    void matchesUtf8Bytes();
};

void TestLike::matches_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");

    // A beginning typed by the user, with the appended *.
    QTest::newRow("prefix") << "Gar*" << "García" << true;
    QTest::newRow("prefix, other case") << "gar*" << "GARCÍA" << true;
    QTest::newRow("prefix, no accent typed") << "Garcia*" << "García" << true;
    QTest::newRow("prefix, accent typed, none stored") << "García*" << "Garcia" << true;
    QTest::newRow("prefix not at start") << "Gar*" << "Agar" << false;
    QTest::newRow("exact, shorter text") << "Garcia" << "Garc" << false;
    QTest::newRow("exact, longer text") << "Garc" << "Garcia" << false;
    QTest::newRow("capital accent") << "ÁLVAREZ" << "álvarez" << true;
    QTest::newRow("umlaut and cedilla") << "guell*" << "Güell Çà" << true;
    QTest::newRow("accents: c") << "*c*" << "Ç" << true;

    // * and ?
    QTest::newRow("leading *") << "*ez" << "Pérez" << true;
    QTest::newRow("inner *") << "*ar*" << "Álvarez" << true;
    // Without a leading * the text must begin with a, and banana begins with b. The next row adds
    // the *: its three letters a then fall on positions 1, 3 and 5 of banana, the last one at the
    // very end as the pattern requires.
    QTest::newRow("* backtracks") << "a*a*a" << "banana" << false;
    QTest::newRow("* backtracks 2") << "*a*a*a" << "banana" << true;
    QTest::newRow("** same as *") << "**" << "anything" << true;
    QTest::newRow("? is one character") << "?lvarez" << "Álvarez" << true;
    QTest::newRow("? needs a character") << "?" << "" << false;
    // The emoji takes two UTF-16 units in a QString and four bytes in UTF-8, yet ? must take it
    // whole; counting UTF-16 units would turn this row and the next around.
    QTest::newRow("? is one emoji") << "a?b" << "a😀b" << true;
    QTest::newRow("?? not one emoji") << "a??b" << "a😀b" << false;
    QTest::newRow("* over CR LF") << "*\r\n*" << "line1\r\nline2" << true;
    // a word inside a long note, where the search passes over what cannot begin it
    QTest::newRow("word in a note, other case") << "*lumbar*" << "Dolor de espalda. LUMBALGIA, dolor LUMBAR agudo." << true;
    QTest::newRow("word in a note, accented") << "*lumbar*" << "Dolor lúmbar desde ayer" << true;
    QTest::newRow("word in a note, combining accent") << "*lumbar*" << QString::fromUtf8("dolor lu\xCC\x81mbar") << true;
    // The literal is cut in two because b and a are hex digits: written together, the \x81 escape
    // would swallow them.
    QTest::newRow("word in a note, after a combining accent") << "*bar*" << QString::fromUtf8("e\xCC\x81" "bar") << true;
    QTest::newRow("word in a note, almost") << "*lumbar*" << "lumba lumbr lumbago umbar" << false;
    QTest::newRow("word at the very end") << "*ar" << "Álvarez Aguilar" << true;
    QTest::newRow("word then digits") << "*t#*" << "tos, t3 fiebre" << true;
    // far into a note, where the search goes sixteen bytes at a time
    const QString filler = QStringLiteral("Dolor de espalda irradiado, sin fiebre; ");
    QTest::newRow("long note, word at the end") << "*lumbar*" << filler + filler + "LUMBAR" << true;
    // Fifteen x put the l in byte 15, the last of the first sixteen, and umbar in the next block,
    // so the word has to be found across the edge.
    QTest::newRow("long note, word at a block's edge") << "*lumbar*" << QString(15, 'x') + "lumbar" + filler << true;
    QTest::newRow("long note, accented kin") << "*lumbar*" << filler + QStringLiteral("ĺumbar") << true;
    // Ł has no decomposition in Unicode, unlike ĺ in the row above, so taking off combining
    // accents would not be enough to reach l.
    QTest::newRow("long note, stroked letter") << "*lumbar*" << filler + QStringLiteral("Łumbar") << true;
    QTest::newRow("long note, after three-byte characters") << "*lumbar*" << QStringLiteral("“dolor” € ") + filler + "lumbar" << true;
    QTest::newRow("long note, only beginnings") << "*lumbar*" << filler + QString(40, 'l') + "umba lumbr" << false;
    QTest::newRow("long note, second word after the first") << "*dolor*fiebre*" << filler + filler << true;
    // A fiebre followed by a dolor is there, in the second copy of the filler, but the pattern has
    // no * after dolor and the text ends in a semicolon and a space.
    QTest::newRow("long note, second word missing") << "*fiebre*dolor" << filler + filler << false;

    // the empty text and the empty pattern
    QTest::newRow("* matches empty") << "*" << "" << true;
    QTest::newRow("empty matches empty") << "" << "" << true;
    QTest::newRow("empty pattern, text") << "" << "a" << false;

    // # one digit
    QTest::newRow("# digit") << "#" << "7" << true;
    QTest::newRow("# not letter") << "#" << "a" << false;
    QTest::newRow("date shape") << "##/##/####" << "05/02/1990" << true;
    QTest::newRow("date shape, short") << "##/##/####" << "5/2/1990" << false;

    // sets, ranges, negation
    QTest::newRow("set") << "[abc]x" << "bx" << true;
    QTest::newRow("set, miss") << "[abc]x" << "dx" << false;
    QTest::newRow("range with accent") << "[a-c]*" << "Álvarez" << true;
    QTest::newRow("range, miss") << "[a-c]*" << "Dávila" << false;
    QTest::newRow("negated range") << "[!a-c]*" << "Dávila" << true;
    QTest::newRow("negated range, accent") << "[!a-c]*" << "Álvarez" << false;
    QTest::newRow("range, capital bounds") << "[A-C]*" << "bravo" << true;
    QTest::newRow("set of *") << "[*]*" << "*x" << true;
    QTest::newRow("set of ?") << "[?]" << "?" << true;
    QTest::newRow("set of ?, miss") << "[?]" << "a" << false;
    QTest::newRow("set of #") << "[#]1" << "#1" << true;
    QTest::newRow("set of [") << "[[]*" << "[x" << true;
    QTest::newRow("set of [, then a letter") << "[[]a*" << "[abc" << true;
    QTest::newRow("set of [, not the letter alone") << "[[]a*" << "abc" << false;
    QTest::newRow("] alone is itself") << "a]*" << "a]b" << true;
    QTest::newRow("dash at end of set") << "[a-]" << "-" << true;
    // A ! straight before the closing ] is a member of the set, not a negation of nothing.
    QTest::newRow("[!] is !") << "[!]" << "!" << true;

    // ñ is a letter of its own, after n
    QTest::newRow("ñ is not n") << "Nu*" << "Ñu" << false;
    QTest::newRow("n is not ñ") << "Ñ*" << "Nuño" << false;
    QTest::newRow("ñ either case") << "ñ*" << "Ñandú" << true;
    QTest::newRow("ñ inside") << "Nu?ez" << "Núñez" << true;
    QTest::newRow("ñ in range n-o") << "[m-o]*" << "Ñu" << true;
    QTest::newRow("ñ not in range a-n") << "[a-n]*" << "ñu" << false;
    // ñ is U+00F1, far above z at U+007A, so a range compared by code point would miss it. Its
    // place between n and o puts it in a-z and m-o but outside a-n.
    QTest::newRow("ñ in range a-z") << "[a-z]" << "ñ" << true;

    // % and _ stand for themselves
    QTest::newRow("% literal") << "100%" << "100%" << true;
    QTest::newRow("% not a wildcard") << "100%" << "1000" << false;
    QTest::newRow("_ literal") << "a_b" << "a_b" << true;
    QTest::newRow("_ not a wildcard") << "a_b" << "axb" << false;

    // apostrophes (already unquoted) and other text
    QTest::newRow("apostrophe") << "O'Neill*" << "O'Neill Smith" << true;
    QTest::newRow("combining accent in text") << "José" << QString::fromUtf8("Jose\xCC\x81") << true;
    // The ? takes the e together with the accent that follows it; were they two characters, the
    // accent would be left over and the match would fail.
    QTest::newRow("combining accent counts as one") << "Jos?" << QString::fromUtf8("Jose\xCC\x81") << true;
    QTest::newRow("emoji literal") << "😀*" << "😀x" << true;
    QTest::newRow("greek case") << "αβ*" << "ΑΒΓ" << true;
    QTest::newRow("spaces count") << "de la*" << "delas" << false;
}

void TestLike::matches()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QString error;
    std::optional<LikePattern> lp = LikePattern::compile(pattern, &error);
    // On failure QVERIFY2 prints the message from compile() and returns from the slot, so an empty
    // lp is not dereferenced on the next line.
    QVERIFY2(lp.has_value(), qPrintable(error));
    QCOMPARE(lp->matches(text), expected);
}

void TestLike::badPatterns_data()
{
    QTest::addColumn<QString>("pattern");
    // The range as the message words it, in lower case and without accents, where from and to keep
    // the letters as typed: [É-a] gives e-a here but É and a there.
    QTest::addColumn<QString>("mentions");
    QTest::addColumn<bool>("backward"); // else a set never closed
    QTest::addColumn<QString>("from");  // a backward range's ends, as written
    QTest::addColumn<QString>("to");
    QTest::newRow("unclosed set") << "[abc*" << "[" << false << "" << "";
    QTest::newRow("unclosed set at end") << "Gar[" << "[" << false << "" << "";
    QTest::newRow("[ alone") << "[" << "[" << false << "" << "";
    QTest::newRow("[a") << "[a" << "[" << false << "" << "";
    QTest::newRow("negated, unclosed") << "[!a" << "[" << false << "" << "";
    QTest::newRow("range never closed") << "[a-" << "[" << false << "" << "";
    QTest::newRow("backward range") << "[z-a]*" << "z-a" << true << "z" << "a";
    QTest::newRow("backward range, no *") << "[z-a]" << "z-a" << true << "z" << "a";
    QTest::newRow("backward range, capitals kept") << "[Z-a]" << "z-a" << true << "Z" << "a";
    QTest::newRow("backward range, accent kept") << "[É-a]" << "e-a" << true << "É" << "a";
    QTest::newRow("backward range, combining accent kept")
        << QString::fromUtf8("[e\xCC\x81-a]") << "e-a" << true << QString::fromUtf8("e\xCC\x81") << "a";
    QTest::newRow("backward range, ñ after n") << "[ñ-n]" << "ñ-n" << true << "ñ" << "n";
    // Two things are wrong here, and the backward range is the one reported: it can be seen at the
    // a, before the end of the pattern shows that no ] comes.
    QTest::newRow("backward range before the set closes") << "[b-a" << "b-a" << true << "b" << "a";
    QTest::newRow("second set backward") << "x[a-c]y[z-a]" << "z-a" << true << "z" << "a";
}

void TestLike::badPatterns()
{
    QFETCH(QString, pattern);
    QFETCH(QString, mentions);
    QFETCH(bool, backward);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QString error;
    QVERIFY(!LikePattern::compile(pattern, &error).has_value());
    QVERIFY2(error.contains(mentions) && error.contains(pattern), qPrintable(error));

    store::LikeFault fault;
    // The message pointer may be null; the fault is filled in without it.
    QVERIFY(!LikePattern::compile(pattern, nullptr, &fault).has_value());
    QCOMPARE(fault.kind, backward ? store::LikeFault::Kind::BackwardRange : store::LikeFault::Kind::UnclosedSet);
    QCOMPARE(fault.rangeFrom, from);
    QCOMPARE(fault.rangeTo, to);
}

void TestLike::matchesUtf8Bytes()
{
    // Values come from SQLite as UTF-8 bytes, not always terminated where they end.
    const auto lp = LikePattern::compile(u"ib??ez", nullptr);
    QVERIFY(lp);
    const QByteArray buffer = QStringLiteral("IbáñezXYZ").toUtf8();
    // Ibáñez is 8 bytes, since á and ñ take two each. With that length the XYZ behind it is out of
    // sight; with 9 the X comes in and the pattern, which ends at z, no longer fits.
    const int length = int(QStringLiteral("Ibáñez").toUtf8().size());
    QVERIFY(lp->matches(reinterpret_cast<const unsigned char*>(buffer.constData()), length));
    QVERIFY(!lp->matches(reinterpret_cast<const unsigned char*>(buffer.constData()), length + 1));
    // A malformed byte is one character and matches nothing but ? or *.
    const QByteArray bad("ib\xFF\xFF" "ez", 6);
    QVERIFY(lp->matches(reinterpret_cast<const unsigned char*>(bad.constData()), int(bad.size())));
    // Over bytes that are not all UTF-8, far into a text, a * stops where the
    // decoding does: an overlong form is the letter it spells.
    const struct {
        const char* pattern;
        // E0 81 AC spells 6C, the letter l, in three bytes: 1 shifted left by 6 is 40, and 2C
        // added gives 6C. C1 AC would work out to 6C as well, but is expected not to match. In the
        // fourth row the * has to take the l and its accent together before umbar; in the last the
        // accent stands inside the word and is passed over.
        QByteArray bytes;
        bool expected;
    } raw[] = {
        {"*lumbar*", QByteArray("dolor de espalda \xE0\x81\xAC" "umbar"), true},
        {"*lumbar*", QByteArray("dolor de espalda \xC1\xAC" "umbar"), false},
        {"*lumbar*", QByteArray("dolor de espalda \x80\xBF\xFF lumbar"), true},
        {"*umbar", QByteArray("dolor de espalda l\xCC\x81umbar"), true},
        {"*umbar*", QByteArray("dolor de espalda lumba\xCC\x81r"), true},
    };
    for (const auto& c : raw) {
        const auto p = LikePattern::compile(QString::fromUtf8(c.pattern), nullptr);
        QVERIFY(p);
        QCOMPARE(p->matches(reinterpret_cast<const unsigned char*>(c.bytes.constData()), int(c.bytes.size())),
                 c.expected);
    }
}

// No application object is made: the matcher needs no event loop. The moc output is included below
// because the Q_OBJECT class is declared in this .cpp.
QTEST_APPLESS_MAIN(TestLike)
#include "tst_like.moc"
