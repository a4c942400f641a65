#pragma once

#include <QString>
#include <utility>

namespace store {

// The one shape in which the store says what went wrong: a message in plain
// English that names the file or server involved and, where one is useful, what
// the user can do (or, where the caller words the sentence around a file it
// names itself, the reason alone: inspectDatabase); and a kind, for a caller that
// must tell some failures apart. A check or a job gives one back (none when all
// went well); a call that gives a value raises one inside StoreError.
class Problem {
public:
    enum class Kind {
        Failure,      // anything else
        RowGone,      // a write names a history no longer stored
        RowChanged,   // or one that no longer holds what the user was shown
        Missing,      // a database file that is not there
        NotAFile,     // a folder or a device where the file should be
        Locked,       // another program holds the file
        Damaged,      // the engine's check finds fault
        NotTavolmera, // a database without Tavolmera's table
        Unreadable,   // cannot be opened or read
    };

    // None.
    Problem() = default;
    // A message names a problem; an empty one, none.
    Problem(QString message, Kind kind = Kind::Failure) : message_(std::move(message)), kind_(kind) {}
    Problem(const char*) = delete; // messages are built as QString, with the names they carry

    bool isNone() const { return message_.isEmpty(); }
    explicit operator bool() const { return !isNone(); }
    const QString& message() const { return message_; }
    Kind kind() const { return kind_; }

private:
    QString message_;
    Kind kind_ = Kind::Failure;
};

} // namespace store
