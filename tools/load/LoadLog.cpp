/*
 * Writes a desk's records as lines of words parted by single spaces, and reads them back into a
 * DeskLog. Free text travels as base64, which holds neither spaces nor line breaks, so splitting
 * on them is enough to parse a line. The writer and readLog must agree on the order and number of
 * words, so a change to one needs the same change in the other.
 */
#include "tools/load/LoadLog.h"

namespace load {

namespace {

// The "=" keeps an empty text apart from null: the first is written "=", the second "-".
QByteArray encoded(const store::FieldValue& v) { return v.isNull() ? "-" : "=" + v.text().toUtf8().toBase64(); }

bool decoded(const QByteArray& word, store::FieldValue& out)
{
    if (word == "-") {
        out = {};
        return true;
    }
    if (!word.startsWith('='))
        return false;
    out = QString::fromUtf8(QByteArray::fromBase64(word.mid(1)));
    return true;
}

QString text(const QByteArray& word) { return QString::fromUtf8(QByteArray::fromBase64(word)); }

} // namespace

bool LogWriter::open(const QString& path)
{
    file_.setFileName(path);
    return file_.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

// The kind goes out unencoded, so it must hold no space: the reader would take what follows the
// space for a time.
void LogWriter::times(const std::string& kind, const std::vector<qint64>& micros)
{
    QByteArray l = "T " + QByteArray::fromStdString(kind);
    for (qint64 m : micros)
        l += ' ' + QByteArray::number(m);
    line(l);
}

void LogWriter::update(const UpdateTried& u)
{
    QByteArray l = "U " + QByteArray::number(u.desk) + ' ' + QByteArray::number(u.row) + ' '
        + QByteArray::number(int(u.outcome));
    for (const store::FieldValue& v : u.found)
        l += ' ' + encoded(v);
    for (const store::FieldValue& v : u.typed)
        l += ' ' + encoded(v);
    // The "=" leaves a word in place even when there is no failure text, so the count of words
    // stays fixed.
    l += " =" + u.failure.toUtf8().toBase64();
    line(l);
}

// On false, the records read before the bad line stay in into.
bool readLog(const QString& path, DeskLog& into)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    while (!f.atEnd()) {
        const QByteArray l = f.readLine().trimmed();
        if (l.isEmpty())
            continue;
        const QList<QByteArray> w = l.split(' ');
        if (w[0] == "T" && w.size() >= 2) {
            std::vector<qint64>& times = into.times[w[1].toStdString()];
            for (qsizetype i = 2; i < w.size(); ++i)
                times.push_back(w[i].toLongLong());
        } else if (w[0] == "U" && w.size() == 5 + 2 * kTypedCount) {
            UpdateTried u;
            u.desk = w[1].toInt();
            u.row = w[2].toLongLong();
            const int outcome = w[3].toInt();
            // Outcomes are logged as their numbers, so Failed has to stay the last enumerator for
            // this range to hold.
            if (outcome < 0 || outcome > int(Outcome::Failed))
                return false;
            u.outcome = Outcome(outcome);
            for (int i = 0; i < kTypedCount; ++i)
                if (!decoded(w[4 + i], u.found[std::size_t(i)])
                    || !decoded(w[4 + kTypedCount + i], u.typed[std::size_t(i)]))
                    return false;
            u.failure = text(w.last().mid(1));
            into.updates.push_back(std::move(u));
        } else if (w[0] == "E" && w.size() == 2) {
            into.failures << text(w[1]);
        } else if (w[0] == "V" && w.size() == 2) {
            into.views << text(w[1]);
        } else {
            return false;
        }
    }
    return true;
}

} // namespace load
