#pragma once

#include <QString>

namespace store {

class RowSet;

// "History 3 of 12": the 1-based position of the current row and the row count;
// "History 0 of 12" without a current row.
QString positionCaption(const RowSet& rows);
QString positionCaption(int absolutePosition, int recordCount);

// The count-and-return step: to the last row and back to the first, when the set has
// rows. Counts here are exact from the moment a set opens, so the trip changes
// nothing the user sees; it stays, in this one place, only because the forms'
// repositions follow it step by step, as they always have.
void countAndReturn(RowSet& rows);

} // namespace store
