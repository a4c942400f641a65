#include "tests/support/DatabaseFixture.h"

#include <QFile>
#include <sqlite3.h>

#include <memory>

namespace testsupport {

namespace {

struct CloseConnection {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// A read-write connection to the file, made if missing; null when it cannot be opened.
Connection openFile(const QString& path)
{
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Connection connection(db); // closed even when the open failed
    if (code != SQLITE_OK) {
        qWarning("cannot open %s: %s", qPrintable(path), db ? sqlite3_errmsg(db) : "out of memory");
        return nullptr;
    }
    return connection;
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
    const Connection db = openFile(path);
    if (!db)
        return false;
    char* error = nullptr;
    const bool ok = sqlite3_exec(db.get(), sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok)
        qWarning("SQL failed: %s: %s", qPrintable(sql), error ? error : sqlite3_errmsg(db.get()));
    sqlite3_free(error);
    return ok;
}

bool setStored(const QString& path, int indice, const QString& field, const std::optional<QString>& value)
{
    const Connection db = openFile(path);
    if (!db)
        return false;
    const QByteArray sql = (QStringLiteral("UPDATE CONSULTA SET \"") + field + QStringLiteral("\" = ? WHERE \"Índice\" = ?"))
                               .toUtf8();
    sqlite3_stmt* prepared = nullptr;
    const int code = sqlite3_prepare_v2(db.get(), sql.constData(), -1, &prepared, nullptr);
    const Statement st(prepared);
    if (code != SQLITE_OK) {
        qWarning("SQL failed: %s: %s", sql.constData(), sqlite3_errmsg(db.get()));
        return false;
    }
    const QByteArray text = value ? value->toUtf8() : QByteArray();
    if (value)
        sqlite3_bind_text(st.get(), 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(st.get(), 1);
    sqlite3_bind_int(st.get(), 2, indice);
    return sqlite3_step(st.get()) == SQLITE_DONE && sqlite3_changes(db.get()) == 1;
}

} // namespace testsupport
