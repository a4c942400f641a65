#pragma once

#include "store/core/Record.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <map>
#include <vector>

// What the load run concludes from the desks' Updates and what the server holds at
// the end: the judgement alone, with no server, so that it can be tried on made-up
// outcomes that a sound store never gives.
namespace load {

// The fields a desk types into at an Update, in this order.
inline constexpr int kTypedFields[] = {9, 22}; // Teléfono, Observaciones
inline constexpr int kTypedCount = int(std::size(kTypedFields));

// The values of the typed fields.
using Typed = std::array<store::FieldValue, kTypedCount>;

enum class Outcome {
    Stored,        // Update returned: the store says it stored what was typed
    RefusedAtEdit, // Edit refused: another desk had changed the history since it was shown
    RefusedAtUpdate, // Update refused: another desk had changed it since the Edit began
    Failed,        // any other failure
};

// One Update a desk tried: the history, what its Edit found there (the values the
// store checked the row still held when it wrote), what was typed, how it ended.
struct UpdateTried {
    int desk = 0;
    qint64 row = 0;
    Outcome outcome = Outcome::Stored;
    Typed found;
    Typed typed;
    QString failure; // for Failed
};

struct Findings {
    // An Update neither stored as typed nor refused: stored something else, lost
    // without trace, a refused one stored all the same, or one that failed.
    QStringList notAsTyped;
    // A history whose accepted Updates do not follow one another: two stored over
    // the same version (the second wrote over the first unseen), or the server
    // holding something other than the last one stored.
    QStringList lost;
};

// Judges every Update against the values of the typed fields the server holds now
// (held, by history). Accepted Updates of a history must form one chain: each found
// what the one before it stored (the first, what the history held before the run),
// no two found the same version, and the server holds what the last one stored. The
// typed values are unique to each Update, so that a value names the Update that
// stored it.
Findings judgeUpdates(const std::vector<UpdateTried>& updates, const std::map<qint64, Typed>& held);

} // namespace load
