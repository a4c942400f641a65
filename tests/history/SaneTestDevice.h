#pragma once
// SANE's own test device ("test:0", "test:1": a frontend tester that scans 80 x 100 mm
// of a picture of its settings' choosing), reached through a folder of SANE settings
// of the test's own, so that neither the machine's scanners nor its /etc/sane.d
// take part. Each call of the program's scanner is a run of the scanner's program,
// which reads the folder's files as it starts.
//
//     SaneTestDevice sane({"test-picture \"Solid white\"", "depth 1"});
//     sane.setOptions({"read-delay true"});   // from the next call on
//
// Options are lines of SANE's test.conf; those left out take the device's defaults.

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

    void setOptions(const QStringList& options) { write(QStringLiteral("test.conf"), defaults() + options); }

private:
    // Every setting the device reads, as SANE ships it, so that a test states only
    // what it changes. A later line of the file wins.
    static QStringList defaults()
    {
        return {"number_of_devices 2", "mode Gray", "depth 8", "hand-scanner false", "three-pass false",
                "three-pass-order RGB", "resolution_min 1.0", "resolution_max 1200.0", "resolution_quant 1.0",
                "resolution 50.0", "test-picture \"Solid black\"", "invert-endianess false", "read-limit false",
                "read-limit-size 1", "read-delay false", "read-delay-duration 1000", "read-status-code \"Default\"",
                "fuzzy-parameters false", "ppl-loss 0", "non-blocking false", "select-fd false",
                "enable-test-options false", "geometry_min 0.0", "geometry_max 200.0", "geometry_quant 1.0",
                "tl_x 0.0", "tl_y 0.0", "br_x 80.0", "br_y 100.0"};
    }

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
