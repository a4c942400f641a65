/*
 * Carries the news of a restore across to a later moment through a small text file in the current
 * folder. noteRestore() writes it; tellRestoreNote() reads it, deletes it and only then shows the
 * message, so it is told once. Both find it by the current folder, which must be the same for the
 * two calls.
 */
#include "app/RestoreNote.h"

#include "app/Services.h"
#include "store/files/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

#include <unistd.h>

namespace app {

namespace {

const QString kNoteName = QStringLiteral("Tavolmera.restored");
const QByteArray kFirstLine = "Tavolmera restore note 1";

// One "key=value" a line, the value percent-encoded: a file name may hold anything.
QByteArray line(const char* key, const QString& value)
{
    // Encoding turns a line break into %0A and an equals sign into %3D, so a value can neither end
    // its line early nor be mistaken for a second key.
    return QByteArray(key) + '=' + value.toUtf8().toPercentEncoding() + '\n';
}

} // namespace

QString restoreNotePath()
{
    return QDir::current().absoluteFilePath(kNoteName);
}

bool noteRestore(const RestoredFrom& restored)
{
    QByteArray text = kFirstLine + '\n';
    text += line("what", restored.copy ? QStringLiteral("copy") : QStringLiteral("backup"));
    text += line("file", restored.file);
    text += line("taken", restored.takenShown);
    text += line("previous", restored.previous);
    text += line("when", restored.when.toString(Qt::ISODate));

    const QString target = restoreNotePath();
    store::whole::DurableFile note;
    // The chain stops at the first step that fails; create() and putInPlace() report success as
    // false or zero, write() as true.
    return !note.create(target) && note.write(text) && note.putInPlace(target, true) == 0;
}

void tellRestoreNote()
{
    const QString path = restoreNotePath();
    QFile note(path);
    if (!note.exists())
        return;
    QByteArray text;
    if (note.open(QIODevice::ReadOnly)) {
        // The read is capped at 65,536 bytes, however large the file is.
        text = note.read(64 * 1024);
        note.close();
    }
    // Deleted before it is parsed, so an unreadable or unrecognised note goes too. If it can't be
    // deleted nothing is shown, or the same message would return at every call.
    if (!QFile::remove(path))
        return;
    store::whole::syncFolder(store::whole::folderOf(path));

    QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.takeFirst() != kFirstLine)
        return;
    QHash<QByteArray, QString> values;
    for (const QByteArray& l : lines) {
        // "what=copy" splits at 4; the empty piece after the last line break has no equals sign
        // and is skipped.
        const qsizetype at = l.indexOf('=');
        if (at > 0)
            values.insert(l.left(at), QString::fromUtf8(QByteArray::fromPercentEncoding(l.mid(at + 1))));
    }
    const QString file = QDir::toNativeSeparators(values.value("file"));
    if (file.isEmpty())
        return;
    // A missing or malformed time just drops the "on ... at ..." part from the message.
    const QDateTime when = QDateTime::fromString(values.value("when"), Qt::ISODate);
    const QString whenShown = when.isValid() ? QStringLiteral(" on %1 at %2").arg(
                                                   when.toString(QStringLiteral("yyyy-MM-dd")),
                                                   when.toString(QStringLiteral("HH:mm")))
                                             : QString();
    QString prompt;
    // Texts go into one arg() call, which fills the places in a single pass, so a "%2" inside a
    // file name stays as it is.
    if (values.value("what") == QLatin1String("copy"))
        prompt = QStringLiteral("The copy \"%1\" was restored%2: Tavolmera now works on the histories it held.")
                     .arg(file, whenShown);
    else
        prompt = QStringLiteral("The backup of %1 (\"%2\") was restored%3: Tavolmera now works on the histories it "
                                "held.")
                     .arg(values.value("taken"), QFileInfo(file).fileName(), whenShown);
    const QString previous = values.value("previous");
    if (!previous.isEmpty())
        prompt += QStringLiteral("\r\nThe database it replaced was kept as a backup, listed in File > Backups... as "
                                 "\"Before a restore\":\r\n%1")
                      .arg(QDir::toNativeSeparators(previous));
    MsgBox(prompt);
}

} // namespace app
