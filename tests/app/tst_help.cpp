// The Help menu of both main windows: Help starts the help viewer beside the program
// on the help file and returns at once; About shows the About box AboutBox modally.

#include "app/Commands.h"
#include "app/DataControl.h"
#include "app/AboutBox.h"
#include "app/Forms.h"
#include "app/Help.h"
#include "app/Twips.h"
#include "history/HistoryForm.h"
#include "list/PatientListWindow.h"
#include "tests/support/FormNames.h"
#include "tests/support/TestServices.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTextDocument>
#include <QTest>
#include <QTimer>
#include <QWindow>

// Drives the two Help commands from both main windows, and checks the About box and the help text
// against what they should show. mainWindow() brings up Form2 or Form3 alone, and the tests then
// trigger the menu action or, where a window may lack it, run the command directly. Launches and
// message boxes are read back from env, which init() makes anew for each test. About blocks until
// its box closes, so whileAboutIsUp() must be called before the command: it queues the checks that
// run inside the box's own event loop and closes the box afterwards.
class TestHelp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void helpStartsTheViewer_data();
    void helpStartsTheViewer();
    void helpViewerThatCannotStartIsTold();

    void aboutBoxWindow();
    void aboutBoxControls_data();
    void aboutBoxControls();
    void aboutIsModalOverEitherWindow_data();
    void aboutIsModalOverEitherWindow();
    void onlyOkOrEnterClosesIt_data();
    void onlyOkOrEnterClosesIt();
    void twoAboutsInARow();

    void everyMenuCommandIsInTheHelp_data();
    void everyMenuCommandIsInTheHelp();

private:
    // shell.started collects the launches asked for and messages.shown the boxes; an answer must
    // be queued with messages.enqueue() before the click that brings up its question.
    std::unique_ptr<testsupport::TestEnvironment> env;
    QMainWindow* mainWindow(const QString& name);
    QAction* menuItem(QWidget* window, const QString& name);
    // Runs inside(form7) once the About box is up, from within its modal loop.
    void whileAboutIsUp(const std::function<void(app::AboutBox*)>& inside);
};

void TestHelp::initTestCase()
{
    app::installFontSubstitutes();
    history::registerForms();
    list::registerForms();
    app::registerHelpForms();
}

void TestHelp::init()
{
    env = std::make_unique<testsupport::TestEnvironment>(12);
}

void TestHelp::cleanup()
{
    env.reset();
}

QMainWindow* TestHelp::mainWindow(const QString& name)
{
    app::Forms::form(app::FormId::History); // opening it loads the list, hidden
    auto* window = qobject_cast<QMainWindow*>(app::Forms::form(testsupport::formNamed(name)));
    // The other main window is hidden, so that what the test sees on the screen can only belong to
    // the window it asked for.
    for (const QString& other : {QStringLiteral("Form2"), QStringLiteral("Form3")})
        if (other != name)
            app::Forms::form(testsupport::formNamed(other))->hide();
    window->show();
    window->activateWindow();
    // Activation is waited for but not asserted, since a window system may refuse it; a test goes
    // on with the window shown either way.
    [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(window);
    return window;
}

// Null when the window has no action of that name; the tests that run over both windows then fall
// back to app::runCommand().
QAction* TestHelp::menuItem(QWidget* window, const QString& name)
{
    return window->findChild<QAction*>(name);
}

void TestHelp::whileAboutIsUp(const std::function<void(app::AboutBox*)>& inside)
{
    // With a delay of zero the timer fires the next time events are processed, which is in the
    // modal loop the command is about to start. The function is copied into the lambda, since the
    // caller's temporary is gone by then.
    QTimer::singleShot(0, this, [inside] {
        auto* form7 = qobject_cast<app::AboutBox*>(app::Forms::loaded(app::FormId::About));
        QVERIFY(form7);
        QTRY_VERIFY(form7->isVisible());
        // A failed check returns from inside() alone, so control comes back here and the box can
        // still be closed; otherwise the command, and the whole run with it, would wait forever.
        inside(form7);
        // Whatever happened inside, never leave the loop running.
        if (form7->isVisible())
            QTest::mouseClick(form7->findChild<QPushButton*>(QStringLiteral("Aceptar")), Qt::LeftButton);
    });
}

void TestHelp::helpStartsTheViewer_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("mode"); // how the history form is left before F1
    QTest::newRow("history form, browsing") << "Form2" << "";
    QTest::newRow("history form, adding") << "Form2" << "NuevaHistoria";
    QTest::newRow("history form, editing") << "Form2" << "EditarHistoria";
    QTest::newRow("patient list") << "Form3" << "";
}

// Help must launch the viewer on the help file whatever state the history form is in, and must
// leave that state alone.
void TestHelp::helpStartsTheViewer()
{
    QFETCH(QString, window);
    QFETCH(QString, mode);
    QMainWindow* form = mainWindow(window);
    if (!mode.isEmpty()) {
        // The add and edit buttons ask for confirmation, so the OK has to be waiting before the
        // click.
        env->messages.enqueue(app::kAnswerOk);
        QTest::mouseClick(form->findChild<QPushButton*>(mode), Qt::LeftButton);
        QVERIFY(!history::historyForm()->dataControl()->isEnabled()); // adding or editing now
    }
    // Counted here because the confirmation above is already in the list: with a mode set the
    // count is not zero, and only a box shown by Help itself may change it.
    const int boxes = env->messages.shown.size();

    // The list has its Help menu once it is complete; until then its F1 is the command itself.
    if (QAction* ayuda = menuItem(form, QStringLiteral("Ayuda"))) {
        QCOMPARE(ayuda->text(), QStringLiteral("&Tavolmera Help"));
        QCOMPARE(ayuda->shortcut(), QKeySequence(Qt::Key_F1));
        QVERIFY(ayuda->isEnabled());
        ayuda->trigger();
    } else {
        app::runCommand(&app::Commands::help);
    }

    QCOMPARE(env->shell.started.size(), 1);
    const QDir folder(env->folder());
    QCOMPARE(env->shell.started[0].program, folder.filePath(QStringLiteral("tavolmera-help")));
    QCOMPARE(env->shell.started[0].arguments, QStringList{folder.filePath(QStringLiteral("Tavolmera.hlp"))});
    QCOMPARE(env->messages.shown.size(), boxes); // nothing said when it starts
    QVERIFY(form->isVisible());                 // and the window goes on as it was
    if (!mode.isEmpty())
        QVERIFY(!history::historyForm()->dataControl()->isEnabled());
}

void TestHelp::helpViewerThatCannotStartIsTold()
{
    QMainWindow* form = mainWindow(QStringLiteral("Form2"));
    // A refused launch is still recorded in started, which is why the list has one entry after
    // this try and two after the next.
    env->shell.refuse = true;
    menuItem(form, QStringLiteral("Ayuda"))->trigger();
    QCOMPARE(env->shell.started.size(), 1);
    QCOMPARE(env->messages.shown.size(), 1);
    const QString viewer = QDir::toNativeSeparators(QDir(env->folder()).filePath(QStringLiteral("tavolmera-help")));
    QCOMPARE(env->messages.shown[0].prompt, QStringLiteral("The help viewer could not be started:\r\n") + viewer);
    QCOMPARE(env->messages.shown[0].style, app::kStyleCritical);
    QVERIFY(form->isVisible());

    // The next try, with the viewer back, starts it.
    env->shell.refuse = false;
    menuItem(form, QStringLiteral("Ayuda"))->trigger();
    QCOMPARE(env->shell.started.size(), 2);
    QCOMPARE(env->messages.shown.size(), 1);
}

void TestHelp::aboutBoxWindow()
{
    auto* form7 = app::Forms::get<app::AboutBox>(app::FormId::About);
    QVERIFY(form7);
    QCOMPARE(form7->objectName(), QStringLiteral("Form7"));
    QCOMPARE(form7->windowTitle(), QStringLiteral("About Tavolmera..."));
    const Qt::WindowFlags flags = form7->windowFlags();
    // The low bits of the flags hold the window type and the rest are hints, so the mask is needed
    // to compare the type alone.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    // CustomizeWindowHint turns off the default title bar hints, so only those named apply: a
    // title, but no buttons and no system menu.
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowSystemMenuHint));
    // Fixed frame at 1536, 1380 twips, 5916 x 4656 twips.
    QCOMPARE(form7->geometry(), app::rectTwips(1536, 1380, 5916, 4656));
    QCOMPARE(form7->minimumSize(), form7->maximumSize());
    QCOMPARE(form7->isModal(), true);
}

void TestHelp::aboutBoxControls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<int>("alignment"); // horizontal

    const int centre = Qt::AlignHCenter;
    QTest::newRow("Label1") << "Label1"
                            << "Tavolmera has been specifically developed as a database for the patients data "
                               "management in a Medical Clinic."
                            << QRect(240, 360, 5412, 492) << 7.8 << true << false << centre;
    QTest::newRow("Label2") << "Label2"
                            << "The application has been revised looking for errors. Anyway, if you find some part of "
                               "the application not running as desireable, or if you want to ask us anything, you can "
                               "find us at:"
                            << QRect(360, 1080, 5052, 612) << 7.8 << false << false << centre;
    QTest::newRow("Label3") << "Label3" << "KELDRA:" << QRect(3360, 2040, 1452, 372) << 13.8 << true << true << centre;
    // An empty text means that the wording is not compared; aboutBoxControls() checks Label4 and
    // Label5 by the address they contain, and Label6 for not being empty.
    QTest::newRow("Label4") << "Label4" << "" << QRect(2400, 2640, 3372, 372) << 9.6 << false << false << centre;
    QTest::newRow("Label5") << "Label5" << "" << QRect(2400, 3120, 3372, 372) << 9.6 << false << false << centre;
    QTest::newRow("Label6") << "Label6" << "" << QRect(3360, 3600, 2292, 252) << 9.6 << true << false
                            << int(Qt::AlignRight);
}

void TestHelp::aboutBoxControls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, twips);
    QFETCH(double, points);
    QFETCH(bool, bold);
    QFETCH(bool, underline);
    QFETCH(int, alignment);

    QWidget* form7 = app::Forms::form(app::FormId::About);
    auto* label = form7->findChild<QLabel*>(name);
    QVERIFY(label);
    QCOMPARE(label->geometry(), app::rectTwips(twips.x(), twips.y(), twips.width(), twips.height()));
    if (!text.isEmpty())
        QCOMPARE(label->text(), text);
    // QFont::family() gives the family asked for, not the one substituted when drawing, so this
    // also holds on a machine without MS Sans Serif.
    QCOMPARE(label->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(label->font().pixelSize(), app::pointsToPixels(points));
    QCOMPARE(label->font().bold(), bold);
    QCOMPARE(label->font().underline(), underline);
    QCOMPARE(int(label->alignment() & Qt::AlignHorizontal_Mask), alignment);

    // The makers' lines: the project's own, and the web addresses under example.org.
    if (name == QStringLiteral("Label4") || name == QStringLiteral("Label5"))
        QVERIFY2(label->text().endsWith(QStringLiteral(".example.org")) || label->text().contains(QStringLiteral(".example.org/")),
                 qPrintable(label->text()));
    if (name == QStringLiteral("Label6"))
        QVERIFY(!label->text().isEmpty());

    // Every text fits its label, so nothing is cut off.
    const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
    QVERIFY2(needed <= label->height(), qPrintable(QStringLiteral("%1 needs %2").arg(name).arg(needed)));
    if (!label->wordWrap())
        QVERIFY(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width());
}

void TestHelp::aboutIsModalOverEitherWindow_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("history form") << "Form2";
    QTest::newRow("patient list") << "Form3";
}

void TestHelp::aboutIsModalOverEitherWindow()
{
    QFETCH(QString, window);
    QMainWindow* form = mainWindow(window);

    // The picture and the OK button, checked once the box is loaded.
    bool seen = false;
    // These checks run while the command further down is still blocked. They capture locals by
    // reference, which stay alive because this function is waiting in that very call.
    whileAboutIsUp([&](app::AboutBox* form7) {
        seen = true;
        QCOMPARE(QApplication::activeModalWidget(), form7);
        QVERIFY(form7->windowHandle());
        // The transient parent is what keeps the box above the window that called it, so it has to
        // be that window and not the other one. The handles compared here exist only once the
        // native windows have been created.
        QCOMPARE(form7->windowHandle()->transientParent(), form->windowHandle());
        QCOMPARE(form7->geometry(), app::rectTwips(1536, 1380, 5916, 4656));

        auto* imagen = form7->findChild<QLabel*>(QStringLiteral("Imagen1"));
        QVERIFY(imagen);
        QCOMPARE(imagen->geometry(), app::rectTwips(240, 2040, 2016, 1692));
        QVERIFY(imagen->hasScaledContents());
        QVERIFY(!imagen->pixmap().isNull());
        // The picture is 163 x 137: its proportions, whatever size it was drawn at.
        QCOMPARE(imagen->pixmap().width() * 137, imagen->pixmap().height() * 163);

        auto* aceptar = form7->findChild<QPushButton*>(QStringLiteral("Aceptar"));
        QVERIFY(aceptar);
        QCOMPARE(aceptar->text(), QStringLiteral("OK"));
        QCOMPARE(aceptar->geometry(), app::rectTwips(2400, 4080, 972, 372));
        QCOMPARE(aceptar->font().pixelSize(), app::pointsToPixels(7.8));
        QVERIFY(aceptar->font().bold());
        QVERIFY(aceptar->isDefault());

        QTest::mouseClick(aceptar, Qt::LeftButton);
    });

    QAction* acercaDe = menuItem(form, QStringLiteral("MenuAcercaDe"));
    if (acercaDe) {
        QCOMPARE(acercaDe->text(), QStringLiteral("&About Tavolmera..."));
        acercaDe->trigger();
    } else {
        app::runCommand(&app::Commands::about);
    }
    // The command returned only once OK had hidden the box.
    QVERIFY(seen);
    // Closing only hides the box: it is still loaded, ready for the next About.
    QWidget* form7 = app::Forms::loaded(app::FormId::About);
    QVERIFY(form7);
    QVERIFY(!form7->isVisible());
    QVERIFY(form->isVisible());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestHelp::onlyOkOrEnterClosesIt_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Return") << int(Qt::Key_Return);
}

void TestHelp::onlyOkOrEnterClosesIt()
{
    QFETCH(int, key);
    mainWindow(QStringLiteral("Form2"));
    bool closedByKey = false;
    whileAboutIsUp([&](app::AboutBox* form7) {
        // No cancel button and no close box: Esc and a close request leave it up.
        QTest::keyClick(form7, Qt::Key_Escape);
        QVERIFY(form7->isVisible());
        QVERIFY(!form7->close());
        QVERIFY(form7->isVisible());
        QTest::keyClick(form7->focusWidget() ? form7->focusWidget() : form7, Qt::Key(key));
        // Noted at once, since whileAboutIsUp() clicks OK on a box that is still up: after the
        // command returns, the box is hidden whether or not the key worked.
        closedByKey = !form7->isVisible();
    });
    app::runCommand(&app::Commands::about);
    QVERIFY(closedByKey);
}

void TestHelp::twoAboutsInARow()
{
    QMainWindow* form = mainWindow(QStringLiteral("Form2"));
    QAction* acercaDe = menuItem(form, QStringLiteral("MenuAcercaDe"));
    QVERIFY(acercaDe);

    // A QPointer turns null if its object is deleted, so the check after the first showing proves
    // that closing kept the box.
    QPointer<app::AboutBox> first;
    QString firstText;
    whileAboutIsUp([&](app::AboutBox* form7) {
        first = form7;
        firstText = form7->findChild<QLabel*>(QStringLiteral("Label4"))->text();
        QTest::keyClick(form7->findChild<QPushButton*>(QStringLiteral("Aceptar")), Qt::Key_Return);
    });
    acercaDe->trigger();
    QVERIFY(first);
    QVERIFY(!first->isVisible());
    // The window comes back to the front meanwhile, as the switch between the list
    // and the history form brings it: the box shown again must still be on top.
    form->raise();
    form->activateWindow();
    QCoreApplication::processEvents();

    int showings = 0;
    // Stays null if the box is never exposed, in which case the comparison after the second
    // showing fails.
    QWidget* atCentre = nullptr;
    whileAboutIsUp([&](app::AboutBox* form7) {
        ++showings;
        QCOMPARE(form7, first.data()); // the same box, kept loaded
        QCOMPARE(QApplication::activeModalWidget(), form7);
        if (QTest::qWaitForWindowExposed(form7))
            atCentre = QApplication::topLevelAt(form7->geometry().center());
        QCOMPARE(form7->findChild<QLabel*>(QStringLiteral("Label4"))->text(), firstText);
        QCOMPARE(form7->geometry(), app::rectTwips(1536, 1380, 5916, 4656));
        QTest::mouseClick(form7->findChild<QPushButton*>(QStringLiteral("Aceptar")), Qt::LeftButton);
    });
    acercaDe->trigger();
    // Checked outside the callback: had the callback not run, none of its own checks could have
    // failed.
    QCOMPARE(showings, 1);
    QCOMPARE(atCentre, first.data());
    QVERIFY(!first->isVisible());
}

void TestHelp::everyMenuCommandIsInTheHelp_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("history form") << "Form2";
    QTest::newRow("patient list") << "Form3";
}

// A command a user can reach from a menu is one the help must name, as the menu shows
// it (without its access key): a new command added without its help fails here.
void TestHelp::everyMenuCommandIsInTheHelp()
{
    QFETCH(QString, window);
    QFile file(QStringLiteral(TAVOLMERA_SOURCE_DIR "/app/help/Tavolmera.hlp"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QTextDocument document;
    document.setHtml(QString::fromUtf8(file.readAll()));
    // Every run of whitespace becomes one blank, so a command's name that is broken over two lines
    // in the help is still found.
    const QString help = document.toPlainText().replace(QChar::LineSeparator, QLatin1Char(' ')).simplified();

    QMainWindow* form = mainWindow(window);
    QVERIFY(form && form->menuBar());
    QStringList missing;
    int commands = 0;
    for (QAction* top : form->menuBar()->actions()) {
        QMenu* menu = top->menu();
        if (!menu)
            continue;
        // One level only: an entry that opens a submenu is checked by its own text, and the
        // submenu's items are not visited.
        for (QAction* item : menu->actions()) {
            if (item->isSeparator() || item->text().isEmpty())
                continue;
            ++commands;
            // Drops the access key mark: "&About Tavolmera..." is looked for as "About
            // Tavolmera...".
            const QString shown = QString(item->text()).remove(QLatin1Char('&'));
            if (!help.contains(shown))
                missing << shown;
        }
    }
    // Guards against passing with little or nothing checked, as would happen if the menus were
    // empty.
    QVERIFY(commands > 10);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
