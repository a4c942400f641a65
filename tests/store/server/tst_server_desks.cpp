// Two desks on one server: each a store of its own (its own connection), as two
// copies of the program on two computers would have. What one desk adds, changes
// or erases reaches the other's row sets within a second; a write never lands on a
// history another desk changed or erased since the Edit began; a server restarted
// mid-session loses nothing typed. Also what the start-up is told of a server file
// that cannot be used. Runs only when the test run has a server
// (TAVOLMERA_TEST_SERVER).

#include "tests/store/StoreFixture.h"

#include "store/core/Database.h"
#include "store/core/Documents.h"
#include "store/server/PgConnection.h"
#include "store/server/PgDatabase.h"
#include "store/server/ServerSchema.h"

#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <optional>
#include <set>
#include <unistd.h>

using fixture::Source;
using store::EditState;
using store::StoreError;

namespace {

// A notice from another desk is to show within a second.
constexpr int kWithinASecond = 1000;

QString field(store::RowSet& rs, const char* name) { return rs.field(name).text(); }

// The position of the history with that Índice in a set; -1 when it is not there.
int positionOfIndice(store::RowSet& rs, const QString& indice)
{
    for (int i = 0; i < rs.count(); ++i)
        if (rs.valueAt(i, 0).text() == indice)
            return i;
    return -1;
}

// Stops or starts the test server itself (pg_ctl on its data folder, as its owner).
// False when this run cannot: the server was not made by the cluster script.
bool serverControl(const QString& action)
{
    const QUrlQuery query(QUrl(testsupport::testServer()).query());
    const QString folder = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    const QString data = folder + QStringLiteral("/data");
    if (folder.isEmpty() || !QFile::exists(data + QStringLiteral("/PG_VERSION")))
        return false;
    QString pgCtl;
    QDirIterator bins(QStringLiteral("/usr/lib/postgresql"), {QStringLiteral("pg_ctl")}, QDir::Files,
                      QDirIterator::Subdirectories);
    while (bins.hasNext())
        pgCtl = std::max(pgCtl, bins.next());
    if (pgCtl.isEmpty())
        return false;
    QStringList args{QStringLiteral("-D"), data, QStringLiteral("-w"), QStringLiteral("-l"),
                     folder + QStringLiteral("/server.log")};
    if (action == QLatin1String("stop"))
        args << QStringLiteral("-m") << QStringLiteral("fast");
    else
        args << QStringLiteral("-o") << QStringLiteral("-k %1 -c listen_addresses=''").arg(folder);
    args << action;
    QProcess p;
    if (getuid() == 0)
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                                       QStringLiteral("--"), pgCtl} + args);
    else
        p.start(pgCtl, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The server's address a server file names.
QString addressIn(const QString& serverFile)
{
    QFile f(serverFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll().trimmed());
}

// The Índice of every history on the server, as a desk that opens it now sees them.
QStringList indicesOnTheServer(const QString& serverFile)
{
    Source fresh(serverFile);
    return fixture::column(fresh.rs(), QStringLiteral("Índice"));
}

// The Índice of every history a set holds, first to last, read without moving it
// (a move would drop what is being edited).
QStringList indicesShown(store::RowSet& rs)
{
    QStringList out;
    for (int i = 0; i < rs.count(); ++i)
        out << rs.valueAt(i, 0).text();
    return out;
}

// Counts what a store tells the row sets that follow it.
struct TellCounter final : store::FollowingSet {
    int deleted = 0;
    int inserted = 0;
    int changed = 0;
    int resumed = 0;
    void rowsDeletedElsewhere(const std::vector<qint64>&) override { ++deleted; }
    void rowInsertedElsewhere(qint64) override { ++inserted; }
    void rowChangedElsewhere(qint64) override { ++changed; }
    void storeResumed() override { ++resumed; }
};

} // namespace

class TestServerDesks : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void addChangeAndEraseReachTheOtherDesk();
    void filteredSetGetsOnlyRowsItPicks();
    void deskThatIsEditingIsNotMoved();
    void conflictingUpdateKeepsWhatWasTyped();
    void updateOfAnErasedHistoryRefused_data();
    void updateOfAnErasedHistoryRefused();
    void indiceNeverGivenTwice();
    void idsAtAndPastFourBytes_data();
    void idsAtAndPastFourBytes();
    void textsThatLookLikeSqlRoundTrip();
    void shortFieldsTooLongForTheServerSaySo();
    void serverRestartedMidSessionLosesNothing();
    void idleDeskFollowsAgainAfterARestart();
    void idleDeskToldOfDocumentsAfterARestart();
    void forgedNoticesAreOnlyHints_data();
    void forgedNoticesAreOnlyHints();
    void burstOfNoticesReadOnce();
    void serverFileProblemsSayWhatToCheck();
    void deskRoleWithRightsOnTheTableOnly_data();
    void deskRoleWithRightsOnTheTableOnly();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString deskA_;
    QString deskB_;
};

void TestServerDesks::init()
{
    if (testsupport::testServer().isEmpty())
        QSKIP("no test server (TAVOLMERA_TEST_SERVER is not set)");
    dir_ = std::make_unique<QTemporaryDir>();
    const QString file = dir_->filePath(QStringLiteral("Datos.dat"));
    fixture::makeNumbered(file, 5);
    deskA_ = testsupport::copyToServer(file, QStringLiteral("DeskA.server"));
    QVERIFY(!deskA_.isEmpty());
    // The second desk: another program folder's server file, naming the same database.
    deskB_ = dir_->filePath(QStringLiteral("DeskB.server"));
    QVERIFY(QFile::copy(deskA_, deskB_));
}

void TestServerDesks::cleanup() { dir_.reset(); }

void TestServerDesks::addChangeAndEraseReachTheOtherDesk()
{
    Source a(deskA_);
    Source b(deskB_);
    QSignalSpy inserted(&b.ds, &store::DataSource::rowsInserted);
    QSignalSpy changed(&b.ds, &store::DataSource::rowsChanged);
    QSignalSpy removed(&b.ds, &store::DataSource::rowsRemoved);
    QCOMPARE(b.rs().count(), 5);

    a.rs().addNew();
    a.rs().setField("Apellido1", QStringLiteral("Nuevo"));
    a.rs().update();
    QTRY_COMPARE_WITH_TIMEOUT(b.rs().count(), 6, kWithinASecond);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(b.rs().valueAt(5, 1).text(), QStringLiteral("Nuevo"));

    // B stands on the first history: a change to it shows at once, read again.
    QCOMPARE(field(b.rs(), "Nombre"), QStringLiteral("N1"));
    a.rs().moveFirst();
    a.rs().edit();
    a.rs().setField("Nombre", QStringLiteral("Cambiado"));
    a.rs().update();
    QTRY_COMPARE_WITH_TIMEOUT(field(b.rs(), "Nombre"), QStringLiteral("Cambiado"), kWithinASecond);
    QVERIFY(!changed.isEmpty());
    QCOMPARE(changed.last().at(0).toInt(), 0);

    a.rs().setPosition(2);
    a.rs().remove();
    QTRY_COMPARE_WITH_TIMEOUT(b.rs().count(), 5, kWithinASecond);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.first().at(0).toInt(), 2);
    QCOMPARE(positionOfIndice(b.rs(), QStringLiteral("3")), -1);
    // Only the other desk's set was told: A's own set moved itself.
    QCOMPARE(a.rs().count(), 5);
}

void TestServerDesks::filteredSetGetsOnlyRowsItPicks()
{
    Source a(deskA_);
    Source b(deskB_, QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'gar*';"));
    QCOMPARE(b.rs().count(), 0);
    for (const char* name : {"Pérez", "García", "Gárate", "Ortega"}) {
        a.rs().addNew();
        a.rs().setField("Apellido1", QString::fromUtf8(name));
        a.rs().update();
    }
    // Accent- and case-blind, as on a file; the rows outside the filter stay out.
    QTRY_COMPARE_WITH_TIMEOUT(b.rs().count(), 2, kWithinASecond);
    QTest::qWait(200); // any notice still to come has come
    QCOMPARE(fixture::column(b.rs(), QStringLiteral("Apellido1")), (QStringList{"García", "Gárate"}));
}

void TestServerDesks::deskThatIsEditingIsNotMoved()
{
    Source a(deskA_);
    Source b(deskB_);
    b.rs().setPosition(1);
    b.rs().edit();
    b.rs().setField("Nombre", QStringLiteral("Typed on B"));
    QSignalSpy inserted(&b.ds, &store::DataSource::rowsInserted);
    QSignalSpy removed(&b.ds, &store::DataSource::rowsRemoved);

    a.rs().addNew();
    a.rs().update();
    a.rs().moveFirst();
    a.rs().remove();
    QTRY_COMPARE_WITH_TIMEOUT(removed.size(), 1, kWithinASecond);
    QCOMPARE(inserted.size(), 1);
    // Still editing the same history, with what was typed.
    QCOMPARE(b.rs().editState(), EditState::Editing);
    QCOMPARE(field(b.rs(), "Nombre"), QStringLiteral("Typed on B"));
    b.rs().update();
    QCOMPARE(b.rs().editState(), EditState::None);
    QCOMPARE(field(b.rs(), "Índice"), QStringLiteral("2"));
    QCOMPARE(field(b.rs(), "Nombre"), QStringLiteral("Typed on B"));
}

void TestServerDesks::conflictingUpdateKeepsWhatWasTyped()
{
    Source a(deskA_);
    Source b(deskB_);
    b.rs().setPosition(3);
    b.rs().edit();
    b.rs().setField("Nombre", QStringLiteral("Typed on B"));

    a.rs().setPosition(3);
    a.rs().edit();
    a.rs().setField("Nombre", QStringLiteral("Stored by A"));
    a.rs().update();

    // Whether or not B has heard of A's change yet, its Update is refused.
    try {
        b.rs().update();
        QFAIL("an Update over another desk's change was stored");
    } catch (const StoreError& e) {
        QCOMPARE(e.kind(), StoreError::Kind::RowChanged);
        QVERIFY2(e.message().contains(QLatin1String("another desk has changed the History")), qPrintable(e.message()));
    }
    QCOMPARE(b.rs().editState(), EditState::Editing);
    QCOMPARE(field(b.rs(), "Nombre"), QStringLiteral("Typed on B"));
    QCOMPARE(field(a.rs(), "Nombre"), QStringLiteral("Stored by A"));

    b.rs().cancelUpdate();
    QCOMPARE(field(b.rs(), "Nombre"), QStringLiteral("Stored by A"));
    QCOMPARE(field(b.rs(), "Índice"), QStringLiteral("4"));
}

void TestServerDesks::updateOfAnErasedHistoryRefused_data()
{
    QTest::addColumn<bool>("heardOfIt");
    QTest::newRow("before the notice arrives") << false;
    QTest::newRow("after the notice arrived") << true;
}

void TestServerDesks::updateOfAnErasedHistoryRefused()
{
    QFETCH(bool, heardOfIt);
    Source a(deskA_);
    Source b(deskB_);
    b.rs().setPosition(1);
    b.rs().edit();
    b.rs().setField("Nombre", QStringLiteral("Typed on B"));

    a.rs().setPosition(1);
    a.rs().remove();
    if (heardOfIt)
        QTRY_VERIFY_WITH_TIMEOUT(b.rs().editedRowDeleted(), kWithinASecond);

    try {
        b.rs().update();
        QFAIL("an Update of an erased history was stored");
    } catch (const StoreError& e) {
        QVERIFY2(e.message().contains(QLatin1String("has been deleted")), qPrintable(e.message()));
    }
    QCOMPARE(field(b.rs(), "Nombre"), QStringLiteral("Typed on B"));
    // Nothing was written: no dead row came back.
    Source c(deskA_);
    QCOMPARE(c.rs().count(), 4);
    QCOMPARE(positionOfIndice(c.rs(), QStringLiteral("2")), -1);
}

void TestServerDesks::indiceNeverGivenTwice()
{
    Source a(deskA_);
    Source b(deskB_);
    std::set<int> given;
    // Interleaved: each desk takes its number before the other stores.
    for (int round = 0; round < 3; ++round) {
        a.rs().addNew();
        b.rs().addNew();
        const QString na = field(a.rs(), "Índice");
        const QString nb = field(b.rs(), "Índice");
        b.rs().update();
        a.rs().update();
        QVERIFY(given.insert(na.toInt()).second);
        QVERIFY(given.insert(nb.toInt()).second);
    }
    // Above the five histories copied, none reused; an erased number is not given again.
    QCOMPARE(*given.begin(), 6);
    QCOMPARE(*given.rbegin(), 11);
    a.rs().moveLast();
    const QString last = field(a.rs(), "Índice");
    a.rs().remove();
    a.rs().addNew();
    QVERIFY(field(a.rs(), "Índice").toInt() > last.toInt());
    a.rs().cancelUpdate();
}

// Ids are never given twice, so a table's grow for good: one given the highest id
// four bytes hold, and one past it, are each read whole and in order by a desk
// that opens it.
void TestServerDesks::idsAtAndPastFourBytes_data()
{
    QTest::addColumn<qint64>("nextId");
    QTest::newRow("the highest of four bytes") << qint64(2147483647);
    QTest::newRow("past four bytes") << qint64(2147483648);
}

void TestServerDesks::idsAtAndPastFourBytes()
{
    QFETCH(qint64, nextId);
    store::PgConnection(addressIn(deskA_))
        .execOrThrow("ALTER TABLE \"CONSULTA\" ALTER COLUMN id RESTART WITH " + QByteArray::number(nextId), {},
                     QStringLiteral("restart"));
    {
        Source a(deskA_);
        a.rs().addNew();
        a.rs().setField("Nombre", QStringLiteral("Última"));
        a.rs().update();
    }
    QCOMPARE(indicesOnTheServer(deskB_), (QStringList{"1", "2", "3", "4", "5", "6"}));
    Source b(deskB_);
    b.rs().moveLast();
    QCOMPARE(field(b.rs(), "Nombre"), QStringLiteral("Última"));
    b.rs().movePrevious();
    QCOMPARE(field(b.rs(), "Nombre"), QStringLiteral("N5"));
}

void TestServerDesks::textsThatLookLikeSqlRoundTrip()
{
    const QStringList texts = {
        QStringLiteral("O'Neill"),
        QStringLiteral("'); DROP TABLE \"CONSULTA\"; --"),
        QStringLiteral("100% * ? _ [a] \\ $1"),
        QStringLiteral("línea 1\r\nlínea 2; \"citado\""),
        QString(),
    };
    Source a(deskA_);
    a.rs().moveFirst();
    a.rs().edit();
    const char* fields[] = {"Apellido1", "Apellido2", "Nombre", "Observaciones", "Profesión"};
    for (int i = 0; i < texts.size(); ++i)
        a.rs().setField(fields[i], texts[i]);
    a.rs().update();

    Source b(deskB_, QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'o''n*';"));
    QCOMPARE(b.rs().count(), 1);
    for (int i = 0; i < texts.size(); ++i) {
        const store::FieldValue v = b.rs().field(fields[i]);
        QCOMPARE(v.text(), texts[i]);
        QVERIFY(!v.isNull()); // the empty text stays a value
    }
    Source all(deskB_);
    QCOMPARE(all.rs().count(), 5);
}

// Kilobytes of varied text pasted into the short fields exceed what the server's
// index of them holds: told plainly, nothing stored, the typed text kept.
void TestServerDesks::shortFieldsTooLongForTheServerSaySo()
{
    QString pasted;
    quint32 seed = 12345;
    while (pasted.size() < 4000) {
        seed = seed * 1103515245u + 12345u;
        pasted += QChar(u'a' + int((seed >> 16) % 26));
    }
    Source a(deskA_);
    a.rs().moveFirst();
    a.rs().edit();
    a.rs().setField("Dirección", pasted);
    try {
        a.rs().update();
        QFAIL("the server took short fields it cannot index");
    } catch (const StoreError& e) {
        QVERIFY2(e.message().contains(QLatin1String("too much text together")), qPrintable(e.message()));
    }
    QCOMPARE(a.rs().editState(), EditState::Editing);
    QCOMPARE(field(a.rs(), "Dirección"), pasted);
    a.rs().cancelUpdate();
    Source b(deskB_);
    QVERIFY(field(b.rs(), "Dirección") != pasted);
    // A long note is no short field: stored as on a file.
    a.rs().edit();
    a.rs().setField("Anamnesis", pasted + pasted);
    a.rs().update();
    QCOMPARE(field(a.rs(), "Anamnesis"), pasted + pasted);
}

void TestServerDesks::serverRestartedMidSessionLosesNothing()
{
    Source a(deskA_);
    Source b(deskB_);
    b.rs().setPosition(2);
    b.rs().edit();
    b.rs().setField("Nombre", QStringLiteral("Typed during the outage"));

    if (!serverControl(QStringLiteral("stop")))
        QSKIP("the test server cannot be stopped and started from here (not made by scripts/pg-cluster.sh)");
    bool lost = false;
    try {
        b.rs().update();
    } catch (const StoreError& e) {
        lost = true;
        QVERIFY2(e.message().contains(QLatin1String("connection to the server was lost")), qPrintable(e.message()));
    }
    const bool started = serverControl(QStringLiteral("start"));
    QVERIFY(started);
    QVERIFY(lost);
    QCOMPARE(b.rs().editState(), EditState::Editing);
    QCOMPARE(field(b.rs(), "Nombre"), QStringLiteral("Typed during the outage"));

    // The server is back: the same Update stores it, and the other desk reads it.
    b.rs().update();
    QCOMPARE(b.rs().editState(), EditState::None);
    a.rs().setPosition(2);
    QCOMPARE(field(a.rs(), "Nombre"), QStringLiteral("Typed during the outage"));
    // Both desks follow each other again over their new links.
    a.rs().edit();
    a.rs().setField("Nombre", QStringLiteral("After the restart"));
    a.rs().update();
    QTRY_COMPARE_WITH_TIMEOUT(field(b.rs(), "Nombre"), QStringLiteral("After the restart"), kWithinASecond);
}

void TestServerDesks::idleDeskFollowsAgainAfterARestart()
{
    // B is left alone through a restart of the server, while A adds, changes and
    // erases histories over its new link: B's notices of those were never sent, yet
    // B shows them within seconds, without anyone touching it.
    Source a(deskA_);
    Source b(deskB_);
    b.rs().setPosition(1); // on the history numbered 2
    QCOMPARE(b.rs().count(), 5);
    QSignalSpy inserted(&b.ds, &store::DataSource::rowsInserted);
    QSignalSpy removed(&b.ds, &store::DataSource::rowsRemoved);

    if (!serverControl(QStringLiteral("stop")))
        QSKIP("the test server cannot be stopped and started from here (not made by scripts/pg-cluster.sh)");
    QTest::qWait(300); // B's event loop sees its link go
    QVERIFY(serverControl(QStringLiteral("start")));

    a.rs().addNew();
    a.rs().setField("Apellido1", QStringLiteral("Nueva"));
    a.rs().update();
    a.rs().setPosition(1);
    a.rs().edit();
    a.rs().setField("Nombre", QStringLiteral("Changed while B was away"));
    a.rs().update();
    a.rs().setPosition(3);
    a.rs().remove();

    // Nothing of B is read until it has followed on its own (a read would connect
    // it again by itself).
    QTRY_VERIFY_WITH_TIMEOUT(!inserted.isEmpty() && !removed.isEmpty(), 10000);
    QCOMPARE(b.rs().count(), 5); // one added, one erased
    QCOMPARE(field(b.rs(), "Índice"), QStringLiteral("2")); // B was not moved
    QCOMPARE(field(b.rs(), "Nombre"), QStringLiteral("Changed while B was away"));
    QCOMPARE(positionOfIndice(b.rs(), QStringLiteral("4")), -1);
    QCOMPARE(b.rs().valueAt(4, 1).text(), QStringLiteral("Nueva"));
}

void TestServerDesks::idleDeskToldOfDocumentsAfterARestart()
{
    // As with the histories: a document A adds while B's link is down reaches B's
    // watchers once B has connected again by itself, from the record.
    auto a = store::Database::open(deskA_, false);
    auto b = store::Database::open(deskB_, false);
    QVERIFY(a->documents() && b->documents());
    QList<qint64> toldB;
    b->documents()->watch([&](qint64 indice) { toldB << indice; });

    if (!serverControl(QStringLiteral("stop")))
        QSKIP("the test server cannot be stopped and started from here (not made by scripts/pg-cluster.sh)");
    QTest::qWait(300); // B's event loop sees its link go
    QVERIFY(serverControl(QStringLiteral("start")));

    store::NewDocument d;
    d.name = QStringLiteral("while away.txt");
    d.bytes = "away";
    d.kind = QStringLiteral("text/plain");
    a->documents()->add(2, {d}, {});
    QTRY_COMPARE_WITH_TIMEOUT(toldB, QList<qint64>{2}, 10000);
    QCOMPARE(b->documents()->documentsOf(2).front().name, QStringLiteral("while away.txt"));
}

void TestServerDesks::forgedNoticesAreOnlyHints_data()
{
    // Any role that may connect may send a notice on the desks' channel.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("position"); // the history it names; -1 for one that is not there
    QTest::newRow("erase of a history that is there") << "D" << 0;
    QTest::newRow("a history that is not there") << "I" << -1;
    QTest::newRow("erase of the history being edited") << "D" << 1;
    QTest::newRow("change of a history that is not there") << "U" << -1;
}

void TestServerDesks::forgedNoticesAreOnlyHints()
{
    QFETCH(QString, kind);
    QFETCH(int, position);
    Source a(deskA_);
    Source b(deskB_);
    b.rs().setPosition(1);
    b.rs().edit();
    b.rs().setField("Nombre", QStringLiteral("Typed on B"));
    const qint64 id = position >= 0 ? b.rs().bookmarkAt(position) : 999999999999;

    store::PgConnection forger(addressIn(deskA_));
    forger.execOrThrow("SELECT pg_notify('tavolmera_consulta', $1)", {QStringLiteral("%1 %2").arg(kind).arg(id)},
                       QStringLiteral("a notice"));
    // A real change after it: once B is told of it, B has handled the forged notice too.
    QSignalSpy told(&b.ds, &store::DataSource::rowsChanged);
    a.rs().setPosition(4);
    a.rs().edit();
    a.rs().setField("Nombre", QStringLiteral("Real change"));
    a.rs().update();
    QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), kWithinASecond);

    // B shows what the server holds, no more and no less.
    QCOMPARE(indicesShown(b.rs()), indicesOnTheServer(deskA_));
    QCOMPARE(b.rs().count(), 5);
    QVERIFY(!b.rs().editedRowDeleted());
    b.rs().update();
    QCOMPARE(b.rs().editState(), EditState::None);
    Source c(deskA_);
    c.rs().setPosition(1);
    QCOMPARE(field(c.rs(), "Nombre"), QStringLiteral("Typed on B"));
}

void TestServerDesks::burstOfNoticesReadOnce()
{
    Source a(deskA_);
    Source b(deskB_);
    TellCounter counter;
    const std::shared_ptr<store::Database> storeOfB = store::Database::open(deskB_, false);
    storeOfB->addOpenSet(&counter);
    const qint64 first = b.rs().bookmarkAt(0);

    // 5,000 notices at once, none of them true: histories that are not there, and the
    // erasure of one that is.
    store::PgConnection forger(addressIn(deskA_));
    forger.execOrThrow("SELECT pg_notify('tavolmera_consulta', 'I ' || g) FROM generate_series(1000000, 1004998) g "
                       "UNION ALL SELECT pg_notify('tavolmera_consulta', $1)",
                       {QStringLiteral("D %1").arg(first)}, QStringLiteral("a burst of notices"));
    QSignalSpy told(&b.ds, &store::DataSource::rowsChanged);
    a.rs().setPosition(4);
    a.rs().edit();
    a.rs().setField("Nombre", QStringLiteral("Real change"));
    a.rs().update();
    QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), 5000);
    storeOfB->removeOpenSet(&counter);

    QCOMPARE(indicesShown(b.rs()), indicesOnTheServer(deskA_));
    // Read again as a whole once (perhaps twice, as the notices arrived), never told
    // row by row.
    QVERIFY2(counter.resumed >= 1 && counter.resumed <= 3, qPrintable(QString::number(counter.resumed)));
    QCOMPARE(counter.inserted, 0);
    QCOMPARE(counter.deleted, 0);
}

void TestServerDesks::serverFileProblemsSayWhatToCheck()
{
    const auto write = [this](const char* name, const QByteArray& text) {
        const QString path = dir_->filePath(QString::fromLatin1(name));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            return QString();
        return path;
    };
    QFile serverFile(deskA_);
    QVERIFY(serverFile.open(QIODevice::ReadOnly));
    const QByteArray address = serverFile.readAll().trimmed();

    // A database that holds no histories' table.
    const QByteArray emptyName = "tavolmera_empty_" + QByteArray::number(QCoreApplication::applicationPid());
    store::PgConnection admin(testsupport::testServer());
    admin.execOrThrow("CREATE DATABASE " + emptyName, {}, QStringLiteral("A database cannot be made"));
    const QByteArray emptyDb = testsupport::testServer().toUtf8() + "&dbname=" + emptyName;

    struct Case {
        const char* what;
        QString path;
        const char* says;
    };
    const Case cases[] = {
        {"no such file", dir_->filePath(QStringLiteral("None.server")), "cannot be read"},
        {"blank lines only", write("Blank.server", "\n  \n"), "holds no server address"},
        {"a password", write("Secret.server", "postgresql://desk:s3cret@localhost/tavolmera\n"),
         "holds a password"},
        {"an address libpq cannot read", write("Garbled.server", "postgresql://[::1/x\n"), "cannot be read"},
        {"no server listening", write("Nobody.server", "postgresql:///x?host=/nonexistent-folder\n"),
         "Check that the server is running"},
        {"no table", write("Empty.server", emptyDb + '\n'), "has no table CONSULTA"},
    };
    for (const Case& c : cases) {
        const QString why = store::checkServer(c.path).message();
        QVERIFY2(why.contains(QLatin1String(c.says)), qPrintable(QStringLiteral("%1: %2").arg(c.what, why)));
        // Opening it gives the same reason.
        try {
            Source s(c.path);
            QFAIL(c.what);
        } catch (const StoreError& e) {
            QVERIFY2(e.message().contains(QLatin1String(c.says)), qPrintable(e.message()));
        }
    }
    // A sound file, after blank lines.
    const QString sound = write("Sound.server", "\n\n" + address + "\n");
    bool unverified = true;
    QCOMPARE(store::checkServer(sound, &unverified).message(), QString());
    QVERIFY(!unverified); // a local socket needs no certificate
    admin.exec("DROP DATABASE " + emptyName + " WITH (FORCE)");
}

void TestServerDesks::deskRoleWithRightsOnTheTableOnly_data()
{
    QTest::addColumn<QString>("rights");
    QTest::addColumn<bool>("writes");
    QTest::newRow("a desk that changes histories") << "SELECT, INSERT, UPDATE, DELETE" << true;
    QTest::newRow("a desk that only reads") << "SELECT" << false;
}

// A desk's role as a practice sets it up (README.md): the table's rows, the
// numbering's use and reading the record of changes, nothing more (no right to read
// or set the sequence, none to write the record, no other table).
void TestServerDesks::deskRoleWithRightsOnTheTableOnly()
{
    QFETCH(QString, rights);
    QFETCH(bool, writes);
    QFile serverFile(deskA_);
    QVERIFY(serverFile.open(QIODevice::ReadOnly));
    const QString address = QString::fromUtf8(serverFile.readAll().trimmed());
    const QString role = QStringLiteral("tavolmera_desk_%1").arg(QCoreApplication::applicationPid());
    std::optional<store::PgConnection> owner;
    try {
        owner.emplace(address + QStringLiteral("&user=postgres"));
    } catch (const StoreError&) {
        QSKIP("roles cannot be made on this test server (no postgres login)");
    }
    const QString table = QString::fromUtf8(store::server::tableName());
    for (const QString& sql : {QStringLiteral("DROP ROLE IF EXISTS %1").arg(role),
                               QStringLiteral("CREATE ROLE %1 LOGIN").arg(role),
                               QStringLiteral("GRANT %1 ON %2 TO %3").arg(rights, table, role),
                               QStringLiteral("GRANT USAGE ON SEQUENCE tavolmera_indice TO %1").arg(role),
                               QStringLiteral("GRANT SELECT ON tavolmera_changes TO %1").arg(role)})
        QVERIFY2(owner->exec(sql.toUtf8()).ok(), qPrintable(sql));
    const QString desk = dir_->filePath(QStringLiteral("Desk.server"));
    {
        QFile f(desk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write((address + QStringLiteral("&user=") + role + QLatin1Char('\n')).toUtf8());
    }
    {
        Source s(desk);
        QCOMPARE(s.rs().count(), 5);
        QCOMPARE(s.rs().isUpdatable(), writes);
        if (writes) {
            s.rs().addNew();
            s.rs().setField("Apellido1", QStringLiteral("Nuevo"));
            s.rs().update();
            QCOMPARE(field(s.rs(), "Índice"), QStringLiteral("6"));
            s.rs().edit();
            s.rs().setField("Nombre", QStringLiteral("Cambiado"));
            s.rs().update();
            s.rs().moveFirst();
            s.rs().remove();
            QCOMPARE(s.rs().count(), 5);
        } else {
            QVERIFY_THROWS_EXCEPTION(StoreError, s.rs().addNew());
            QVERIFY_THROWS_EXCEPTION(StoreError, s.rs().edit());
        }
    }
    owner->exec(QStringLiteral("DROP OWNED BY %1").arg(role).toUtf8());
    owner->exec(QStringLiteral("DROP ROLE %1").arg(role).toUtf8());
}

QTEST_GUILESS_MAIN(TestServerDesks)
#include "tst_server_desks.moc"
