#include "search/SearchQueries.h"

#include "app/FieldTable.h"
#include "store/core/FieldCatalogue.h"
#include "store/core/Like.h"

namespace search {

namespace {

const QString kNone = QStringLiteral("(None)");

// "[Apellido1] Like 'Gar*'" without the table's name; empty for an unknown entry.
QString likeCondition(const QString& entry, const QString& typed)
{
    const app::FieldView* field = app::fieldByListEntry(entry);
    if (!field)
        return {};
    return QLatin1Char('[') + field->name() + QStringLiteral("] Like '") + beginningPattern(typed) + QLatin1Char('\'');
}

// The ORDER BY term of a list entry: "CONSULTA.Apellido1 ASC",
// "CONSULTA.[Exp solic] DESC"; empty when the text is no entry.
QString orderTerm(const QString& entry, bool ascending)
{
    const app::FieldView* field = app::fieldByListEntry(entry);
    if (!field)
        return {};
    return QStringLiteral("CONSULTA.") + store::bracketedIfNeeded(field->name())
        + (ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
}

} // namespace

QString beginningPattern(const QString& typed)
{
    QString pattern = typed;
    pattern.replace(QLatin1Char('\''), QStringLiteral("''"));
    return pattern + QLatin1Char('*');
}

QString patternProblem(const QString& typed)
{
    // The text alone is judged, not with the "*" the criterion adds: "[a-" would
    // otherwise read as a range from a to *, which is not what the user wrote.
    store::LikeFault fault;
    if (store::LikePattern::compile(typed, nullptr, &fault))
        return {};
    switch (fault.kind) {
    case store::LikeFault::Kind::BackwardRange:
        return QStringLiteral("The text \"%1\" is not a valid search pattern: the range %2-%3 runs backwards.\r\n"
                              "Write a range from its lower character to its higher one, as in %3-%2.")
            .arg(typed, fault.rangeFrom, fault.rangeTo);
    case store::LikeFault::Kind::UnclosedSet:
        break;
    }
    return QStringLiteral("The text \"%1\" is not a valid search pattern: a [ begins a set of characters that is "
                          "never closed with ].\r\nTo search for the character [ itself, type [[].")
        .arg(typed);
}

QString searchCriterion(const QString& entry, const QString& typed)
{
    return likeCondition(entry, typed);
}

QString filterStatement(const QString& entry, const QString& typed)
{
    const QString condition = likeCondition(entry, typed);
    if (condition.isEmpty())
        return {};
    return QStringLiteral("SELECT * FROM CONSULTA WHERE ") + condition + QLatin1Char(';');
}

bool SortPattern::isSet() const
{
    return !entry.isEmpty() && entry != kNone;
}

QString orderStatement(const SortPattern& first, const SortPattern& second, const SortPattern& third)
{
    if (!first.isSet())
        return {};
    const QString head = QStringLiteral("SELECT * FROM CONSULTA ORDER BY ");
    const QString firstTerm = orderTerm(first.entry, first.ascending);
    if (firstTerm.isEmpty())
        return {};
    if (!second.isSet())
        return head + firstTerm + QLatin1Char(';');
    const QString secondTerm = orderTerm(second.entry, second.ascending);
    if (secondTerm.isEmpty())
        return {};
    if (!third.isSet())
        return head + firstTerm + QLatin1Char(',') + secondTerm + QLatin1Char(';');
    const QString thirdTerm = orderTerm(third.entry, third.ascending);
    if (thirdTerm.isEmpty())
        return {};
    return head + firstTerm + QStringLiteral(", ") + secondTerm + QStringLiteral(", ") + thirdTerm + QLatin1Char(';');
}

} // namespace search
