#pragma once

#include <QString>

// Whoever can write the maintenance tool or its folder decides what the update check runs as the user who runs
// Kelvora. Empty when the file at `path` may be run: it and its folder belong to root or to that user, and neither
// their group nor others can write to them. Otherwise why not, as a clause ("others can write to it").
QString toolTrustProblem(const QString& path);
