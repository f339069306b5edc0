// Hostile traffic on the lab network while genuine instruments and bridges answer, through the real Client: a
// reply flood (tools/simulator/labs/flood-*-lab.json; in flood-late-lab.json the instruments answer while it pours
// in) or spoofing and trickling bridges (hostile-bridges-lab.json). The scan ends within its bound and finds every
// genuine device.
#include "discovery/replydecoder.h"
#include "simulator/hostiletraffic.h"
#include "testsupport/e2efixture.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cmath>

using namespace e2e;

namespace {

// As long as the hostile cases ran against the listening loop that kept reading.
constexpr int kHostileScanTimeMs = 2000;
// For a loaded two-core machine; the faults this guards against stretched a scan to 22-200 s.
constexpr qint64 kSlackMs = 5000;

bool hostile(const labsim::LabDevice& device) {
    return device.faults.flood || device.faults.claimMacs > 0 || device.faults.trickleMs > 0;
}

} // namespace

class TestE2eHostile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void scanEndsWithinItsBound();
    void everyGenuineDeviceIsFound();
    void tricklersStayUnidentified();
    void claimedMacsAreListedUnidentified();
    void floodIsListedWithinItsBounds();

private:
    labsim::Lab lab;
    QList<Device_t> result;
    qint64 elapsedMs = 0;
    qint64 boundMs = 0;
    qsizetype dropped = 0;
    QList<discovery::FloodingAddress> floods;
    QStringList warnings;
};

void TestE2eHostile::initTestCase() {
    E2E_PREPARE(lab);
    Client client;
    configure(client);
    client.options.scanTimeMs = kHostileScanTimeMs;

    QSet<QString> bridgeAddresses;
    for (const labsim::LabDevice& device : std::as_const(lab.devices)) {
        if (device.behindBridge)
            bridgeAddresses.insert(device.ip.toString());
    }
    const qint64 rounds = (bridgeAddresses.size() + client.options.threadCount - 1) / client.options.threadCount;
    boundMs = qint64(client.options.scanTimeMs / Client::kListenSteps) * Client::kListenSteps +
              rounds * discovery::probeBudgetMs(client.options.waitConnectedMs, client.options.waitWrittenMs,
                                                client.options.waitReadMs);

    QElapsedTimer elapsed;
    elapsed.start();
    result = scan(client, testnet::hostInterfaces());
    elapsedMs = elapsed.elapsed();
    dropped = client.droppedDevices();
    floods = client.floodingAddresses();
    warnings = client.scanWarnings();
    qInfo("scan of %lld ms (bound %lld ms): %lld devices kept, %lld not kept", elapsedMs, boundMs,
          qlonglong(result.size()), qlonglong(dropped));
    for (const QString& warning : std::as_const(warnings))
        qInfo("%s", qPrintable(warning.section(QLatin1Char('\n'), 0, 0)));
}

void TestE2eHostile::scanEndsWithinItsBound() {
    QVERIFY2(elapsedMs <= boundMs + kSlackMs,
             qPrintable(QStringLiteral("%1 ms, bound %2 ms + %3 ms slack").arg(elapsedMs).arg(boundMs).arg(kSlackMs)));
}

void TestE2eHostile::everyGenuineDeviceIsFound() {
    int genuine = 0;
    for (const labsim::LabDevice& device : std::as_const(lab.devices)) {
        if (hostile(device))
            continue;
        ++genuine;
        E2E_VERIFY_RECORD(result, device);
    }
    QCOMPARE(genuine, 12);
}

void TestE2eHostile::tricklersStayUnidentified() {
    int tricklers = 0;
    for (const labsim::LabDevice& device : std::as_const(lab.devices)) {
        if (device.faults.trickleMs <= 0)
            continue;
        ++tricklers;
        const Device_t* found = labexpect::findByMac(result, device.mac);
        QVERIFY2(found, qPrintable(device.label()));
        QVERIFY2(*found == discovery::bridgeRecord(device.ip.toString(), device.mac),
                 qPrintable(device.label() + QStringLiteral(":\n") +
                            labexpect::differences(*found, discovery::bridgeRecord(device.ip.toString(), device.mac))));
    }
    if (tricklers == 0)
        QSKIP("no trickling bridge in this lab");
}

void TestE2eHostile::claimedMacsAreListedUnidentified() {
    int claimers = 0;
    for (const labsim::LabDevice& device : std::as_const(lab.devices)) {
        if (device.faults.claimMacs <= 0)
            continue;
        ++claimers;
        const QList<QByteArray> replies = labsim::claimedBridgeReplies(device);
        QCOMPARE(replies.size(), device.faults.claimMacs);
        for (const QByteArray& reply : replies) {
            const QString mac = discovery::macText(reply.sliced(discovery::kBridgeReplyMacOffset, 6));
            QCOMPARE(labexpect::countMac(result, mac), 1);
            QCOMPARE(*labexpect::findByMac(result, mac), discovery::bridgeRecord(device.ip.toString(), mac));
        }
    }
    if (claimers == 0)
        QSKIP("no bridge claiming many MACs in this lab");
}

void TestE2eHostile::floodIsListedWithinItsBounds() {
    const auto flooder = std::find_if(lab.devices.cbegin(), lab.devices.cend(),
                                      [](const labsim::LabDevice& device) { return bool(device.faults.flood); });
    if (flooder == lab.devices.cend()) {
        QVERIFY(floods.isEmpty());
        QSKIP("no reply flood in this lab");
    }
    const labsim::ReplyFlood& flood = *flooder->faults.flood;
    QVERIFY(result.size() <= Client::kMaxDevices);
    if (dropped > 0)
        QCOMPARE(result.size(), Client::kMaxDevices);
    // The flood's MACs keep the first three bytes of the flooder's.
    const QString floodPrefix = flooder->mac.left(9);
    const qsizetype listedFromFlood = std::count_if(
        result.cbegin(), result.cend(), [&floodPrefix](const Device_t& d) { return d.mac.startsWith(floodPrefix); });
    if (!flood.distinctMacs || !flood.valid) {
        // Nothing of the flood but possibly the flooder's own MAC, once.
        QVERIFY(labexpect::countMac(result, flooder->mac) <= 1);
        QVERIFY(listedFromFlood <= 1);
        QCOMPARE(dropped, 0);
        QVERIFY(floods.isEmpty());
        QVERIFY(result.size() <= 13);
        return;
    }
    // The flood was read (how much of it depends on the machine: the system drops what its queue cannot hold), but
    // its one address lists no more devices than one address may; what it sent beyond that is named.
    QCOMPARE(floods.size(), 1);
    const discovery::FloodingAddress& named = floods.constFirst();
    QCOMPARE(QHostAddress(named.address), flooder->ip);
    QCOMPARE(named.listed, discovery::kMaxDevicesPerAddress);
    QVERIFY2(named.devices > 1000, qPrintable(QString::number(named.devices)));
    QVERIFY(named.devices <= flood.count + 1);
    QCOMPARE(listedFromFlood, discovery::kMaxDevicesPerAddress);
    QCOMPARE(dropped, 0);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.constFirst().startsWith(
                 QStringLiteral("%1 answered for %2 different devices; 256 are listed")
                     .arg(flooder->ip.toString(), QLocale(QLocale::English).toString(qlonglong(named.devices)))),
             qPrintable(warnings.constFirst()));
}

QTEST_GUILESS_MAIN(TestE2eHostile)
#include "tst_e2e_hostile.moc"
