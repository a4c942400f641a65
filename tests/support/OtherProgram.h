#pragma once

// Another program working on a database file while Tavolmera has it open, through a
// connection of its own: it holds the file with BEGIN EXCLUSIVE (as `sqlite3
// Datos.dat` does after that command) until it is released or goes out of scope.

#include "store/sqlite/SqliteConnection.h"

#include <QFile>
#include <QString>
#include <sqlite3.h>

namespace testsupport {

class OtherProgram {
public:
    explicit OtherProgram(const QString& path)
    {
        if (db_.open(QFile::encodeName(path), false) == SQLITE_OK)
            holds_ = db_.exec("BEGIN EXCLUSIVE") == SQLITE_OK;
    }
    ~OtherProgram() { release(); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    // Whether it got the lock.
    bool holds() const { return holds_; }

    // Ends the transaction, writing nothing, and closes the connection.
    void release()
    {
        db_.close();
        holds_ = false;
    }

private:
    store::SqliteConnection db_;
    bool holds_ = false;
};

} // namespace testsupport
