// A command that the store refuses is told to the user and leaves the form in a
// state the user can go on from: never a crash, never a lost history.

#include "EditingFixture.h"

#include "store/core/StoreError.h"

using editingtest::Fixture;

namespace {

const QString kRefuseNewRows =
    QStringLiteral("CREATE TRIGGER Refuse BEFORE INSERT ON CONSULTA BEGIN SELECT RAISE(ABORT, 'no room for it'); END");

} // namespace

class TestFailures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Fixture::registerForms(); }

    void addRefusedByTheStoreKeepsTheNewHistoryOnTheForm()
    {
        Fixture f;
        QVERIFY(f.open(12, [](const QString& path) { return testsupport::execSql(path, kRefuseNewRows); }));
        f.startNew();
        f.type(QStringLiteral("Apellido1"), QStringLiteral("Ruiz"));
        f.type(QStringLiteral("Nombre"), QStringLiteral("Lucía"));
        const int before = f.messages().shown.size();

        f.clickAnswering(QStringLiteral("AñadirHistoria"), app::kAnswerOk);

        QCOMPARE(f.messages().shown.size(), before + 2); // the question, then the failure
        const auto& told = f.messages().shown.last();
        QCOMPARE(told.style, app::kStyleCritical);
        QVERIFY2(told.prompt.contains(QStringLiteral("no room for it")), qPrintable(told.prompt));
        QCOMPARE(history::currentMode(), history::HistoryFormMode::Adding);
        QVERIFY(!f.box(QStringLiteral("Apellido1"))->isReadOnly());
        QCOMPARE(f.text(QStringLiteral("Apellido1")), QStringLiteral("Ruiz"));
        QCOMPARE(f.text(QStringLiteral("Nombre")), QStringLiteral("Lucía"));

        // Once the store takes rows again, the same history is added.
        QVERIFY(testsupport::execSql(f.env->path(QStringLiteral("Datos.dat")), QStringLiteral("DROP TRIGGER Refuse")));
        f.clickAnswering(QStringLiteral("AñadirHistoria"), app::kAnswerOk);
        QCOMPARE(history::currentMode(), history::HistoryFormMode::Browsing);
        QCOMPARE(f.rows().count(), 13);
        QCOMPARE(f.rows().field(QStringLiteral("Nombre")).text(), QStringLiteral("Lucía"));
        QCOMPARE(f.caption(), QStringLiteral("History 13 of 13"));
    }

    void editOfAHistoryDeletedMeanwhileIsToldAndStaysBrowsing()
    {
        Fixture f;
        QVERIFY(f.open(12));
        // The history shown is deleted behind the form's back (another program, or the list).
        QVERIFY(testsupport::execSql(f.env->path(QStringLiteral("Datos.dat")), QStringLiteral("DELETE FROM CONSULTA WHERE Índice = 1")));

        f.clickAnswering(QStringLiteral("EditarHistoria"), app::kAnswerOk);

        QCOMPARE(f.messages().shown.last().style, app::kStyleCritical);
        QCOMPARE(history::currentMode(), history::HistoryFormMode::Browsing);
        QVERIFY(f.data1()->isEnabled());
        QVERIFY(f.box(QStringLiteral("Apellido1"))->isReadOnly());
        // The form goes on: the move bar still moves.
        QTest::mouseClick(f.data1()->findChild<QWidget*>(QStringLiteral("MoveNext")), Qt::LeftButton);
        QCOMPARE(f.caption(), QStringLiteral("History 2 of 12"));
    }
};

QTEST_MAIN(TestFailures)
#include "tst_failures.moc"
