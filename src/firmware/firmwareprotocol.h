#pragma once

#include <QtGlobal>

// Ports and sizes of the power-supply and beamline update protocols, shared with the simulated devices.
inline constexpr quint16 kFirmwareCommandPort = 10001; // version check, power-supply commands, flash programming
inline constexpr quint16 kFirmwareUploadPort = 13192;  // power-supply image upload and installation report
inline constexpr qint64 kUploadPieceBytes = 16384;
inline constexpr int kPacketsPerUploadStep = 200;
