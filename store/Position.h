#pragma once

#include <QString>

namespace store {

class RowSet;

// "History 3 of 12": the 1-based position of the current row and the row count;
// "History 0 of 12" without a current row.
QString positionCaption(const RowSet& rows);
QString positionCaption(int absolutePosition, int recordCount);

} // namespace store
