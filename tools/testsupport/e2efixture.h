#pragma once

#include "discovery/client.h"
#include "simulator/labmodel.h"
#include "testsupport/labexpectations.h"
#include "testsupport/netnscheck.h"
#include "testsupport/testnetwork.h"

#include <QCoreApplication>
#include <QTest>

// Shared by the end-to-end tests: they run through tools/netns-run.sh, which starts the simulator for their lab.
namespace e2e {

// Shorter than the shipped defaults so that silent bridges do not stretch the tests; long enough for a loaded
// two-core machine.
inline constexpr int kScanTimeMs = 800;
inline constexpr int kWaitConnectedMs = 1000;
inline constexpr int kWaitWrittenMs = 500;
inline constexpr int kWaitReadMs = 500;
inline const labexpect::ProbeWaits kProbeWaits{kWaitReadMs};

inline void configure(Client& client) {
    client.options.scanTimeMs = kScanTimeMs;
    client.options.waitConnectedMs = kWaitConnectedMs;
    client.options.waitWrittenMs = kWaitWrittenMs;
    client.options.waitReadMs = kWaitReadMs;
    client.options.threadCount = 10;
}

// A scan as the main window runs it: events are processed at every progress step.
inline QList<Device_t> scan(Client& client, const QList<interfaces_t>& interfaces) {
    const auto connection =
        QObject::connect(&client, &Client::signalUpdateProgressBar, &client, [] { QCoreApplication::processEvents(); });
    const QList<Device_t> result = client.scan(interfaces);
    QObject::disconnect(connection);
    client.clearDevices();
    return result;
}

// Nothing may be sent before this: it fails the test outside the private network and loads the simulator's lab.
inline bool prepare(labsim::Lab* lab, QString* why) {
    if (!inPrivateNetworkNamespace(why))
        return false;
    const QString path = testnet::labFile();
    if (path.isEmpty()) {
        *why = QStringLiteral("KELVORA_LAB is not set: run this test through tools/netns-run.sh --lab");
        return false;
    }
    auto loaded = labsim::loadLab(path, why);
    if (!loaded)
        return false;
    *lab = *loaded;
    return true;
}

#define E2E_PREPARE(lab)                                                                                               \
    do {                                                                                                               \
        QString why;                                                                                                   \
        if (!e2e::prepare(&(lab), &why))                                                                               \
            QFAIL(qPrintable(QStringLiteral("refusing to scan: ") + why));                                             \
    } while (false)

// Every device of `lab` is in `result` once, exactly as a correct client decodes it.
#define E2E_VERIFY_RECORD(result, labDevice)                                                                           \
    do {                                                                                                               \
        const Device_t* found = labexpect::findByMac((result), (labDevice).mac);                                       \
        QVERIFY2(found, qPrintable((labDevice).label() + QStringLiteral(" not found")));                               \
        QCOMPARE(labexpect::countMac((result), (labDevice).mac), 1);                                                   \
        const Device_t expected = labexpect::expectedRecord((labDevice), e2e::kProbeWaits);                            \
        QVERIFY2(*found == expected,                                                                                   \
                 qPrintable((labDevice).label() + QStringLiteral(":\n") + labexpect::differences(*found, expected)));  \
    } while (false)

} // namespace e2e
