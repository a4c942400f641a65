/*
 * Writes the caption for a row position and takes a row set to its end and back.
 */
#include "store/core/Position.h"

#include "store/core/RowSet.h"

namespace store {

QString positionCaption(int absolutePosition, int recordCount)
{
    const int shown = absolutePosition < 0 ? 0 : absolutePosition + 1;
    return QStringLiteral("History ") + QString::number(shown) + QStringLiteral(" of ")
        + QString::number(recordCount);
}

QString positionCaption(const RowSet& rows) { return positionCaption(rows.position(), rows.count()); }

void countAndReturn(RowSet& rows)
{
    // An empty set answers yes to both, so it is never moved.
    if (rows.beforeFirst() || rows.afterLast())
        return;
    rows.moveLast();
    rows.moveFirst();
}

} // namespace store
