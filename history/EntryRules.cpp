/*
 * Judges typed characters against per-field rules and converts dates between text and QDate. A
 * caller gets a rule by control name from keyRuleOf, passes it with the character and the current
 * length to judgeKey, and hands the verdict with the same rule to refusalMessage for the text to
 * show. Characters are compared as Windows-1252 codes, so the range tables hold such codes, not
 * Unicode values. Key rules look at one character at a time: 99/99/99 passes them key by key, and
 * only recogniseDate finds that it is no date. The rules are constants, so no call leaves state
 * behind for the next.
 */
#include "history/EntryRules.h"

#include <QChar>
#include <QRegularExpression>
#include <array>
#include <utility>

namespace history {

namespace {

// Windows-1252 codes 0x80..0x9F; 0 where the code page leaves the code unassigned.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

using Range = std::pair<int, int>;

// Backspace (8), Tab (9) and Enter (13) go through the same check as printable characters, so each
// table must list them or the key would be refused.
constexpr std::array<Range, 4> kDigitsCodes = {{{48, 57}, {8, 8}, {9, 9}, {13, 13}}};
constexpr std::array<Range, 5> kDateCodes = {{{48, 57}, {47, 47}, {8, 8}, {9, 9}, {13, 13}}};
// Plain a to z are absent because judgeKey upper-cases a letter before the lookup. Space (32) and
// hyphen (45) let compound names through.
constexpr std::array<Range, 13> kLettersCodes = {{{65, 90},
                                                  {192, 197},
                                                  {199, 207},
                                                  {209, 214},
                                                  {217, 220},
                                                  {224, 229},
                                                  {232, 246},
                                                  {249, 252},
                                                  {8, 8},
                                                  {9, 9},
                                                  {13, 13},
                                                  {32, 32},
                                                  {45, 45}}};

template <std::size_t N>
bool inRanges(const std::array<Range, N>& ranges, int code)
{
    for (const auto& [low, high] : ranges)
        if (code >= low && code <= high)
            return true;
    return false;
}

// Must stay above the rules that copy it: objects in one source file are initialised from top to
// bottom.
const QString kOnlyNumbers = QStringLiteral("In this field, only numbers are allowed");

const KeyRule kZipRule{KeyRuleKind::Digits, 5, kOnlyNumbers,
                       QStringLiteral("The maximum lenght in this field is 5 numbers")};
const KeyRule kAgeRule{KeyRuleKind::Digits, 3, kOnlyNumbers,
                       QStringLiteral("The maximum lenght in this field is 3 numbers")};
const KeyRule kDateRule{KeyRuleKind::Date, 8,
                        QStringLiteral("In this field, only mm/dd/yy numbers are allowed"),
                        QStringLiteral("The maximum lenght in this field is 8 characters (mm/dd/yy)")};
const KeyRule kLettersRule{KeyRuleKind::Letters, 50,
                           QStringLiteral("In this field, only letters are allowed"),
                           QStringLiteral("The maximum lenght in this field is 50 characters")};

constexpr char32_t kTab = 9;
constexpr char32_t kBackspace = 8;
constexpr char32_t kEnter = 13;

} // namespace

// Returns -1 for a character outside the code page. The euro sign, U+20AC, is the first table
// entry and gives 128; U+0085 itself gives -1, since codes 0x80 to 0x9F stand for other characters
// here.
int windows1252Code(char32_t ch)
{
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return int(ch);
    if (ch > 0xFFFF)
        return -1;
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] != 0 && kHighControls[i] == ch)
            return int(0x80 + i);
    return -1;
}

char32_t upperCase(char32_t ch)
{
    return QChar::toUpper(ch);
}

// Expects a code already upper-cased for Letters: 97 (a) is refused, 65 (A) accepted. The -1 of
// windows1252Code lies below every range, so it is refused for each kind.
bool KeyRule::acceptsCode(int code) const
{
    switch (kind) {
    case KeyRuleKind::Digits:
        return inRanges(kDigitsCodes, code);
    case KeyRuleKind::Date:
        return inRanges(kDateCodes, code);
    case KeyRuleKind::Letters:
        return inRanges(kLettersCodes, code);
    }
    return false;
}

// Matches the exact name, accents and case included. The result points to a constant of this file,
// so the caller must not delete it; null means that no rule applies.
const KeyRule* keyRuleOf(QStringView controlName)
{
    if (controlName == u"CP")
        return &kZipRule;
    if (controlName == u"Edad")
        return &kAgeRule;
    if (controlName == u"Fecha")
        return &kDateRule;
    if (controlName == u"Apellido1" || controlName == u"Apellido2" || controlName == u"Nombre"
        || controlName == u"Profesión")
        return &kLettersRule;
    return nullptr;
}

KeyVerdict judgeKey(const KeyRule& rule, char32_t typed, qsizetype currentLength)
{
    // A character the code page lacks is refused before any conversion: its upper-case
    // form may well be a plain letter (the long s gives S), yet it is not one.
    if (windows1252Code(typed) < 0)
        return KeyVerdict::NotAccepted;
    // Upper-casing can leave the code page: the micro sign (181) becomes a Greek capital, whose
    // code is -1, and is refused.
    const char32_t compared = rule.kind == KeyRuleKind::Letters ? upperCase(typed) : typed;
    if (!rule.acceptsCode(windows1252Code(compared)))
        return KeyVerdict::NotAccepted;
    if (typed == kTab)
        return KeyVerdict::Accepted;
    // The length counts before the key is added: with a maximum of 5, a digit is accepted at 4 and
    // too long at 5. Backspace and Enter still work in a full field.
    if (currentLength >= rule.maxLength && typed != kBackspace && typed != kEnter)
        return KeyVerdict::TooLong;
    return KeyVerdict::Accepted;
}

QString refusalMessage(const KeyRule& rule, KeyVerdict verdict)
{
    switch (verdict) {
    case KeyVerdict::NotAccepted:
        return rule.characterMessage;
    case KeyVerdict::TooLong:
        return rule.lengthMessage;
    case KeyVerdict::Accepted:
        break;
    }
    return {};
}

qsizetype characterCount(QStringView text)
{
    qsizetype count = 0;
    // A surrogate pair counts as one character, an unpaired surrogate also as one.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

std::optional<QDate> recogniseDate(QStringView text)
{
    // The \2 demands the same separator twice: 3/7/24 and 3-7-24 match, 3/7-24 does not. A
    // three-digit year fails too.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^([0-9]{1,2})([/.\-])([0-9]{1,2})\2([0-9]{4}|[0-9]{2})$)"));
    const QString subject = text.trimmed().toString();
    const QRegularExpressionMatch match = pattern.match(subject);
    if (!match.hasMatch())
        return std::nullopt;
    const int month = match.capturedView(1).toInt();
    const int day = match.capturedView(3).toInt();
    const QStringView yearText = match.capturedView(4);
    int year = yearText.toInt();
    // Two-digit years fall in 1930 to 2029: 29 gives 2029, 30 gives 1930. The test is on the
    // digits typed, so 0029 stays year 29.
    if (yearText.size() == 2)
        year += year < 30 ? 2000 : 1900;
    // The pattern checks only the shape; QDate rejects month 13 or 02/30.
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// Pads with zeros, month first: 7 March 2024 gives 03/07/2024, which recogniseDate reads back as
// the same date.
QString dateText(const QDate& date)
{
    return QStringLiteral("%1/%2/%3")
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

} // namespace history
