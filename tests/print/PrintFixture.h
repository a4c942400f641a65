#pragma once

// The history form and patient list of the editing fixture, loaded but not shown
// (a printout reads the controls either way), with the print commands registered
// and printouts going to the recording printer. Shared by the tests of both
// printouts.

#include "tests/history/EditingFixture.h"

#include "app/Commands.h"
#include "app/DataControl.h"
#include "app/FieldText.h"
#include "app/Twips.h"
#include "history/HistoryForm.h"
#include "print/Printing.h"
#include "store/core/DataSource.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace printtest {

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

class Fixture : public editingtest::Fixture {
public:
    static void registerForms()
    {
        editingtest::Fixture::registerForms();
        print::registerForms();
    }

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
            app::setTextLimit(p, 0); // stored texts may run past what can be typed
            QString plain = text;
            plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            p->setPlainText(plain);
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            c->setEditText(text);
        } else {
            QFAIL(qPrintable(control + QStringLiteral(" is no text control")));
        }
        QCOMPARE(app::boundText(w), text);
    }

    store::DataSource& source1() const { return history::historyForm()->dataControl()->source(); }

    testsupport::RecordingPrinter& printer() const { return env->printer; }

    static void printHistory() { app::runCommand(&app::Commands::printHistory); }
    static void printList() { app::runCommand(&app::Commands::printList); }
};

} // namespace printtest
