#pragma once

#include "store/core/Problem.h"

#include <QString>
#include <stdexcept>

namespace store {

// A Problem raised by a call of the store that gives a value (a rejected statement,
// a missing or damaged file, a table without its fields, an operation without a
// current row), so that the value never has to stand for a failure.
class StoreError : public std::runtime_error {
public:
    using Kind = Problem::Kind;

    explicit StoreError(Problem problem)
        : std::runtime_error(problem.message().toStdString()), problem_(std::move(problem)) {}
    explicit StoreError(const QString& message, Kind kind = Kind::Failure) : StoreError(Problem(message, kind)) {}
    const Problem& problem() const noexcept { return problem_; }
    const QString& message() const noexcept { return problem_.message(); }
    Kind kind() const noexcept { return problem_.kind(); }

private:
    Problem problem_;
};

} // namespace store
