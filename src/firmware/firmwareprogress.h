#pragma once

#include <QtGlobal>

// The firmware progress bar: 0, 50, 70, 80, 95 and 100 set it; any other value is added, modulo 101.
int nextFirmwareProgress(int current, int value);

// Upload pieces per progress step: one step per 200 pieces, or fewer steps for a file so large that its upload would
// carry the bar past the 50 the installation starts from (and past 100, where it would wrap round to 0).
qint64 uploadPiecesPerStep(qint64 fileBytes);
