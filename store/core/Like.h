#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace store {

// What keeps a text from being a Like pattern, with the characters concerned as
// they were written (not folded), for a message to the one who typed them.
struct LikeFault {
    enum class Kind : std::uint8_t { UnclosedSet, BackwardRange };
    Kind kind = Kind::UnclosedSet;
    QString rangeFrom; // BackwardRange: the range's first and last characters, "z" and "a"
    QString rangeTo;
};

// A Like pattern as the history criteria write them: * any run of characters,
// ? one character, # one digit, [abc] one of a set, [a-z] one of a range, [!abc]
// none of a set; every other character (% and _ included) stands for itself.
// Letter case and accents are ignored, ñ is a letter of its own (Collation.h).
// Compiled once, matched against UTF-8 values straight from SQLite.
class LikePattern {
public:
    // The compiled pattern, or nothing with *error telling what is wrong with it
    // and *fault the same in parts. The first fault met is the one told.
    static std::optional<LikePattern> compile(QStringView pattern, QString* error, LikeFault* fault = nullptr);

    bool matches(const unsigned char* utf8, int bytes) const;
    bool matches(QStringView text) const;

    const QString& source() const { return source_; }

    // The pattern as a store that matches on its own reads it (a server that
    // translates it into its own matching over texts folded as these are): each
    // piece in order, a Char its folded character, a Set its ranges as places in
    // the alphabet (text::rank), inclusive.
    enum class PieceKind : std::uint8_t { Char, AnyRun, AnyOne, Digit, Set };
    struct Piece {
        PieceKind kind = PieceKind::Char;
        bool negated = false;
        char32_t ch = 0;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ranks;
    };
    std::vector<Piece> pieces() const;

private:
    enum class Kind : std::uint8_t { Char, AnyRun, AnyOne, Digit, Set };
    struct Token {
        Kind kind;
        bool negated = false;
        char32_t ch = 0;      // Char: the folded character
        std::uint32_t first = 0; // Set: its ranges in ranges_[first, first + count)
        std::uint32_t count = 0;
        std::int32_t seek = -1; // Char after a *: its Seek in seeks_
    };
    // Where a * may stop before an ASCII character: the bytes that can begin a
    // character folding into it (its two cases, the lead bytes of its accented
    // kin and, to be safe, of every character of three bytes or more).
    struct Seek {
        unsigned char lower = 0;
        unsigned char upper = 0;
        std::array<bool, 256> starts{};
    };
    static Seek seekOf(char32_t ch);
    static const unsigned char* next(const Seek& s, const unsigned char* p, const unsigned char* end);
    bool matchesOne(const Token& t, char32_t folded) const;

    QString source_;
    std::vector<Token> tokens_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges_; // by rank, inclusive
    std::vector<Seek> seeks_;
};

} // namespace store
