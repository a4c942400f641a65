#include "store/server/ServerSearch.h"

#include "store/core/Collation.h"
#include "store/core/FieldCatalogue.h"
#include "store/server/ServerSchema.h"

#include <algorithm>

namespace store::server {

namespace {

using Piece = LikePattern::Piece;
using PieceKind = LikePattern::PieceKind;

// A character as a regular expression names it, whatever it is.
QString escapedCharacter(char32_t c)
{
    if (c <= 0xFFFF)
        return QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    return QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
}

// The characters whose places in the alphabet (text::rank) run from first to last:
// code point order but for ñ, which stands right after n.
QString charactersOfRanks(std::uint32_t first, std::uint32_t last)
{
    const std::uint32_t nRank = text::rank(U'n');
    const std::uint32_t enyeRank = text::rank(U'ñ');
    const std::uint32_t oRank = text::rank(U'o');
    const std::uint32_t afterEnyeRank = text::rank(U'ñ' + 1);
    QString out;
    const auto span = [&](std::uint32_t from, std::uint32_t to, std::uint32_t shift) {
        if (from > to)
            return;
        out += escapedCharacter(char32_t(from - shift));
        if (to > from)
            out += QLatin1Char('-') + escapedCharacter(char32_t(to - shift));
    };
    span(first, std::min(last, nRank), nRank - U'n');
    if (first <= enyeRank && enyeRank <= last)
        out += escapedCharacter(U'ñ');
    span(std::max(first, oRank), std::min(last, afterEnyeRank - 1), oRank - U'o');
    span(std::max(first, afterEnyeRank), last, afterEnyeRank - (U'ñ' + 1));
    return out;
}

bool plain(const std::vector<Piece>& pieces)
{
    for (const Piece& p : pieces)
        if (p.kind == PieceKind::Digit || p.kind == PieceKind::Set)
            return false;
    return true;
}

} // namespace

namespace {

QByteArray isLongFold(int field) { return "(" + foldColumn(field) + " = '" + kLongFold + "')"; }

// A text as LIKE reads it literally.
QString likeLiteral(const QString& text)
{
    QString out;
    for (QChar c : text) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// The condition on the folded text, with $N for its pattern.
QByteArray foldedCondition(const std::vector<Piece>& pieces, int field, int parameterNumber, QString* parameter)
{
    const QByteArray column = foldColumn(field);
    const QByteArray mark = "$" + QByteArray::number(parameterNumber);
    if (plain(pieces)) {
        QString pattern;
        for (const Piece& p : pieces) {
            if (p.kind == PieceKind::AnyRun)
                pattern += QLatin1Char('%');
            else if (p.kind == PieceKind::AnyOne)
                pattern += QLatin1Char('_');
            else
                pattern += likeLiteral(QString::fromUcs4(&p.ch, 1));
        }
        *parameter = pattern;
        return column + " LIKE " + mark;
    }
    QString re = QStringLiteral("^");
    for (const Piece& p : pieces) {
        switch (p.kind) {
        case PieceKind::AnyRun:
            re += QStringLiteral(".*");
            break;
        case PieceKind::AnyOne:
            re += QLatin1Char('.');
            break;
        case PieceKind::Digit:
            re += QStringLiteral("[0-9]");
            break;
        case PieceKind::Char:
            re += escapedCharacter(p.ch);
            break;
        case PieceKind::Set:
            re += QLatin1Char('[');
            if (p.negated)
                re += QLatin1Char('^');
            for (const auto& [first, last] : p.ranks)
                re += charactersOfRanks(first, last);
            re += QLatin1Char(']');
            break;
        }
    }
    *parameter = re + QLatin1Char('$');
    return column + " ~ " + mark;
}

// The characters a pattern begins with, as they stand in a text's sort key
// (tavolmera_sort_key: ñ as n and two U+10FFFF, a U+10FFFF as U+10FFFF U+10FFFE).
// Every value the pattern meets, if kept folded, has a key that begins with them.
QString keyPrefix(const std::vector<Piece>& pieces)
{
    const char32_t last = 0x10FFFF;
    const char32_t beforeLast = 0x10FFFE;
    QString out;
    for (const Piece& p : pieces) {
        if (p.kind != PieceKind::Char)
            break;
        if (p.ch == U'ñ')
            out += QLatin1Char('n') + QString::fromUcs4(&last, 1) + QString::fromUcs4(&last, 1);
        else if (p.ch == last)
            out += QString::fromUcs4(&last, 1) + QString::fromUcs4(&beforeLast, 1);
        else
            out += QString::fromUcs4(&p.ch, 1);
    }
    return out;
}

} // namespace

MatchingRows matchingRows(const LikePattern& like, int field, const std::vector<OrderTerm>& order, bool fromRowid,
                          int limit)
{
    const std::vector<Piece> pieces = like.pieces();
    MatchingRows m;
    int next = fromRowid ? 2 : 1;
    const QByteArray from = fromRowid ? "id >= $1 AND " : "";
    QString pattern;
    const QByteArray folded = foldedCondition(pieces, field, next++, &pattern);
    m.parameters.push_back(pattern);
    const QByteArray orderBy = order.empty() ? QByteArray(" ORDER BY id") : orderByKeys(order);
    const QByteArray limited = limit > 0 ? " LIMIT " + QByteArray::number(limit) : QByteArray();
    const QString prefix = keyPrefix(pieces);
    if (prefix.isEmpty() || fieldCatalogue()[std::size_t(field)].type != FieldType::Text) {
        m.sql = "SELECT id, " + isLongFold(field) + " FROM " + tableName() + " WHERE " + from + "(" + folded + " OR "
            + isLongFold(field) + ")" + orderBy + limited;
        return m;
    }
    // The keys that begin with the pattern's characters, read in their index beside
    // the folded texts; then the rows too long to be kept folded, from their own.
    m.parameters.push_back(QChar(5) + likeLiteral(prefix) + QLatin1Char('%'));
    // Each key the order reads once: a field ordered twice names one column.
    QByteArray columns = "id";
    std::vector<int> keys;
    for (const OrderTerm& t : order)
        if (std::find(keys.begin(), keys.end(), t.field) == keys.end()) {
            keys.push_back(t.field);
            columns += ", " + keyColumn(t.field);
        }
    m.sql = "SELECT id, l FROM (SELECT " + columns + ", false AS l FROM " + tableName() + " WHERE " + from
        + keyColumn(field) + " LIKE $" + QByteArray::number(next) + " AND " + folded + " UNION ALL SELECT " + columns
        + ", true FROM " + tableName() + " WHERE " + from + anyLongFold() + " AND " + isLongFold(field) + ") m"
        + orderBy + limited;
    return m;
}

QByteArray orderByKeys(const std::vector<OrderTerm>& order)
{
    QByteArray sql = " ORDER BY ";
    for (const OrderTerm& t : order)
        sql += keyColumn(t.field) + (t.descending ? " DESC, " : ", ");
    return sql + "id";
}

} // namespace store::server
