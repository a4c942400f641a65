#pragma once

#include <QString>
#include <map>
#include <memory>

namespace store {

// The stores of one kind open in this process, one per key (what makes two opens
// the same store: a file's identity, a server file's path), so that every row set
// on the same store shares it and they follow each other. Kept weakly: a store
// closes when its last row set lets go.
template <class Store>
class OpenStores {
public:
    // The live store under key; none when there is none. Forgets the closed ones.
    std::shared_ptr<Store> find(const QString& key)
    {
        for (auto it = open_.begin(); it != open_.end();)
            it = it->second.expired() ? open_.erase(it) : std::next(it);
        const auto it = open_.find(key);
        return it == open_.end() ? nullptr : it->second.lock();
    }

    void add(const QString& key, const std::shared_ptr<Store>& store) { open_[key] = store; }

    // Whether any live store answers yes.
    template <class Pred>
    bool any(Pred pred) const
    {
        for (const auto& [key, weak] : open_)
            if (auto store = weak.lock(); store && pred(*store))
                return true;
        return false;
    }

private:
    std::map<QString, std::weak_ptr<Store>> open_;
};

} // namespace store
