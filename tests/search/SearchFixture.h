#pragma once

// The real history form (and the list, loaded hidden) over twelve histories whose
// names are known, with the search and arrange dialogs registered. Shared by the
// tests of Search Next, Search All, Arrange and the commands that open them.
//
//   Índice  Apellido1  Apellido2  Nombre
//    1      Pérez      Gómez      Ana
//    2      García     López      Luis
//    3      Martín     García     Juan
//    4      O'Neill    Byrne      Sean
//    5      Garrido    Ruiz       Marta
//    6      Sánchez    (no value) Pedro
//    7      García     Alonso     Elena
//    8      Gómez      Díaz       Carlos
//    9      López      Martín     Lucía
//   10      Navarro    Gil        José
//   11      Gallego    Mora       Rosa
//   12      Ortega     Vidal      Pablo

#include "tests/history/EditingFixture.h"

#include "app/Commands.h"
#include "app/DataControl.h"
#include "search/ArrangeDialog.h"
#include "search/Search.h"
#include "search/SearchAllDialog.h"
#include "search/SearchNextDialog.h"
#include "store/core/DataSource.h"
#include "store/core/RowSet.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>

#include <functional>
#include <optional>

namespace searchtest {

// The field lists' entries after "Index", with the field each one searches, as the
// dialogs list them.
inline const char* const kOtherFieldEntries[][2] = {
    {"Age", "Edad"},
    {"Status", "EC"},
    {"Date", "Fecha"},
    {"Last Name 1", "Apellido1"},
    {"Last Name 2", "Apellido2"},
    {"Name", "Nombre"},
    {"Profession", "Profesión"},
    {"Address", "Dirección"},
    {"ZIP", "CP"},
    {"City", "Población"},
    {"Company", "Compañía"},
    {"Telephone", "Teléfono"},
    {"Fee", "Honorarios"},
    {"Past history", "Antecedentes"},
    {"Habits", "Tóxicos"},
    {"Present history", "Anamnesis"},
    {"Examination", "Exploración"},
    {"Other Studies", "Exp solic"},
    {"Diagnostic", "Diagnóstico"},
    {"Treatment", "Tratamiento"},
    {"Evolution", "Evolución"},
    {"Notes", "Observaciones"},
};

struct Known {
    const char* apellido1;
    const char* apellido2; // nullptr: no value at all
    const char* nombre;
};

inline const Known kKnown[12] = {
    {"Pérez", "Gómez", "Ana"},      {"García", "López", "Luis"},   {"Martín", "García", "Juan"},
    {"O'Neill", "Byrne", "Sean"},   {"Garrido", "Ruiz", "Marta"},  {"Sánchez", nullptr, "Pedro"},
    {"García", "Alonso", "Elena"},  {"Gómez", "Díaz", "Carlos"},   {"López", "Martín", "Lucía"},
    {"Navarro", "Gil", "José"},     {"Gallego", "Mora", "Rosa"},   {"Ortega", "Vidal", "Pablo"},
};

// Gives the twelve demo histories the names of the table above.
inline bool knownNames(const QString& path)
{
    for (int i = 0; i < 12; ++i) {
        const Known& k = kKnown[i];
        const auto text = [](const char* s) { return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt; };
        if (!testsupport::setStored(path, i + 1, QStringLiteral("Apellido1"), text(k.apellido1))
            || !testsupport::setStored(path, i + 1, QStringLiteral("Apellido2"), text(k.apellido2))
            || !testsupport::setStored(path, i + 1, QStringLiteral("Nombre"), text(k.nombre)))
            return false;
    }
    return true;
}

class Fixture : public editingtest::Fixture {
public:
    static void registerForms()
    {
        editingtest::Fixture::registerForms();
        search::registerForms();
    }

    // The history form over the twelve known histories; prepare may change them further.
    bool openKnown(const std::function<bool(const QString&)>& prepare = {})
    {
        return open(12, [&prepare](const QString& path) { return knownNames(path) && (!prepare || prepare(path)); });
    }

    // ---- the dialogs (loaded, as their commands would load them)
    static search::SearchNextDialog* form5() { return app::Forms::get<search::SearchNextDialog>(app::FormId::SearchNext); }
    static search::SearchAllDialog* form6H() { return app::Forms::get<search::SearchAllDialog>(app::FormId::SearchAllHistories); }
    static search::SearchAllDialog* form6L() { return app::Forms::get<search::SearchAllDialog>(app::FormId::SearchAllList); }
    static search::ArrangeDialog* form4H() { return app::Forms::get<search::ArrangeDialog>(app::FormId::ArrangeHistories); }
    static search::ArrangeDialog* form4L() { return app::Forms::get<search::ArrangeDialog>(app::FormId::ArrangeList); }

    // Chooses a field list entry and types the criterion, as the user would.
    static void choose(search::SearchDialog* dialog, const QString& entry, const QString& typed)
    {
        const int i = dialog->fieldList()->findText(entry, Qt::MatchExactly);
        QVERIFY2(i >= 0, qPrintable(entry));
        dialog->fieldList()->setCurrentIndex(i);
        dialog->patternBox()->setText(typed);
    }

    // Sets pattern 1..3 of an Arrange dialog: its entry ("" leaves no entry chosen)
    // and its direction.
    static void pattern(search::ArrangeDialog* dialog, int n, const QString& entry, bool ascending = true)
    {
        QComboBox* list = dialog->patternList(n);
        list->setCurrentIndex(entry.isEmpty() ? -1 : list->findText(entry, Qt::MatchExactly));
        QVERIFY2(entry.isEmpty() || list->currentIndex() >= 0, qPrintable(entry));
        auto* option = dialog->findChild<QRadioButton*>((ascending ? QStringLiteral("Asc") : QStringLiteral("Desc"))
                                                        + QString::number(n));
        option->setChecked(true);
    }

    // Shows a dialog as its command does, without waiting: a procedure that hides it
    // is then seen to do so.
    static void showAlone(QDialog* dialog)
    {
        dialog->show();
        QCoreApplication::processEvents();
    }

    // ---- Data2 of the list
    static store::RowSet& rows2() { return source2().rowSet(); }
    static QString caption2() { return data2()->caption(); }
    // The Índice of Data2's current history ("" without one).
    static QString indice2()
    {
        store::RowSet& r = rows2();
        return r.position() < 0 ? QString() : r.field(0).text();
    }
    // The Índice the history form shows.
    QString indice1() const { return box(QStringLiteral("Índice"))->text(); }
    // The Índices of Data1's set, in its order.
    QStringList indices1() const { return indices(rows()); }
    static QStringList indices2() { return indices(rows2()); }
    static QStringList indices(store::RowSet& rows)
    {
        QStringList out;
        const int keep = rows.position();
        for (int i = 0; i < rows.count(); ++i) {
            rows.setPosition(i);
            out << rows.field(0).text();
        }
        if (keep >= 0)
            rows.setPosition(keep);
        return out;
    }

    // Runs a command that shows a dialog modally. While the dialog is shown, during
    // is run with it (the showing ends when during hides it; a dialog still shown
    // afterwards is hidden, so that a failing test never hangs). Returns the name of
    // the dialog that was shown modally, empty when none came up.
    static QString whileShown(const std::function<void()>& command, const std::function<void(QDialog*)>& during = {})
    {
        QString shown;
        QObject guard;
        QTimer::singleShot(0, &guard, [&] {
            QPointer<QDialog> dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            shown = dialog->objectName();
            if (during)
                during(dialog);
            if (dialog && dialog->isVisible())
                dialog->hide();
        });
        command();
        return shown;
    }
};

} // namespace searchtest
