#pragma once

#include <QString>
#include <QStringList>

// The candidates a mistyped word most likely meant, closest first: those within a few edits of it (a swap of two
// neighbouring letters counts as one), or else those that begin with it. Case is ignored. Empty when none is close.
QStringList closeMatches(const QString& typed, const QStringList& candidates);

// "Did you mean 'x'?" or "Did you mean 'x' or 'y'?" with each match between the quotes given; empty when nothing
// is close.
QString didYouMean(const QString& typed, const QStringList& candidates, QChar quote = QLatin1Char('\''));
