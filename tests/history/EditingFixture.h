#pragma once

// The real history form over a demo database in a temporary program folder, shown
// and active, with scripted message boxes and an in-memory clipboard; and what the
// user finds on it in each mode. Shared by the tests of the editing commands, the
// modes, the entry rules and the Edit menu, and extended by the search and print
// fixtures.

#include "app/Commands.h"
#include "app/DataControl.h"
#include "app/Forms.h"
#include "app/Twips.h"
#include "history/HistoryForm.h"
#include "history/Modes.h"
#include "history/Opening.h"
#include "list/PatientListWindow.h"
#include "store/core/DataSource.h"
#include "store/sqlite/Compaction.h"
#include "store/core/RowSet.h"
#include "tests/support/DatabaseFixture.h"
#include "tests/support/TestServices.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <memory>

namespace editingtest {

// The entry fields in tab order, with their kind: the 22 that lock and unlock.
inline const QStringList& lockedFields()
{
    static const QStringList names = {
        QStringLiteral("Edad"),         QStringLiteral("EC"),          QStringLiteral("Fecha"),
        QStringLiteral("Apellido1"),    QStringLiteral("Apellido2"),   QStringLiteral("Nombre"),
        QStringLiteral("Profesión"),    QStringLiteral("Dirección"),   QStringLiteral("CP"),
        QStringLiteral("Población"),    QStringLiteral("Compañía"),    QStringLiteral("Teléfono"),
        QStringLiteral("Honorarios"),   QStringLiteral("Antecedentes"), QStringLiteral("Tóxicos"),
        QStringLiteral("Anamnesis"),    QStringLiteral("Exploración"), QStringLiteral("ExpSolic"),
        QStringLiteral("Diagnóstico"),  QStringLiteral("Tratamiento"), QStringLiteral("Evolución"),
        QStringLiteral("Observaciones"),
    };
    return names;
}

// The eleven commands that the modes switch: a button with its menu item.
struct ModeCommand {
    const char* button;
    const char* item;
};

inline const ModeCommand kModeCommands[] = {
    {"NuevaHistoria", "HistoriasNueva"},       {"AñadirHistoria", "HistoriasAñadir"},
    {"BotónDeshacer", "HistoriasDeshacer"},    {"EditarHistoria", "HistoriasEditar"},
    {"Actualizar", "HistoriasActualizar"},     {"BotónCancelar", "HistoriasCancelar"},
    {"BotónEliminar", "HistoriasEliminar"},    {"BuscarSiguiente", "BuscarBuscarSiguiente"},
    {"BuscarTodas", "BuscarBuscarTodas"},      {"Ordenar", "BuscarOrdenar"},
    {"cmdImprimirHistoria", "ArchivoImprimir"},
};

// The commands the user is offered in a mode, by button name: their buttons shown and
// their menu items enabled. Every other one of the eleven is hidden and disabled.
inline QStringList commandsOffered(history::HistoryFormMode mode)
{
    switch (mode) {
    case history::HistoryFormMode::Browsing:
        return {"NuevaHistoria", "EditarHistoria", "BotónEliminar", "BuscarSiguiente",
                "BuscarTodas",   "Ordenar",        "cmdImprimirHistoria"};
    case history::HistoryFormMode::Adding:
        return {"AñadirHistoria", "BotónDeshacer"};
    case history::HistoryFormMode::Editing:
        return {"Actualizar", "BotónCancelar"};
    }
    return {};
}

// The form's commands as the user finds them in a mode: exactly the ones offered,
// the move bar usable only while browsing, and the mode read back from the controls.
inline void checkCommands(const QWidget* form, history::HistoryFormMode mode)
{
    const QStringList offered = commandsOffered(mode);
    for (const ModeCommand& c : kModeCommands) {
        const QString button = QString::fromUtf8(c.button);
        const QString item = QString::fromUtf8(c.item);
        const bool on = offered.contains(button);
        const auto* b = form->findChild<QPushButton*>(button);
        QVERIFY2(b, qPrintable(button));
        QVERIFY2(b->isHidden() == !on, qPrintable(button));
        QVERIFY2(b->isVisibleTo(form) == on, qPrintable(button));
        const auto* a = form->findChild<QAction*>(item);
        QVERIFY2(a, qPrintable(item));
        QVERIFY2(a->isEnabled() == on, qPrintable(item));
    }
    QCOMPARE(form->findChild<app::DataControl*>(QStringLiteral("Data1"))->isEnabled(),
             mode == history::HistoryFormMode::Browsing);
    QCOMPARE(history::currentMode(), mode);
}

// The commands that no mode takes away.
inline void checkCommandsEveryModeKeeps(const QWidget* form)
{
    for (const char* button : {"Lista", "cmdSalir", "cmdFecha"})
        QVERIFY2(!form->findChild<QPushButton*>(QString::fromLatin1(button))->isHidden(), button);
    for (const char* item : {"ArchivoSalir", "Ayuda", "MenuAcercaDe"})
        QVERIFY2(form->findChild<QAction*>(QString::fromLatin1(item))->isEnabled(), item);
}

// Every entry field locked (it refuses typing) or not; Índice is locked whatever happens.
inline void checkLocks(const QWidget* form, bool locked)
{
    for (const QString& name : lockedFields())
        QVERIFY2(history::isLocked(form->findChild<QWidget*>(name)) == locked, qPrintable(name));
    QVERIFY(history::isLocked(form->findChild<QWidget*>(QStringLiteral("Índice"))));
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
    }

    // Loads the history form (and with it the hidden list) over a database of that
    // many histories, clinicalBytes of made-up text in each long field, without
    // showing it. prepare may change Datos.dat before the form opens it. Call through
    // QVERIFY(fixture.load(n)).
    bool load(int histories = 12, const std::function<bool(const QString&)>& prepare = {}, int clinicalBytes = 600)
    {
        env = std::make_unique<testsupport::TestEnvironment>(histories, clinicalBytes);
        if (prepare && !prepare(env->path(QStringLiteral("Datos.dat"))))
            return false;
        // In a server run the histories are the file's copy on the server, named by
        // Datos.server beside it.
        if (testsupport::serverStore() && testsupport::copyToServer(env->path(QStringLiteral("Datos.dat"))).isEmpty())
            return false;
        form = qobject_cast<QMainWindow*>(app::Forms::form(app::FormId::History));
        if (form && testsupport::serverStore())
            openServer();
        return form != nullptr;
    }

    // What the program opened: "Datos.dat", or in a server run "Datos.server"; as a
    // name in the program's folder and as a path.
    static QString storeName()
    {
        return testsupport::serverStore() ? QStringLiteral("Datos.server") : QStringLiteral("Datos.dat");
    }
    QString storeFile() const { return env->path(storeName()); }
    // The number of histories stored there.
    qint64 storedCount() const
    {
        if (!testsupport::serverStore())
            return store::countHistories(storeFile());
        store::DataSource all;
        all.setDatabaseName(storeFile());
        all.refresh();
        return all.rowSet().count();
    }

    // Points the history form and the list at the server, as the start-up does when
    // it finds Datos.server; nothing to do once the form opened it by itself.
    void openServer() const
    {
        store::DataSource& data1 = source();
        if (data1.databaseName().endsWith(QLatin1String(".server")))
            return;
        data1.setDatabaseName(storeName());
        data1.refresh();
        if (const auto& opened = app::commands().databaseOpened)
            opened(storeName(), data1.recordSource());
        history::showPosition();
    }

    // Loads the history form as load does, then shows it and waits until it is the
    // active window. Call through QVERIFY(fixture.open(n)).
    bool open(int histories = 12, const std::function<bool(const QString&)>& prepare = {})
    {
        if (!load(histories, prepare))
            return false;
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form);
    }

    void close()
    {
        form = nullptr;
        env.reset();
    }

    template <class T = QWidget> T* get(const QString& name) const { return form->findChild<T*>(name); }
    QLineEdit* box(const QString& name) const { return get<QLineEdit>(name); }
    QPlainTextEdit* memo(const QString& name) const { return get<QPlainTextEdit>(name); }
    QComboBox* ec() const { return get<QComboBox>(QStringLiteral("EC")); }
    QAction* item(const QString& name) const { return get<QAction>(name); }
    QPushButton* button(const QString& name) const { return get<QPushButton>(name); }
    QTabWidget* sstab() const { return get<QTabWidget>(QStringLiteral("SSTab")); }
    app::DataControl* data1() const { return get<app::DataControl>(QStringLiteral("Data1")); }
    store::DataSource& source() const { return data1()->source(); }
    store::RowSet& rows() const { return source().rowSet(); }
    QString caption() const { return data1()->caption(); }
    // Data2 of the list, loaded hidden with the history form.
    static app::DataControl* data2()
    {
        auto* form3 = app::Forms::get<list::PatientListWindow>(app::FormId::PatientList);
        return form3 ? form3->dataControl() : nullptr;
    }
    static store::DataSource& source2() { return data2()->source(); }
    testsupport::ScriptedMessageBox& messages() const { return env->messages; }
    QStringList prompts() const { return env->messages.prompts(); }

    // The text a field shows, whatever its kind.
    QString text(const QString& name) const
    {
        QWidget* w = get(name);
        if (auto* e = qobject_cast<QLineEdit*>(w))
            return e->text();
        if (auto* p = qobject_cast<QPlainTextEdit*>(w))
            return p->toPlainText();
        if (auto* c = qobject_cast<QComboBox*>(w))
            return c->currentText();
        return QString();
    }

    // Clicks a command button as the user does.
    void click(const QString& name) const
    {
        QPushButton* b = button(name);
        QVERIFY2(b, qPrintable(name));
        QVERIFY2(b->isVisible(), qPrintable(name + QStringLiteral(" is not shown")));
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Runs a command and answers its question (OK or Cancel).
    void clickAnswering(const QString& name, int answer) const
    {
        env->messages.enqueue(answer);
        click(name);
    }

    // Browsing into Adding (New History answered OK).
    void startNew() const { clickAnswering(QStringLiteral("NuevaHistoria"), app::kAnswerOk); }
    // Browsing into Editing (Edit History answered OK).
    void startEdit() const { clickAnswering(QStringLiteral("EditarHistoria"), app::kAnswerOk); }

    // Moves Data1 to the 0-based row, as its move bar would.
    void goTo(int position) const { rows().setPosition(position); }

    // Puts the focus into a field by clicking it.
    void focusField(const QString& name) const
    {
        QWidget* w = get(name);
        QVERIFY2(w, qPrintable(name));
        if (auto* p = qobject_cast<QPlainTextEdit*>(w))
            QTest::mouseClick(p->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        else
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, w->height() / 2));
        QTRY_COMPARE(QApplication::focusWidget(), w);
        QCoreApplication::processEvents();
    }

    // Selects with the mouse, pressing near the left edge and releasing near the
    // right one (in a multi-line box, from its first line to its last).
    static void dragAcross(QWidget* field)
    {
        QWidget* surface = field;
        if (auto* p = qobject_cast<QPlainTextEdit*>(field))
            surface = p->viewport();
        const QPoint from(3, qobject_cast<QPlainTextEdit*>(field) ? 3 : surface->height() / 2);
        const QPoint to(surface->width() - 3, surface->height() - 3);
        QTest::mousePress(surface, Qt::LeftButton, {}, from);
        QTest::mouseMove(surface, (from + to) / 2);
        QTest::mouseMove(surface, to);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, to);
        QCoreApplication::processEvents();
    }

    // Clicks a field with a button and lets the Edit menu follow.
    static void clickIn(QWidget* surface, Qt::MouseButton button, const QPoint& at)
    {
        QTest::mouseClick(surface, button, {}, at);
        QCoreApplication::processEvents();
    }

    // Double-clicks a word as the user does: press, release, press, release.
    static void doubleClick(QWidget* surface, const QPoint& at)
    {
        QTest::mouseDClick(surface, Qt::LeftButton, {}, at);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }

    // Types text into a widget one character at a time, as the keyboard sends it
    // (QTest::keyClicks cannot send characters beyond ASCII).
    static void keys(QWidget* widget, const QString& text)
    {
        const QList<uint> codes = text.toUcs4();
        for (uint code : codes) {
            const QString ch = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
            Qt::Key key = Qt::Key_unknown;
            if (code == ' ')
                key = Qt::Key_Space;
            else if (code < 0x100 && QChar(code).isLetterOrNumber())
                key = Qt::Key(QChar::toUpper(char32_t(code)));
            else if (code >= 0x21 && code < 0x7F)
                key = Qt::Key(code);
            QTest::sendKeyEvent(QTest::Click, widget, key, ch, Qt::NoModifier);
        }
    }

    // Replaces a field's text by typing it, as the user does (key rules apply).
    void type(const QString& name, const QString& text) const
    {
        QWidget* w = get(name);
        w->setFocus();
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->selectAll();
        else if (auto* c = qobject_cast<QComboBox*>(w))
            c->lineEdit()->selectAll();
        else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
            p->selectAll();
        QTest::keyClick(w, Qt::Key_Backspace);
        keys(w, text);
    }
};

} // namespace editingtest
