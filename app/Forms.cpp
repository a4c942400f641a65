#include "app/Forms.h"

#include <QHash>
#include <QMap>
#include <QPointer>

namespace app {

namespace {

struct Registry {
    QHash<QString, Forms::Factory> factories;
    // Ordered by name, so that forms outside the unload order go in a fixed order.
    QMap<QString, QPointer<QWidget>> loaded;
};

Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

const QStringList& Forms::unloadOrder()
{
    static const QStringList order = {
        QStringLiteral("Form1"),  QStringLiteral("Form2"),  QStringLiteral("Form3"),
        QStringLiteral("Form4H"), QStringLiteral("Form4L"), QStringLiteral("Form5"),
        QStringLiteral("Form6H"), QStringLiteral("Form6L"), QStringLiteral("Form7"),
    };
    return order;
}

void Forms::registerForm(const QString& name, Factory factory)
{
    registry().factories.insert(name, std::move(factory));
}

QStringList Forms::registeredNames()
{
    QStringList names = registry().factories.keys();
    names.sort();
    return names;
}

QWidget* Forms::loaded(const QString& name)
{
    return registry().loaded.value(name).data();
}

QWidget* Forms::form(const QString& name)
{
    if (QWidget* existing = loaded(name))
        return existing;
    const auto factory = registry().factories.value(name);
    if (!factory)
        return nullptr;
    QWidget* created = factory();
    if (!created)
        return nullptr;
    if (created->objectName().isEmpty())
        created->setObjectName(name);
    // A factory that reached this form again (one form loading another that refers
    // back) has already stored it; keep the first.
    if (QWidget* existing = loaded(name); existing && existing != created) {
        delete created;
        return existing;
    }
    registry().loaded.insert(name, created);
    return created;
}

void Forms::unloadAll()
{
    Registry& r = registry();
    QStringList names;
    for (const QString& name : unloadOrder())
        if (r.loaded.contains(name))
            names << name;
    for (auto it = r.loaded.cbegin(); it != r.loaded.cend(); ++it)
        if (!names.contains(it.key()))
            names << it.key();

    for (const QString& name : names) {
        QPointer<QWidget> form = r.loaded.take(name);
        if (!form)
            continue;
        form->hide();
        // Exit is usually running inside a handler of one of these forms: they are
        // deleted, in this order, once control is back in the event loop.
        form->deleteLater();
    }
    r.loaded.clear();
}

void Forms::reset()
{
    unloadAll();
    registry().factories.clear();
}

void chainTabOrder(QWidget* form, std::span<const char* const> names)
{
    QWidget* previous = nullptr;
    for (const char* name : names) {
        QWidget* next = form->findChild<QWidget*>(QString::fromUtf8(name));
        if (!next)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, next);
        previous = next;
    }
}

} // namespace app
