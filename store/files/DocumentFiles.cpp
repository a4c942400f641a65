/*
 * Stores documents as files named by the SHA-256 of their bytes, in a folder beside the database.
 * A new document starts at begin(), which opens a work file; write() feeds the same bytes to that
 * file and to a running hash, and keep() turns the finished hash into the final name, so all
 * writing must be over before keep(). read() goes the other way and hashes again what it hands
 * out, to compare it with the name it was found under. Thumbnails lie beside the documents under
 * the same hash and are the one kind of file that may be replaced.
 */
#include "store/files/DocumentFiles.h"

#include "store/files/DurableFile.h"
#include "store/files/FileModes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store::whole {

namespace {

// Bytes asked for per read, 1,048,576, so a large document is never held whole in memory.
constexpr qsizetype kPiece = 1 << 20;
// The work name every document is written under before its hash is known.
const QString kIncoming = QStringLiteral("incoming");

QString damaged(const QString& documentName)
{
    return QStringLiteral("The document \"%1\" is damaged: its bytes are not the ones that were added. "
                          "Restore a backup to get it back.")
        .arg(documentName);
}

} // namespace

// The file and the hash must be given the same bytes in the same order, or the name would not
// match the content.
struct DocumentFiles::Incoming::State {
    DurableFile file;
    QCryptographicHash hash {QCryptographicHash::Sha256};
    QString folder;
    QString documentName;
};

DocumentFiles::DocumentFiles(const QString& databasePath)
    : folder_(folderFor(databasePath)), databaseMode_(fileModeOf(databasePath)), databasePath_(databasePath)
{
}

QString DocumentFiles::folderFor(const QString& databasePath)
{
    // Only the last suffix goes: "Datos.old.dat" gives "Datos.old.documents".
    const QFileInfo info(databasePath);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".documents");
}

bool DocumentFiles::isWorkName(const QString& finalName)
{
    return finalName == kIncoming || finalName.endsWith(QStringLiteral(".thumbnail"));
}

QString DocumentFiles::pathOf(const QByteArray& sha256) const
{
    return folder_ + QLatin1Char('/') + QString::fromLatin1(sha256.toHex());
}

QString DocumentFiles::thumbnailPathOf(const QByteArray& sha256) const
{
    return pathOf(sha256) + QStringLiteral(".thumbnail");
}

bool DocumentFiles::has(const QByteArray& sha256) const
{
    struct stat st {};
    // 32 bytes is the length of a SHA-256. The length test comes first: an empty hash would make a
    // path that names the folder itself, which the regular-file test refuses too.
    return sha256.size() == 32 && ::stat(native(pathOf(sha256)).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

std::unique_ptr<DocumentFiles::Incoming> DocumentFiles::begin(const QString& documentName, Problem& problem) const
{
    if (Problem p = makePrivateFolder(folder_, databaseMode_)) {
        problem = Problem(QStringLiteral("The document \"%1\" cannot be kept in the folder \"%2\": %3")
                              .arg(documentName, shown(folder_), p.message()));
        return nullptr;
    }
    // From here each early return destroys the Incoming, whose destructor frees the state and the
    // DurableFile in it.
    std::unique_ptr<Incoming> in(new Incoming);
    in->state_ = new Incoming::State;
    in->state_->folder = folder_;
    in->state_->documentName = documentName;
    if (Problem p = in->state_->file.create(folder_ + QLatin1Char('/') + kIncoming)) {
        // Saved before the message is built, since building strings may change errno.
        const int err = errno;
        problem = Problem(QStringLiteral("The document \"%1\" cannot be kept in the folder \"%2\": %3.")
                              .arg(documentName, shown(folder_), systemError(err)));
        return nullptr;
    }
    // mkostemp made it the owner's alone; a database shared with a group on purpose
    // shares its documents the same way.
    if (::fchmod(in->state_->file.fd(), privateFileMode(databaseMode_)) != 0) {
        problem = Problem(QStringLiteral("The document \"%1\" cannot be kept in the folder \"%2\": %3.")
                              .arg(documentName, shown(folder_), systemError(errno)));
        return nullptr;
    }
    return in;
}

DocumentFiles::Incoming::~Incoming() { delete state_; }

bool DocumentFiles::Incoming::write(const char* data, qsizetype size)
{
    if (!state_->file.write(data, std::size_t(size)))
        return false;
    // Hashed only once the file has taken the block, so after a failed write the hash and the
    // count leave that block out.
    state_->hash.addData(QByteArrayView(data, size));
    written_ += size;
    return true;
}

Problem DocumentFiles::Incoming::keep(const QString& documentName, QByteArray& sha256)
{
    // Given to the caller before the file is named, so it is filled in even when a Problem is
    // returned.
    sha256 = state_->hash.result();
    const QString target = state_->folder + QLatin1Char('/') + QString::fromLatin1(sha256.toHex());
    // With false an existing target is not replaced but reported as EEXIST, which counts as
    // success below.
    const int err = state_->file.putInPlace(target, false);
    if (err == 0)
        return {};
    if (err == EEXIST) {
        // The same bytes are kept already (the name is their hash): this copy goes.
        state_->file.discard();
        return {};
    }
    errno = err;
    return Problem(QStringLiteral("The document \"%1\" cannot be kept in the folder \"%2\": %3.")
                       .arg(documentName, shown(state_->folder), systemError(err)));
}

// The sink gets each piece before the whole is verified, so the caller must not rely on the bytes
// until this returns without a Problem. An empty document never reaches the sink; its hash is
// still compared.
Problem DocumentFiles::read(const QByteArray& sha256, qint64 size, const QString& documentName, const Sink& sink,
                            const std::stop_token& stop, const std::function<void(qint64, qint64)>& progress) const
{
    const QString path = pathOf(sha256);
    const int fd = openForReading(path);
    if (fd < 0) {
        if (errno == ENOENT)
            return Problem(QStringLiteral("The document \"%1\" is missing: its bytes are not in the folder \"%2\". "
                                          "Restore a backup to get it back.")
                               .arg(documentName, shown(folder_)),
                           Problem::Kind::Missing);
        return Problem(QStringLiteral("The document \"%1\" cannot be read: %2.").arg(documentName, systemError(errno)),
                       Problem::Kind::Unreadable);
    }
    Fd closer(fd);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray piece(kPiece, Qt::Uninitialized);
    qint64 done = 0;
    bool handing = true;
    while (true) {
        // A stop gives the same empty Problem as a full read, so the caller has to look at its
        // token to tell them apart.
        if (stop.stop_requested())
            return {};
        const ssize_t n = readSome(fd, piece.data(), std::size_t(piece.size()));
        if (n < 0)
            return Problem(QStringLiteral("The document \"%1\" cannot be read: %2.").arg(documentName, systemError(errno)),
                           Problem::Kind::Unreadable);
        if (n == 0)
            break;
        done += n;
        // Tested before the sink is called, so it never gets more than size bytes. With size
        // 1,500,000 and a file of 1,600,000, full pieces bring done to 1,048,576 and then
        // 1,600,000, and the second piece is withheld.
        if (done > size)
            return Problem(damaged(documentName), Problem::Kind::Damaged);
        hash.addData(QByteArrayView(piece.constData(), n));
        if (handing)
            handing = sink(piece.constData(), n);
        if (progress)
            progress(done, size);
        // Leaves before the final comparison: a sink that stops early, even on the last piece,
        // gets no verdict on the bytes.
        if (!handing)
            return {}; // the reader has what it wanted
    }
    // The size catches a file cut short, the hash one of the right length with other bytes.
    if (done != size || hash.result() != sha256)
        return Problem(damaged(documentName), Problem::Kind::Damaged);
    return {};
}

QByteArray DocumentFiles::thumbnail(const QByteArray& sha256) const
{
    // A thumbnail that cannot be opened reads as empty, the same as none kept.
    QFile f(thumbnailPathOf(sha256));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void DocumentFiles::keepThumbnail(const QByteArray& sha256, const QByteArray& image) const
{
    if (makePrivateFolder(folder_, databaseMode_))
        return;
    DurableFile file;
    if (file.create(thumbnailPathOf(sha256)))
        return;
    if (::fchmod(file.fd(), privateFileMode(databaseMode_)) != 0 || !file.write(image))
        return;
    // True lets it replace an earlier thumbnail: the name comes from the document's hash, not from
    // the image's own bytes, so two images may claim it.
    file.putInPlace(thumbnailPathOf(sha256), true);
}

} // namespace store::whole
