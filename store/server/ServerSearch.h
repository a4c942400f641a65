#pragma once

#include "store/core/QueryParser.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace store::server {

// The rows whose field (one the server keeps folded: keyedFields()) meets a Like,
// as a statement giving each row's id (column 0) and whether the desk is to match
// its value itself (column 1: a value too long to be kept folded), in the order
// given (by id when none), from the id $1 on when fromRowid, at most limit rows
// when limit > 0. The pattern is matched on the folded texts: a plain one
// (characters, * and ?) by LIKE, one with # or a set by a regular expression over
// the same characters, either meeting exactly the values the store's Like meets;
// one that begins with characters reads only the sort keys that begin with them.
// The statement's other parameters (after $1 when fromRowid) are parameters, in
// order.
struct MatchingRows {
    QByteArray sql;
    std::vector<QString> parameters;
};
MatchingRows matchingRows(const LikePattern& like, int field, const std::vector<OrderTerm>& order, bool fromRowid,
                          int limit);

// ORDER BY of the terms on their keys, then by id, as RowScan orders: rows alike
// keep id order whichever way the terms run.
QByteArray orderByKeys(const std::vector<OrderTerm>& order);

} // namespace store::server
