#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <utility>

namespace store {

inline constexpr int kFieldCount = 23;

// One field's value as the store gives it: a text, or no value at all (SQL NULL).
// The empty text is a value; only a field never written (or NULL in a file made
// elsewhere) has none. A field with no value shows as the empty text.
class FieldValue {
public:
    FieldValue() = default;
    FieldValue(QString text) : text_(std::move(text)), null_(false) {} // NOLINT: implicit on purpose
    bool isNull() const { return null_; }
    const QString& text() const { return text_; }
    bool operator==(const FieldValue&) const = default;

private:
    QString text_;
    bool null_ = true;
};

// An Índice as the store counts it: a whole number of up to 18 digits (out gets it).
bool wholeNumber(const FieldValue& v, qint64* out);

// One row of CONSULTA, in the table's column order (Índice first).
using HistoryRecord = std::array<FieldValue, kFieldCount>;

} // namespace store
