#pragma once

// Another program working on a database file while Tavolmera has it open, through a
// connection of its own: it holds the file with BEGIN EXCLUSIVE (as `sqlite3
// Datos.dat` does after that command) until it is released or goes out of scope.

#include <QFile>
#include <QString>
#include <sqlite3.h>

namespace testsupport {

class OtherProgram {
public:
    explicit OtherProgram(const QString& path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
            holds_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~OtherProgram() { release(); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    // Whether it got the lock.
    bool holds() const { return holds_; }

    // Ends the transaction, writing nothing, and closes the connection.
    void release()
    {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        holds_ = false;
    }

private:
    sqlite3* db_ = nullptr;
    bool holds_ = false;
};

} // namespace testsupport
