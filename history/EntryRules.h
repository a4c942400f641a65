#pragma once

#include <QDate>
#include <QString>
#include <QStringView>
#include <optional>

// What the history form lets the user type into its entry fields: the key rules of
// the letters, digits and date fields, and the reading and writing of dates.
// The rules work on Windows-1252 codes, the character set the program's data has
// always been typed in; a character that set lacks is never a letter, a digit or
// part of a date.

namespace history {

// The Windows-1252 code (0..255) of a character; -1 when the set has no such character.
int windows1252Code(char32_t ch);

// The character's upper-case form, as the letters rule compares it.
char32_t upperCase(char32_t ch);

enum class KeyRuleKind { Digits, Date, Letters };

struct KeyRule {
    KeyRuleKind kind;
    int maxLength;                   // a key is refused once the text holds this many characters
    QString characterMessage;        // for a character the rule does not accept
    QString lengthMessage;           // for a key typed into a full field

    // Whether the rule accepts this Windows-1252 code (for the letters rule, the code
    // of the upper-case character).
    bool acceptsCode(int code) const;
};

// The key rules of the seven filtered fields, by control name (CP, Edad, Fecha,
// Apellido1, Apellido2, Nombre, Profesión); nullptr for every other control.
const KeyRule* keyRuleOf(QStringView controlName);

enum class KeyVerdict { Accepted, NotAccepted, TooLong };

// The verdict on one typed character (control characters included: 8 Backspace,
// 9 Tab, 13 Enter, 3 Ctrl+C, ...) for a field whose text holds currentLength
// characters. The selection does not count: typing over a full field is refused.
// Tab is never refused, so that a full field never traps the keyboard.
KeyVerdict judgeKey(const KeyRule& rule, char32_t typed, qsizetype currentLength);

// The message for a refusal; empty for Accepted.
QString refusalMessage(const KeyRule& rule, KeyVerdict verdict);

// Characters as the length rules count them (a character outside the basic plane is one).
qsizetype characterCount(QStringView text);

// A text is a date when it reads month/day/year: month and day of one or two digits,
// a year of two or four digits, separated by "/", "-" or "." (the same twice).
// Two-digit years 00 to 29 are 2000 to 2029, 30 to 99 are 1930 to 1999. Blanks
// around the date are allowed. Dates that do not exist (02/30/2024) are not dates.
std::optional<QDate> recogniseDate(QStringView text);

// mm/dd/yyyy: "03/07/2024".
QString dateText(const QDate& date);

} // namespace history
