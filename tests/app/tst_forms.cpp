// The forms registry: each form loaded once, at its first use, and kept until
// every form is unloaded.

#include "app/Forms.h"
#include "tests/support/FormNames.h"

#include <QPointer>
#include <QTest>

using app::FormId;

// Tests the registry that hands out forms by FormId: a factory is registered for an id, form()
// runs it at the first request and then returns the same widget, and loaded() only looks. The
// tests register small factories, some of which note in a local counter or list what they made.
// The registry is static state shared by all the tests, so cleanup() empties it after each one,
// and registeredWithoutLoading() relies on starting with nothing registered. Unloaded forms go
// through Qt's deferred deletion, so the tests send those events before looking for the result.
class FormsTest : public QObject {
    Q_OBJECT

private slots:
    // Some factories hold references to locals of the test that has just ended, so the registry
    // must forget them before the next test. Sending the deferred deletions by hand avoids waiting
    // for an event loop.
    void cleanup() { app::Forms::reset(); QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void loadedOnceAtFirstUse();
    void hidingKeepsTheFormAndItsValues();
    void unregisteredFormIsNull();
    void registeredWithoutLoading();
    void unloadAllDeletesInExitOrder();
    void unloadedFormIsLoadedAfresh();
};

void FormsTest::loadedOnceAtFirstUse()
{
    int made = 0;
    app::Forms::registerForm(FormId::SearchNext, [&made] {
        ++made;
        auto* form = new QWidget;
        form->setObjectName(QStringLiteral("Form5"));
        return form;
    });
    QVERIFY(!app::Forms::loaded(FormId::SearchNext)); // asking does not load
    QCOMPARE(made, 0);
    QWidget* form = app::Forms::form(FormId::SearchNext);
    QVERIFY(form);
    QCOMPARE(form->objectName(), QStringLiteral("Form5")); // the name it gave itself
    QCOMPARE(app::Forms::form(FormId::SearchNext), form);
    QCOMPARE(app::Forms::loaded(FormId::SearchNext), form);
    QCOMPARE(made, 1);
}

void FormsTest::hidingKeepsTheFormAndItsValues()
{
    app::Forms::registerForm(FormId::SearchAllHistories, [] {
        auto* form = new QWidget;
        form->setWindowTitle(QStringLiteral("untouched"));
        return form;
    });
    QWidget* form = app::Forms::form(FormId::SearchAllHistories);
    form->setWindowTitle(QStringLiteral("typed by the user"));
    form->show();
    form->hide();
    QCOMPARE(app::Forms::form(FormId::SearchAllHistories), form);
    QCOMPARE(form->windowTitle(), QStringLiteral("typed by the user"));
}

void FormsTest::unregisteredFormIsNull()
{
    QVERIFY(!app::Forms::form(FormId::About));
    QVERIFY(!app::Forms::loaded(FormId::About));
}

void FormsTest::registeredWithoutLoading()
{
    // unloadOrder() lists its ids whether or not they are registered, so it can be used to visit
    // them all.
    for (FormId id : app::Forms::unloadOrder())
        QVERIFY(!app::Forms::isRegistered(id));
    QStringList made;
    for (FormId id : {FormId::About, FormId::History, FormId::ArrangeList})
        app::Forms::registerForm(id, [&made] { made << QStringLiteral("first"); return new QWidget; });
    app::Forms::registerForm(FormId::History, [&made] { made << QStringLiteral("second"); return new QWidget; });
    for (FormId id : app::Forms::unloadOrder()) {
        const bool registered = id == FormId::About || id == FormId::History || id == FormId::ArrangeList;
        QCOMPARE(app::Forms::isRegistered(id), registered);
    }
    QVERIFY(made.isEmpty());
    QVERIFY(!app::Forms::loaded(FormId::History));
    app::Forms::form(FormId::History);
    QCOMPARE(made, QStringList{QStringLiteral("second")}); // replaced, not added
}

void FormsTest::unloadAllDeletesInExitOrder()
{
    const QStringList exitOrder = {"Form1", "Form2", "Form3", "Form4H", "Form4L", "Form5", "Form6H", "Form6L", "Form7"};
    QList<FormId> expected;
    for (const QString& name : exitOrder)
        expected << testsupport::formNamed(name);
    const std::span<const FormId> order = app::Forms::unloadOrder();
    QCOMPARE(QList<FormId>(order.begin(), order.end()), expected);

    QStringList deleted;
    // Walked backwards, so Form7 is loaded first and Form1 last: deleting in the order of loading
    // would give Form7 to Form1 and fail the last comparison.
    for (auto name = exitOrder.crbegin(); name != exitOrder.crend(); ++name) {
        const QString n = *name;
        // n is copied because the destroyed handler runs long after this iteration has ended;
        // deleted is a reference, since the handlers add to the one list that is compared at the
        // end.
        app::Forms::registerForm(testsupport::formNamed(n), [n, &deleted] {
            auto* form = new QWidget;
            QObject::connect(form, &QObject::destroyed, [n, &deleted] { deleted << n; });
            return form;
        });
        app::Forms::form(testsupport::formNamed(n))->show(); // loaded in the reverse order
    }
    app::Forms::unloadAll();
    for (FormId id : expected)
        QVERIFY(!app::Forms::loaded(id));
    QVERIFY(deleted.isEmpty()); // later, out of any handler that may be running
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(deleted, exitOrder);
}

void FormsTest::unloadedFormIsLoadedAfresh()
{
    app::Forms::registerForm(FormId::About, [] { return new QWidget; });
    // A QPointer turns null when its widget is deleted, so the check below proves a real deletion
    // and not just that the registry let go of the form.
    QPointer<QWidget> first = app::Forms::form(FormId::About);
    app::Forms::unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    QWidget* second = app::Forms::form(FormId::About);
    QVERIFY(second);
    // A form deleted by other means is not handed out again.
    delete second;
    QVERIFY(!app::Forms::loaded(FormId::About));

    app::Forms::reset();
    QVERIFY(!app::Forms::form(FormId::About)); // factories forgotten
}

QTEST_MAIN(FormsTest)
#include "tst_forms.moc"
