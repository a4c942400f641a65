#pragma once

#include <QWidget>
#include <functional>
#include <span>

namespace app {

// The program's forms. Each form names itself with its legacy objectName ("Form1"
// ... "Form7", with H and L for the dialogs' two variants), which tests and screen
// readers find it by; the program itself asks for a form by its id.
enum class FormId {
    Splash,             // Form1
    History,            // Form2
    PatientList,        // Form3
    ArrangeHistories,   // Form4H
    ArrangeList,        // Form4L
    SearchNext,         // Form5
    SearchAllHistories, // Form6H
    SearchAllList,      // Form6L
    About,              // Form7
};

// The forms by id. A form is created (loaded) at its first use and stays, shown or
// hidden, until unloadAll; hiding keeps every control's value. Factories are
// registered by main (and by tests), so the shell need not know the forms' classes.
class Forms {
public:
    using Factory = std::function<QWidget*()>;

    // Every form, in the order in which Exit unloads them.
    static std::span<const FormId> unloadOrder();

    static void registerForm(FormId id, Factory factory);
    static bool isRegistered(FormId id);
    // The form, loaded now if it was not; nullptr when no factory is registered.
    static QWidget* form(FormId id);
    // The form if loaded, else nullptr (never loads it).
    static QWidget* loaded(FormId id);
    template <class T> static T* get(FormId id) { return qobject_cast<T*>(form(id)); }

    // Deletes every loaded form in unloadOrder, leaving factories registered.
    static void unloadAll();
    // Forgets factories too (tests).
    static void reset();
};

// Sets a form's keyboard focus order: these controls, in the order given (a null
// one is passed over).
void chainTabOrder(std::span<QWidget* const> controls);

} // namespace app
