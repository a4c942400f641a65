#pragma once
// SANE's own test device ("test:0", "test:1": a frontend tester that scans 80 x 100 mm
// of a picture of its settings' choosing), reached through a folder of SANE settings
// of the test's own, so that neither the machine's scanners nor its /etc/sane.d
// take part. SANE reads the files in it whenever it starts, which every call of the
// program's scanner does; but it looks up where the folder is only once in a process,
// so a process has one such folder, whose files each SaneTestDevice writes anew.
//
//     SaneTestDevice sane({"test-picture \"Solid white\"", "depth 1"});
//     sane.setOptions({"read-delay true"});   // from the next call on
//
// Options are lines of SANE's test.conf; those left out keep the device's defaults.

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

class SaneTestDevice {
public:
    // backends false: a SANE with no backend at all, which finds no scanner.
    explicit SaneTestDevice(const QStringList& options = {}, bool backends = true)
    {
        QVERIFY(folder().isValid());
        // No trailing colon: SANE reads this folder alone, not /etc/sane.d after it.
        qputenv("SANE_CONFIG_DIR", QFile::encodeName(folder().path()));
        write(QStringLiteral("dll.conf"), backends ? QStringList{QStringLiteral("test")} : QStringList{});
        setOptions(options);
    }
    // The next test finds the device as it was made, whatever this one set.
    ~SaneTestDevice()
    {
        write(QStringLiteral("dll.conf"), {QStringLiteral("test")});
        setOptions({});
    }
    SaneTestDevice(const SaneTestDevice&) = delete;
    SaneTestDevice& operator=(const SaneTestDevice&) = delete;

    void setOptions(const QStringList& options) { write(QStringLiteral("test.conf"), options); }

private:
    static QTemporaryDir& folder()
    {
        static QTemporaryDir dir;
        return dir;
    }

    static void write(const QString& name, const QStringList& lines)
    {
        QFile file(folder().filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
};
