#pragma once

#include "store/core/Problem.h"

// Who may read a file that holds histories. Every such file the program writes (the
// database, its backups and copies, a printout saved as PDF, the list as CSV) gets
// its permission bits here, never from the umask nor from a file it was made from.

#include <QString>
#include <optional>
#include <sys/types.h>

namespace store {

// The permission bits of a new file holding histories: read and write for its owner
// (no more than the owner had of databaseMode), nothing for others, ever. The
// group keeps what databaseMode gives it only when that database gives others
// nothing: 0660 and 0640 are a practice sharing its database with a group on
// purpose, while 0644 and 0664 are only what a umask left, and give 0600. With no
// database to follow (an export, a new database) the file is the owner's alone.
mode_t privateFileMode(std::optional<mode_t> databaseMode = std::nullopt);

// The folder Backups for files of that mode: searchable by whoever may read them.
mode_t privateFolderMode(mode_t fileMode);

// The permission bits of the file at path, if it is there.
std::optional<mode_t> fileModeOf(const QString& path);

// Takes away from the file at path what privateFileMode(databaseMode) does not give,
// never adding anything. False, with errno, when its bits could not be changed.
bool narrowToPrivate(const QString& path, std::optional<mode_t> databaseMode);

// The folder for backups beside a database of that mode: made when missing, and
// narrowed to privateFolderMode when it gives more. None on success; else the
// system's reason.
Problem makePrivateFolder(const QString& folder, std::optional<mode_t> databaseMode);

} // namespace store
