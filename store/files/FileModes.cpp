/*
 * Works out permission bits with masks and puts them on files and folders. A database's mode
 * passes through privateFileMode, whose result limits an existing file in narrowToPrivate and,
 * widened by privateFolderMode, sets the bits of the backup folder. Calls that fail leave errno
 * from stat, mkdir or chmod, which makePrivateFolder turns into text.
 */
#include "store/files/FileModes.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace store {

mode_t privateFileMode(std::optional<mode_t> databaseMode)
{
    if (!databaseMode)
        return 0600;
    const mode_t mode = *databaseMode;
    const mode_t owner = mode & 0600;
    // Execute bits drop out too: 0750 gives 0600 | 0040 = 0640, while 0755 has bits for others, so
    // the group gets 0 and the result is 0600.
    const mode_t group = (mode & 0007) == 0 ? (mode & 0060) : 0;
    return owner | group;
}

mode_t privateFolderMode(mode_t fileMode)
{
    mode_t folder = 0700;
    // A group needs the search bit to reach files inside: 0640 gives 0750, and 0660 gives 0770.
    if (fileMode & 0060)
        folder |= (fileMode & 0060) | 0010;
    return folder;
}

std::optional<mode_t> fileModeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st.st_mode & 07777;
}

bool narrowToPrivate(const QString& path, std::optional<mode_t> databaseMode)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return false;
    const mode_t now = st.st_mode & 07777;
    // The AND can only clear bits: 0644 under a 0640 database becomes 0640, and 0400 stays 0400
    // without a chmod.
    const mode_t narrowed = now & privateFileMode(databaseMode);
    return narrowed == now || ::chmod(native.constData(), narrowed) == 0;
}

Problem makePrivateFolder(const QString& folder, std::optional<mode_t> databaseMode)
{
    const QByteArray native = QFile::encodeName(folder);
    const mode_t wanted = privateFolderMode(privateFileMode(databaseMode));
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        // Made private, then given the group's bits: mkdir's own pass through the
        // umask, which may take away what the group is meant to have.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return QString::fromLocal8Bit(std::strerror(errno));
        if (::chmod(native.constData(), wanted) != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("a file of that name is in the way");
    // One already there is only ever narrowed.
    const mode_t now = st.st_mode & 07777;
    // Only excess bits cause a change: with 0750 wanted, 0755 becomes 0750 but 0700 stays. The
    // owner's 0700 is put back whenever the mode is rewritten.
    if ((now & ~wanted) != 0 && ::chmod(native.constData(), (now & wanted) | 0700) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString();
}

} // namespace store
