#pragma once

#include "store/core/FieldCatalogue.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <string>

// How the store compares texts the way a Spanish reader does: letter case and
// accents do not count (Álvarez stands with the A's), but ñ is a letter of its own
// that comes after n. Used by Like patterns and by the ordering of row sets, both of
// which work straight on the UTF-8 bytes SQLite hands out.
namespace store::text {

// Folded code points below this come from a table built once.
inline constexpr char32_t kFoldTableSize = 0x3000;

// The table (lower case, accents removed, ñ kept) for code points below kFoldTableSize.
const char32_t* foldTable();

// The same folding for code points beyond the table.
char32_t foldOutsideTable(char32_t c);

inline char32_t fold(const char32_t* table, char32_t c)
{
    return c < kFoldTableSize ? table[c] : foldOutsideTable(c);
}

char32_t fold(char32_t c);

// Combining accents written as separate code points: they belong to the letter
// before them and are skipped.
inline bool isCombiningMark(char32_t c) { return c >= 0x300 && c <= 0x36F; }

// Decodes one code point; a malformed byte stands for itself as U+FFFD.
inline char32_t decodeUtf8(const unsigned char*& p, const unsigned char* end)
{
    const unsigned char b = *p++;
    if (b < 0x80)
        return b;
    int extra;
    char32_t c;
    if (b >= 0xF0 && b < 0xF5) {
        extra = 3;
        c = b & 0x07;
    } else if (b >= 0xE0) {
        extra = 2;
        c = b & 0x0F;
    } else if (b >= 0xC2 && b < 0xE0) {
        extra = 1;
        c = b & 0x1F;
    } else {
        return 0xFFFD;
    }
    if (end - p < extra)
        return 0xFFFD;
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0xFFFD;
        c = (c << 6) | (p[i] & 0x3F);
    }
    p += extra;
    return c;
}

// Reads the next character (with any combining marks after it) and gives it folded.
inline char32_t nextFolded(const char32_t* table, const unsigned char*& p, const unsigned char* end)
{
    char32_t c = *p < 0x80 ? char32_t(*p++) : decodeUtf8(p, end);
    c = fold(table, c);
    while (p < end && *p >= 0xCC && *p <= 0xCD) { // lead bytes of U+0300..U+037F
        const unsigned char* q = p;
        char32_t m = decodeUtf8(q, end);
        if (!isCombiningMark(m))
            break;
        p = q;
    }
    return c;
}

// Place of a folded character in the alphabet: code point order, but with ñ right
// after n. Never below 2, so that the sort keys can keep 0 and 1 for themselves.
inline std::uint32_t rank(char32_t folded)
{
    if (folded <= U'n')
        return std::uint32_t(folded) + 2;
    if (folded == U'ñ')
        return std::uint32_t(U'n') + 3;
    if (folded < U'ñ')
        return std::uint32_t(folded) + 3;
    return std::uint32_t(folded) + 2;
}

// Which ordering a value takes: the type of its field in the catalogue.
using SortKind = FieldType;
SortKind sortKindOfField(int fieldPosition);

// Appends to key the sort key of one value (nullptr for no value), so that
// comparing keys byte by byte (memcmp, shorter first on a common prefix) gives the
// order of the values: empty values first, then numbers or dates, then texts; a
// descending term has its bytes inverted. Keys of several terms can be concatenated.
void appendSortKey(std::string& key, const unsigned char* utf8, int bytes, SortKind kind, bool descending);

// The most bytes the sort key of a value of that many bytes takes (a malformed byte
// takes three).
inline std::size_t maxSortKeyBytes(int bytes) { return 3 * std::size_t(bytes > 0 ? bytes : 0) + 4; }
// The same key written at out, which has room for maxSortKeyBytes(bytes); gives
// the end of what it wrote.
unsigned char* writeSortKey(unsigned char* out, const unsigned char* utf8, int bytes, SortKind kind, bool descending);

// Folds a whole text (for tests and for small conveniences).
QString foldedText(QStringView text);

} // namespace store::text
