#pragma once

#include <QByteArray>
#include <QString>

// File names as the system spells them. Qt decodes the command line as UTF-8, so a name that is not UTF-8 loses its
// bytes on the way: they are taken from the kernel's copy of the command line instead.

// The bytes of the argument (or of the value of an "--option=value" argument) that reads as `argument`; the
// argument's local 8-bit encoding when none does.
QByteArray argumentBytes(const QString& argument);

// Such a name for a message or a log: UTF-8 as it is, each byte that is not part of a valid UTF-8 sequence as \xNN,
// and control characters as "?".
QString shownName(const QByteArray& bytes);
