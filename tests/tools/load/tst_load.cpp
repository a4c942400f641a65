// The load program: its judgement of what the desks' Updates left on the server,
// tried on outcomes a sound store never gives (an Update written over unseen, one
// stored otherwise than typed, a refused one stored all the same); and a short run
// of three desks on the test run's server, which must pass its checks, and fail
// them on a server that quietly keeps a field's old value. The run's part skips
// itself without a server (TAVOLMERA_TEST_SERVER).

#include "tools/load/LoadChecks.h"

#include "store/server/PgConnection.h"
#include "store/sqlite/Compaction.h"
#include "store/core/StoreError.h"
#include "tests/support/DatabaseFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using load::Outcome;
using load::Typed;
using load::UpdateTried;

namespace {

// The values a desk types for a name: the name in Teléfono, a note after it.
Typed typed(const QString& name)
{
    return {store::FieldValue(name), store::FieldValue(name + QStringLiteral(" notes\r\n"))};
}

UpdateTried tried(int desk, qint64 row, Outcome outcome, const QString& found, const QString& typedName)
{
    UpdateTried u;
    u.desk = desk;
    u.row = row;
    u.outcome = outcome;
    u.found = typed(found);
    u.typed = typed(typedName);
    if (outcome == Outcome::Failed)
        u.failure = QStringLiteral("the connection to the server was lost");
    return u;
}

using Updates = std::vector<UpdateTried>;
using Held = std::map<qint64, Typed>;

} // namespace

Q_DECLARE_METATYPE(Updates)
Q_DECLARE_METATYPE(Held)

class TestLoad : public QObject {
    Q_OBJECT
private slots:
    void judgement_data();
    void judgement();
    void shortRunOnTheServer_data();
    void shortRunOnTheServer();
};

void TestLoad::judgement_data()
{
    QTest::addColumn<Updates>("updates");
    QTest::addColumn<Held>("held");
    QTest::addColumn<bool>("notAsTyped");
    QTest::addColumn<bool>("lost");

    const Outcome stored = Outcome::Stored;
    const Outcome atEdit = Outcome::RefusedAtEdit;
    const Outcome atUpdate = Outcome::RefusedAtUpdate;
    // History 7 held "before" before the run; "a", "b"... are what desks typed.
    QTest::newRow("one after another, the late one refused")
        << Updates{tried(1, 7, stored, "before", "a"), tried(2, 7, atUpdate, "before", "c"),
                   tried(2, 7, stored, "a", "b")}
        << Held{{7, typed("b")}} << false << false;
    QTest::newRow("each history its own chain")
        << Updates{tried(1, 7, stored, "before", "a"), tried(2, 8, stored, "x", "y"), tried(3, 8, stored, "y", "z")}
        << Held{{7, typed("a")}, {8, typed("z")}} << false << false;
    QTest::newRow("refused only, the history as it was")
        << Updates{tried(1, 7, atEdit, "before", "a"), tried(2, 7, atUpdate, "before", "b")}
        << Held{{7, typed("before")}} << false << false;
    QTest::newRow("two stored over the same version") << Updates{tried(1, 7, stored, "before", "a"),
                                                                 tried(2, 7, stored, "before", "b")}
                                                      << Held{{7, typed("b")}} << false << true;
    QTest::newRow("stored, then the old values back")
        << Updates{tried(1, 7, stored, "before", "a")} << Held{{7, typed("before")}} << false << true;
    QTest::newRow("an earlier Update's values back")
        << Updates{tried(1, 7, stored, "before", "a"), tried(2, 7, stored, "a", "b")} << Held{{7, typed("a")}}
        << false << true;
    Typed cut = typed("a");
    cut[1] = store::FieldValue(QStringLiteral("a notes")); // the line break lost
    QTest::newRow("the last stored otherwise than typed")
        << Updates{tried(1, 7, stored, "before", "a")} << Held{{7, cut}} << true << false;
    UpdateTried afterCut = tried(2, 7, stored, "a", "b");
    afterCut.found = cut;
    QTest::newRow("stored otherwise than typed, found so by the next")
        << Updates{tried(1, 7, stored, "before", "a"), afterCut} << Held{{7, typed("b")}} << true << false;
    QTest::newRow("refused, yet the server holds it")
        << Updates{tried(1, 7, atUpdate, "before", "a")} << Held{{7, typed("a")}} << true << false;
    QTest::newRow("refused, yet a later Update found it")
        << Updates{tried(1, 7, atUpdate, "before", "a"), tried(2, 7, stored, "a", "b")} << Held{{7, typed("b")}}
        << true << false;
    QTest::newRow("failed") << Updates{tried(1, 7, Outcome::Failed, "before", "a")} << Held{{7, typed("before")}}
                            << true << false;
    QTest::newRow("the history gone") << Updates{tried(1, 7, stored, "before", "a")} << Held{} << false << true;
}

void TestLoad::judgement()
{
    QFETCH(Updates, updates);
    QFETCH(Held, held);
    QFETCH(bool, notAsTyped);
    QFETCH(bool, lost);
    const load::Findings found = load::judgeUpdates(updates, held);
    QCOMPARE(!found.notAsTyped.isEmpty(), notAsTyped);
    QCOMPARE(!found.lost.isEmpty(), lost);
}

void TestLoad::shortRunOnTheServer_data()
{
    QTest::addColumn<QStringList>("behind"); // SQL run on the server before the desks start
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("verdict");

    QTest::newRow("a sound server") << QStringList() << 0 << QStringLiteral("check: no lost update: ok");
    // A trigger no desk knows of puts the old note back: every Update "stored" is not
    // what was typed.
    QTest::newRow("a server that keeps the old note")
        << QStringList{QStringLiteral("CREATE FUNCTION keep_note() RETURNS trigger LANGUAGE plpgsql AS "
                                      "$$ BEGIN NEW.\"Observaciones\" := OLD.\"Observaciones\"; RETURN NEW; END $$"),
                       QStringLiteral("CREATE TRIGGER keep_note BEFORE UPDATE ON \"CONSULTA\" FOR EACH ROW "
                                      "EXECUTE FUNCTION keep_note()")}
        << 1 << QStringLiteral("check: every Update stored what it typed or was refused: FAILED");
}

void TestLoad::shortRunOnTheServer()
{
    if (testsupport::testServer().isEmpty())
        QSKIP("no test server (TAVOLMERA_TEST_SERVER is not set)");
    QFETCH(QStringList, behind);
    QFETCH(int, exitCode);
    QFETCH(QString, verdict);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Datos.dat"));
    store::createDemoDatabase(file, 300);
    const QString server = testsupport::copyToServer(file);
    QVERIFY(!server.isEmpty());
    if (!behind.isEmpty()) {
        QFile f(server);
        QVERIFY(f.open(QIODevice::ReadOnly));
        try {
            store::PgConnection conn(QString::fromUtf8(f.readAll().trimmed()));
            for (const QString& sql : behind)
                conn.execOrThrow(sql.toUtf8(), {}, QStringLiteral("cannot change the server"));
        } catch (const store::StoreError& e) {
            QFAIL(qPrintable(e.message()));
        }
    }

    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tavolmera-load"),
            {QStringLiteral("--desks"), QStringLiteral("3"), QStringLiteral("--seconds"), QStringLiteral("3"),
             QStringLiteral("--pause"), QStringLiteral("50"), server});
    QVERIFY(p.waitForFinished(300000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == exitCode, qPrintable(out));
    QVERIFY2(out.contains(verdict), qPrintable(out));
    // Whatever the server did, the desks worked: Updates were tried and stored.
    QVERIFY2(out.contains(QRegularExpression(QStringLiteral("Updates stored: [1-9]"))), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("check: every operation ran: ok")), qPrintable(out));
}

QTEST_GUILESS_MAIN(TestLoad)
#include "tst_load.moc"
