#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <span>

namespace app {

// The program's forms by name ("Form1" ... "Form7", with H and L variants).
// A form is created (loaded) at its first use and stays, shown or hidden, until
// unloadAll; hiding keeps every control's value. Factories are registered by main
// (and by tests), so the shell need not know the forms' classes.
class Forms {
public:
    using Factory = std::function<QWidget*()>;

    // The order in which Exit unloads them.
    static const QStringList& unloadOrder();

    static void registerForm(const QString& name, Factory factory);
    // Every name a factory is registered under, sorted.
    static QStringList registeredNames();
    // The form, loaded now if it was not; nullptr when no factory is registered.
    static QWidget* form(const QString& name);
    // The form if loaded, else nullptr (never loads it).
    static QWidget* loaded(const QString& name);
    template <class T> static T* get(const QString& name) { return qobject_cast<T*>(form(name)); }

    // Deletes every loaded form in unloadOrder (then any other), leaving factories registered.
    static void unloadAll();
    // Forgets factories too (tests).
    static void reset();
};

// Sets a form's keyboard focus order: the named controls, in the order given
// (names in UTF-8; a name the form lacks is passed over).
void chainTabOrder(QWidget* form, std::span<const char* const> names);

} // namespace app
