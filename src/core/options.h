#pragma once

#include "core/firmwaredurations.h"

#include <QHostAddress>
#include <QString>

// One value per procedure with the defaults written once. The window and the command line fill them from the
// configuration store (readScanOptions, readUpdateOptions) and from their own options; tests pass short timings.

// A scan of Client: the listening time, the range scan and the bridge probes (keys scan/* and tcp/*).
struct ScanOptions {
    int scanTimeMs = 200;
    bool sendUnicast = false;
    QHostAddress startIp{QStringLiteral("192.168.0.1")};
    QHostAddress endIp{QStringLiteral("192.168.0.254")};
    int threadCount = 10;
    int waitWrittenMs = 1000;
    int waitReadMs = 1000;
    int waitConnectedMs = 1000;
};

// A configuration change of changeNetworkConfiguration: the pause after each of the two messages sent on an
// interface, which the bridges and instruments need; and how long the window scans again, with a pause between
// scans, for the devices to answer at their new settings (they may take a few seconds to move).
struct ConfigurationWaits {
    int messagePauseMs = 5;
    int answerWaitMs = 10000;
    int rescanPauseMs = 500;
};

// A firmware batch: how long each device's update may take before it is asked to stop (key update/timeout), and
// the waits of the procedures themselves.
struct UpdateOptions {
    int timeoutMs = 120000;
    FirmwareDurations durations;
};
