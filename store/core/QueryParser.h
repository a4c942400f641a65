#pragma once

#include "store/core/Like.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace store {

// One condition: field Like 'pattern'.
struct Condition {
    int field = -1; // column position in CONSULTA
    std::shared_ptr<const LikePattern> like;
};

// One term of an ORDER BY list.
struct OrderTerm {
    int field = -1;
    bool descending = false;
};

// A statement over CONSULTA as the program writes them: the table alone
// ("CONSULTA"), or SELECT * FROM CONSULTA with at most one WHERE condition and an
// ORDER BY list.
struct Query {
    QString text;
    std::optional<Condition> where;
    std::vector<OrderTerm> order;
};

// StoreError ("The statement ... was not understood: ...") for anything else.
Query parseStatement(const QString& text);

// A search criterion: the condition alone, "[Apellido1] Like 'Gar*'".
// StoreError ("The search criterion ... was not understood: ...") for anything else.
Condition parseCriterion(const QString& text);

} // namespace store
