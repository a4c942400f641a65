// Whatever the form shows is the history its writes reach: a move the store cannot
// make leaves the form, its caption and the cursor together on the history they
// were on, and Edit, Update and Delete name the history shown, never the row a
// cursor happens to stand on. A history another program changed meanwhile is not
// written over. In a server run, the other program is another desk on the server.

#include "EditingFixture.h"

#include "app/Guard.h"
#include "store/server/PgConnection.h"
#include "store/server/ServerSchema.h"
#include "store/sqlite/SqliteDatabase.h"
#include "store/sqlite/SqliteConnection.h"

#include <QFile>

#include <sqlite3.h>

using editingtest::Fixture;

namespace {

// A second connection to the file, as another program would hold it; in a server
// run, to the server, as another desk would hold it.
class OtherProgram {
public:
    explicit OtherProgram(const Fixture& f)
    {
        if (!testsupport::serverStore()) {
            db_.open(QFile::encodeName(f.storeFile()), false);
            return;
        }
        QFile serverFile(f.storeFile());
        if (serverFile.open(QIODevice::ReadOnly))
            server_ = store::PgConnection(QString::fromUtf8(serverFile.readAll().trimmed()));
    }

    // SQL that both kinds of store read alike (quoted names).
    bool run(const char* sql) { return server_.isOpen() ? server_.exec(sql).ok() : db_.exec(sql) == SQLITE_OK; }

    // Every row as text, in row id order: what the store holds.
    QStringList rows()
    {
        QStringList out;
        if (server_.isOpen()) {
            const store::PgResult r = server_.exec("SELECT " + store::server::fieldList() + " FROM "
                                                   + store::server::tableName() + " ORDER BY id");
            for (int row = 0; row < r.rows(); ++row) {
                QStringList fields;
                for (int i = 0; i < r.columns(); ++i)
                    fields << r.text(row, i);
                out << fields.join(QLatin1Char('|'));
            }
            return out;
        }
        store::SqlStatement s = db_.prepare("SELECT * FROM CONSULTA ORDER BY rowid");
        while (s && s.stepCode() == SQLITE_ROW) {
            QStringList fields;
            for (int i = 0; i < s.columnCount(); ++i)
                fields << s.string(i);
            out << fields.join(QLatin1Char('|'));
        }
        return out;
    }

private:
    store::SqliteConnection db_;
    store::PgConnection server_;
};

// The message of a write refused over a change made elsewhere; who made it is
// "Another program" for a file, and the server's own word on a server.
bool toldChangedElsewhere(const QString& prompt, const QString& since)
{
    const QString rest = QStringLiteral("has changed this History ") + since;
    return prompt.contains(testsupport::serverStore() ? rest : QStringLiteral("Another program ") + rest);
}

// The rows of before that are not in after, and the other way round.
QPair<QStringList, QStringList> difference(const QStringList& before, const QStringList& after)
{
    QStringList gone, come;
    for (const QString& r : before)
        if (!after.contains(r))
            gone << r;
    for (const QString& r : after)
        if (!before.contains(r))
            come << r;
    return {gone, come};
}

using Move = std::function<void(Fixture&)>;

void clickBar(Fixture& f, const char* button)
{
    QTest::mouseClick(f.data1()->findChild<QWidget*>(QString::fromLatin1(button)), Qt::LeftButton);
}

// Each way the user moves the history form, as it reaches the store.
const QList<QPair<const char*, Move>>& moves()
{
    static const QList<QPair<const char*, Move>> table = {
        {"first", [](Fixture& f) { clickBar(f, "MoveFirst"); }},
        {"previous", [](Fixture& f) { clickBar(f, "MovePrevious"); }},
        {"next", [](Fixture& f) { clickBar(f, "MoveNext"); }},
        {"last", [](Fixture& f) { clickBar(f, "MoveLast"); }},
        {"search next",
         [](Fixture& f) { app::guarded([&f] { f.rows().findNext(QStringLiteral("[Apellido1] Like '*'")); }); }},
        // The list hands its row to the history form as a position.
        {"list row", [](Fixture& f) { app::guarded([&f] { f.rows().setPosition(14); }); }},
        {"bookmark", [](Fixture& f) {
             app::guarded([&f] { f.rows().setBookmark(f.rows().bookmarkAt(9)); });
         }},
    };
    return table;
}

} // namespace

class TestWrongPatient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Fixture::registerForms(); }

    void failedMoveThenWriteReachesTheHistoryShown_data()
    {
        QTest::addColumn<int>("move");
        QTest::addColumn<QString>("write");
        for (int i = 0; i < moves().size(); ++i)
            for (const char* write : {"update", "delete"})
                QTest::addRow("%s, %s", moves()[i].first, write) << i << QString::fromLatin1(write);
    }

    void failedMoveThenWriteReachesTheHistoryShown()
    {
        QFETCH(int, move);
        QFETCH(QString, write);
        if (testsupport::serverStore())
            QSKIP(testsupport::kFileOnly);
        Fixture f;
        QVERIFY(f.open(20));
        f.goTo(4);
        const QString caption = f.caption();
        QCOMPARE(caption, QStringLiteral("History 5 of 20"));
        const QString indice = f.text(QStringLiteral("Índice"));
        const QString name = f.text(QStringLiteral("Nombre"));
        const QString surname = f.text(QStringLiteral("Apellido1"));

        OtherProgram other(f);
        const QStringList stored = other.rows();
        // Another program holds the file; the store is told at once rather than after a wait.
        sqlite3_busy_timeout(store::SqliteDatabase::open(f.env->path(QStringLiteral("Datos.dat")), false)->handle(), 0);
        QVERIFY(other.run("BEGIN EXCLUSIVE"));
        const int told = f.messages().shown.size();
        moves()[move].second(f);
        QVERIFY(other.run("COMMIT"));

        QCOMPARE(f.messages().shown.size(), told + 1);
        QCOMPARE(f.messages().shown.last().style, app::kStyleCritical);
        QCOMPARE(f.caption(), caption);
        QCOMPARE(f.text(QStringLiteral("Índice")), indice);
        QCOMPARE(f.text(QStringLiteral("Nombre")), name);
        QCOMPARE(f.rows().position(), 4);

        if (write == QLatin1String("update")) {
            f.startEdit();
            f.type(QStringLiteral("Nombre"), name + QStringLiteral("Zz"));
            f.clickAnswering(QStringLiteral("Actualizar"), app::kAnswerOk);
            QCOMPARE(history::currentMode(), history::HistoryFormMode::Browsing);
            const auto [gone, come] = difference(stored, other.rows());
            QCOMPARE(gone.size(), 1);
            QCOMPARE(come.size(), 1);
            QVERIFY2(gone[0].startsWith(indice + QLatin1Char('|')), qPrintable(gone[0]));
            QVERIFY2(come[0].startsWith(indice + QLatin1Char('|')), qPrintable(come[0]));
            QVERIFY(come[0].contains(QLatin1Char('|') + name + QStringLiteral("Zz|")));
            QCOMPARE(f.text(QStringLiteral("Nombre")), name + QStringLiteral("Zz"));
            QCOMPARE(f.text(QStringLiteral("Índice")), indice);
            QCOMPARE(f.caption(), caption);
        } else {
            f.clickAnswering(QStringLiteral("BotónEliminar"), app::kAnswerOk);
            const QString question = f.messages().shown.last().prompt;
            QVERIFY2(question.contains(QStringLiteral("\r\n") + indice + QStringLiteral(" - ") + surname),
                     qPrintable(question));
            const auto [gone, come] = difference(stored, other.rows());
            QCOMPARE(come.size(), 0);
            QCOMPARE(gone.size(), 1);
            QVERIFY2(gone[0].startsWith(indice + QLatin1Char('|')), qPrintable(gone[0]));
            QCOMPARE(f.caption(), QStringLiteral("History 5 of 19"));
        }
    }

    // Another program changes (or erases) the history shown; each write then leaves
    // the file as the other program left it and says why.
    void changeByAnotherProgramIsNeverWrittenOver_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QByteArray>("otherSql");
        QTest::addColumn<QString>("told");
        const QByteArray change = "UPDATE \"CONSULTA\" SET \"Apellido2\" = 'Cambiado' WHERE \"Índice\" = '3'";
        QTest::newRow("before Edit") << "edit" << change << "since it was shown";
        QTest::newRow("during Edit") << "update" << change << "since Edit History began";
        QTest::newRow("before Delete") << "delete" << change << "since it was shown, so it has not been deleted";
    }

    void changeByAnotherProgramIsNeverWrittenOver()
    {
        QFETCH(QString, when);
        QFETCH(QByteArray, otherSql);
        QFETCH(QString, told);
        Fixture f;
        QVERIFY(f.open(12));
        f.goTo(2);
        OtherProgram other(f);
        const QString name = f.text(QStringLiteral("Nombre"));

        if (when == QLatin1String("update")) {
            f.startEdit();
            QVERIFY(other.run(otherSql.constData()));
            f.type(QStringLiteral("Nombre"), QStringLiteral("Tecleado"));
            f.clickAnswering(QStringLiteral("Actualizar"), app::kAnswerOk);
            // Refused with the typed text kept, still editing.
            QCOMPARE(history::currentMode(), history::HistoryFormMode::Editing);
            QCOMPARE(f.text(QStringLiteral("Nombre")), QStringLiteral("Tecleado"));
        } else {
            QVERIFY(other.run(otherSql.constData()));
            f.clickAnswering(when == QLatin1String("edit") ? QStringLiteral("EditarHistoria")
                                                            : QStringLiteral("BotónEliminar"),
                             app::kAnswerOk);
            QCOMPARE(history::currentMode(), history::HistoryFormMode::Browsing);
            // Shown again as stored now.
            QCOMPARE(f.text(QStringLiteral("Apellido2")), QStringLiteral("Cambiado"));
        }
        const testsupport::ShownMessage last = f.messages().shown.last();
        QCOMPARE(last.style, app::kStyleCritical);
        QVERIFY2(toldChangedElsewhere(last.prompt, told),
                 qPrintable(last.prompt));
        QCOMPARE(f.rows().count(), 12);
        const QStringList rows = other.rows();
        QVERIFY(rows[2].contains(QStringLiteral("|Cambiado|")));
        QVERIFY(rows[2].contains(QLatin1Char('|') + name + QLatin1Char('|')));

        if (when == QLatin1String("update")) {
            f.click(QStringLiteral("BotónCancelar"));
            QCOMPARE(f.text(QStringLiteral("Apellido2")), QStringLiteral("Cambiado"));
            QCOMPARE(f.text(QStringLiteral("Nombre")), name);
            // A fresh Edit now goes through.
            f.startEdit();
            f.type(QStringLiteral("Nombre"), QStringLiteral("Tecleado"));
            f.clickAnswering(QStringLiteral("Actualizar"), app::kAnswerOk);
            QCOMPARE(history::currentMode(), history::HistoryFormMode::Browsing);
            QVERIFY(other.rows()[2].contains(QStringLiteral("|Tecleado|")));
        }
    }

    void deleteOfAHistoryAnotherProgramErasedSaysSoAndMovesOn()
    {
        Fixture f;
        QVERIFY(f.open(12));
        f.goTo(2);
        OtherProgram other(f);
        QVERIFY(other.run("DELETE FROM \"CONSULTA\" WHERE \"Índice\" = '3'"));
        f.clickAnswering(QStringLiteral("BotónEliminar"), app::kAnswerOk);
        const QString prompt = f.messages().shown.last().prompt;
        if (testsupport::serverStore())
            QVERIFY2(prompt.startsWith(QLatin1String("This History had already been erased by another ")), qPrintable(prompt));
        else
            QCOMPARE(prompt, QStringLiteral("This History had already been erased by another program."));
        QCOMPARE(other.rows().size(), 11);
        QCOMPARE(f.caption(), QStringLiteral("History 3 of 11"));
        QCOMPARE(f.text(QStringLiteral("Índice")), QStringLiteral("4"));
    }
};

QTEST_MAIN(TestWrongPatient)
#include "tst_wrongpatient.moc"
