#pragma once

#include <QString>
#include <stdexcept>

namespace store {

// Every failure of the store (a rejected statement, a missing or damaged file,
// a table without its fields, an operation without a current row) is raised as
// this, with a message in plain English that names the file where one is involved.
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

} // namespace store
