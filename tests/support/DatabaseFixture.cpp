/*
 * Changes SQLite files directly and, when the environment names a PostgreSQL server, gives tests
 * the same data there. storePath() decides what a test opens: the file itself, or a small server
 * file holding the connection address of a copy made by copyToServer(). execBehind() follows the
 * same choice, so a change made behind the store reaches the data the test is using. The databases
 * made on the server are remembered for the whole process and dropped at its end. Most failures
 * come back as false or an empty path with a warning, so callers must check the result.
 */
#include "tests/support/DatabaseFixture.h"

#include "store/server/PgConnection.h"
#include "store/server/ServerSchema.h"
#include "tools/newdb/ServerCopy.h"
#include "store/sqlite/SqliteConnection.h"
#include "store/core/StoreError.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <sqlite3.h>

#include <map>
#include <vector>

namespace testsupport {

// Only a StoreError is caught; any other exception goes on to the caller. An error with an empty
// message would look the same as success.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const store::StoreError& e) {
        return e.message();
    }
    return QString();
}

namespace {

// A read-write connection to the file, made if missing; false, with a warning,
// when it cannot be opened.
bool openFile(store::SqliteConnection& db, const QString& path)
{
    if (db.openOrCreate(QFile::encodeName(path)) == SQLITE_OK)
        return true;
    qWarning("cannot open %s: %s", qPrintable(path), qPrintable(db.errorMessage()));
    return false;
}

// The address of one database of the test server: the run's address with another
// database name (a later dbname setting overrides the one in the path).
QString addressOf(const QString& database)
{
    const QString uri = testServer();
    // An address ending in /main gains ?dbname=x, one that already has ?sslmode=disable gains
    // &dbname=x. The name is added without escaping, which suits the plain letters, digits and
    // underscores made in copyToServer().
    return uri + (uri.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + QStringLiteral("dbname=")
        + database;
}

// The databases this test made on the server, dropped when it ends (whoever
// still holds a connection to one).
struct ServerDatabases {
    std::vector<QString> names;
    ~ServerDatabases()
    {
        // Without this a run that made no database would still try to reach a server at its end.
        if (names.empty())
            return;
        try {
            // Connects to the run's own database, since PostgreSQL does not drop the one a
            // connection is using. A StoreError is swallowed because an exception leaving a
            // destructor would end the process.
            store::PgConnection conn(testServer());
            for (const QString& name : names)
                conn.exec("DROP DATABASE IF EXISTS " + store::PgConnection::quotedIdentifier(name) + " WITH (FORCE)");
        } catch (const store::StoreError&) {
        }
    }
};

ServerDatabases& serverDatabases()
{
    // Built at the first copy and destroyed at process exit, which is when the databases are
    // dropped.
    static ServerDatabases made;
    return made;
}

} // namespace

QString testServer() { return qEnvironmentVariable("TAVOLMERA_TEST_SERVER"); }

bool serverStore() { return qEnvironmentVariable("TAVOLMERA_TEST_STORE") == QLatin1String("server"); }

QString copyToServer(const QString& filePath, const QString& serverFileName)
{
    if (testServer().isEmpty()) {
        qWarning("no test server: TAVOLMERA_TEST_SERVER is not set");
        return {};
    }
    // A name no other test process takes: this process's id and a count.
    static int made = 0;
    // Process 4711 gets tavolmera_t4711_1, then tavolmera_t4711_2. The count rises before the
    // database is made, so a failed attempt uses up its number.
    const QString name = QStringLiteral("tavolmera_t%1_%2").arg(QCoreApplication::applicationPid()).arg(++made);
    try {
        {
            store::PgConnection admin(testServer());
            // template0 is the template PostgreSQL lets a new database take with an encoding other
            // than the template's own, so UTF8 works whatever the server's default is.
            admin.execOrThrow("CREATE DATABASE " + store::PgConnection::quotedIdentifier(name)
                                  + " ENCODING 'UTF8' TEMPLATE template0",
                              {}, QStringLiteral("cannot make a test database"));
        }
        // Noted as soon as the database exists and before it is filled, so that it is dropped even
        // when the copy fails.
        serverDatabases().names.push_back(name);
        store::PgConnection conn(addressOf(name));
        store::copyFileToServer(filePath, conn);
    } catch (const store::StoreError& e) {
        qWarning("cannot copy %s onto the server: %s", qPrintable(filePath), qPrintable(e.message()));
        return {};
    }
    const QFileInfo file(filePath);
    // completeBaseName() takes off only the last suffix: Datos.dat gives Datos.server, a.b.dat
    // gives a.b.server.
    const QString serverFile = file.absoluteDir().filePath(
        serverFileName.isEmpty() ? file.completeBaseName() + QStringLiteral(".server") : serverFileName);
    QFile out(serverFile);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(addressOf(name).toUtf8() + '\n') < 0) {
        qWarning("cannot write %s", qPrintable(serverFile));
        return {};
    }
    return serverFile;
}

QString storePath(const QString& filePath)
{
    if (!serverStore() || filePath.endsWith(QLatin1String(".server")))
        return filePath;
    // Every store a test opens on one file shares one copy, as they share the file.
    static std::map<QString, QString> copies;
    // The absolute path is the key, so a relative and a full path to one file lead to the same
    // copy.
    const QString key = QFileInfo(filePath).absoluteFilePath();
    auto it = copies.find(key);
    // The copy is made at the first call and kept while its server file exists, so later changes
    // to the original file do not reach it. A failed copy is stored as an empty path, which does
    // not exist, so the next call tries again.
    if (it == copies.end() || !QFile::exists(it->second))
        it = copies.insert_or_assign(key, copyToServer(filePath)).first;
    return it->second;
}

bool execBehind(const QString& filePath, const QString& fileSql, const QString& serverSql)
{
    if (!serverStore())
        return execSql(filePath, fileSql);
    // This may be the call that makes the copy. If that fails the path is empty, the open fails
    // and the result is false.
    QFile serverFile(storePath(filePath));
    if (!serverFile.open(QIODevice::ReadOnly))
        return false;
    try {
        // trimmed() takes off the newline that copyToServer() writes after the address.
        store::PgConnection conn(QString::fromUtf8(serverFile.readAll().trimmed()));
        conn.execOrThrow(serverSql.toUtf8(), {}, QStringLiteral("SQL failed"));
        return true;
    } catch (const store::StoreError& e) {
        qWarning("%s: %s", qPrintable(serverSql), qPrintable(e.message()));
        return false;
    }
}

const QStringList& historyColumns()
{
    static const QStringList names = {
        QStringLiteral("Índice"),       QStringLiteral("Apellido1"),   QStringLiteral("Apellido2"),
        QStringLiteral("Nombre"),       QStringLiteral("Edad"),        QStringLiteral("EC"),
        QStringLiteral("Fecha"),        QStringLiteral("Dirección"),   QStringLiteral("CP"),
        QStringLiteral("Teléfono"),     QStringLiteral("Población"),   QStringLiteral("Profesión"),
        QStringLiteral("Compañía"),     QStringLiteral("Antecedentes"), QStringLiteral("Tóxicos"),
        QStringLiteral("Anamnesis"),    QStringLiteral("Exploración"), QStringLiteral("Exp solic"),
        QStringLiteral("Diagnóstico"),  QStringLiteral("Tratamiento"), QStringLiteral("Evolución"),
        QStringLiteral("Honorarios"),   QStringLiteral("Observaciones"),
    };
    return names;
}

bool execSql(const QString& path, const QString& sql)
{
    store::SqliteConnection db;
    if (!openFile(db, path))
        return false;
    const bool ok = db.exec(sql.toUtf8().constData()) == SQLITE_OK;
    if (!ok)
        qWarning("SQL failed: %s: %s", qPrintable(sql), qPrintable(db.errorMessage()));
    return ok;
}

bool setStored(const QString& path, int indice, const QString& field, const std::optional<QString>& value)
{
    store::SqliteConnection db;
    if (!openFile(db, path))
        return false;
    // The field goes into the text because SQL cannot bind a column name; the value and the Índice
    // are bound. An unknown field makes prepare() fail and ends in the warning below.
    const QByteArray sql = (QStringLiteral("UPDATE CONSULTA SET \"") + field + QStringLiteral("\" = ? WHERE \"Índice\" = ?"))
                               .toUtf8();
    store::SqlStatement st = db.prepare(sql);
    if (!st) {
        qWarning("SQL failed: %s: %s", sql.constData(), qPrintable(db.errorMessage()));
        return false;
    }
    // nullopt stores NULL, while an empty string is bound as text, so tests can set up both cases.
    if (value)
        st.bindText(1, *value);
    else
        st.bindNull(1);
    st.bindInt64(2, indice);
    // An UPDATE that matches no row still ends with SQLITE_DONE; the count of changed rows is what
    // turns an unknown Índice into false.
    return st.stepCode() == SQLITE_DONE && db.changes() == 1;
}

} // namespace testsupport
