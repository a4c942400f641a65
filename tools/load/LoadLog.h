#pragma once

#include "tools/load/LoadChecks.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

// What a desk leaves for the run to read: one line per record, texts in base64 so
// that what a desk typed (line breaks and all) crosses whole.
//   T KIND MICROS...          the times of one kind of operation
//   U DESK ROW OUTCOME FOUND... TYPED... FAILURE
//   E TEXT                    an operation that failed
//   V TEXT                    where the desk's view disagrees with the server
namespace load {

class LogWriter {
public:
    bool open(const QString& path);
    void times(const std::string& kind, const std::vector<qint64>& micros);
    void update(const UpdateTried& u);
    void failure(const QString& text) { line("E " + text.toUtf8().toBase64()); }
    void view(const QString& text) { line("V " + text.toUtf8().toBase64()); }
    void flush() { file_.flush(); }

private:
    void line(const QByteArray& l) { file_.write(l + '\n'); }
    QFile file_;
};

struct DeskLog {
    std::map<std::string, std::vector<qint64>> times;
    std::vector<UpdateTried> updates;
    QStringList failures;
    QStringList views;
};

// Adds what the log at path holds to into; false when it cannot be read or a line
// is not one a desk writes.
bool readLog(const QString& path, DeskLog& into);

} // namespace load
