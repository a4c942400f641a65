#pragma once

// The real history form and patient list over a database in a temporary program
// folder, the print commands registered, printouts going to the recording printer.
// Shared by the tests of both printouts.

#include "app/Commands.h"
#include "app/DataControl.h"
#include "app/Forms.h"
#include "app/Twips.h"
#include "history/HistoryForm.h"
#include "list/PatientListWindow.h"
#include "print/Printing.h"
#include "store/DataSource.h"
#include "store/RowSet.h"
#include "tests/support/TestServices.h"

#include <QComboBox>
#include <QFile>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <sqlite3.h>

#include <functional>
#include <memory>

namespace printtest {

// Runs SQL on the database file before (or while) the program has it open.
inline bool execSql(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    char* error = nullptr;
    ok = ok && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK;
    if (error)
        qWarning("SQL failed: %s: %s", qPrintable(sql), error);
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}

// The printer's measure of a text in Times New Roman, in twips: one twip a dot.
inline double widthTwips(const QString& text, double points = 10, bool bold = false)
{
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return QFontMetricsF(font, app::twipMetricsDevice()).horizontalAdvance(text);
}

inline double lineHeightTwips(double points = 10, bool bold = false)
{
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return QFontMetricsF(font, app::twipMetricsDevice()).lineSpacing();
}

class Fixture {
public:
    std::unique_ptr<testsupport::TestEnvironment> env;
    QMainWindow* form = nullptr;

    static void registerForms()
    {
        app::installFontSubstitutes();
        history::registerForms();
        list::registerForms();
        print::registerForms();
    }

    // Opens the history form (and with it the hidden list) over a database of that
    // many histories; prepare may change Datos.dat first. Call through QVERIFY.
    bool open(int histories = 12, const std::function<bool(const QString&)>& prepare = {}, int clinicalBytes = 600)
    {
        env = std::make_unique<testsupport::TestEnvironment>(histories, clinicalBytes);
        if (prepare && !prepare(env->path(QStringLiteral("Datos.dat"))))
            return false;
        form = qobject_cast<QMainWindow*>(app::Forms::form(app::FormId::History));
        return form != nullptr;
    }

    void close()
    {
        form = nullptr;
        env.reset();
    }

    template <class T = QWidget> T* get(const QString& name) const { return form->findChild<T*>(name); }

    // Puts a text into a field's control as if the form showed it. Multi-line boxes
    // take CR LF as their line breaks.
    void show(const QString& control, const QString& text) const
    {
        QWidget* w = get(control);
        QVERIFY2(w, qPrintable(control));
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            e->setMaxLength(32767);
            e->setText(text);
        } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
            app::DataControl::setTextLimit(p, 0); // stored texts may run past what can be typed
            QString plain = text;
            plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            p->setPlainText(plain);
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            c->setEditText(text);
        } else {
            QFAIL(qPrintable(control + QStringLiteral(" is no text control")));
        }
        QCOMPARE(app::DataControl::boundText(w), text);
    }

    store::DataSource& source1() const { return history::historyForm()->dataControl()->source(); }
    app::DataControl* data2() const
    {
        return app::Forms::get<list::PatientListWindow>(app::FormId::PatientList)->dataControl();
    }
    store::DataSource& source2() const { return data2()->source(); }

    testsupport::RecordingPrinter& printer() const { return env->printer; }
    testsupport::ScriptedMessageBox& messages() const { return env->messages; }

    static void printHistory() { app::runCommand(&app::Commands::printHistory); }
    static void printList() { app::runCommand(&app::Commands::printList); }
};

} // namespace printtest
