// Bound boxes holding very long texts: every character shown, given back to the
// store unchanged, and a change made by the user stored with the rest intact.

#include "app/DataControl.h"
#include "app/FieldText.h"
#include "store/sqlite/Compaction.h"
#include "store/core/RowSet.h"
#include "tests/support/DatabaseFixture.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString longParagraph(int size)
{
    QString t;
    t.reserve(size);
    for (int i = 0; t.size() < size; ++i)
        t += (i % 9 == 8) ? QLatin1Char(' ') : QChar(u'a' + i % 26);
    return t;
}

} // namespace

class LongTextsTest : public QObject {
    Q_OBJECT
private slots:
    void multiLineBox_data();
    void multiLineBox();
    void singleLineBox();
};

void LongTextsTest::multiLineBox_data()
{
    QTest::addColumn<QString>("text");
    const QString paragraph = longParagraph(300000);
    QTest::newRow("one long paragraph") << paragraph;
    QTest::newRow("long paragraphs between short lines")
        << QStringLiteral("Primera\r\n") + paragraph + QStringLiteral("\r\n\r\nfin\r\n") + paragraph.left(9000);
    QTest::newRow("no spaces at all") << QString(20000, QLatin1Char('x'));
    QTest::newRow("holds a word joiner itself") << paragraph.left(10000) + QChar(0x2060) + paragraph.left(10000);
}

void LongTextsTest::multiLineBox()
{
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Datos.dat"));
    store::createDemoDatabase(path, 2, 1);
    QVERIFY(testsupport::setStored(path, 1, QStringLiteral("Anamnesis"), text));

    app::DataControl data;
    QPlainTextEdit box;
    data.bind(&box, QStringLiteral("Anamnesis"));
    data.source().setDatabaseName(path);
    data.source().refresh();

    QCOMPARE(app::shownText(&box), text); // every character shown
    QCOMPARE(app::boundText(&box), text);

    // Typed at the end, and a line break typed in the middle of the long paragraph.
    store::RowSet& rows = data.source().rowSet();
    rows.edit();
    box.moveCursor(QTextCursor::End);
    QTest::keyClicks(&box, QStringLiteral("anadido"));
    QTextCursor cursor = box.textCursor();
    cursor.setPosition(5000);
    box.setTextCursor(cursor);
    QTest::keyClick(&box, Qt::Key_Return);
    QString expected = text + QStringLiteral("anadido");
    // The break lands where the user put it, counted in characters of the text.
    // What precedes the cursor on screen is the text up to it: display lines joined,
    // paragraph breaks as CR LF.
    const QString shownBefore = box.document()->toRawText().left(5000);
    qsizetype at = 0;
    for (qsizetype i = 0; i < shownBefore.size(); ++i) {
        if (shownBefore[i] == QChar(0x2060) && i + 1 < shownBefore.size() && shownBefore[i + 1] == QChar::ParagraphSeparator)
            ++i;
        else
            at += shownBefore[i] == QChar::ParagraphSeparator ? 2 : 1;
    }
    expected.insert(at, QStringLiteral("\r\n"));
    QCOMPARE(app::boundText(&box), expected);
    rows.update();
    QCOMPARE(rows.field("Anamnesis").text(), expected);
}

void LongTextsTest::singleLineBox()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Datos.dat"));
    store::createDemoDatabase(path, 2, 1);
    const QString text = longParagraph(200000) + QStringLiteral("\r\nfin");
    QVERIFY(testsupport::setStored(path, 1, QStringLiteral("Dirección"), text));

    app::DataControl data;
    QLineEdit box;
    data.bind(&box, QStringLiteral("Dirección"));
    data.source().setDatabaseName(path);
    data.source().refresh();
    QCOMPARE(app::boundText(&box), text);
    QCOMPARE(app::shownText(&box), text);
    QVERIFY(!box.toolTip().isEmpty()); // says that only the beginning is shown

    // The user changes the beginning: the rest stays.
    data.source().rowSet().edit();
    box.setCursorPosition(0);
    QTest::keyClicks(&box, QStringLiteral("Calle "));
    QCOMPARE(app::boundText(&box), QStringLiteral("Calle ") + text);
    data.source().rowSet().update();
    QCOMPARE(data.source().rowSet().field("Dirección").text(), QStringLiteral("Calle ") + text);

    // A short value shown after it is shown whole, with nothing of the long one kept.
    data.source().rowSet().moveNext();
    const QString shortOne = data.source().rowSet().field("Dirección").text();
    QCOMPARE(box.text(), shortOne);
    QCOMPARE(app::boundText(&box), shortOne);
    QTest::keyClicks(&box, QStringLiteral("x"));
    QCOMPARE(app::boundText(&box), box.text());
}

QTEST_MAIN(LongTextsTest)
#include "tst_longtexts.moc"
