#!/usr/bin/env python3
"""Opens an encrypted copy of Tavolmera's database without the program.

    python3 scripts/open-encrypted-copy.py COPY OUTPUT

The passphrase is asked at the terminal (nothing is shown as it is typed), or read
as the first line of the standard input when that is not a terminal; it is never
taken from the command line, where other users could read it. OUTPUT is written
owner-only (0600) under a hidden name beside it and renamed only once every chunk
has been proved; an existing OUTPUT is never replaced. The format is described in
docs/ENCRYPTED-COPY.md. Needs PyNaCl (Debian: apt-get install python3-nacl).
Exit status: 0 opened, 1 refused (wrong passphrase, changed or damaged copy), 2 usage.
"""

import errno
import getpass
import os
import struct
import sys
import tempfile

try:
    import nacl.bindings as sodium
    import nacl.exceptions
    import nacl.pwhash.argon2id as argon2id
except ImportError:
    sys.exit("open-encrypted-copy: PyNaCl is needed (Debian: apt-get install python3-nacl)")

MAGIC = b"TVSEALED"
VERSION = 1
KDF_ARGON2ID13 = 1
CIPHER_SECRETSTREAM = 1
HEADER = struct.Struct("<8sHBBIQI16s24s")  # 68 bytes, little-endian
ABYTES = sodium.crypto_secretstream_xchacha20poly1305_ABYTES
TAG_FINAL = sodium.crypto_secretstream_xchacha20poly1305_TAG_FINAL
MOST_MEMORY = 4 << 30
MOST_PASSES = 64
MOST_CHUNK = 16 << 20


class Refused(Exception):
    pass


def wrong_or_changed(path):
    return Refused(f'The passphrase is wrong, or the copy "{path}" was changed or damaged after it was made.')


def read_passphrase():
    if sys.stdin.isatty():
        return getpass.getpass("Passphrase: ").encode("utf-8")
    line = sys.stdin.buffer.readline()
    return line.rstrip(b"\r\n")


def open_copy(path, passphrase, out):
    """Writes the clear bytes of the copy at path to the open file out."""
    size = os.path.getsize(path)
    with open(path, "rb") as copy:
        header = copy.read(HEADER.size)
        if len(header) < len(MAGIC) or header[: len(MAGIC)] != MAGIC:
            raise Refused(f'The file "{path}" is not an encrypted copy of Tavolmera\'s database.')
        if len(header) < HEADER.size:
            raise wrong_or_changed(path)
        magic, version, kdf, cipher, opslimit, memlimit, chunk, salt, stream_header = HEADER.unpack(header)
        if version != VERSION:
            raise Refused(f'The encrypted copy "{path}" is of format {version}; this script opens format {VERSION}.')
        if (kdf != KDF_ARGON2ID13 or cipher != CIPHER_SECRETSTREAM or not 1 <= opslimit <= MOST_PASSES
                or not 8192 <= memlimit <= MOST_MEMORY or not 0 < chunk <= MOST_CHUNK):
            raise wrong_or_changed(path)
        key = argon2id.kdf(sodium.crypto_secretstream_xchacha20poly1305_KEYBYTES, passphrase, salt,
                           opslimit=opslimit, memlimit=memlimit)
        state = sodium.crypto_secretstream_xchacha20poly1305_state()
        sodium.crypto_secretstream_xchacha20poly1305_init_pull(state, stream_header, key)
        read = HEADER.size
        first = True
        while True:
            sealed = copy.read(chunk + ABYTES)
            if not sealed:
                raise Refused(f'The encrypted copy "{path}" is cut short: its end is missing.')
            read += len(sealed)
            try:
                clear, tag = sodium.crypto_secretstream_xchacha20poly1305_pull(
                    state, sealed, header if first else None)
            except nacl.exceptions.CryptoError:
                raise wrong_or_changed(path) from None
            first = False
            final = tag == TAG_FINAL
            if (final and read != size) or (not final and len(sealed) != chunk + ABYTES):
                raise wrong_or_changed(path)
            out.write(clear)
            if final:
                return


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    copy_path, output = argv[1], argv[2]
    if os.path.lexists(output):
        print(f'open-encrypted-copy: "{output}" already exists; it is not overwritten.', file=sys.stderr)
        return 1
    passphrase = read_passphrase()
    folder = os.path.dirname(os.path.abspath(output))
    fd, temp = tempfile.mkstemp(prefix="." + os.path.basename(output) + ".", dir=folder)  # 0600
    try:
        with os.fdopen(fd, "wb") as out:
            open_copy(copy_path, passphrase, out)
            out.flush()
            os.fsync(out.fileno())
        try:
            os.link(temp, output)  # fails rather than replace a file made meanwhile
            os.unlink(temp)
        except OSError as error:
            # A file system without links (a FAT stick): asked first instead.
            if error.errno == errno.EEXIST or os.path.lexists(output):
                raise
            os.rename(temp, output)
        temp = None
    except Refused as refused:
        print(refused, file=sys.stderr)
        return 1
    except OSError as error:
        print(f"open-encrypted-copy: {error}", file=sys.stderr)
        return 1
    finally:
        if temp is not None and os.path.exists(temp):
            os.unlink(temp)
    print(f'Opened "{copy_path}" as "{output}".', file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
