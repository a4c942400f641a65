// The Scan dialog as the user works it, against SANE's test device: a scanner and
// its settings chosen, pages scanned, one taken out, and what OK gives; the scanner
// remembered for the next time; a scan cancelled or failing; no scanner at all.
#include "history/ScanDialog.h"

#include "SaneTestDevice.h"
#include "app/Progress.h"
#include "tests/support/TestServices.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QPainter>
#include <QPdfDocument>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace {

// The scanner remembered is kept in the user's settings: here in a folder of the
// test's own, set before anything could read them.
QTemporaryDir& settingsFolder()
{
    // Built on the first call, which comes from settingsIsolated below, so it does not depend on
    // the order in which globals are set up. The folder is deleted when the program ends.
    static QTemporaryDir dir;
    return dir;
}
// The constant exists for the side effect of its initialiser, which runs before main and so before
// the first QSettings.
const bool settingsIsolated = [] {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsFolder().path()));
    return true;
}();

// Runs script on the Scan dialog once it is up (the scanners are looked for first).
void whenDialogShows(std::function<void(QDialog*)> script)
{
    // The script has to be queued before scanDocument is called, since that call comes back only
    // when the dialog has closed. The timer then fires inside the dialog's own event loop.
    // Whatever the script captures by reference must live until scanDocument returns.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, script] {
        // Another modal window, or none yet, means trying again 20 ms later.
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QLatin1String("FormEscanear"))
            return;
        // Stopped before the script runs: a scan started by the script may process events, and a
        // timer still running would start the script a second time. The deletion is only queued,
        // because this code and the script it holds belong to the timer's connection.
        timer->stop();
        timer->deleteLater();
        script(dialog);
    });
    timer->start();
}

template <typename T> T* child(QDialog* dialog, const char* name)
{
    T* found = dialog->findChild<T*>(QLatin1String(name));
    if (!found)
        qWarning("no %s in the dialog", name);
    return found;
}

// Matches the beginning of an entry's text, so the entry may go on after it. A failed check
// returns from this helper alone: the test is marked as failed, but the script goes on to the
// clicks that close the dialog.
void choose(QDialog* dialog, const char* combo, const QString& text)
{
    auto* box = child<QComboBox>(dialog, combo);
    const int index = box->findText(text, Qt::MatchStartsWith);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
}

// The click is delivered before this returns. For cmdEscanear that includes the whole scan, which
// is why scripts can read the page list on the next line.
void click(QDialog* dialog, const char* button)
{
    QTest::mouseClick(child<QPushButton>(dialog, button), Qt::LeftButton);
}

QStringList pagesListed(QDialog* dialog)
{
    QStringList texts;
    auto* list = child<QListWidget>(dialog, "ListaPaginas");
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

// The colour of a PDF page at a point given as a share of its width and height, on
// white paper.
QColor colourAt(QPdfDocument& document, int page, double x, double y)
{
    // A4 in small: 420 / 594 is close to 210 / 297. A share of 0.30 across and 0.25 down reads
    // pixel (126, 148).
    QImage shown(420, 594, QImage::Format_RGB32);
    // A rendered PDF page may be transparent where nothing is drawn, so it is painted over white
    // before a pixel is read.
    shown.fill(Qt::white);
    QPainter(&shown).drawImage(0, 0, document.render(page, shown.size()));
    return shown.pixelColor(int(x * shown.width()), int(y * shown.height()));
}

const QString kBlack = QStringLiteral("test-picture \"Solid black\"");
const QString kWhite = QStringLiteral("test-picture \"Solid white\"");

// A progress box that the user cancels as soon as it shows.
struct CancellingView : app::ProgressView {
    explicit CancellingView(QStringList* shown) : shown_(shown) {}
    void show(const QString& label, int) override { shown_->append(label); }
    void setValue(int) override {}
    bool cancelPressed() override { return true; }
    // Belongs to the test and must outlive the view. The view itself is handed over to Progress,
    // so what it recorded has to be kept outside it.
    QStringList* shown_;
};

} // namespace

// Most tests follow one pattern: set up the SANE test device, queue a script for the dialog, call
// scanDocument, then check its result and the messages recorded in env. An empty result means that
// the user cancelled or that there was no scanner.
class TestScanDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TestEnvironment> env;

private slots:
    void init()
    {
        env = std::make_unique<testsupport::TestEnvironment>(testsupport::TestEnvironment::kNoDatabase);
        // Fixed because the document's name is made from it: 10:15:42 gives "Scan 2027-01-04
        // 10.15", without the seconds.
        env->clock.time = QDateTime(QDate(2027, 1, 4), QTime(10, 15, 42));
        // Forgets the scanner remembered by an earlier test. Otherwise test:1, chosen in
        // twoPagesGiveOnePdf, could be preselected where scanFailureTold expects test:0.
        QSettings(QStringLiteral("Tavolmera"), QStringLiteral("Tavolmera")).clear();
    }
    void cleanup()
    {
        // Undoes what scanCancelled installs. Its view factory refers to a local of that test, so
        // it must not stay for the next one; cleanup runs even after a failed check.
        app::Progress::setViewFactory({});
        app::Progress::setElapsed({});
        env.reset();
    }

    void noScanner()
    {
        // No script is queued here: without a scanner the call gives its message and returns with
        // no dialog to work.
        SaneTestDevice sane({}, false);
        QVERIFY(!history::scanDocument(nullptr));
        QCOMPARE(env->messages.prompts(),
                 QStringList{"No scanner was found. Check that it is plugged in and switched on."});
    }

    void twoPagesGiveOnePdf()
    {
        SaneTestDevice sane;
        // Filled by the script and compared once the dialog has closed, as a check that fails
        // inside the script leaves it before the closing click.
        QStringList modes;
        QStringList listed;
        whenDialogShows([&](QDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Scan"));
            auto* mode = child<QComboBox>(dialog, "cboModo");
            for (int i = 0; i < mode->count(); ++i)
                modes.append(mode->itemText(i));
            // OK stays disabled as long as no page has been scanned.
            QVERIFY(!child<QPushButton>(dialog, "cmdAceptar")->isEnabled());
            choose(dialog, "cboEscaner", QStringLiteral("Noname frontend-tester (test:1)"));
            choose(dialog, "cboResolucion", QStringLiteral("75 dpi"));
            choose(dialog, "cboModo", QStringLiteral("Gray"));
            click(dialog, "cmdEscanear");
            click(dialog, "cmdEscanear");
            listed = pagesListed(dialog);
            click(dialog, "cmdAceptar");
        });
        const std::optional<history::ScannedDocument> scanned = history::scanDocument(nullptr);
        // The test device offers no line art.
        QCOMPARE(modes, QStringList({"Color", "Gray"}));
        QCOMPARE(listed, QStringList({"Page 1", "Page 2"}));
        QVERIFY(scanned);
        QCOMPARE(scanned->kind, QStringLiteral("application/pdf"));
        QCOMPARE(scanned->name, QStringLiteral("Scan 2027-01-04 10.15.pdf"));
        QVERIFY(env->messages.shown.isEmpty());

        // QBuffer reads from this array without copying it and needs it writable, while scanned is
        // const. Array and buffer are declared before the document so that they outlive it.
        QByteArray bytes = scanned->bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        QCOMPARE(document.status(), QPdfDocument::Status::Ready);
        QCOMPARE(document.pageCount(), 2);
        for (int page = 0; page < 2; ++page) {
            QCOMPARE(document.pagePointSize(page).toSize(), QSize(595, 842)); // A4
            // The 80 x 100 mm scanned, black, at the top left of the white sheet, as on the glass.
            QCOMPARE(colourAt(document, page, 0.30, 0.25), QColor(Qt::black));
            // The scanned area ends at 80 / 210 = 0.38 of the width and 100 / 297 = 0.34 of the
            // height. The point (0.30, 0.25) lies inside it, 0.45 is past its right edge and 0.40
            // below its bottom edge.
            QCOMPARE(colourAt(document, page, 0.45, 0.25), QColor(Qt::white));
            QCOMPARE(colourAt(document, page, 0.30, 0.40), QColor(Qt::white));
        }
    }

    // A single page comes back as a picture instead of a PDF, and the scan mode decides the
    // format: PNG for gray, JPEG for colour.
    void onePageGivesAPicture_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("gray") << "Gray" << "image/png" << "Scan 2027-01-04 10.15.png";
        QTest::newRow("colour") << "Color" << "image/jpeg" << "Scan 2027-01-04 10.15.jpg";
    }

    void onePageGivesAPicture()
    {
        QFETCH(QString, mode);
        QFETCH(QString, kind);
        QFETCH(QString, name);
        SaneTestDevice sane({kWhite});
        whenDialogShows([&](QDialog* dialog) {
            choose(dialog, "cboResolucion", QStringLiteral("75 dpi"));
            choose(dialog, "cboModo", mode);
            click(dialog, "cmdEscanear");
            click(dialog, "cmdAceptar");
        });
        const std::optional<history::ScannedDocument> scanned = history::scanDocument(nullptr);
        QVERIFY(scanned);
        QCOMPARE(scanned->kind, kind);
        QCOMPARE(scanned->name, name);
        const QImage picture = QImage::fromData(scanned->bytes, kind == QLatin1String("image/png") ? "PNG" : "JPEG");
        QCOMPARE(picture.size(), QSize(236, 295)); // 80 x 100 mm at 75 dpi
        QCOMPARE(picture.pixelColor(100, 100), QColor(Qt::white));
        // An image keeps whole dots per metre. 75 dpi is 2952.8 of them, so the way back gives
        // slightly more or less than 75 and has to be rounded.
        QCOMPARE(qRound(picture.dotsPerMeterX() * 0.0254), 75);
    }

    void pageTakenOut()
    {
        SaneTestDevice sane({kBlack});
        QStringList listed;
        whenDialogShows([&](QDialog* dialog) {
            choose(dialog, "cboResolucion", QStringLiteral("75 dpi"));
            click(dialog, "cmdEscanear");
            // New options count from the next scan on, even with the dialog open. The three pages
            // are thus black, white and black, and the white one can be told apart later.
            sane.setOptions({kWhite});
            click(dialog, "cmdEscanear");
            sane.setOptions({kBlack});
            click(dialog, "cmdEscanear");
            QCOMPARE(pagesListed(dialog), QStringList({"Page 1", "Page 2", "Page 3"}));
            // Rows count from 0, so this selects "Page 2", the white one.
            child<QListWidget>(dialog, "ListaPaginas")->setCurrentRow(1);
            click(dialog, "cmdQuitarPagina");
            listed = pagesListed(dialog);
            click(dialog, "cmdAceptar");
        });
        const std::optional<history::ScannedDocument> scanned = history::scanDocument(nullptr);
        // The pages left are numbered anew, so the labels cannot show which page went; the colours
        // in the PDF do.
        QCOMPARE(listed, QStringList({"Page 1", "Page 2"}));
        QVERIFY(scanned);
        QByteArray bytes = scanned->bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        QCOMPARE(document.pageCount(), 2);
        // The white page was the one taken out.
        QCOMPARE(colourAt(document, 0, 0.1, 0.1), QColor(Qt::black));
        // This was the third page scanned. Had the wrong page been removed, one of the two points
        // would be white.
        QCOMPARE(colourAt(document, 1, 0.1, 0.1), QColor(Qt::black));
    }

    void scannerRemembered()
    {
        SaneTestDevice sane;
        whenDialogShows([&](QDialog* dialog) {
            choose(dialog, "cboEscaner", QStringLiteral("Noname frontend-tester (test:1)"));
            choose(dialog, "cboResolucion", QStringLiteral("75 dpi"));
            click(dialog, "cmdEscanear");
            click(dialog, "cmdAceptar");
        });
        QVERIFY(history::scanDocument(nullptr));

        // The second time nothing is chosen, only read. As test:1 is the second device, a dialog
        // that simply preselected the first entry would fail here.
        QString chosen;
        whenDialogShows([&](QDialog* dialog) {
            chosen = child<QComboBox>(dialog, "cboEscaner")->currentText();
            click(dialog, "cmdCancelar");
        });
        QVERIFY(!history::scanDocument(nullptr));
        QCOMPARE(chosen, QStringLiteral("Noname frontend-tester (test:1)"));
    }

    void scanCancelled()
    {
        // A slow scanner, and a user who cancels as soon as the progress box shows.
        SaneTestDevice sane({QStringLiteral("read-limit true"), QStringLiteral("read-limit-size 1024"),
                             QStringLiteral("read-delay true"), QStringLiteral("read-delay-duration 20000")});
        QStringList progressShown;
        app::Progress::setViewFactory([&] { return std::make_unique<CancellingView>(&progressShown); });
        // Reports the waiting time before the progress box as already over, so that the box shows
        // at once.
        app::Progress::setElapsed([](const QElapsedTimer&) { return app::Progress::kShowAfterMs; });
        // Both start at values the checks below reject, so the test cannot pass if the script
        // never ran.
        QStringList listed{"(not looked at)"};
        bool okEnabled = true;
        whenDialogShows([&](QDialog* dialog) {
            choose(dialog, "cboResolucion", QStringLiteral("75 dpi"));
            click(dialog, "cmdEscanear");
            listed = pagesListed(dialog);
            okEnabled = child<QPushButton>(dialog, "cmdAceptar")->isEnabled();
            // Cancelling the scan leaves the Scan dialog open, so it needs a cancel of its own.
            click(dialog, "cmdCancelar");
        });
        QVERIFY(!history::scanDocument(nullptr));
        QCOMPARE(progressShown, QStringList{"Scanning a page..."});
        QCOMPARE(listed, QStringList());
        QVERIFY(!okEnabled);
        // A scan the user cancelled is no failure and brings no message.
        QVERIFY(env->messages.shown.isEmpty());
    }

    void scanFailureTold()
    {
        SaneTestDevice sane({QStringLiteral("read-status-code \"SANE_STATUS_JAMMED\"")});
        QStringList listed{"(not looked at)"};
        whenDialogShows([&](QDialog* dialog) {
            // No scanner is chosen: init has cleared the settings, so the scan runs on test:0, the
            // device named in the expected message.
            click(dialog, "cmdEscanear");
            listed = pagesListed(dialog);
            // The failure is told while the dialog is up and does not close it.
            click(dialog, "cmdCancelar");
        });
        QVERIFY(!history::scanDocument(nullptr));
        QCOMPARE(listed, QStringList());
        QCOMPARE(env->messages.prompts(), QStringList{"The scan on \"test:0\" failed: the paper is jammed."});
        QCOMPARE(env->messages.shown[0].style, app::kStyleCritical);
    }
};

QTEST_MAIN(TestScanDialog)
#include "tst_scandialog.moc"
