#pragma once

#include <QString>

// Text that a device reported, made fit to be shown: every control character (C0 with tab and line ends, DEL, C1),
// every character that sets or overrides the direction of the text around it (the marks U+061C, U+200E and U+200F,
// the embeddings and overrides U+202A to U+202E, the isolates U+2066 to U+2069) and the line and paragraph
// separators become "?". What is shown then reads as what was sent, on one line, in the order it was sent.
QString displayText(const QString& text);

// displayText for text that may run over several lines, as an update log holds it: line feeds, a carriage return
// before a line feed or at the end, and tabs stay; a carriage return inside a line, which would let a device overwrite
// what came before it on a terminal, becomes "?" like the rest.
QString displayLogText(const QString& text);

// Whether displayText would change the character.
bool isHiddenControl(QChar c);
