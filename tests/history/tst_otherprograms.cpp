// Another program at the database while the history form is open. A lock it holds
// costs one short wait under the busy cursor and one message; the clicks and keys
// given during the wait are dropped, the typed text stays, and the command works
// once the lock is gone. A file removed or replaced meanwhile is told as such and
// nothing is written into the file now at the path.

#include "EditingFixture.h"

#include "app/StoreWaits.h"
#include "tests/support/OtherProgram.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>

#include <atomic>
#include <thread>
#include <utility>

using editingtest::Fixture;
using testsupport::OtherProgram;

namespace {

const QString kLocked = QStringLiteral("another program is using the database and keeps it locked.\r\n"
                                       "Close that program (or wait until it has finished) and try again.");
const QString kReplaced = QStringLiteral("the database file was removed or replaced since Tavolmera started");

QByteArray hashOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
}

// Clicks on a control, made ready to be sent from another thread.
std::vector<QEvent*> clicksOn(QWidget* control, int n)
{
    std::vector<QEvent*> events;
    const QPointF at(control->width() / 2.0, control->height() / 2.0);
    const QPointF global = control->mapToGlobal(at);
    for (int i = 0; i < n; ++i) {
        events.push_back(new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                                         Qt::NoModifier));
        events.push_back(
            new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }
    return events;
}

std::vector<QEvent*> keysOf(const QString& letter, int n)
{
    std::vector<QEvent*> events;
    const auto key = Qt::Key(letter.at(0).toUpper().unicode());
    for (int i = 0; i < n; ++i) {
        events.push_back(new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, letter));
        events.push_back(new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, letter));
    }
    return events;
}

// Input reaching the program while its own thread is busy, as the window system
// queues what the user clicks and types meanwhile: posted from another thread, a
// few events at a time, until stopped.
class InputMeanwhile {
public:
    InputMeanwhile(QObject* target, std::vector<QEvent*> events) : events_(std::move(events))
    {
        thread_ = std::thread([this, target] {
            for (std::size_t i = 0; i < events_.size() && !stop_; i += 2) {
                QCoreApplication::postEvent(target, std::exchange(events_[i], nullptr));
                QCoreApplication::postEvent(target, std::exchange(events_[i + 1], nullptr));
                ++posted_;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~InputMeanwhile() { stop(); }

    // Stops posting; the number of clicks or keys posted.
    int stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (QEvent*& e : events_)
            delete std::exchange(e, nullptr);
        return posted_;
    }

private:
    std::vector<QEvent*> events_;
    std::atomic<bool> stop_ {false};
    std::atomic<int> posted_ {0};
    std::thread thread_;
};

bool waitCursorShown()
{
    return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

} // namespace

class TestOtherPrograms : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Fixture::registerForms();
        app::watchStoreWaits();
    }

    void lockedMoveWaitsOnceAndDropsTheClicksGivenMeanwhile()
    {
        Fixture f;
        QVERIFY(f.open(20));
        QWidget* next = f.data1()->findChild<QWidget*>(QStringLiteral("MoveNext"));
        const qsizetype before = f.prompts().size();
        OtherProgram other(f.env->path(QStringLiteral("Datos.dat")));
        QVERIFY(other.holds());

        QElapsedTimer waited;
        waited.start();
        InputMeanwhile clicks(next, clicksOn(next, 40));
        QTest::mouseClick(next, Qt::LeftButton);
        const qint64 elapsed = waited.elapsed();
        QVERIFY(clicks.stop() > 0);

        QCOMPARE(f.prompts().size(), before + 1);
        QVERIFY2(f.prompts().last().contains(kLocked), qPrintable(f.prompts().last()));
        QCOMPARE(f.messages().shown.last().style, app::kStyleCritical);
        QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed))); // the old wait was five seconds
        // The busy cursor stands until the program is back in its event loop...
        QVERIFY(waitCursorShown());
        QTRY_VERIFY(!QApplication::overrideCursor());
        // ...where the clicks queued during the wait are dropped: none runs into the
        // lock again, none moves the form.
        QTest::qWait(100);
        QCOMPARE(f.prompts().size(), before + 1);

        // Once the other program lets go the move bar works, and a click that
        // reaches the program outside a wait runs as usual.
        other.release();
        QTest::mouseClick(f.data1()->findChild<QWidget*>(QStringLiteral("MoveLast")), Qt::LeftButton);
        QCOMPARE(f.caption(), QStringLiteral("History 20 of 20"));
        QWidget* previous = f.data1()->findChild<QWidget*>(QStringLiteral("MovePrevious"));
        for (QEvent* e : clicksOn(previous, 1))
            QCoreApplication::postEvent(previous, e);
        QTRY_COMPARE(f.caption(), QStringLiteral("History 19 of 20"));
        QCOMPARE(f.prompts().size(), before + 1);
        QVERIFY(!QApplication::overrideCursor());
    }

    void lockedUpdateKeepsTheTypedTextAndWorksOnceTheLockIsGone()
    {
        Fixture f;
        QVERIFY(f.open(20));
        const QString datos = f.env->path(QStringLiteral("Datos.dat"));
        f.startEdit();
        f.type(QStringLiteral("Nombre"), QStringLiteral("Zz"));
        const qsizetype before = f.prompts().size();
        auto other = std::make_unique<OtherProgram>(datos);
        QVERIFY(other->holds());

        InputMeanwhile keys(f.box(QStringLiteral("Nombre")), keysOf(QStringLiteral("q"), 40));
        f.clickAnswering(QStringLiteral("Actualizar"), app::kAnswerOk);
        QVERIFY(keys.stop() > 0);
        QTRY_VERIFY(!QApplication::overrideCursor());
        QTest::qWait(100);

        QCOMPARE(f.prompts().size(), before + 2); // the question, then the one failure
        QVERIFY2(f.prompts().last().contains(kLocked), qPrintable(f.prompts().last()));
        QCOMPARE(history::currentMode(), history::HistoryFormMode::Editing);
        QCOMPARE(f.text(QStringLiteral("Nombre")), QStringLiteral("Zz")); // no key typed during the wait

        other.reset();
        f.clickAnswering(QStringLiteral("Actualizar"), app::kAnswerOk);
        QCOMPARE(f.prompts().size(), before + 3);
        QCOMPARE(history::currentMode(), history::HistoryFormMode::Browsing);
        QCOMPARE(f.rows().field(QStringLiteral("Nombre")).text(), QStringLiteral("Zz"));
    }

    void removedOrReplacedFile_data()
    {
        QTest::addColumn<QString>("command"); // update, add
        QTest::addColumn<bool>("replaced");   // another file took the name; else none is there
        for (const char* command : {"update", "add"}) {
            QTest::addRow("%s, file removed", command) << command << false;
            QTest::addRow("%s, file replaced", command) << command << true;
        }
    }

    void removedOrReplacedFile()
    {
        QFETCH(QString, command);
        QFETCH(bool, replaced);

        Fixture f;
        QVERIFY(f.open(20));
        const QString datos = f.env->path(QStringLiteral("Datos.dat"));
        if (command == "update") {
            f.startEdit();
        } else {
            f.startNew();
            f.type(QStringLiteral("Apellido1"), QStringLiteral("Ruiz"));
        }
        f.type(QStringLiteral("Nombre"), QStringLiteral("Zz"));

        const QString kept = f.env->path(QStringLiteral("Kept.dat"));
        QVERIFY(QFile::rename(datos, kept));
        if (replaced) {
            QVERIFY(QFile::copy(kept, f.env->path(QStringLiteral("New.dat"))));
            QVERIFY(QFile::rename(f.env->path(QStringLiteral("New.dat")), datos));
        }
        const QByteArray atPath = hashOf(datos);
        const QByteArray keptBefore = hashOf(kept);
        const qsizetype before = f.prompts().size();

        f.clickAnswering(command == "update" ? QStringLiteral("Actualizar") : QStringLiteral("AñadirHistoria"),
                         app::kAnswerOk);

        QCOMPARE(f.prompts().size(), before + 2); // the question, then the failure
        const QString told = f.prompts().last();
        QVERIFY2(told.contains(kReplaced), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("Anything you typed is still on the form")), qPrintable(told));
        QVERIFY2(!told.contains(QLatin1String("readonly")), qPrintable(told));
        QCOMPARE(history::currentMode(),
                 command == "update" ? history::HistoryFormMode::Editing : history::HistoryFormMode::Adding);
        QVERIFY(!f.box(QStringLiteral("Nombre"))->isReadOnly());
        QCOMPARE(f.text(QStringLiteral("Nombre")), QStringLiteral("Zz"));
        // Nothing written: not into the file now at the path nor beside it, not into
        // the one the form had open.
        QCOMPARE(hashOf(datos), atPath);
        QCOMPARE(hashOf(kept), keptBefore);
        QCOMPARE(QDir(f.env->folder()).entryList({QStringLiteral("*-journal")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }
};

QTEST_MAIN(TestOtherPrograms)
#include "tst_otherprograms.moc"
