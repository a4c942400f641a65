#pragma once

#include <QString>

namespace search {

// The statement that brings every history back, in the engine's own order.
inline const QString kAllHistories = QStringLiteral("SELECT * FROM CONSULTA");

// The Like pattern of a typed beginning: the text with each apostrophe doubled, so
// that it stays inside the quoted pattern whatever it holds, and "*" after it. The
// engine's wildcards typed by the user (*, ?, #, [...]) keep their meaning.
QString beginningPattern(const QString& typed);

// The Search Next criterion for a field list entry and a typed text:
// "[Apellido1] Like 'Gar*'". Empty when the entry names no field.
QString searchCriterion(const QString& entry, const QString& typed);

// The Search All statement: "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Gar*';".
// Empty when the entry names no field.
QString filterStatement(const QString& entry, const QString& typed);

// One pattern of the Arrange dialogs: the text of its list and its direction.
struct SortPattern {
    QString entry; // "(None)" or empty: unset
    bool ascending = true;

    bool isSet() const;
};

// The Arrange statement for up to three patterns: the first alone, the first two
// (joined by "," alone) or all three (joined by ", "); a third pattern counts only
// after a second. Empty when the first pattern is unset.
QString orderStatement(const SortPattern& first, const SortPattern& second, const SortPattern& third);

} // namespace search
