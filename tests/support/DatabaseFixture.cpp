#include "tests/support/DatabaseFixture.h"

#include "store/SqliteConnection.h"

#include <QFile>
#include <sqlite3.h>

namespace testsupport {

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

} // namespace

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
    const QByteArray sql = (QStringLiteral("UPDATE CONSULTA SET \"") + field + QStringLiteral("\" = ? WHERE \"Índice\" = ?"))
                               .toUtf8();
    store::SqlStatement st = db.prepare(sql);
    if (!st) {
        qWarning("SQL failed: %s: %s", sql.constData(), qPrintable(db.errorMessage()));
        return false;
    }
    if (value)
        st.bindText(1, *value);
    else
        st.bindNull(1);
    st.bindInt64(2, indice);
    return st.stepCode() == SQLITE_DONE && db.changes() == 1;
}

} // namespace testsupport
