// The forms registry: each form loaded once, at its first use, and kept until
// every form is unloaded.

#include "app/Forms.h"

#include <QPointer>
#include <QTest>

class FormsTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { app::Forms::reset(); QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void loadedOnceAtFirstUse();
    void hidingKeepsTheFormAndItsValues();
    void unknownFormIsNull();
    void registeredNamesWithoutLoading();
    void unloadAllDeletesInExitOrder();
    void unloadedFormIsLoadedAfresh();
};

void FormsTest::loadedOnceAtFirstUse()
{
    int made = 0;
    app::Forms::registerForm(QStringLiteral("Form5"), [&made] { ++made; return new QWidget; });
    QVERIFY(!app::Forms::loaded(QStringLiteral("Form5"))); // asking does not load
    QCOMPARE(made, 0);
    QWidget* form = app::Forms::form(QStringLiteral("Form5"));
    QVERIFY(form);
    QCOMPARE(form->objectName(), QStringLiteral("Form5")); // found by its name
    QCOMPARE(app::Forms::form(QStringLiteral("Form5")), form);
    QCOMPARE(app::Forms::loaded(QStringLiteral("Form5")), form);
    QCOMPARE(made, 1);
}

void FormsTest::hidingKeepsTheFormAndItsValues()
{
    app::Forms::registerForm(QStringLiteral("Form6H"), [] {
        auto* form = new QWidget;
        form->setWindowTitle(QStringLiteral("untouched"));
        return form;
    });
    QWidget* form = app::Forms::form(QStringLiteral("Form6H"));
    form->setWindowTitle(QStringLiteral("typed by the user"));
    form->show();
    form->hide();
    QCOMPARE(app::Forms::form(QStringLiteral("Form6H")), form);
    QCOMPARE(form->windowTitle(), QStringLiteral("typed by the user"));
}

void FormsTest::unknownFormIsNull()
{
    QVERIFY(!app::Forms::form(QStringLiteral("Form9")));
    QVERIFY(!app::Forms::loaded(QStringLiteral("Form9")));
}

void FormsTest::registeredNamesWithoutLoading()
{
    QCOMPARE(app::Forms::registeredNames(), QStringList());
    int made = 0;
    for (const QString& name : {QStringLiteral("Form7"), QStringLiteral("Form2"), QStringLiteral("Form4L")})
        app::Forms::registerForm(name, [&made] { ++made; return new QWidget; });
    app::Forms::registerForm(QStringLiteral("Form2"), [&made] { ++made; return new QWidget; }); // replaced, not added
    QCOMPARE(app::Forms::registeredNames(), (QStringList{"Form2", "Form4L", "Form7"}));
    QCOMPARE(made, 0);
    QVERIFY(!app::Forms::loaded(QStringLiteral("Form2")));
}

void FormsTest::unloadAllDeletesInExitOrder()
{
    QCOMPARE(app::Forms::unloadOrder(), (QStringList{"Form1", "Form2", "Form3", "Form4H", "Form4L", "Form5", "Form6H",
                                                     "Form6L", "Form7"}));
    QStringList deleted;
    QStringList names = app::Forms::unloadOrder();
    std::reverse(names.begin(), names.end());
    names.prepend(QStringLiteral("Other"));
    for (const QString& name : names) {
        app::Forms::registerForm(name, [name, &deleted] {
            auto* form = new QWidget;
            QObject::connect(form, &QObject::destroyed, [name, &deleted] { deleted << name; });
            return form;
        });
        app::Forms::form(name)->show(); // loaded in the reverse order
    }
    app::Forms::unloadAll();
    for (const QString& name : names) {
        QVERIFY(!app::Forms::loaded(name));
    }
    QVERIFY(deleted.isEmpty()); // later, out of any handler that may be running
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(deleted, app::Forms::unloadOrder() + QStringList{QStringLiteral("Other")});
}

void FormsTest::unloadedFormIsLoadedAfresh()
{
    app::Forms::registerForm(QStringLiteral("Form7"), [] { return new QWidget; });
    QPointer<QWidget> first = app::Forms::form(QStringLiteral("Form7"));
    app::Forms::unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    QWidget* second = app::Forms::form(QStringLiteral("Form7"));
    QVERIFY(second);
    // A form deleted by other means is not handed out again.
    delete second;
    QVERIFY(!app::Forms::loaded(QStringLiteral("Form7")));

    app::Forms::reset();
    QVERIFY(!app::Forms::form(QStringLiteral("Form7"))); // factories forgotten
}

QTEST_MAIN(FormsTest)
#include "tst_forms.moc"
