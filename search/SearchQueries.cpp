#include "search/SearchQueries.h"

#include "store/FieldCatalogue.h"

namespace search {

namespace {

const QString kNone = QStringLiteral("(None)");

// "[Apellido1] Like 'Gar*'" without the table's name; empty for an unknown entry.
QString likeCondition(const QString& entry, const QString& typed)
{
    const store::FieldInfo* field = store::fieldByListEntry(entry);
    if (!field)
        return {};
    return QLatin1Char('[') + field->name + QStringLiteral("] Like '") + beginningPattern(typed) + QLatin1Char('\'');
}

} // namespace

QString beginningPattern(const QString& typed)
{
    QString pattern = typed;
    pattern.replace(QLatin1Char('\''), QStringLiteral("''"));
    return pattern + QLatin1Char('*');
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
    const QString t1 = store::orderTerm(first.entry, first.ascending);
    if (t1.isEmpty())
        return {};
    if (!second.isSet())
        return head + t1 + QLatin1Char(';');
    const QString t2 = store::orderTerm(second.entry, second.ascending);
    if (t2.isEmpty())
        return {};
    if (!third.isSet())
        return head + t1 + QLatin1Char(',') + t2 + QLatin1Char(';');
    const QString t3 = store::orderTerm(third.entry, third.ascending);
    if (t3.isEmpty())
        return {};
    return head + t1 + QStringLiteral(", ") + t2 + QStringLiteral(", ") + t3 + QLatin1Char(';');
}

} // namespace search
