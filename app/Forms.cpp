#include "app/Forms.h"

#include <QPointer>

#include <array>
#include <utility>

namespace app {

namespace {

constexpr std::array kUnloadOrder = {
    FormId::Splash,       FormId::History,    FormId::PatientList,        FormId::ArrangeHistories, FormId::ArrangeList,
    FormId::SearchNext,   FormId::SearchAllHistories, FormId::SearchAllList, FormId::About,
};
constexpr std::size_t kFormCount = kUnloadOrder.size();

struct Registry {
    std::array<Forms::Factory, kFormCount> factories;
    std::array<QPointer<QWidget>, kFormCount> loaded;
};

Registry& registry()
{
    static Registry r;
    return r;
}

std::size_t slot(FormId id)
{
    return std::size_t(id);
}

} // namespace

std::span<const FormId> Forms::unloadOrder()
{
    return kUnloadOrder;
}

void Forms::registerForm(FormId id, Factory factory)
{
    registry().factories[slot(id)] = std::move(factory);
}

bool Forms::isRegistered(FormId id)
{
    return bool(registry().factories[slot(id)]);
}

QWidget* Forms::loaded(FormId id)
{
    return registry().loaded[slot(id)].data();
}

QWidget* Forms::form(FormId id)
{
    if (QWidget* existing = loaded(id))
        return existing;
    // A copy: the factory may register forms itself.
    const Factory factory = registry().factories[slot(id)];
    if (!factory)
        return nullptr;
    QWidget* created = factory();
    if (!created)
        return nullptr;
    // A factory that reached this form again (one form loading another that refers
    // back) has already stored it; keep the first.
    if (QWidget* existing = loaded(id); existing && existing != created) {
        delete created;
        return existing;
    }
    registry().loaded[slot(id)] = created;
    return created;
}

void Forms::unloadAll()
{
    for (FormId id : kUnloadOrder) {
        QPointer<QWidget> form = std::exchange(registry().loaded[slot(id)], nullptr);
        if (!form)
            continue;
        form->hide();
        // Exit is usually running inside a handler of one of these forms: they are
        // deleted, in this order, once control is back in the event loop.
        form->deleteLater();
    }
}

void Forms::reset()
{
    unloadAll();
    registry().factories = {};
}

void chainTabOrder(std::span<QWidget* const> controls)
{
    QWidget* previous = nullptr;
    for (QWidget* next : controls) {
        if (!next)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, next);
        previous = next;
    }
}

} // namespace app
