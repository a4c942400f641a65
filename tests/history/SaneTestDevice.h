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
// Options are lines of SANE's test.conf; those left out take the device's defaults.

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>
#include <dlfcn.h>

class SaneTestDevice {
public:
    // backends false: a SANE with no backend at all, which finds no scanner.
    explicit SaneTestDevice(const QStringList& options = {}, bool backends = true)
    {
        QVERIFY(folder().isValid());
        holdTestBackend();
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
    // The test device loses the buffer of a scan cancelled or failed half way (its
    // reader thread is cancelled while it holds it), and SANE unloads the device at
    // each sane_exit, so the leak checker could not say whose memory it was. Held
    // loaded here, it is named, and tests/sanitizer/lsan.supp passes over it alone.
    static void holdTestBackend()
    {
        static void* const held = dlopen(TAVOLMERA_SANE_BACKENDS "/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
        QVERIFY2(held, dlerror());
    }

    // Every setting the device reads, as SANE ships it: the device, held loaded, would
    // otherwise keep what the last test set. A later line of the file wins.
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
