#pragma once

#include <QtGlobal>
#include <functional>
#include <stop_token>

namespace store {

// How a long job is steered: stopped by its token, and told how far it has come
// (bytes or pages done of total) from the thread doing it.
struct JobControl {
    std::stop_token stop;
    std::function<void(qint64 done, qint64 total)> progress;
};

} // namespace store
