// Data sources: opening by name against the current folder, bound controls (what
// they show, and that Update writes only what was changed in them), reopening with
// another statement, and refused statements.

#include "tests/store/StoreFixture.h"

#include "store/core/FieldCatalogue.h"
#include "store/core/Position.h"

#include <QSignalSpy>
#include <QTest>
#include <map>

using fixture::Source;
using store::DataSource;
using store::EditState;
using store::FieldValue;
using store::StoreError;

namespace {

// Stands in for a text box: holds a text, shows values given to it.
struct FakeControl {
    // Tests assign to this as a user would type. Nothing tells the data source about it; it reads
    // the text through the bound function when it needs it.
    QString text;
    int shown = 0;
};

// Binds one fake control to each of the 23 fields.
struct BoundForm {
    // Keyed by field position. A std::map keeps its elements in place as it grows, which the
    // pointers captured below rely on; a vector that reallocated would leave them dangling.
    std::map<int, FakeControl> controls;
    // The bound functions point into this object's map, so it must not be copied in place of the
    // original or go away while the source may still call them.
    explicit BoundForm(DataSource& ds)
    {
        for (const store::FieldInfo& f : store::fieldCatalogue()) {
            // Captured by value as a pointer: each pair of functions must go on meaning its own
            // control after the loop has moved on.
            FakeControl* c = &controls[f.pos];
            ds.bind(
                f.name,
                [c](const FieldValue& v) {
                    // A field with no value arrives as an empty text, so a control cannot show the
                    // difference between null and empty; updateWritesOnlyChangedControls tests
                    // what that means for storing.
                    c->text = v.text();
                    ++c->shown;
                },
                [c] { return c->text; });
        }
    }
    // Returns a reference, so the same expression reads what is shown and types into the control.
    QString& operator[](const QString& field) { return controls[store::fieldPosition(field)].text; }
};

} // namespace

// Each test fills the file at path_ and drives a data source over it, either directly or through
// fixture::Source, which opens it at once. The results are read back from the controls or, with
// fixture::rawValue, from the file itself.
class TestDataSource : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void controlsFollowTheCurrentRow();
    void controlsEmptyWithoutCurrentRow();
    void updateWritesOnlyChangedControls();
    void addNewThroughControls();
    void cancelUpdateShowsStoredValuesAgain();
    void nameResolvedAgainstCurrentFolderAtRefresh();
    void refusedStatementClosesTheSet();
    void errorsNameTheFile_data();
    void errorsNameTheFile();
    void statementHandedToAnotherSource();
    void repositionOnRefreshAndMoves();
    void bindToUnknownFieldRefused();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
    // The current folder belongs to the whole process, so it is put back after each test.
    QString savedCurrent_;
};

void TestDataSource::init()
{
    // Assigning the new folder deletes the one from the test before, so each test and each data
    // row starts with no Datos.dat.
    dir_ = std::make_unique<QTemporaryDir>();
    path_ = dir_->filePath(QStringLiteral("Datos.dat"));
    savedCurrent_ = QDir::currentPath();
}

// Also runs when a test stops halfway, so a failure after changing folder does not affect the
// tests that follow.
void TestDataSource::cleanup() { QDir::setCurrent(savedCurrent_); }

void TestDataSource::controlsFollowTheCurrentRow()
{
    fixture::makeNumbered(path_, 3);
    DataSource ds;
    // Bound before there is any database, so the first refresh has to fill the controls by itself.
    BoundForm form(ds);
    QCOMPARE(form["Apellido1"], QString()); // not open yet
    ds.setDatabaseName(path_);
    ds.refresh();
    // In makeNumbered's rows the number runs through the fields: the row with Índice 1 has "Name1"
    // and "N1".
    QCOMPARE(form["Apellido1"], QStringLiteral("Name1"));
    QCOMPARE(form["Índice"], QStringLiteral("1"));
    ds.rowSet().moveNext();
    QCOMPARE(form["Apellido1"], QStringLiteral("Name2"));
    // Positions count from zero, so 2 is the third row.
    ds.rowSet().setPosition(2);
    QCOMPARE(form["Nombre"], QStringLiteral("N3"));
    // A bookmark is not a zero-based position: 1 brings back the first row, where setPosition(1)
    // would give the second.
    ds.rowSet().setBookmark(1);
    QCOMPARE(form["Nombre"], QStringLiteral("N1"));
}

void TestDataSource::controlsEmptyWithoutCurrentRow()
{
    fixture::makeNumbered(path_, 2);
    DataSource ds;
    ds.setDatabaseName(path_);
    BoundForm form(ds);
    ds.refresh();
    ds.rowSet().moveLast();
    // Steps past the last row, which is allowed and leaves no current row.
    ds.rowSet().moveNext();
    QCOMPARE(form["Apellido1"], QString());
    QCOMPARE(form["Índice"], QString());
    // Back on the second row first, because remove() needs a current row to delete.
    ds.rowSet().movePrevious();
    ds.rowSet().remove();
    QCOMPARE(form["Apellido1"], QString()); // the deleted row is not shown
    // No name starts with Zz, so the set opens with no rows at all. The new statement takes effect
    // at the refresh, not when it is set.
    ds.setRecordSource(QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Zz*';"));
    ds.refresh();
    QCOMPARE(form["Índice"], QString());
}

void TestDataSource::updateWritesOnlyChangedControls()
{
    store::createDatabase(path_);
    // Values that a careless round trip would alter: outer spaces, leading zeros and a Windows
    // line break. Fields not listed here are left null.
    QVERIFY(fixture::insertRows(path_, {{{QStringLiteral("Índice"), qint64(1)},
                                         {QStringLiteral("Apellido1"), QStringLiteral("  Pérez  ")},
                                         {QStringLiteral("Nombre"), QStringLiteral("Ana")},
                                         {QStringLiteral("Edad"), QStringLiteral("007")},
                                         {QStringLiteral("Anamnesis"), QStringLiteral("uno\r\ndos")}}}));
    Source src(path_);
    BoundForm form(src.ds);
    src.rs().edit();
    QCOMPARE(src.ds.editState(), EditState::Editing);
    form["Nombre"] = QStringLiteral("Ana María");
    // The null was shown as an empty text and the control still holds one, so it counts as
    // unchanged and the field must stay null.
    form["Observaciones"] = QString(); // shown empty (no value), left empty
    src.rs().update();
    QCOMPARE(src.ds.editState(), EditState::None);
    QCOMPARE(fixture::rawValue(path_, QStringLiteral("Nombre"), 1).second, QStringLiteral("Ana María"));
    // What merely passed through a control is stored as it was.
    QCOMPARE(fixture::rawValue(path_, QStringLiteral("Apellido1"), 1).second, QStringLiteral("  Pérez  "));
    QCOMPARE(fixture::rawValue(path_, QStringLiteral("Edad"), 1).second, QStringLiteral("007"));
    // rawValue gives the stored type first and the text second; the type is what tells null from
    // an empty text.
    QCOMPARE(fixture::rawValue(path_, QStringLiteral("Observaciones"), 1).first, QStringLiteral("null"));
    QCOMPARE(fixture::rawValue(path_, QStringLiteral("Apellido2"), 1).first, QStringLiteral("null"));
    QCOMPARE(fixture::rawValue(path_, QStringLiteral("Índice"), 1).first, fixture::indiceType());

    // The next edit compares with what was shown after the Update.
    src.rs().edit();
    form["Edad"] = QStringLiteral("8");
    src.rs().update();
    QCOMPARE(fixture::rawValue(path_, QStringLiteral("Nombre"), 1).second, QStringLiteral("Ana María"));
    QCOMPARE(fixture::rawValue(path_, QStringLiteral("Edad"), 1).second, QStringLiteral("8"));

    // A control emptied stores the empty text.
    src.rs().edit();
    // Unlike Observaciones above, this control showed a text before, so emptying it is a change
    // and is written as an empty text, not as null.
    form["Apellido1"] = QString();
    src.rs().update();
    QCOMPARE(fixture::rawValue(path_, QStringLiteral("Apellido1"), 1), qMakePair(QStringLiteral("text"), QString()));
}

void TestDataSource::addNewThroughControls()
{
    fixture::makeNumbered(path_, 2);
    Source src(path_);
    BoundForm form(src.ds);
    // Created once the source is open, so the move made by opening is not counted.
    QSignalSpy repositions(&src.ds, &DataSource::repositioned);
    src.rs().addNew();
    QCOMPARE(src.ds.editState(), EditState::Adding);
    // The number is given as soon as the new row begins, before anything is stored: with rows 1
    // and 2 present it is 3.
    QCOMPARE(form["Índice"], QStringLiteral("3"));
    QCOMPARE(form["Apellido1"], QString());
    form["Apellido1"] = QStringLiteral("Ibáñez");
    form["Nombre"] = QStringLiteral("José");
    form["EC"] = QStringLiteral("Sing");
    // The program also writes every field by name from its control; the same texts.
    for (const store::FieldInfo& f : store::fieldCatalogue())
        src.rs().setField(f.pos, form.controls[f.pos].text);
    src.rs().update();
    // One signal for the whole addition, so a listener refreshes its caption once.
    QCOMPARE(repositions.count(), 1);
    // After the update the new row is the current one, with no move needed to reach it.
    QCOMPARE(store::positionCaption(src.rs()), QStringLiteral("History 3 of 3"));
    QCOMPARE(form["Apellido1"], QStringLiteral("Ibáñez"));
    QCOMPARE(fixture::rawValue(path_, QStringLiteral("EC"), 3).second, QStringLiteral("Sing"));
    // Nobody typed here, but the loop above set each field from its control, so the field holds an
    // empty text where an untouched one would be null.
    QCOMPARE(fixture::rawValue(path_, QStringLiteral("Dirección"), 3), qMakePair(QStringLiteral("text"), QString()));
    // The control supplied the number as text; it must still be stored with the type of the
    // table's own Índice column.
    QCOMPARE(fixture::rawValue(path_, QStringLiteral("Índice"), 3), qMakePair(fixture::indiceType(), QStringLiteral("3")));
}

void TestDataSource::cancelUpdateShowsStoredValuesAgain()
{
    fixture::makeNumbered(path_, 3);
    Source src(path_);
    BoundForm form(src.ds);
    src.rs().moveNext();
    src.rs().edit();
    form["Nombre"] = QStringLiteral("typed");
    form["Apellido1"] = QStringLiteral("typed too");
    src.rs().cancelUpdate();
    // After cancelling an edit the test asks for the stored values explicitly; after dropping a
    // new row, below, the controls follow without this call.
    src.ds.updateControls();
    QCOMPARE(form["Nombre"], QStringLiteral("N2"));
    QCOMPARE(form["Apellido1"], QStringLiteral("Name2"));
    QCOMPARE(fixture::rawValue(path_, QStringLiteral("Nombre"), 2).second, QStringLiteral("N2"));

    // Dropping a new row shows the row that was current before it.
    src.rs().addNew();
    // Three rows exist, so the new one is offered number 4; cancelling must give up both the
    // number and the row.
    QCOMPARE(form["Índice"], QStringLiteral("4"));
    src.rs().cancelUpdate();
    QCOMPARE(form["Índice"], QStringLiteral("2"));
    QCOMPARE(store::positionCaption(src.rs()), QStringLiteral("History 2 of 3"));
}

void TestDataSource::nameResolvedAgainstCurrentFolderAtRefresh()
{
    fixture::makeNumbered(path_, 4);
    QTemporaryDir elsewhere;
    DataSource ds;
    // Given while the current folder is another, so a name resolved here instead of at refresh
    // would fail in the second half of the test.
    ds.setDatabaseName(QStringLiteral("Datos.dat"));
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    // A failed refresh must leave the source usable, since the same object is refreshed again
    // below.
    QVERIFY_THROWS_EXCEPTION(StoreError, ds.refresh());
    QVERIFY(!QFile::exists(elsewhere.filePath(QStringLiteral("Datos.dat")))); // never created
    QVERIFY(QDir::setCurrent(dir_->path()));
    ds.refresh();
    QCOMPARE(ds.rowSet().count(), 4);
    // The name stays as it was given and is not replaced by the full path it was found at.
    QCOMPARE(ds.databaseName(), QStringLiteral("Datos.dat"));
}

void TestDataSource::refusedStatementClosesTheSet()
{
    fixture::makeNumbered(path_, 4);
    Source src(path_);
    BoundForm form(src.ds);
    QCOMPARE(form["Nombre"], QStringLiteral("N1"));
    // The apostrophe in the name closes the quoted text early, so what follows is not valid in the
    // statement.
    const QString bad = QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'O'Neill*';");
    // Setting a statement does not check it; the error comes from refresh().
    src.ds.setRecordSource(bad);
    QCOMPARE(src.ds.recordSource(), bad); // kept as given
    try {
        src.ds.refresh();
        QFAIL("refused statement accepted");
    } catch (const StoreError& e) {
        QVERIFY(e.message().startsWith(QStringLiteral("The statement \"") + bad));
    }
    // The set that was open before is closed too: keeping its rows on show would pass them off as
    // the result of the new statement.
    QVERIFY(!src.ds.isOpen());
    QVERIFY_THROWS_EXCEPTION(StoreError, src.ds.rowSet());
    QCOMPARE(src.ds.editState(), EditState::None);
    QCOMPARE(form["Nombre"], QString());
    // A good statement on the same object is enough to recover, and the controls, still bound,
    // fill again.
    src.ds.setRecordSource(QStringLiteral("SELECT * FROM CONSULTA"));
    src.ds.refresh();
    QCOMPARE(form["Nombre"], QStringLiteral("N1"));
}

void TestDataSource::errorsNameTheFile_data()
{
    QTest::addColumn<QString>("kind");
    // Compared as a beginning, so a row may leave out what follows, such as details that come from
    // SQLite.
    QTest::addColumn<QString>("message"); // %1 is the file's path
    QTest::newRow("missing") << "missing" << "The database file \"%1\" does not exist.";
    QTest::newRow("garbage") << "garbage" << "The file \"%1\" is damaged or is not a database";
    QTest::newRow("empty file") << "empty" << "The file \"%1\" is not a Tavolmera database: it has no table CONSULTA.";
    QTest::newRow("no CONSULTA") << "notable"
                                 << "The file \"%1\" is not a Tavolmera database: it has no table CONSULTA.";
    QTest::newRow("no Fecha") << "nofecha"
                              << "The file \"%1\" is not a Tavolmera database: the table CONSULTA has no field \"Fecha\".";
    QTest::newRow("a folder") << "folder" << "\"%1\" is not a database file";
}

void TestDataSource::errorsNameTheFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    if (kind == QLatin1String("garbage")) {
        QFile f(path_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Filled with one letter, so it lacks the header that begins an SQLite file.
        f.write(QByteArray(8192, 'x'));
    } else if (kind == QLatin1String("empty")) {
        QFile f(path_);
        // Opening for writing is enough to create a file of no bytes. SQLite takes that as a valid
        // database without tables, which is why this row expects the missing table and not damage.
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (kind == QLatin1String("notable")) {
        QVERIFY(testsupport::execSql(path_, QStringLiteral("CREATE TABLE PACIENTES (x)")));
    } else if (kind == QLatin1String("nofecha")) {
        QString sql = fixture::tableSql(QStringLiteral("INTEGER PRIMARY KEY"));
        // The text must match the fixture's column definition exactly; if it did not, the table
        // would keep Fecha, the file would be accepted and the test would fail.
        sql.replace(QStringLiteral("\"Fecha\" TEXT, "), QString());
        QVERIFY(testsupport::execSql(path_, sql));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path_));
    }
    // Read before the data source touches the path. For the missing file and the folder it is
    // empty, and the comparison at the end does not apply to them.
    const QByteArray before = [&] {
        QFile f(path_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    DataSource ds;
    ds.setDatabaseName(path_);
    // Caught by hand, because the exception macro used elsewhere does not let the test look at the
    // message.
    try {
        ds.refresh();
        QFAIL("the file was accepted");
    } catch (const StoreError& e) {
        QVERIFY2(e.message().startsWith(message.arg(path_)), qPrintable(e.message()));
    }
    QVERIFY(!ds.isOpen());
    QCOMPARE(QFile::exists(path_), kind != QLatin1String("missing")); // never created
    QFile after(path_);
    if (kind != QLatin1String("folder") && after.open(QIODevice::ReadOnly))
        QCOMPARE(after.readAll(), before); // never changed
}

void TestDataSource::statementHandedToAnotherSource()
{
    fixture::makeNumbered(path_, 12);
    // Descending order, so that the position and the row's number differ and one cannot pass for
    // the other: of rows 12 to 1, position 4 is the row numbered 8.
    Source data1(path_, QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Índice DESC;"));
    Source data2(path_);
    data1.rs().setPosition(4);
    // Just the text of the statement is handed over. The second source opens its own set, and the
    // same order makes the same position mean the same row.
    data2.ds.setRecordSource(data1.ds.recordSource());
    data2.ds.refresh();
    data2.rs().setPosition(data1.rs().position());
    QCOMPARE(data2.rs().field(0).text(), data1.rs().field(0).text());
    // The caption counts from one, so position 4 reads as 5.
    QCOMPARE(store::positionCaption(data2.rs()), QStringLiteral("History 5 of 12"));
}

void TestDataSource::repositionOnRefreshAndMoves()
{
    fixture::makeNumbered(path_, 3);
    DataSource ds;
    ds.setDatabaseName(path_);
    QStringList captions;
    // Connected before the first refresh so that opening is recorded as well. The caption is built
    // inside the signal, so the set must already be open and in place when it is sent.
    connect(&ds, &DataSource::repositioned, this, [&] { captions << store::positionCaption(ds.rowSet()); });
    ds.refresh();
    ds.rowSet().moveLast();
    ds.rowSet().moveFirst();
    ds.rowSet().edit(); // no move
    ds.rowSet().cancelUpdate();
    ds.setRecordSource(QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Name2';"));
    ds.refresh();
    // In order: the first opening, the move to the last row, the move to the first, and the
    // reopening on the single match for Name2. Beginning and cancelling an edit add nothing.
    QCOMPARE(captions, QStringList({"History 1 of 3", "History 3 of 3", "History 1 of 3", "History 1 of 1"}));
}

void TestDataSource::bindToUnknownFieldRefused()
{
    DataSource ds;
    // No database is set, so the name is checked against the catalogue when binding, not at a
    // later refresh. The fields are Apellido1 and Apellido2; the plural is none of them.
    QVERIFY_THROWS_EXCEPTION(StoreError, ds.bind(QStringLiteral("Apellidos"), [](const FieldValue&) {}, [] {
        return QString();
    }));
}

QTEST_GUILESS_MAIN(TestDataSource)
#include "tst_datasource.moc"
