#pragma once

#include "store/core/Problem.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <sys/types.h>

// The folder that keeps the bytes of a database file's documents beside it
// ("Datos.dat" keeps them in "Datos.documents"), one file per document named by
// the SHA-256 of its bytes. A name is only ever given to the bytes it names, so
// nothing there is written twice or changed: the start-up's compaction copies the
// database alone, and every backup of it finds its documents' bytes here still.
// Each file is written whole and owner-only through DurableFile.
namespace store::whole {

class DocumentFiles {
public:
    // For the database at databasePath; its mode gives the files theirs
    // (privateFileMode).
    explicit DocumentFiles(const QString& databasePath);

    static QString folderFor(const QString& databasePath);
    // Whether a work file (whole::finalNameOfWorkFile) was to become a name of this
    // folder's: bytes being kept, or a thumbnail.
    static bool isWorkName(const QString& finalName);
    const QString& folder() const { return folder_; }
    QString pathOf(const QByteArray& sha256) const;
    QString thumbnailPathOf(const QByteArray& sha256) const;
    // Whether bytes of that hash are kept: a look at the name, no byte read.
    bool has(const QByteArray& sha256) const;

    // Bytes being kept: written under a work name in the folder while their hash is
    // taken, then named by it. A file of that name already there holds the same
    // bytes, and the new copy goes.
    class Incoming {
    public:
        ~Incoming();
        Incoming(const Incoming&) = delete;
        Incoming& operator=(const Incoming&) = delete;
        // Every byte, or false with errno set.
        bool write(const char* data, qsizetype size);
        // Flushes, names and flushes the folder; the hash of what was written. A
        // Problem naming the document when a step fails (errno as it left it).
        Problem keep(const QString& documentName, QByteArray& sha256);
        qint64 written() const { return written_; }

    private:
        friend class DocumentFiles;
        Incoming() = default;
        struct State;
        State* state_ = nullptr;
        qint64 written_ = 0;
    };
    // A work file in the folder (made, with the folder, when missing); nullptr and
    // the problem, naming the document, when it cannot be made.
    std::unique_ptr<Incoming> begin(const QString& documentName, Problem& problem) const;

    // Reads the bytes of that hash a piece at a time into sink until it gives false,
    // hashing them: Missing when there is no such file, Damaged when what was read is
    // not the bytes of that hash (or not of that size), Unreadable when the disk
    // fails. The document's name is in each message.
    using Sink = std::function<bool(const char* data, qsizetype size)>;
    Problem read(const QByteArray& sha256, qint64 size, const QString& documentName, const Sink& sink,
                 const std::stop_token& stop, const std::function<void(qint64, qint64)>& progress) const;

    // The thumbnail kept for those bytes; empty when none.
    QByteArray thumbnail(const QByteArray& sha256) const;
    // Keeps one, whole; a failure is not the user's concern (it is made again).
    void keepThumbnail(const QByteArray& sha256, const QByteArray& image) const;

private:
    QString folder_;
    std::optional<mode_t> databaseMode_;
    QString databasePath_;
};

} // namespace store::whole
