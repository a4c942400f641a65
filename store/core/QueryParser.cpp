/*
 * Parses the few SQL forms understood over CONSULTA by recursive descent. One cursor moves left to
 * right through the text; a rule either takes its piece, reports that the piece is absent, or
 * throws a Refusal with the reason. Each entry point runs a new Parser over the whole text and
 * turns a Refusal into a StoreError that quotes it. Field names become column positions and the
 * Like pattern is compiled on the way, so the result is used without reading the text again.
 */
#include "store/core/QueryParser.h"

#include "store/core/FieldCatalogue.h"
#include "store/core/StoreError.h"

namespace store {

namespace {

// Thrown inside the parser, turned into a StoreError naming the whole text.
struct Refusal {
    // A fragment, since the entry points put it after a colon and add the full stop.
    QString reason;
};

class Parser {
public:
    explicit Parser(const QString& text) : s_(text) {}

    void skipSpace()
    {
        while (i_ < s_.size() && s_.at(i_).isSpace())
            ++i_;
    }
    bool atEnd() const { return i_ >= s_.size(); }

    // What is left, for messages.
    QString rest() const
    {
        QString r = s_.mid(i_).trimmed();
        if (r.size() > 40)
            r = r.left(40) + QStringLiteral("...");
        return r;
    }

    static bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

    // A keyword, whole, in any letter case.
    bool keyword(QLatin1StringView word)
    {
        skipSpace();
        const qsizetype n = word.size();
        if (i_ + n > s_.size())
            return false;
        if (QStringView(s_).mid(i_, n).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        // A longer word is not the keyword: ORDERED does not pass for ORDER, yet Like'Gar*' does
        // for Like, as an apostrophe is no word character.
        if (i_ + n < s_.size() && isWordChar(s_.at(i_ + n)))
            return false;
        i_ += n;
        return true;
    }

    bool punct(QChar c)
    {
        skipSpace();
        if (i_ < s_.size() && s_.at(i_) == c) {
            ++i_;
            return true;
        }
        return false;
    }

    void expectKeyword(QLatin1StringView word, const QString& after)
    {
        if (!keyword(word))
            throw Refusal{QStringLiteral("%1 was expected %2%3").arg(QString(word), after, found())};
    }

    // Callers have skipped spaces by now, so a text with only blanks left counts as ended.
    QString found() const
    {
        return atEnd() ? QStringLiteral(", but the statement ends there")
                       : QStringLiteral(", not \"%1\"").arg(rest());
    }

    // A name, bracketed ("[Exp solic]") or bare ("Apellido1"); empty when none stands here.
    std::optional<QString> name()
    {
        skipSpace();
        if (atEnd())
            return std::nullopt;
        if (s_.at(i_) == QLatin1Char('[')) {
            const qsizetype close = s_.indexOf(QLatin1Char(']'), i_ + 1);
            if (close < 0)
                throw Refusal{QStringLiteral("the name \"%1\" has no closing ]").arg(rest())};
            // Everything up to the first ] belongs to the name, spaces too; [] gives an empty
            // name, not none.
            QString n = s_.mid(i_ + 1, close - i_ - 1);
            i_ = close + 1;
            return n;
        }
        const qsizetype start = i_;
        while (i_ < s_.size() && isWordChar(s_.at(i_)))
            ++i_;
        if (i_ == start)
            return std::nullopt;
        return s_.mid(start, i_ - start);
    }

    static bool isTable(const QString& n) { return n.compare(QLatin1String("CONSULTA"), Qt::CaseInsensitive) == 0; }

    // A field of CONSULTA, bare, bracketed or qualified ("CONSULTA.[Exp solic]").
    int field()
    {
        std::optional<QString> n = name();
        if (!n)
            throw Refusal{QStringLiteral("a field name was expected%1").arg(found())};
        // The dot must follow the name at once, while name() skips spaces after it.
        if (i_ < s_.size() && s_.at(i_) == QLatin1Char('.')) {
            if (!isTable(*n))
                throw Refusal{QStringLiteral("there is no table \"%1\"; the histories are in CONSULTA").arg(*n)};
            ++i_;
            n = name();
            if (!n)
                throw Refusal{QStringLiteral("a field name was expected after \"CONSULTA.\"%1").arg(found())};
        }
        return fieldNamed(*n);
    }

    static int fieldNamed(const QString& n)
    {
        int pos = fieldPosition(n);
        if (pos >= 0)
            return pos;
        // Only when that lookup fails are the names compared in any letter case.
        for (const FieldInfo& f : fieldCatalogue())
            if (f.name.compare(n, Qt::CaseInsensitive) == 0)
                return f.pos;
        throw Refusal{QStringLiteral("there is no field \"%1\" in CONSULTA").arg(n)};
    }

    // 'text' with '' for an apostrophe inside, or "text" with "" likewise.
    QString quoted()
    {
        skipSpace();
        if (atEnd() || (s_.at(i_) != QLatin1Char('\'') && s_.at(i_) != QLatin1Char('"')))
            throw Refusal{QStringLiteral("a pattern in apostrophes was expected after Like%1").arg(found())};
        const QChar q = s_.at(i_++);
        QString out;
        for (;;) {
            if (atEnd())
                throw Refusal{QStringLiteral("the pattern is not closed with %1").arg(
                    q == QLatin1Char('\'') ? QStringLiteral("an apostrophe") : QStringLiteral("a quotation mark"))};
            const QChar c = s_.at(i_++);
            // A doubled delimiter stands for one and a single one ends the text: 'D''Ors' gives
            // D'Ors. The other kind of quote is an ordinary character.
            if (c == q) {
                if (i_ < s_.size() && s_.at(i_) == q) {
                    out += q;
                    ++i_;
                    continue;
                }
                return out;
            }
            out += c;
        }
    }

    Condition condition()
    {
        Condition c;
        c.field = field();
        expectKeyword(QLatin1StringView("Like"), QStringLiteral("after the field"));
        const QString pattern = quoted();
        QString why;
        std::optional<LikePattern> lp = LikePattern::compile(pattern, &why);
        if (!lp)
            throw Refusal{why};
        // Copies of the condition share this one compiled pattern.
        c.like = std::make_shared<const LikePattern>(std::move(*lp));
        return c;
    }

    void statementEnd()
    {
        // The semicolon is optional, so the answer is ignored; a second one is refused below.
        punct(QLatin1Char(';'));
        skipSpace();
        if (!atEnd())
            throw Refusal{QStringLiteral("unexpected text \"%1\"").arg(rest())};
    }

    Query statement()
    {
        Query q;
        q.text = s_;
        skipSpace();
        const qsizetype start = i_;
        // SELECT reads as a name as well, so any first name but CONSULTA sends the cursor back to
        // start, to be tried as a keyword.
        if (std::optional<QString> n = name(); n && isTable(*n)) {
            statementEnd();
            return q;
        }
        i_ = start;
        expectKeyword(QLatin1StringView("SELECT"), QStringLiteral("at the start"));
        if (!punct(QLatin1Char('*'))) {
            // SELECT CONSULTA.* is the same as SELECT *
            const qsizetype at = i_;
            std::optional<QString> n = name();
            if (!(n && isTable(*n) && punct(QLatin1Char('.')) && punct(QLatin1Char('*')))) {
                // Back to where the column list began, so the message quotes all of it: SELECT
                // Apellido1 FROM CONSULTA is refused with not "Apellido1 FROM CONSULTA".
                i_ = at;
                throw Refusal{QStringLiteral("only SELECT * is understood%1").arg(found())};
            }
        }
        expectKeyword(QLatin1StringView("FROM"), QStringLiteral("after SELECT *"));
        std::optional<QString> table = name();
        if (!table)
            throw Refusal{QStringLiteral("a table was expected after FROM%1").arg(found())};
        if (!isTable(*table))
            throw Refusal{QStringLiteral("there is no table \"%1\"; the histories are in CONSULTA").arg(*table)};
        if (keyword(QLatin1StringView("WHERE"))) {
            q.where = condition();
            // statementEnd would refuse these too, but only as unexpected text; this gives the
            // reason.
            if (keyword(QLatin1StringView("AND")) || keyword(QLatin1StringView("OR")))
                throw Refusal{QStringLiteral("only one condition is understood after WHERE")};
        }
        if (keyword(QLatin1StringView("ORDER"))) {
            expectKeyword(QLatin1StringView("BY"), QStringLiteral("after ORDER"));
            do {
                OrderTerm t;
                t.field = field();
                // Ascending is the default, so ASC is read only to move past it.
                if (keyword(QLatin1StringView("DESC")))
                    t.descending = true;
                else
                    keyword(QLatin1StringView("ASC"));
                q.order.push_back(t);
            } while (punct(QLatin1Char(',')));
        }
        statementEnd();
        return q;
    }

    Condition criterion()
    {
        Condition c = condition();
        skipSpace();
        // No semicolon is taken here, unlike after a statement.
        if (!atEnd())
            throw Refusal{QStringLiteral("unexpected text \"%1\" after the pattern").arg(rest())};
        return c;
    }

private:
    // Borrowed, not copied: the text must outlive the Parser, as it does in the entry points,
    // where the Parser is a temporary.
    const QString& s_;
    // The next character to read, from 0 to s_.size().
    qsizetype i_ = 0;
};

} // namespace

Query parseStatement(const QString& text)
{
    try {
        return Parser(text).statement();
    } catch (const Refusal& r) {
        // One arg call fills both places, so a %2 inside the statement's own text stays as
        // written.
        throw StoreError(QStringLiteral("The statement \"%1\" was not understood: %2.").arg(text, r.reason));
    }
}

Condition parseCriterion(const QString& text)
{
    try {
        return Parser(text).criterion();
    } catch (const Refusal& r) {
        throw StoreError(QStringLiteral("The search criterion \"%1\" was not understood: %2.").arg(text, r.reason));
    }
}

} // namespace store
