// A scan of a lab through the real Client: the sample lab (every family, both reply forms, bridges, two links), and
// bench/cli-bench-lab.json (a thousand devices on two links).
#include "testsupport/e2efixture.h"

using namespace e2e;

// The lab is filled once in initTestCase, which Qt Test runs before the other slots, and the tests
// then only read it. Each test makes its own Client and compares what scan() returns with that
// lab.
class TestE2eScan : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void findsEveryLabDevice();
    void everyScanFindsEveryDevice();
    void interfaceSelection_data();
    void interfaceSelection();

private:
    QSet<QString> labMacsOn(const QString& prefix) const;

    labsim::Lab lab;
};

void TestE2eScan::initTestCase() {
    E2E_PREPARE(lab);
}

// The prefix is compared as text, so it needs its closing dot: "10.77.0." cannot also match an
// address in another subnet that starts with the same digits.
QSet<QString> TestE2eScan::labMacsOn(const QString& prefix) const {
    QSet<QString> macs;
    for (const labsim::LabDevice& device : lab.devices) {
        // Every string starts with the empty string, so without the first check a row that expects
        // no answer would expect the whole lab.
        if (!prefix.isEmpty() && device.ip.toString().startsWith(prefix))
            macs.insert(device.mac);
    }
    return macs;
}

void TestE2eScan::findsEveryLabDevice() {
    Client client;
    configure(client);
    const QList<Device_t> result = scan(client, testnet::hostInterfaces());

    for (const labsim::LabDevice& device : std::as_const(lab.devices))
        E2E_VERIFY_RECORD(result, device);
    // The loop above finds missing devices, while the count finds surplus or repeated records.
    QCOMPARE(result.size(), lab.devices.size());

    // The probed bridges come after the discovery replies.
    qsizetype firstBridge = result.size();
    // firstBridge equal to result.size() means that no bridge was seen yet. With the first bridge
    // at index 5, another device at index 6 fails, because 6 < 5 is false. A result without
    // bridges passes.
    for (qsizetype i = 0; i < result.size(); ++i) {
        const bool bridge = result[i].code == QLatin1String("4100") || result[i].code == QLatin1String("4200");
        if (bridge && firstBridge == result.size())
            firstBridge = i;
        QVERIFY2(bridge || i < firstBridge, qPrintable(result[i].mac));
    }
}

void TestE2eScan::everyScanFindsEveryDevice() {
    // A large lab answers each link's request with hundreds of broadcasts: the request of the next link, or of the
    // next scan, must not be lost behind them.
    constexpr int kScans = 5;
    // One Client serves all five scans, so anything a scan leaves behind meets the next one.
    Client client;
    configure(client);
    for (int i = 0; i < kScans; ++i)
        QCOMPARE(scan(client, testnet::hostInterfaces()).size(), lab.devices.size());
}

void TestE2eScan::interfaceSelection_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("answeringSubnet"); // empty: nothing answers

    const QString main = testnet::kHostAddress;
    const QString second = testnet::kSecondHostAddress;
    QTest::newRow("docker0 skipped") << QStringList{"docker0"} << QStringList{main} << true << "";
    QTest::newRow("docker prefix skipped") << QStringList{"docker_gwbridge"} << QStringList{main} << true << "";
    // The docker match is case-sensitive: this name must be scanned although docker0 is not.
    QTest::newRow("Docker0 used") << QStringList{"Docker0"} << QStringList{main} << true << "10.77.0.";
    QTest::newRow("0.0.0.0 skipped") << QStringList{"lab0"} << QStringList{"0.0.0.0"} << true << "";
    QTest::newRow("unselected skipped") << QStringList{"lab0"} << QStringList{main} << false << "";
    QTest::newRow("nothing") << QStringList{} << QStringList{} << true << "";
    QTest::newRow("second link only") << QStringList{"lab1"} << QStringList{second} << true << "10.79.0.";
    QTest::newRow("same link twice") << QStringList{"lab0", "lab0"} << QStringList{main, main} << true << "10.77.0.";
    QTest::newRow("docker entry beside a used one")
        << QStringList{"docker0", "lab1"} << QStringList{main, second} << true << "10.79.0.";
}

void TestE2eScan::interfaceSelection() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, addresses);
    QFETCH(bool, selected);
    QFETCH(QString, answeringSubnet);

    QList<interfaces_t> interfaces;
    // Names and addresses are paired by index, so a row needs lists of equal length.
    for (qsizetype i = 0; i < names.size(); ++i) {
        interfaces_t entry = testnet::interfaceEntry(names[i], addresses[i]);
        entry.selected = selected;
        interfaces.append(entry);
    }
    Client client;
    configure(client);
    const QList<Device_t> result = scan(client, interfaces);

    QSet<QString> macs;
    for (const Device_t& device : result)
        macs.insert(device.mac);
    QCOMPARE(macs, labMacsOn(answeringSubnet));
    // The set hides repeated records. This count catches them, which matters for the row that
    // lists the same link twice.
    QCOMPARE(result.size(), macs.size());
}

QTEST_GUILESS_MAIN(TestE2eScan)
#include "tst_e2e_scan.moc"
