#pragma once

#include <QString>

class QWidget;

// The rules between the text a field stores and what its control shows and gives
// back: line breaks (CR LF in the store, line breaks in a multi-line box), very long
// texts (a long paragraph shown as display lines, a long single line shown as its
// beginning), the controls' own length limits, and the stored text given back exactly
// while the user has not changed what the box shows. They hold for QLineEdit,
// QPlainTextEdit and QComboBox (its edit text), bound to a data source or not; what
// they need to remember is kept on the control itself.

namespace app {

// Readies a control for showing a field: the length limit it was given so far
// becomes its own, and a multi-line box starts enforcing its limit.
void prepareForField(QWidget* control);

// Shows a field's stored text in the control. Multi-line boxes show CR LF as line
// breaks. A stored value longer than the control's own limit is shown whole.
void showStoredText(QWidget* control, const QString& text);

// The control's text as the store takes it: a multi-line box gives its line breaks
// as CR LF, and a box the user has not changed since its field was shown gives back
// the stored text exactly.
QString boundText(QWidget* control);
// What the control shows, read back as the store would take it: for a multi-line
// box the display lines of a long paragraph joined again, for a single-line box
// whose text is too long to show whole its shown beginning and the rest kept.
QString shownText(QWidget* control);

// A control's own length limit (0: none). QLineEdit keeps it as its maxLength;
// a QPlainTextEdit, which has none, gets it enforced here (line breaks count as
// the two characters of CR LF, as they are stored). A value shown by
// showStoredText may exceed it; the limit then gives way for that value only.
void setTextLimit(QWidget* control, int limit);
int textLimit(QWidget* control);

} // namespace app
