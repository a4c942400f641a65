// The SANE scanner against SANE's test device: what it finds, the pages it brings
// back in each of the forms a scanner sends them, a scan stopped half way, what
// the user is told when the scanner fails, and a scanner's program that dies or
// hangs.
#include "app/SaneScanner.h"
#include "store/core/StoreError.h"

#include "SaneTestDevice.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <stop_token>

namespace {

// 80 x 100 mm at 75 dots per inch, as scanimage brings it from the test device.
const QSize kPageAt75(236, 295);

QImage scan(const QString& mode, int resolution = 75, const QString& device = QStringLiteral("test:0"))
{
    app::SaneScanner scanner;
    return scanner.scanPage({device, resolution, mode}, store::JobControl{});
}

} // namespace

class TestSaneScanner : public QObject {
    Q_OBJECT

private slots:
    void findsTheTestDevices()
    {
        SaneTestDevice sane;
        app::SaneScanner scanner;
        const std::vector<app::ScannerDevice> devices = scanner.devices();
        QCOMPARE(devices.size(), size_t(2));
        QCOMPARE(devices[0].name, QStringLiteral("test:0"));
        QCOMPARE(devices[1].name, QStringLiteral("test:1"));
        QCOMPARE(devices[0].vendor, QStringLiteral("Noname"));
        QCOMPARE(devices[0].model, QStringLiteral("frontend-tester"));
        QCOMPARE(devices[0].type, QStringLiteral("virtual device"));
        // The test device names its modes "Gray" and "Color" and has no line art.
        QCOMPARE(scanner.modes(QStringLiteral("test:0")), QStringList({"Color", "Gray"}));
    }

    void findsNoneWithoutBackends()
    {
        SaneTestDevice sane({}, false);
        QVERIFY(app::SaneScanner().devices().empty());
    }

    void pageInEachForm_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QRgb>("shown"); // the colour of the page, as the user would see it

        const QString white = QStringLiteral("test-picture \"Solid white\"");
        const QString black = QStringLiteral("test-picture \"Solid black\"");
        QTest::newRow("gray 8 bits, black") << "Gray" << QStringList{black} << qRgb(0, 0, 0);
        QTest::newRow("gray 8 bits, white") << "Gray" << QStringList{white} << qRgb(255, 255, 255);
        QTest::newRow("line art, black") << "Gray" << QStringList{black, "depth 1"} << qRgb(0, 0, 0);
        QTest::newRow("line art, white") << "Gray" << QStringList{white, "depth 1"} << qRgb(255, 255, 255);
        QTest::newRow("gray 16 bits, white") << "Gray" << QStringList{white, "depth 16"} << qRgb(255, 255, 255);
        QTest::newRow("colour 8 bits, white") << "Color" << QStringList{white} << qRgb(255, 255, 255);
        QTest::newRow("colour 8 bits, black") << "Color" << QStringList{black} << qRgb(0, 0, 0);
        QTest::newRow("colour 16 bits, white") << "Color" << QStringList{white, "depth 16"} << qRgb(255, 255, 255);
        QTest::newRow("colour in three passes, white")
            << "Color" << QStringList{white, "three-pass true"} << qRgb(255, 255, 255);
        QTest::newRow("read a little at a time")
            << "Gray" << QStringList{white, "read-limit true", "read-limit-size 7"} << qRgb(255, 255, 255);
    }

    void pageInEachForm()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, options);
        QFETCH(QRgb, shown);
        SaneTestDevice sane(options);
        const QImage page = scan(mode);
        QCOMPARE(page.size(), kPageAt75);
        QCOMPARE(qRound(page.dotsPerMeterX() * 0.0254), 75);
        for (const QPoint at : {QPoint(0, 0), QPoint(117, 147), QPoint(235, 294)})
            QCOMPARE(page.pixel(at), shown);
    }

    // The test device's colour pattern in one pass, pixel by pixel interleaved, and
    // in three passes of one colour each, in any order: the same page.
    void threePassesGiveTheOnePassPage_data()
    {
        QTest::addColumn<QString>("order");
        for (const char* order : {"RGB", "BGR", "GRB", "BRG"})
            QTest::newRow(order) << QString::fromLatin1(order);
    }

    void threePassesGiveTheOnePassPage()
    {
        QFETCH(QString, order);
        const QString pattern = QStringLiteral("test-picture \"Color pattern\"");
        SaneTestDevice sane({pattern});
        const QImage onePass = scan(QStringLiteral("Color"));
        sane.setOptions({pattern, QStringLiteral("three-pass true"), QStringLiteral("three-pass-order ") + order});
        const QImage threePasses = scan(QStringLiteral("Color"));
        QCOMPARE(threePasses.size(), onePass.size());
        QVERIFY(onePass.convertToFormat(QImage::Format_RGB32) == threePasses.convertToFormat(QImage::Format_RGB32));
        // The pattern has colours in it: a page that came back gray would pass the above.
        QVERIFY(!onePass.convertToFormat(QImage::Format_RGB32).isGrayscale());
    }

    void handScannerPageOfUnknownLength()
    {
        SaneTestDevice sane({QStringLiteral("hand-scanner true")});
        const QImage page = scan(QStringLiteral("Gray"));
        // A hand scanner is 11 cm wide; it says how long the page was only at its end.
        QCOMPARE(page.width(), 324);
        QVERIFY(page.height() > 0);
    }

    void stopHalfWay()
    {
        // A slow device: a kilobyte at a time, 20 ms apart, so that the stop comes
        // while most of the page is still to come.
        SaneTestDevice sane({QStringLiteral("read-limit true"), QStringLiteral("read-limit-size 1024"),
                             QStringLiteral("read-delay true"), QStringLiteral("read-delay-duration 20000")});
        std::stop_source stop;
        std::atomic<qint64> lastDone{0};
        std::atomic<qint64> lastTotal{0};
        const store::JobControl job{stop.get_token(), [&](qint64 done, qint64 total) {
                                        lastDone = done;
                                        lastTotal = total;
                                        if (done >= 4096)
                                            stop.request_stop();
                                    }};
        QImage page(1, 1, QImage::Format_RGB32);
        std::unique_ptr<QThread> thread(QThread::create(
            [&] { page = app::SaneScanner().scanPage({QStringLiteral("test:0"), 75, QStringLiteral("Gray")}, job); }));
        thread->start();
        QVERIFY(thread->wait(QDeadlineTimer(60000)));
        QVERIFY(page.isNull());
        QCOMPARE(lastTotal.load(), qint64(kPageAt75.width()) * kPageAt75.height());
        QVERIFY(lastDone < lastTotal);

        // The device was left ready: the next page comes whole.
        sane.setOptions({});
        QCOMPARE(scan(QStringLiteral("Gray")).size(), kPageAt75);
    }

    void failuresSaySo_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        QTest::newRow("paper jammed") << "test:0" << "Gray" << QStringList{"read-status-code \"SANE_STATUS_JAMMED\""}
                                      << "The scan on \"test:0\" failed: the paper is jammed.";
        QTest::newRow("cover open") << "test:1" << "Color"
                                    << QStringList{"read-status-code \"SANE_STATUS_COVER_OPEN\""}
                                    << "The scan on \"test:1\" failed: the scanner's cover is open.";
        QTest::newRow("no such device") << "test:7" << "Gray" << QStringList{}
                                        << "The scanner \"test:7\" cannot be opened: the scanner refused the settings.";
        QTest::newRow("mode it lacks") << "test:0" << "Lineart" << QStringList{}
                                       << "The scanner \"test:0\" cannot scan in lineart.";
    }

    void failuresSaySo()
    {
        QFETCH(QString, device);
        QFETCH(QString, mode);
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        SaneTestDevice sane(options);
        try {
            scan(mode, 75, device);
            QFAIL("the scan did not fail");
        } catch (const store::StoreError& error) {
            QCOMPARE(error.message(), message);
        }
        // Nothing was left open: the next scan works.
        sane.setOptions({});
        QCOMPARE(scan(QStringLiteral("Gray")).size(), kPageAt75);
    }

    // The drivers run in the scanner's program, never in this one: a program that
    // dies, talks nonsense or hangs costs the user a message, or a wait of its grace
    // once it has answered or been asked to stop, and is never left running.
    void scannerProgramThatMisbehaves_data()
    {
        QTest::addColumn<QString>("script"); // what the scanner's program does
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("message"); // empty: the call gives its answer
        const QString dies = QStringLiteral("kill -SEGV $$");
        const QString unexpected = QStringLiteral("the scanner's driver stopped unexpectedly.");
        const QString real = QStringLiteral("\"%1/tavolmera-scan\" \"$@\"").arg(QCoreApplication::applicationDirPath());
        QTest::newRow("dies: list") << dies << "devices" << "The scanners cannot be listed: " + unexpected;
        QTest::newRow("dies: modes") << dies << "modes"
                                     << "The scanner \"test:0\" cannot be opened: " + unexpected;
        QTest::newRow("dies: scan") << dies << "scan" << "The scan on \"test:0\" failed: " + unexpected;
        QTest::newRow("talks nonsense, then hangs")
            << "printf 'nonsense!'; exec sleep 600" << "scan" << "The scan on \"test:0\" failed: " + unexpected;
        QTest::newRow("hangs, and is stopped") << "exec sleep 600" << "stopped scan" << QString();
        QTest::newRow("lists, then hangs") << real + "; exec sleep 600" << "devices" << QString();
        QTest::newRow("scans, then hangs") << real + "; exec sleep 600" << "scan" << QString();
    }

    void scannerProgramThatMisbehaves()
    {
        QFETCH(QString, script);
        QFETCH(QString, call);
        QFETCH(QString, message);
        SaneTestDevice sane({QStringLiteral("test-picture \"Solid white\"")});
        QTemporaryDir dir;
        QFile program(dir.filePath(QStringLiteral("tavolmera-scan")));
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write(("#!/bin/sh\necho $$ >\"$0.pid\"\n" + script + "\n").toUtf8());
        program.close();
        QVERIFY(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        app::SaneScanner scanner(program.fileName(), std::chrono::milliseconds(200));
        std::stop_source stop;
        if (call == QLatin1String("stopped scan"))
            stop.request_stop();
        try {
            if (call == QLatin1String("devices")) {
                QCOMPARE(scanner.devices().size(), size_t(2));
            } else if (call == QLatin1String("modes")) {
                scanner.modes(QStringLiteral("test:0"));
            } else {
                const QImage page = scanner.scanPage({QStringLiteral("test:0"), 75, QStringLiteral("Gray")},
                                                     store::JobControl{stop.get_token(), {}});
                QCOMPARE(page.isNull(), call == QLatin1String("stopped scan"));
                if (!page.isNull())
                    QCOMPARE(page.pixel(117, 147), qRgb(255, 255, 255));
            }
            QVERIFY2(message.isEmpty(), "the call did not fail");
        } catch (const store::StoreError& error) {
            QCOMPARE(error.message(), message);
        }
        QFile pidFile(program.fileName() + QStringLiteral(".pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
        QVERIFY(pid > 0);
        QVERIFY2(::kill(pid, 0) != 0 && errno == ESRCH, "the scanner's program was left running");
    }

    void scannerProgramMissing()
    {
        const QString missing = QDir::temp().filePath(QStringLiteral("no-such-folder/tavolmera-scan"));
        try {
            app::SaneScanner(missing).devices();
            QFAIL("the list did not fail");
        } catch (const store::StoreError& error) {
            QCOMPARE(error.message(), QStringLiteral("The scanners cannot be reached: %1 cannot be started "
                                                     "(No such file or directory).")
                                          .arg(QDir::toNativeSeparators(missing)));
        }
    }
};

QTEST_GUILESS_MAIN(TestSaneScanner)
#include "tst_sanescanner.moc"
