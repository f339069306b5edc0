// Misbehaving instruments and bridges, and the range scan of a routed subnet, through the real Client.
#include "testsupport/e2efixture.h"

using namespace e2e;

// Two scans run once in initTestCase, one over an address range and one over the broadcast domain,
// and their results are kept as members. The tests then look up single devices of the simulated
// lab by name and compare what a scan made of their answers, so they can run in any order after
// initTestCase. The exception is rangeAndBroadcastGiveOneRecord, which needs both ways of asking
// in one scan and makes its own Client.
class TestE2eFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void duplicateMacKeepsFirst();
    void secondAnswerCollapses();
    void dropsMissingAndBrokenAnswers_data();
    void dropsMissingAndBrokenAnswers();
    void cutBinaryReplyReadsZeros();
    void nonStringJsonValues();
    void jsonWithoutMacKeepsFirst();
    void bridgeIdentification_data();
    void bridgeIdentification();
    void rangeScanReachesRoutedSubnet();
    void rangeAndBroadcastGiveOneRecord();

private:
    const labsim::LabDevice& labDevice(const QString& name) const;

    labsim::Lab lab;
    QList<Device_t> broadcastResult;
    QList<Device_t> rangeResult;
};

// The reference points into lab.devices and holds as long as that list is left alone. qFatal does
// not return: a name that is not in the lab ends the whole test program instead of failing one
// row.
const labsim::LabDevice& TestE2eFaults::labDevice(const QString& name) const {
    for (const labsim::LabDevice& device : lab.devices) {
        if (device.name == name)
            return device;
    }
    qFatal("no lab device named %s", qPrintable(name));
}

void TestE2eFaults::initTestCase() {
    E2E_PREPARE(lab);
    Client client;
    configure(client);
    // The range scan first: it asks nothing of the late devices of the broadcast domain, whose answers would
    // otherwise still be on their way.
    client.options.sendUnicast = true;
    client.options.startIp = QHostAddress(QStringLiteral("10.78.0.1"));
    client.options.endIp = QHostAddress(QStringLiteral("10.78.0.20"));
    rangeResult = scan(client, {});
    // The same Client serves both scans, so the range has to be switched off again before the
    // broadcast scan.
    client.options.sendUnicast = false;
    broadcastResult = scan(client, testnet::hostInterfaces());
}

void TestE2eFaults::duplicateMacKeepsFirst() {
    E2E_VERIFY_RECORD(broadcastResult, labDevice(QStringLiteral("first of a MAC")));
}

void TestE2eFaults::secondAnswerCollapses() {
    E2E_VERIFY_RECORD(broadcastResult, labDevice(QStringLiteral("answers twice")));
}

void TestE2eFaults::dropsMissingAndBrokenAnswers_data() {
    QTest::addColumn<QString>("name");
    // Each row name is also the name of a lab device, which the test looks up by it.
    for (const char* name : {"never answers", "answers late", "wrong prefix", "cut JSON", "bridge with a short reply"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestE2eFaults::dropsMissingAndBrokenAnswers() {
    QFETCH(QString, name);
    QCOMPARE(labexpect::countMac(broadcastResult, labDevice(name).mac), 0);
}

// A binary reply that is cut short still gives a record, unlike the cut JSON above: the fields
// that arrived keep their values and the others read as zeros.
void TestE2eFaults::cutBinaryReplyReadsZeros() {
    const Device_t* found = labexpect::findByMac(broadcastResult, labDevice(QStringLiteral("cut binary")).mac);
    QVERIFY(found);
    QCOMPARE(found->code, QStringLiteral("2100"));
    QCOMPARE(found->group, QStringLiteral("SYLVEX"));
    QCOMPARE(found->ip, QStringLiteral("0.0.0.0"));
    QCOMPARE(found->netmask, QStringLiteral("0.0.0.0"));
    QCOMPARE(found->firmwareVersion, QStringLiteral("0.0.00"));
}

void TestE2eFaults::nonStringJsonValues() {
    const labsim::LabDevice& device = labDevice(QStringLiteral("numbers in JSON"));
    E2E_VERIFY_RECORD(broadcastResult, device);
    const Device_t* found = labexpect::findByMac(broadcastResult, device.mac);
    // A null and an empty QString compare equal, so this asks for no text at all in the field.
    QCOMPARE(found->dhcp, QString());
    // One map for each extra entry, in list order. TEMP must stay in the list with an empty value
    // rather than disappear.
    const QList<QMap<QString, QString>> extra{{{QStringLiteral("NOTE"), QStringLiteral("spare")}},
                                              {{QStringLiteral("TEMP"), QString()}}};
    QCOMPARE(found->extraInfo, extra);
}

void TestE2eFaults::jsonWithoutMacKeepsFirst() {
    // Records without a MAC all share the empty string as their key, so several such answers leave
    // one record, here the AMC110.
    QCOMPARE(labexpect::countMac(broadcastResult, QString()), 1);
    QCOMPARE(labexpect::findByMac(broadcastResult, QString())->moduleId, QStringLiteral("AMC110"));
}

void TestE2eFaults::bridgeIdentification_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("group");

    // A bridge that cannot be identified in time still gets a record, with code 4100 and no group.
    // Another model keeps 4100 but gets a group, and LUMA-DRIVER moves to 4200.
    QTest::newRow("refused") << "bridge refusing TCP"
                             << "4100"
                             << "";
    QTest::newRow("silent") << "bridge silent on TCP"
                            << "4100"
                            << "";
    QTest::newRow("lower-case #mver") << "bridge in lower case"
                                      << "4100"
                                      << "";
    QTest::newRow("other model, three fields") << "bridge of another model"
                                               << "4100"
                                               << "xPort";
    QTest::newRow("LUMA-DRIVER") << "LUMA-DRIVER"
                                 << "4200"
                                 << "LUMA-DRIVER";
    QTest::newRow("query answered twice") << "bridge answering twice"
                                          << "4200"
                                          << "LUMA-DRIVER";
    QTest::newRow("late identification") << "bridge answering TCP late"
                                         << "4100"
                                         << "";
}

void TestE2eFaults::bridgeIdentification() {
    QFETCH(QString, name);
    QFETCH(QString, code);
    QFETCH(QString, group);

    const labsim::LabDevice& device = labDevice(name);
    E2E_VERIFY_RECORD(broadcastResult, device);
    const Device_t* found = labexpect::findByMac(broadcastResult, device.mac);
    QCOMPARE(found->code, code);
    QCOMPARE(found->group, group);
    // Netmask, gateway and dhcp are the same for every row, however the identification went, so
    // they need no columns.
    QCOMPARE(found->netmask, QStringLiteral("255.255.255.0"));
    QCOMPARE(found->gateway, QStringLiteral("192.168.0.1"));
    QCOMPARE(found->dhcp, QStringLiteral("NA"));
}

void TestE2eFaults::rangeScanReachesRoutedSubnet() {
    E2E_VERIFY_RECORD(rangeResult, labDevice(QStringLiteral("routed power supply")));
    // Only the first datagram from an address counts: the changed second copy is never decoded, and a broken
    // first one hides the good second one.
    const labsim::LabDevice& twice = labDevice(QStringLiteral("routed, second answer differs"));
    E2E_VERIFY_RECORD(rangeResult, twice);
    QCOMPARE(labexpect::countMac(rangeResult, labsim::secondCopy(twice).mac), 0);
    QCOMPARE(labexpect::countMac(rangeResult, labDevice(QStringLiteral("routed, first answer broken")).mac), 0);
    // Nothing of the broadcast domain: no interface was given.
    QCOMPARE(rangeResult.size(), 2);
}

void TestE2eFaults::rangeAndBroadcastGiveOneRecord() {
    const labsim::LabDevice& device = labDevice(QStringLiteral("first of a MAC"));
    Client client;
    configure(client);
    client.options.sendUnicast = true;
    // Start and end are the same address, a range of one. The device is asked through the range
    // and through the broadcast, and both answers must end in one record.
    client.options.startIp = device.ip;
    client.options.endIp = device.ip;
    const QList<Device_t> result = scan(client, testnet::hostInterfaces());
    E2E_VERIFY_RECORD(result, device);
}

QTEST_GUILESS_MAIN(TestE2eFaults)
#include "tst_e2e_faults.moc"
