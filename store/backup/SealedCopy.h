#pragma once

// A copy of the database sealed with a passphrase, to be taken away (a USB stick):
// a stick that is lost then holds nothing anyone can read. The key comes from the
// passphrase through Argon2id (libsodium's crypto_pwhash); the contents are sealed
// in chunks of 64 KiB with XChaCha20-Poly1305 (crypto_secretstream), the last one
// marked final, so that a changed byte, a chunk left out or a file cut short is
// found. A small header names the format and its parameters and is itself sealed
// with the first chunk. docs/ENCRYPTED-COPY.md describes every byte, and
// scripts/open-encrypted-copy.py opens a copy without the program.
//
// Like the backups' functions, none of these raises: each tells what it did or, in
// plain English naming the file, why it did nothing, and leaves either its whole
// result (owner-only) or nothing.

#include "store/backup/Backups.h"

#include <QString>
#include <QtGlobal>
#include <cstddef>

namespace store {

// Bytes kept out of swap and wiped when they go (libsodium's guarded memory): a
// passphrase's UTF-8 bytes, a key.
class Secret {
public:
    Secret() = default;
    explicit Secret(std::size_t size);
    ~Secret();
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    // The UTF-8 bytes of text; text's own characters are overwritten and it is left
    // empty (a copy shared with another QString keeps its own characters: clear that
    // holder first, e.g. the line edit the text came from).
    static Secret fromText(QString& text);

    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // False when the guarded memory could not be had.
    bool valid() const { return data_ != nullptr; }

private:
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

// What the key derivation costs: Argon2id's passes over its memory and the memory.
struct SealingCost {
    quint32 opslimit = 0;
    quint64 memlimit = 0; // bytes
};

// What a new sealed copy is made with: libsodium's MODERATE limits (3 passes over
// 256 MiB, about a second on a desktop), unless a test has set a lighter one.
SealingCost sealingCost();
// For tests: a lighter cost for the copies they seal; a default SealingCost{} puts
// the real one back. A copy records its cost, so opening needs no such setting.
void setSealingCostForTests(SealingCost cost);

// The plain bytes a sealed copy holds in each of its chunks.
inline constexpr std::size_t kSealedChunkBytes = 64 * 1024;

// Whether path begins as a sealed copy does (its first bytes; nothing is proved).
bool looksSealed(const QString& path);

// Seals the file plainPath as target with passphrase. The target is written whole,
// owner-only (0600), beside itself; an existing one is replaced only when asked.
BackupOutcome sealFile(const QString& plainPath, const QString& target, const Secret& passphrase,
                       Overwrite overwrite, const JobControl& job = {});

// Opens the sealed copy sealedPath with passphrase into target, written whole and
// owner-only; nothing is written when the passphrase is wrong or the copy was changed,
// damaged, cut short or is of another format version.
BackupOutcome openSealedFile(const QString& sealedPath, const QString& target, const Secret& passphrase,
                             Overwrite overwrite, const JobControl& job = {});

// A checked copy of the database (saveVerifiedCopy), made in a private file beside
// the database and never in clear anywhere else, sealed as target; the clear copy
// is removed however it ends.
BackupOutcome saveSealedCopy(const QString& databasePath, const QString& target, const Secret& passphrase,
                             Overwrite overwrite, const JobControl& job = {});

} // namespace store
