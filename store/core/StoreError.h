#pragma once

#include <QString>
#include <stdexcept>

namespace store {

// Every failure of the store (a rejected statement, a missing or damaged file,
// a table without its fields, an operation without a current row) is raised as
// this, with a message in plain English that names the file where one is involved.
class StoreError : public std::runtime_error {
public:
    // What a caller may want to tell apart: a write refused because the history it
    // names is no longer stored, or no longer holds what the user was shown.
    enum class Kind { Failure, RowGone, RowChanged };

    explicit StoreError(const QString& message, Kind kind = Kind::Failure)
        : std::runtime_error(message.toStdString()), message_(message), kind_(kind) {}
    const QString& message() const noexcept { return message_; }
    Kind kind() const noexcept { return kind_; }

private:
    QString message_;
    Kind kind_;
};

} // namespace store
