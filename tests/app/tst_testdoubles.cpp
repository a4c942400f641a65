// The doubles other tests rely on: answers and records as documented in
// tests/support/TestServices.h.

#include "app/Exit.h"
#include "app/QtServices.h"
#include "store/sqlite/Compaction.h"
#include "store/core/StoreError.h"
#include "tests/support/TestServices.h"

#include <QDir>
#include <QTest>

using testsupport::TestEnvironment;
using testsupport::TestFiles;

// Drives the test doubles directly and compares what they answer and record with fixed
// expectations. A TestEnvironment stands in for app::services() while it lives, so free functions
// such as app::MsgBox and app::endProgram end up in its doubles, and the slots then read the
// records back from it. RecordingPrinter needs no environment and is used by itself. The slots
// share no fields, but an environment changes process-wide state (services, current directory, the
// ending flag), so its scope decides when that state is put back.
class TestDoublesTest : public QObject {
    Q_OBJECT

private slots:
    void environmentInstallsAndRestores();
    void scriptedAnswers();
    void recordingPrinter();
    void printerFailures();
    void filesFailOnDemand();
};

void TestDoublesTest::environmentInstallsAndRestores()
{
    // Read before the environment exists, because its construction moves the current directory to
    // the temporary folder.
    const QString before = QDir::currentPath();
    QString folder;
    {
        TestEnvironment env(5);
        folder = env.folder();
        // Compares addresses, so it is this environment's own object that must be installed; the
        // cast gives QCOMPARE two pointers of one type.
        QCOMPARE(&app::services().messageBox(), static_cast<app::MessageBoxService*>(&env.messages));
        QCOMPARE(app::services().files().programFolder(), folder);
        QCOMPARE(QDir::currentPath(), QDir(folder).absolutePath());
        QCOMPARE(store::countHistories(env.path(QStringLiteral("Datos.dat"))), 5);
        // Returns here instead of ending the test process; the code lands in endedWith and the
        // ending flag stays up until the environment goes.
        app::endProgram(3);
        QCOMPARE(env.endedWith, std::optional<int>(3));
        QVERIFY(app::programEnding());
    }
    QVERIFY(dynamic_cast<app::QtServices*>(&app::services()));
    QCOMPARE(QDir::currentPath(), before);
    QVERIFY(!QDir(folder).exists());
    QVERIFY(!app::programEnding());

    TestEnvironment empty(TestEnvironment::kNoDatabase);
    QVERIFY(empty.fileNames().isEmpty());
}

void TestDoublesTest::scriptedAnswers()
{
    TestEnvironment env(TestEnvironment::kNoDatabase);
    env.messages.enqueue(app::kAnswerCancel);
    QStringList seenWhileUp;
    env.messages.onShow = [&](const testsupport::ShownMessage& m) { seenWhileUp << m.prompt; };
    QCOMPARE(app::MsgBox(QStringLiteral("first"), 33, QStringLiteral("Title")), app::kAnswerCancel);
    QCOMPARE(app::MsgBox(QStringLiteral("second")), app::kAnswerOk); // queue empty: OK
    QCOMPARE(env.messages.prompts(), (QStringList{"first", "second"}));
    // The hook collected each prompt during its MsgBox call, so both lists must agree in content
    // and order.
    QCOMPARE(seenWhileUp, env.messages.prompts());
    QCOMPARE(env.messages.shown[0].style, 33);
    QCOMPARE(env.messages.shown[0].title, QStringLiteral("Title"));
    QCOMPARE(env.messages.shown[1].style, 0);
    QVERIFY(env.messages.shown[1].title.isEmpty());
}

void TestDoublesTest::recordingPrinter()
{
    testsupport::RecordingPrinter printer;
    printer.setCopies(1);
    printer.setFontName(QStringLiteral("Times New Roman"));
    printer.setFontSize(12);
    printer.setFontBold(true);
    printer.setCurrentX(500);
    printer.setCurrentY(1000);
    printer.print(QStringLiteral("Index"));
    // Printing a line returns X to 0 and moves Y down one line height, from 1000 to 1000 +
    // lineHeight().
    QCOMPARE(printer.currentX(), 0.0);
    QCOMPARE(printer.currentY(), 1000 + printer.lineHeight());
    // The bounds are 240 and 336 twips: more than the bare font size, less than 1.4 times it.
    QVERIFY(printer.lineHeight() > 12 * 20 && printer.lineHeight() < 12 * 20 * 1.4); // 12 pt = 240 twips
    printer.setFontBold(false);
    printer.setFontSize(10);
    printer.newPage();
    printer.print(QStringLiteral("row"));
    printer.endDoc();

    QCOMPARE(printer.printed.size(), 2);
    // The font was changed to plain 10 pt after this line was printed, so bold and 12 here show
    // that an entry keeps the settings of its own moment.
    const auto& first = printer.printed[0];
    QCOMPARE(first.text, QStringLiteral("Index"));
    QCOMPARE(first.x, 500.0);
    QCOMPARE(first.y, 1000.0);
    QCOMPARE(first.fontName, QStringLiteral("Times New Roman"));
    QCOMPARE(first.fontSize, 12.0);
    QVERIFY(first.bold && !first.underline);
    QCOMPARE(first.page, 1);
    QCOMPARE(printer.printed[1].page, 2);
    QCOMPARE(printer.printed[1].y, 0.0);
    // Font, position and print calls do not appear in this list.
    QCOMPARE(printer.calls, (QStringList{"Copies=1", "NewPage", "EndDoc"}));
    QCOMPARE(printer.jobsEnded, 1);
    QVERIFY(!printer.jobOpen);

    // Widths at 1440 dots per inch: the same for the same text and font, CR adds nothing.
    const double width = printer.textWidth(QStringLiteral("Exploration"));
    QVERIFY(width > 0);
    QCOMPARE(printer.textWidth(QStringLiteral("Exploration\r")), width);
    QVERIFY(printer.textWidth(QStringLiteral("Exploration ")) > width);

    // A new job after EndDoc; EndDoc with nothing printed sends nothing.
    printer.print(QStringLiteral("again"));
    // The two texts of the finished job are no longer returned once a new job has begun.
    QCOMPARE(printer.texts(), QStringList{QStringLiteral("again")});
    QCOMPARE(printer.printed.last().job, 2);
    printer.killDoc();
    // The job was just killed, so this call finds nothing to send and jobsEnded stays at 1.
    printer.endDoc();
    QCOMPARE(printer.jobsEnded, 1);
    QCOMPARE(printer.jobsKilled, 1);
}

void TestDoublesTest::printerFailures()
{
    testsupport::RecordingPrinter printer;
    printer.failOn(QStringLiteral("Copies"), app::kErrDriverProperty);
    // The count is of calls that still succeed: with 2, "one" and "two" print and "three" throws.
    printer.failOn(QStringLiteral("Print"), app::kErrPrinter, 2);
    try {
        printer.setCopies(1);
        QFAIL("Copies did not fail");
    } catch (const app::PrinterError& error) {
        QCOMPARE(error.code(), app::kErrDriverProperty);
    }
    printer.print(QStringLiteral("one"));
    printer.print(QStringLiteral("two"));
    QVERIFY_THROWS_EXCEPTION(app::PrinterError, printer.print(QStringLiteral("three")));
    // The failed call leaves no text behind.
    QCOMPARE(printer.texts(), (QStringList{"one", "two"}));
}

void TestDoublesTest::filesFailOnDemand()
{
    TestEnvironment env(3);
    // Here the count names the call that fails, unlike the printer's: with 2, the first rename
    // works and the second fails.
    env.files.fail(TestFiles::Step::Rename, 2);
    QVERIFY(env.files.rename(QStringLiteral("Datos.dat"), QStringLiteral("A.dat")));
    QVERIFY(!env.files.rename(QStringLiteral("A.dat"), QStringLiteral("B.dat")));
    QVERIFY(env.files.exists(QStringLiteral("A.dat")));
    // Succeeds because the failure struck once; it also restores the name that the following steps
    // use.
    QVERIFY(env.files.rename(QStringLiteral("A.dat"), QStringLiteral("Datos.dat")));

    env.files.fail(TestFiles::Step::Compact);
    QVERIFY_THROWS_EXCEPTION(store::StoreError,
                             env.files.compactDatabase(QStringLiteral("Datos.dat"), QStringLiteral("C.dat")));
    env.files.fail(TestFiles::Step::Check);
    // An injected check failure comes back in the returned error's message, whereas compacting
    // throws.
    QVERIFY(env.files.checkDatabase(QStringLiteral("Datos.dat")).message().startsWith(TestFiles::kInjectedFailure));
    env.files.clearFailures();
    QCOMPARE(env.files.checkDatabase(QStringLiteral("Datos.dat")).message(), QString());
    env.files.fail(TestFiles::Step::Remove);
    QVERIFY(!env.files.remove(QStringLiteral("Datos.dat")));
    QVERIFY(env.files.exists(QStringLiteral("Datos.dat")));

    // Failed attempts are logged too, in call order, while the exists() queries leave no entry.
    QCOMPARE(env.files.log, (QStringList{"rename Datos.dat A.dat", "rename A.dat B.dat FAILED", "rename A.dat Datos.dat",
                                         "compact Datos.dat C.dat FAILED", "check Datos.dat FAILED", "check Datos.dat",
                                         "remove Datos.dat FAILED"}));
}

QTEST_MAIN(TestDoublesTest)
#include "tst_testdoubles.moc"
