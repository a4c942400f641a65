#include "store/core/Collation.h"

#include <QChar>
#include <memory>

namespace store::text {

namespace {

// Letters with a stroke have no decomposition but are read as their base letter.
char32_t strokedBase(char32_t c)
{
    switch (c) {
    case 0xD8: case 0xF8: return U'o';   // Ø ø
    case 0x110: case 0x111: return U'd'; // Đ đ
    case 0x141: case 0x142: return U'l'; // Ł ł
    case 0x126: case 0x127: return U'h'; // Ħ ħ
    case 0x166: case 0x167: return U't'; // Ŧ ŧ
    default: return 0;
    }
}

char32_t computeFold(char32_t c)
{
    if (c < 0x80)
        return (c >= U'A' && c <= U'Z') ? c + 32 : c;
    // Caught before decomposition, which would reduce it to a plain n.
    if (c == 0xD1 || c == 0xF1) // Ñ ñ: a letter of its own
        return 0xF1;
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return c;
    if (char32_t base = strokedBase(c))
        return base;
    // Each pass keeps only the first code point of a canonical decomposition, so the accents after
    // it drop away: É gives E, which toLower then makes e. Compatibility forms such as ligatures
    // are not taken apart.
    char32_t f = c;
    for (int depth = 0; depth < 4; ++depth) {
        if (QChar::decompositionTag(f) != QChar::Canonical)
            break;
        const QString d = QChar::decomposition(f);
        if (d.isEmpty())
            break;
        char32_t first = d.at(0).unicode();
        if (d.at(0).isHighSurrogate() && d.size() > 1)
            first = QChar::surrogateToUcs4(d.at(0), d.at(1));
        if (first == f)
            break;
        f = first;
    }
    f = QChar::toLower(f);
    if (f == 0xD1)
        f = 0xF1;
    return f;
}

struct FoldTable {
    std::unique_ptr<char32_t[]> table{new char32_t[kFoldTableSize]};
    FoldTable()
    {
        for (char32_t c = 0; c < kFoldTableSize; ++c)
            table[c] = computeFold(c);
    }
};

// A unit of a key in one byte. Every class, terminator and digit unit fits.
inline unsigned char* putByte(unsigned char* out, std::uint32_t unit)
{
    *out++ = static_cast<unsigned char>(unit);
    return out;
}

// A unit of a fixed-width field (a number's length, a date's parts) in two bytes.
inline unsigned char* putPair(unsigned char* out, std::uint32_t unit)
{
    *out++ = static_cast<unsigned char>(unit >> 8);
    *out++ = static_cast<unsigned char>(unit);
    return out;
}

// A character's rank in as few bytes as keep the order: the ranks of Latin text in
// one byte, above them a lead byte that sorts after every one-byte rank and tells how
// many bytes follow. Prefix-free and order-keeping, so keys of several terms still
// compare term by term, and a key is about half what two bytes a character made it.
inline unsigned char* putRank(unsigned char* out, std::uint32_t r)
{
    if (r <= 0xFD) {
        *out++ = static_cast<unsigned char>(r);
    } else if (r <= 0xFFFF) {
        *out++ = 0xFE;
        out = putPair(out, r);
    } else {
        *out++ = 0xFF;
        *out++ = static_cast<unsigned char>(r >> 16);
        out = putPair(out, r & 0xFFFF);
    }
    return out;
}

// The rank of each ASCII character, folded: what most short fields hold.
struct AsciiRanks {
    unsigned char rank[128];
    AsciiRanks()
    {
        for (char32_t c = 0; c < 128; ++c) {
            const char32_t f = (c >= U'A' && c <= U'Z') ? c + 32 : c;
            rank[c] = static_cast<unsigned char>(store::text::rank(f));
        }
    }
};

// The first unit of a key decides between classes before any content is compared. Ranks start at
// 2, so a terminator sorts below any character and "ana" comes before "anab".
enum : std::uint32_t { kTerminator = 1, kEmpty = 2, kNumberClass = 3, kDateClass = 4, kTextClass = 5 };

bool isWholeNumber(const unsigned char* p, int n)
{
    if (n <= 0)
        return false;
    for (int i = 0; i < n; ++i)
        if (p[i] < '0' || p[i] > '9')
            return false;
    return true;
}

// m/d/yy or mm/dd/yyyy; two-digit years below 30 are this century's.
bool parseDate(const unsigned char* p, int n, int& year, int& month, int& day)
{
    int parts[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int part = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned char ch = p[i];
        if (ch >= '0' && ch <= '9') {
            if (++digits[part] > 4)
                return false;
            parts[part] = parts[part] * 10 + (ch - '0');
        } else if (ch == '/' && part < 2 && digits[part] > 0) {
            ++part;
        } else {
            return false;
        }
    }
    if (part != 2 || digits[0] > 2 || digits[1] > 2 || (digits[2] != 2 && digits[2] != 4))
        return false;
    month = parts[0];
    day = parts[1];
    year = parts[2];
    if (digits[2] == 2)
        year += year < 30 ? 2000 : 1900;
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return false;
    // February is allowed 29 days here; the leap year test below then refuses 2/29/1900 but
    // accepts 2/29/2000.
    static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > kDays[month - 1])
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return !(month == 2 && day == 29 && !leap);
}

} // namespace

const char32_t* foldTable()
{
    static const FoldTable t;
    return t.table.get();
}

char32_t foldOutsideTable(char32_t c) { return computeFold(c); }

char32_t fold(char32_t c) { return fold(foldTable(), c); }

SortKind sortKindOfField(int fieldPosition)
{
    const std::vector<FieldInfo>& fields = fieldCatalogue();
    if (fieldPosition < 0 || fieldPosition >= int(fields.size()))
        return SortKind::Text;
    return fields[std::size_t(fieldPosition)].type;
}

unsigned char* writeSortKey(unsigned char* const first, const unsigned char* utf8, int bytes, SortKind kind,
                            bool descending)
{
    static const AsciiRanks ascii;
    unsigned char* out = first;
    if (!utf8 || bytes <= 0) {
        out = putByte(out, kEmpty);
    } else if (kind == SortKind::Number && bytes < 60000 && isWholeNumber(utf8, bytes)) {
        int skip = 0;
        while (skip < bytes && utf8[skip] == '0')
            ++skip;
        out = putByte(out, kNumberClass);
        out = putPair(out, std::uint32_t(bytes - skip) + 2);
        for (int i = skip; i < bytes; ++i)
            out = putByte(out, std::uint32_t(utf8[i] - '0') + 2);
    } else if (int y, m, d; kind == SortKind::Date && parseDate(utf8, bytes, y, m, d)) {
        out = putByte(out, kDateClass);
        out = putPair(out, std::uint32_t(y) + 2);
        out = putPair(out, std::uint32_t(m * 32 + d) + 2);
    } else {
        out = putByte(out, kTextClass);
        const char32_t* table = foldTable();
        const unsigned char* p = utf8;
        const unsigned char* end = utf8 + bytes;
        while (p < end) {
            // An ASCII character not followed by a combining mark (lead bytes CC, CD)
            // is its own folded character.
            if (*p < 0x80 && (p + 1 == end || p[1] < 0xCC || p[1] > 0xCD)) {
                *out++ = ascii.rank[*p++];
                continue;
            }
            out = putRank(out, rank(nextFolded(table, p, end)));
        }
        out = putByte(out, kTerminator);
    }
    if (descending)
        for (unsigned char* q = first; q < out; ++q)
            *q = static_cast<unsigned char>(~*q);
    return out;
}

void appendSortKey(std::string& key, const unsigned char* utf8, int bytes, SortKind kind, bool descending)
{
    const std::size_t start = key.size();
    key.resize(start + maxSortKeyBytes(bytes));
    auto* const first = reinterpret_cast<unsigned char*>(key.data()) + start;
    key.resize(start + std::size_t(writeSortKey(first, utf8, bytes, kind, descending) - first));
}

QString foldedText(QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.constData());
    const auto* end = p + utf8.size();
    const char32_t* table = foldTable();
    QString out;
    out.reserve(text.size());
    while (p < end) {
        const char32_t c = nextFolded(table, p, end);
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

} // namespace store::text
