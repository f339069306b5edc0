/*
 * Works out where the progress bar goes next and how many upload pieces make one step of it.
 */
#include "firmware/firmwareprogress.h"

#include "firmware/firmwareprotocol.h"

#include <algorithm>

int nextFirmwareProgress(int current, int value) {
    switch (value) {
    case 0:
    case 50:
    case 70:
    case 80:
    case 95:
    case 100:
        return value;
    default:
        return (current + value) % 101;
    }
}

qint64 uploadPiecesPerStep(qint64 fileBytes) {
    // The bar shows 3 when the upload starts.
    constexpr qint64 kUploadSteps = 50 - 3;
    const qint64 pieces = (std::max<qint64>(0, fileBytes) + kUploadPieceBytes - 1) / kUploadPieceBytes;
    // A 200 MiB file is 12800 pieces, so a step takes 273 pieces instead of 200.
    return std::max<qint64>(kPacketsPerUploadStep, (pieces + kUploadSteps - 1) / kUploadSteps);
}
