#pragma once

#include "store/core/Record.h"

#include <QtGlobal>
#include <array>
#include <cstdint>
#include <string>

namespace store {

// Made-up histories for demonstrations and trials: Spanish names with accents, some
// without a second surname, ages, statuses, mm/dd/yyyy dates, addresses, and
// clinical texts of several CR LF lines. The same seed gives the same histories.
class DemoHistories {
public:
    DemoHistories(quint32 seed, int clinicalBytes);

    // The fields (UTF-8) of the history with the given Índice, in column order.
    void next(qint64 indice, std::array<std::string, kFieldCount>& row);

private:
    std::uint64_t random();
    int below(int n) { return int(random() % std::uint64_t(n)); }
    template <std::size_t N>
    const char* pick(const char* const (&list)[N])
    {
        return list[below(int(N))];
    }
    void clinical(std::string& out, const char* const* pool, int poolSize, int bytes, int limitChars);

    std::uint64_t state_;
    int clinicalBytes_;
};

} // namespace store
