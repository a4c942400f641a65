/*
 * Rebuilds, for each history, the order in which its stored Updates followed one another, and
 * reports where that order breaks. Values are turned into text keys, and each stored Update
 * becomes a link from the version it found to the version it typed. The links are walked from the
 * one version no stored Update typed, and the end of the walk is compared with what the server
 * holds. The order of the updates list matters only where two Updates found the same version: the
 * first listed is then the one followed.
 */
#include "tools/load/LoadChecks.h"

#include <set>

namespace load {

namespace {

// A value as one text, so that versions can be looked up: no value and the empty
// text stay apart.
QString keyOf(const Typed& values)
{
    // A leading character tells null (1) from text (2), and a zero character closes each value so
    // that neighbours cannot run together: null then "ab" gives 1, 0, 2, a, b, 0.
    QString key;
    for (const store::FieldValue& v : values) {
        key += v.isNull() ? QStringLiteral("\x01") : QStringLiteral("\x02") + v.text();
        key += QChar(0);
    }
    return key;
}

QString shortText(const Typed& values)
{
    // Cut to 40 characters for the messages only; comparisons go through keyOf, which keeps the
    // whole text.
    QStringList parts;
    for (const store::FieldValue& v : values)
        parts << (v.isNull() ? QStringLiteral("(no value)")
                             : QLatin1Char('"') + (v.text().size() > 40 ? v.text().left(40) + QStringLiteral("...")
                                                                         : v.text())
                                   + QLatin1Char('"'));
    return parts.join(QStringLiteral(", "));
}

QString who(const UpdateTried& u)
{
    return QStringLiteral("desk %1's Update of history id %2 (typed %3)")
        .arg(u.desk)
        .arg(u.row)
        .arg(shortText(u.typed));
}

} // namespace

Findings judgeUpdates(const std::vector<UpdateTried>& updates, const std::map<qint64, Typed>& held)
{
    Findings out;
    std::map<qint64, std::vector<const UpdateTried*>> byRow;
    for (const UpdateTried& u : updates) {
        // Reported here and kept out of byRow, so a failed Update neither adds a link nor counts
        // as a refusal below.
        if (u.outcome == Outcome::Failed)
            out.notAsTyped << who(u) + QStringLiteral(" failed: ") + u.failure;
        else
            byRow[u.row].push_back(&u);
    }
    for (const auto& [row, tried] : byRow) {
        const auto h = held.find(row);
        if (h == held.end()) {
            out.lost << QStringLiteral("history id %1 is no longer on the server").arg(row);
            continue;
        }
        const QString heldKey = keyOf(h->second);
        std::map<QString, std::vector<const UpdateTried*>> after; // found version -> Updates stored over it
        std::set<QString> storedKeys;
        for (const UpdateTried* u : tried)
            if (u->outcome == Outcome::Stored) {
                after[keyOf(u->found)].push_back(u);
                storedKeys.insert(keyOf(u->typed));
            }
        // Runs before the test for an empty map, so that a history with nothing but refusals is
        // still checked. A refused text counts as stored if the server holds it now or a stored
        // Update found it.
        for (const UpdateTried* u : tried) {
            if (u->outcome == Outcome::Stored)
                continue;
            const QString k = keyOf(u->typed);
            if (k == heldKey || after.count(k))
                out.notAsTyped << who(*u) + QStringLiteral(" was refused, yet the history held what it typed");
        }
        if (after.empty()) // nothing stored: the history must hold what it held
            continue;
        // A fork is reported but does not end the judgement: the walk below goes on through the
        // first Update listed for that version.
        for (const auto& [found, over] : after)
            if (over.size() > 1) {
                QStringList names;
                for (const UpdateTried* u : over)
                    names << QStringLiteral("desk %1").arg(u->desk);
                out.lost << QStringLiteral("history id %1: %2 each stored an Update over the same version (%3); "
                                           "all but one were written over unseen")
                                .arg(row)
                                .arg(names.join(QStringLiteral(", ")), shortText(over.front()->found));
            }
        // The version before the run is the one no stored Update made.
        std::vector<QString> roots;
        // Example: A found v0 and typed a, B found a and typed b. The found versions are v0 and a,
        // the typed ones a and b, so v0 is the only root.
        for (const auto& [found, over] : after)
            if (!storedKeys.count(found))
                roots.push_back(found);
        // None is left when the links close in a ring, as when one found b and typed a while the
        // other found a and typed b.
        if (roots.size() != 1) {
            // Only the version before the run comes from no Update: another is one
            // an Update stored otherwise than it was typed.
            out.notAsTyped << QStringLiteral("history id %1: its stored Updates found %2 versions that no Update "
                                             "typed, where only the one it held before should be")
                                  .arg(row)
                                  .arg(roots.size());
            continue;
        }
        std::set<const UpdateTried*> onChain;
        const UpdateTried* last = nullptr;
        QString at = roots.front();
        // In that example the walk goes v0, a, b and stops because nobody found b. The onChain
        // test ends it if a typed value leads back to an Update already passed.
        for (auto next = after.find(at); next != after.end() && !onChain.count(next->second.front());
             next = after.find(at)) {
            last = next->second.front();
            onChain.insert(last);
            at = keyOf(last->typed);
        }
        // Only the first Update over each version is named here; the others over it were already
        // reported as lost.
        for (const UpdateTried* u : tried)
            if (u->outcome == Outcome::Stored && !onChain.count(u) && after[keyOf(u->found)].front() == u)
                out.notAsTyped << who(*u) + QStringLiteral(" was stored, yet neither the server holds what it "
                                                           "typed nor did a later Update find it");
        // With v0, a, b as above, a server holding a or v0 counts as lost, and one holding any
        // other text as not as typed.
        if (at != heldKey) {
            // An older version back is an Update written over; one never typed, an
            // Update stored otherwise than it was typed.
            const bool older = heldKey == roots.front() || storedKeys.count(heldKey);
            (older ? out.lost : out.notAsTyped)
                << QStringLiteral("history id %1: the server holds %2, not what its last stored Update typed (%3)")
                       .arg(row)
                       .arg(shortText(h->second), last ? shortText(last->typed) : QStringLiteral("nothing"));
        }
    }
    return out;
}

} // namespace load
