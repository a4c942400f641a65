// The patient list window as far as it goes for now: the window, its data source
// Data2 with the move bar and caption, and the ways out (Exit button, File > Exit).

#include "app/DataControl.h"
#include "app/Forms.h"
#include "app/Twips.h"
#include "history/Form2.h"
#include "list/Form3.h"
#include "store/DataSource.h"
#include "tests/support/TestServices.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

// Drives the list window with clicks and triggered actions and compares it with fixed values, from
// the title and control positions to the caption of the move bar. form3() builds the environment
// on first use, opens the history form and hands back the list window that came with it. cleanup()
// throws the environment away after each test or data row, so a moved Data2 or a queued answer
// leaves no trace in the next. Tests that click or measure show the window first and wait until it
// is exposed.
class TestForm3 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void window();
    void controls_data();
    void controls();
    void fileMenu();
    void data2Caption();
    void exitAsks_data();
    void exitAsks();

private:
    std::unique_ptr<testsupport::TestEnvironment> env;
    QMainWindow* form3();
};

void TestForm3::initTestCase()
{
    // Runs once, before any form exists. Form3 is reached by opening Form2, so both modules have
    // to register their forms.
    app::installFontSubstitutes();
    history::registerForms();
    list::registerForms();
}

void TestForm3::cleanup()
{
    env.reset();
}

QMainWindow* TestForm3::form3()
{
    // Created here and not in initTestCase(), because cleanup() has dropped the one before. The 12
    // is the number of histories that the captions count.
    if (!env)
        env = std::make_unique<testsupport::TestEnvironment>(12);
    // Opening the history form loads the list, hidden.
    app::Forms::form(QStringLiteral("Form2"));
    return qobject_cast<QMainWindow*>(app::Forms::loaded(QStringLiteral("Form3")));
}

void TestForm3::window()
{
    QMainWindow* form = form3();
    QVERIFY(form);
    QVERIFY(form->isHidden());
    QCOMPARE(form->objectName(), QStringLiteral("Form3"));
    const QString title = QStringLiteral("Tavolmera") + QString(64, QLatin1Char(' ')) + QStringLiteral("Patients list");
    QCOMPARE(form->windowTitle(), title);
    // 9 characters, 64 spaces and the 13 of "Patients list" make 86.
    QCOMPARE(form->windowTitle().size(), 86);
    const Qt::WindowFlags flags = form->windowFlags();
    // With CustomizeWindowHint Qt adds no title bar buttons on its own, so the two hints below are
    // set only if the form asks for them.
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(!(flags & Qt::WindowSystemMenuHint));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QVERIFY(form->windowState() & Qt::WindowMaximized);
}

void TestForm3::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::newRow("cmdSalir") << QStringLiteral("cmdSalir") << QRect(8640, 0, 732, 372);
    QTest::newRow("Data2") << QStringLiteral("Data2") << QRect(3120, 6120, 3132, 276);
}

void TestForm3::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QMainWindow* form = form3();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    auto* widget = form->findChild<QWidget*>(name);
    QVERIFY(widget);
    // geometry() is relative to the parent, so the rectangle below holds only if the control sits
    // directly in the central widget.
    QCOMPARE(widget->parentWidget(), form->centralWidget());
    QCOMPARE(widget->geometry(), app::rectTwips(twips.x(), twips.y(), twips.width(), twips.height()));
    QVERIFY(widget->isVisible());
}

void TestForm3::fileMenu()
{
    QMainWindow* form = form3();
    auto* salir = form->findChild<QPushButton*>(QStringLiteral("cmdSalir"));
    QCOMPARE(salir->text(), QStringLiteral("Exit"));
    QCOMPARE(salir->font().pixelSize(), app::pointsToPixels(9.6));
    QVERIFY(salir->font().bold());
    QCOMPARE(salir->palette().color(QPalette::Button), QColor(0, 255, 255));

    auto* menu = form->findChild<QMenu*>(QStringLiteral("MenuArchivo"));
    QVERIFY(menu);
    QCOMPARE(menu->title(), QStringLiteral("&File"));
    auto* item = form->findChild<QAction*>(QStringLiteral("ArchivoSalir"));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("&Exit"));
    QCOMPARE(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
    QVERIFY(item->isEnabled());
    QVERIFY(menu->actions().contains(item));

    // NoFocus keeps a click on the move bar from taking the keyboard away from the widget that has
    // it.
    for (const char* name : {"MoveFirst", "MovePrevious", "MoveNext", "MoveLast"})
        QCOMPARE(form->findChild<QToolButton*>(QString::fromLatin1(name))->focusPolicy(), Qt::NoFocus);
}

void TestForm3::data2Caption()
{
    QMainWindow* form = form3();
    auto* data2 = form->findChild<app::DataControl*>(QStringLiteral("Data2"));
    QCOMPARE(data2->Caption(), QStringLiteral("History 1 of 12"));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QTest::mouseClick(data2->findChild<QToolButton*>(QStringLiteral("MoveLast")), Qt::LeftButton);
    QCOMPARE(data2->Caption(), QStringLiteral("History 12 of 12"));
    // Already on the last row, so the caption must not change. MovePrevious then tells a clamped
    // position from one past the end: from row 12 it gives 11, from past the end it would give 12.
    QTest::mouseClick(data2->findChild<QToolButton*>(QStringLiteral("MoveNext")), Qt::LeftButton);
    QCOMPARE(data2->Caption(), QStringLiteral("History 12 of 12"));
    QTest::mouseClick(data2->findChild<QToolButton*>(QStringLiteral("MovePrevious")), Qt::LeftButton);
    QCOMPARE(data2->Caption(), QStringLiteral("History 11 of 12"));
    // Data1 keeps its own.
    QCOMPARE(app::Forms::loaded(QStringLiteral("Form2"))->findChild<app::DataControl*>(QStringLiteral("Data1"))->Caption(),
             QStringLiteral("History 1 of 12"));
}

void TestForm3::exitAsks_data()
{
    QTest::addColumn<bool>("viaMenu");
    QTest::newRow("cmdSalir") << false;
    QTest::newRow("ArchivoSalir") << true;
}

void TestForm3::exitAsks()
{
    QFETCH(bool, viaMenu);
    QMainWindow* form = form3();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // Queued before the click, since the question is asked and answered while the click or trigger
    // is still being handled.
    env->messages.enqueue(app::kAnswerCancel);
    if (viaMenu)
        form->findChild<QAction*>(QStringLiteral("ArchivoSalir"))->trigger();
    else
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("cmdSalir")), Qt::LeftButton);
    // Exit asked, the answer was Cancel: the program goes on.
    QCOMPARE(env->messages.shown.size(), 1);
    QVERIFY(!env->endedWith.has_value());
    QVERIFY(app::Forms::loaded(QStringLiteral("Form3")));
}

QTEST_MAIN(TestForm3)
#include "tst_form3.moc"
