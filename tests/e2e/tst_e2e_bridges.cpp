// More bridges than probe threads: every bridge is probed and listed.
#include "testsupport/e2efixture.h"

using namespace e2e;

// Runs one scan over a lab of twelve devices with the client limited to ten threads, so a scan
// giving each thread a single bridge would miss two.
class TestE2eBridges : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { E2E_PREPARE(lab); }
    void twelveBridgesWithTenThreads();

private:
    labsim::Lab lab;
};

void TestE2eBridges::twelveBridgesWithTenThreads() {
    QCOMPARE(lab.devices.size(), 12);
    Client client;
    configure(client);
    client.options.threadCount = 10;
    const QList<Device_t> result = scan(client, testnet::hostInterfaces());
    for (const labsim::LabDevice& device : std::as_const(lab.devices))
        E2E_VERIFY_RECORD(result, device);
    // Finding each lab device does not rule out extra records, hence the count.
    QCOMPARE(result.size(), 12);
}

QTEST_GUILESS_MAIN(TestE2eBridges)
#include "tst_e2e_bridges.moc"
