#include "store/core/Like.h"

#include "store/core/Collation.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace store {

namespace {

// Reads the pattern (UTF-8) as folded characters, combining marks joined to their
// letter; starts gets where each one begins in the bytes, and the end last.
std::vector<char32_t> foldedCharacters(const QByteArray& utf8, std::vector<qsizetype>& starts)
{
    const auto* begin = reinterpret_cast<const unsigned char*>(utf8.constData());
    const auto* p = begin;
    const auto* end = p + utf8.size();
    const char32_t* table = text::foldTable();
    std::vector<char32_t> out;
    out.reserve(std::size_t(utf8.size()));
    starts.reserve(std::size_t(utf8.size()) + 1);
    while (p < end) {
        starts.push_back(p - begin);
        // Wildcards and brackets are ASCII and never fold into anything else.
        out.push_back(text::nextFolded(table, p, end));
    }
    starts.push_back(utf8.size());
    return out;
}

QString shown(char32_t c) { return QString::fromUcs4(&c, 1); }

} // namespace

std::optional<LikePattern> LikePattern::compile(QStringView pattern, QString* error, LikeFault* fault)
{
    LikePattern lp;
    lp.source_ = pattern.toString();
    const QByteArray utf8 = pattern.toUtf8();
    std::vector<qsizetype> starts;
    const std::vector<char32_t> chars = foldedCharacters(utf8, starts);
    // Character k as it was written, accents and letter case kept.
    const auto written = [&](std::size_t k) {
        return QString::fromUtf8(utf8.constData() + starts[k], starts[k + 1] - starts[k]);
    };
    const std::size_t n = chars.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = chars[i];
        if (c == U'*') {
            if (lp.tokens_.empty() || lp.tokens_.back().kind != Kind::AnyRun)
                lp.tokens_.push_back({Kind::AnyRun});
        } else if (c == U'?') {
            lp.tokens_.push_back({Kind::AnyOne});
        } else if (c == U'#') {
            lp.tokens_.push_back({Kind::Digit});
        } else if (c == U'[') {
            std::size_t j = i + 1;
            Token t{Kind::Set};
            // "[!]" is the exclamation mark itself; "[!...]" is a negated set.
            if (j < n && chars[j] == U'!' && j + 1 < n && chars[j + 1] != U']') {
                t.negated = true;
                ++j;
            }
            t.first = std::uint32_t(lp.ranges_.size());
            bool closed = false;
            for (; j < n; ++j) {
                const char32_t a = chars[j];
                if (a == U']') {
                    closed = true;
                    break;
                }
                if (j + 2 < n && chars[j + 1] == U'-' && chars[j + 2] != U']') {
                    const char32_t b = chars[j + 2];
                    const std::uint32_t ra = text::rank(a);
                    const std::uint32_t rb = text::rank(b);
                    if (rb < ra) {
                        if (error)
                            *error = QStringLiteral("the range [%1-%2] in the pattern '%3' runs backwards")
                                         .arg(shown(a), shown(b), lp.source_);
                        if (fault)
                            *fault = {LikeFault::Kind::BackwardRange, written(j), written(j + 2)};
                        return std::nullopt;
                    }
                    lp.ranges_.emplace_back(ra, rb);
                    j += 2;
                } else {
                    lp.ranges_.emplace_back(text::rank(a), text::rank(a));
                }
            }
            if (!closed) {
                if (error)
                    *error = QStringLiteral("the pattern '%1' opens a [ that it never closes with ]").arg(lp.source_);
                if (fault)
                    *fault = {LikeFault::Kind::UnclosedSet, {}, {}};
                return std::nullopt;
            }
            t.count = std::uint32_t(lp.ranges_.size()) - t.first;
            if (t.count > 0 || t.negated) // "[]" stands for nothing at all
                lp.tokens_.push_back(t);
            i = j;
        } else {
            Token t{Kind::Char};
            t.ch = c;
            lp.tokens_.push_back(t);
        }
    }
    for (std::size_t i = 1; i < lp.tokens_.size(); ++i) {
        Token& t = lp.tokens_[i];
        if (t.kind == Kind::Char && t.ch < 0x80 && lp.tokens_[i - 1].kind == Kind::AnyRun) {
            t.seek = std::int32_t(lp.seeks_.size());
            lp.seeks_.push_back(seekOf(t.ch));
        }
    }
    return lp;
}

LikePattern::Seek LikePattern::seekOf(char32_t ch)
{
    const char32_t* table = text::foldTable();
    Seek s;
    s.lower = static_cast<unsigned char>(ch);
    s.upper = static_cast<unsigned char>(ch >= U'a' && ch <= U'z' ? ch - 32 : ch);
    for (unsigned b = 0; b < 0x80; ++b)
        s.starts[b] = table[b] == ch;
    // Continuation bytes never begin a character (alone, each is U+FFFD), nor do
    // C0, C1 and F5 to FF; a two-byte character is known from the table.
    for (unsigned b = 0xC2; b < 0xE0; ++b)
        for (char32_t c = char32_t(b & 0x1F) << 6, last = c + 0x3F; c <= last && !s.starts[b]; ++c)
            s.starts[b] = table[c] == ch;
    for (unsigned b = 0xE0; b < 0xF5; ++b)
        s.starts[b] = true;
    return s;
}

const unsigned char* LikePattern::next(const Seek& s, const unsigned char* p, const unsigned char* end)
{
#if defined(__SSE2__)
    // Sixteen bytes at a time: those that are either case of the character or
    // above ASCII are looked at one by one.
    const __m128i lower = _mm_set1_epi8(static_cast<char>(s.lower));
    const __m128i upper = _mm_set1_epi8(static_cast<char>(s.upper));
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lower), _mm_cmpeq_epi8(v, upper)), v);
        for (unsigned mask = unsigned(_mm_movemask_epi8(hits)); mask; mask &= mask - 1) {
            const unsigned char* q = p + std::countr_zero(mask);
            if (s.starts[*q])
                return q;
        }
        p += 16;
    }
#endif
    for (; p < end; ++p)
        if (s.starts[*p])
            return p;
    return end;
}

bool LikePattern::matchesOne(const Token& t, char32_t c) const
{
    switch (t.kind) {
    case Kind::Char:
        return c == t.ch;
    case Kind::AnyOne:
        return true;
    case Kind::Digit:
        return c >= U'0' && c <= U'9';
    case Kind::Set: {
        const std::uint32_t r = text::rank(c);
        bool in = false;
        for (std::uint32_t k = t.first; k < t.first + t.count && !in; ++k)
            in = r >= ranges_[k].first && r <= ranges_[k].second;
        return in != t.negated;
    }
    case Kind::AnyRun:
        break;
    }
    return false;
}

bool LikePattern::matches(const unsigned char* utf8, int bytes) const
{
    const char32_t* table = text::foldTable();
    const unsigned char* p = utf8;
    const unsigned char* const end = utf8 + (bytes > 0 ? bytes : 0);
    const std::size_t m = tokens_.size();
    std::size_t ti = 0;
    std::size_t starTi = SIZE_MAX; // token after the last * met, for backtracking
    const unsigned char* starP = nullptr;
    for (;;) {
        if (ti < m) {
            const Token& t = tokens_[ti];
            if (t.kind == Kind::AnyRun) {
                if (ti + 1 == m) // a last * takes whatever is left, without walking it
                    return true;
                starTi = ++ti;
                if (ti < m && tokens_[ti].seek >= 0)
                    p = next(seeks_[std::size_t(tokens_[ti].seek)], p, end);
                starP = p;
                continue;
            }
            // An ASCII character with no combining mark after it is its own fold.
            if (t.kind == Kind::Char && p < end && *p < 0x80 && (p + 1 == end || (p[1] & 0xFE) != 0xCC)) {
                if (table[*p] == t.ch) {
                    ++ti;
                    ++p;
                    continue;
                }
            } else if (p < end) {
                const unsigned char* q = p;
                const char32_t c = text::nextFolded(table, q, end);
                if (matchesOne(t, c)) {
                    ++ti;
                    p = q;
                    continue;
                }
            }
        } else if (p == end) {
            return true;
        }
        // Mismatch: let the last * take one more character, or fail.
        if (starTi == SIZE_MAX || starP >= end)
            return false;
        text::nextFolded(table, starP, end);
        // When the pattern goes on with a plain ASCII character ("*lumbar*"), no match
        // can begin on an ASCII byte that does not fold into it: those are passed over
        // at once, which makes a search of long clinical notes several times faster.
        // A byte above ASCII may fold into it (á, Á into a) and is tried as before;
        // every ASCII byte begins a character, so no match is skipped.
        if (starTi < m && tokens_[starTi].seek >= 0)
            starP = next(seeks_[std::size_t(tokens_[starTi].seek)], starP, end);
        p = starP;
        ti = starTi;
    }
}

std::vector<LikePattern::Piece> LikePattern::pieces() const
{
    std::vector<Piece> out;
    out.reserve(tokens_.size());
    for (const Token& t : tokens_) {
        Piece p;
        p.kind = static_cast<PieceKind>(t.kind); // the same kinds, in the same order
        p.negated = t.negated;
        p.ch = t.ch;
        if (t.kind == Kind::Set)
            p.ranks.assign(ranges_.begin() + t.first, ranges_.begin() + t.first + t.count);
        out.push_back(std::move(p));
    }
    return out;
}

bool LikePattern::matches(QStringView text) const
{
    const QByteArray utf8 = text.toUtf8();
    return matches(reinterpret_cast<const unsigned char*>(utf8.constData()), int(utf8.size()));
}

} // namespace store
