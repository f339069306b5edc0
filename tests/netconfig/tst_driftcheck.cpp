// The drift check without the network: which plans are read and how, and what a scan is found to differ in.
#include "netconfig/driftcheck.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace netconfig;

namespace {

// A device whose values equal those of planned(), so with the same MAC and address the two compare
// as planned and a test changes just what it is about. The group here is what the plan calls the
// family.
Device_t scanned(const char* mac, const char* ip) {
    Device_t device;
    device.code = QStringLiteral("1100");
    device.group = QStringLiteral("MERIDIAN-1100");
    device.serialNumber = QStringLiteral("21Y05W201");
    device.firmwareVersion = QStringLiteral("1.4.2");
    device.mac = QString::fromLatin1(mac);
    device.ip = QString::fromLatin1(ip);
    device.netmask = QStringLiteral("255.255.255.0");
    device.gateway = QStringLiteral("10.77.0.254");
    device.dhcp = QStringLiteral("0");
    return device;
}

// Leaves DHCP and firmware empty, which means they are not checked. The line is 2, as for the
// first row below a header.
DriftPlanRow planned(const char* mac, const char* ip) {
    DriftPlanRow row;
    row.line = 2;
    row.family = QStringLiteral("MERIDIAN-1100");
    row.serialNumber = QStringLiteral("21Y05W201");
    row.mac = QString::fromLatin1(mac);
    row.ip = QString::fromLatin1(ip);
    row.netmask = QStringLiteral("255.255.255.0");
    row.gateway = QStringLiteral("10.77.0.254");
    return row;
}

// Reduces a report to its stable keys, such as "address" or "shared-address", in the order in
// which the report lists them.
QStringList keys(const DeviceReport& report) {
    QStringList result;
    for (const Difference& difference : report.differences)
        result.append(driftKey(difference.drift));
    return result;
}

QStringList problemTexts(const DriftPlan& plan) {
    QStringList texts;
    for (const PlanProblem& problem : plan.problems)
        texts.append(problem.toString());
    return texts;
}

} // namespace

// Follows the drift check through its stages: reading plan text, refusing what is no plan, and
// comparing rows with scanned devices.
class TestDriftCheck : public QObject {
    Q_OBJECT

private slots:
    void readsPlans_data();
    void readsPlans();
    void refusesWhatCannotBeChecked_data();
    void refusesWhatCannotBeChecked();
    void planThatIsNoRegularFile_data();
    void planThatIsNoRegularFile();
    void comparesEachValue_data();
    void comparesEachValue();
    void devicesOutsideThePlanAndSharedAddresses();
};

// Each text holds one data row. The expected list has a fixed order of eight values, whatever the
// order of the columns in the text.
void TestDriftCheck::readsPlans_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("first"); // family, serial, MAC, IP, mask, gateway, DHCP, firmware of row 1
    QTest::addColumn<int>("line");

    QTest::newRow("address plan, as the table dialog exports it")
        << QByteArray("Family,Serial Number,MAC Address,IP Address,Subnet Mask,Gateway\r\n"
                      "TORMA-Bi-1K5,22Y14W010,02:4B:56:19:00:01,10.77.0.101,255.255.255.0,10.77.0.1\r\n")
        << QStringList{"TORMA-Bi-1K5",
                       "22Y14W010",
                       "02:4B:56:19:00:01",
                       "10.77.0.101",
                       "255.255.255.0",
                       "10.77.0.1",
                       "",
                       ""}
        << 2;
    // Spaces around values are removed, but the MAC keeps its dashes and small letters: reading
    // does not rewrite it, and comparing has to cope with both forms.
    QTest::newRow("no header, semicolons, spaces")
        << QByteArray(" ; ;02-4b-56-19-00-01 ; 10.77.0.101;;\n")
        << QStringList{"", "", "02-4b-56-19-00-01", "10.77.0.101", "", "", "", ""} << 1;
    // A header may name a part of the columns; those left out come back empty. The word "off" is
    // turned into "0", the form a scanned device uses.
    QTest::newRow("with Firmware and DHCP, in any order, names in any case")
        << QByteArray("mac address,dhcp,FIRMWARE,IP Address\n02:4B:56:19:00:01,off,3.3.0,10.77.0.101\n")
        << QStringList{"", "", "02:4B:56:19:00:01", "10.77.0.101", "", "", "0", "3.3.0"} << 2;
    // Columns are found by name here, and those the check has no use for are passed over. The
    // quoted comma in the description must not shift the fields after it. "NA" is accepted for
    // mask, gateway and DHCP, where other text that is no address or flag is a problem.
    QTest::newRow("device list, as File > Export Device List writes it")
        << QByteArray("code,moduleId,group,description,brand,serialNumber,firmwareVersion,mac,ip,netmask,gateway,dhcp,"
                      "extraInfo\r\n"
                      "4200,LUMA-DRIVER,LUMA-DRIVER,\"Driver, bridged\",,LD21Y05W205,2.1.0,00:20:4A:C1:42:05,"
                      "10.77.0.15,NA,NA,NA,\"[{\"\"TEMP\"\":\"\"41\"\"}]\"\r\n")
        << QStringList{"LUMA-DRIVER", "LD21Y05W205", "00:20:4A:C1:42:05", "10.77.0.15", "NA", "NA", "NA", "2.1.0"} << 2;
    QTest::newRow("DHCP words") << QByteArray("MAC Address,DHCP\n02:4B:56:19:00:01,TRUE\n")
                                << QStringList{"", "", "02:4B:56:19:00:01", "", "", "", "1", ""} << 2;
}

// A plan that reads cleanly has no problems, so the texts are printed if there are any. The single
// row is checked before constFirst, which needs a list that is not empty.
void TestDriftCheck::readsPlans() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, first);
    QFETCH(int, line);
    const DriftPlan plan = readDriftPlan(text);
    QVERIFY2(plan.problems.isEmpty(), qPrintable(problemTexts(plan).join(QLatin1Char('\n'))));
    QCOMPARE(plan.rows.size(), 1);
    const DriftPlanRow& row = plan.rows.constFirst();
    QCOMPARE(
        (QStringList{row.family, row.serialNumber, row.mac, row.ip, row.netmask, row.gateway, row.dhcp, row.firmware}),
        first);
    QCOMPARE(row.line, line);
}

// Unlike an address plan, a row with a value that cannot be read is dropped here. The "rows"
// column shows what is left.
void TestDriftCheck::refusesWhatCannotBeChecked_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<int>("rows");

    const QByteArray header("Family,Serial Number,MAC Address,IP Address,Subnet Mask,Gateway\n");
    // Five pairs are not a MAC. The empty mask and gateway are no problem, so one text is
    // expected.
    QTest::newRow("MAC that does not read")
        << header + ",,02:4B:56:19:00,10.77.0.101,,\n"
        << QStringList{"line 2: the MAC Address \"02:4B:56:19:00\" cannot be read"} << 0;
    // Each bad value of a row gets its own problem; reading does not stop at the first.
    QTest::newRow("address, mask, gateway that are none")
        << header + ",,02:4B:56:19:00:01,10.77.0.300,255.255.255,gw\n"
        << QStringList{"line 2: IP Address \"10.77.0.300\" is not an IPv4 address",
                       "line 2: Subnet Mask \"255.255.255\" is not an IPv4 address",
                       "line 2: Gateway \"gw\" is not an IPv4 address"}
        << 0;
    QTest::newRow("DHCP that is no flag")
        << QByteArray("MAC Address,DHCP\n02:4B:56:19:00:01,maybe\n")
        << QStringList{"line 2: DHCP \"maybe\" is none of 1, 0, on, off, true, false"} << 0;
    // The MACs are compared by value, so dashes and colons make no difference. The first row stays
    // and the repeated one is dropped.
    QTest::newRow("one device twice, written two ways")
        << header + ",,02:4B:56:19:00:01,10.77.0.101,,\n,,02-4b-56-19-00-01,10.77.0.102,,\n"
        << QStringList{"line 3: the device 02-4b-56-19-00-01 has a row on line 2 already"} << 1;
    QTest::newRow("one address twice, written two ways")
        << header + ",,02:4B:56:19:00:01,10.77.0.101,,\n,,02:4B:56:19:00:02,010.077.000.101,,\n"
        << QStringList{"line 3: the IP Address 010.077.000.101 is given on line 2 already"} << 1;
    // The row is kept although the plan has a problem. A caller must therefore look at the
    // problems and not take the presence of rows as success.
    QTest::newRow("unknown column: a typing slip is never ignored")
        << QByteArray("MAC Address,Firmwre\n02:4B:56:19:00:01,3.3.0\n")
        << QStringList{"line 1: the column \"Firmwre\" is none of Family, Serial Number, MAC Address, IP Address, "
                       "Subnet Mask, Gateway, DHCP, Firmware"}
        << 1;
    // Without a header the six columns of an address plan are assumed, so a seventh value has no
    // name and the row is dropped.
    QTest::newRow("seven fields without a header")
        << QByteArray(",,02:4B:56:19:00:01,10.77.0.101,,,3.3.0\n")
        << QStringList{"line 1: more than six fields: a header line names the Firmware and DHCP columns"} << 0;
    QTest::newRow("more fields than the header") << QByteArray("MAC Address\n02:4B:56:19:00:01,10.77.0.101\n")
                                                 << QStringList{"line 2: more fields than the header names"} << 0;
    // Just the start is given, as the comparison is by prefix: the line number matters here, not
    // the wording.
    QTest::newRow("quote never closed") << header + ",,02:4B:56:19:00:01,10.77.0.101,,\n\"open,,\n"
                                        << QStringList{"line 3: "} << 1;
}

void TestDriftCheck::refusesWhatCannotBeChecked() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, problems);
    QFETCH(int, rows);
    const DriftPlan plan = readDriftPlan(text);
    const QStringList found = problemTexts(plan);
    // Comes before the loop because a failing QCOMPARE leaves the function, which keeps
    // found.at(i) within range.
    QCOMPARE(found.size(), problems.size());
    for (qsizetype i = 0; i < problems.size(); ++i)
        QVERIFY2(found.at(i).startsWith(problems.at(i)), qPrintable(found.at(i)));
    QCOMPARE(plan.rows.size(), rows);
}

// The reason is compared word for word, so each kind of path must be told apart and not end in a
// general read error.
void TestDriftCheck::planThatIsNoRegularFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("folder") << "folder"
                            << "a folder, not a file";
    QTest::newRow("FIFO without a writer") << "fifo"
                                           << "a pipe (FIFO), not a regular file";
}

// Refused at once: a FIFO without a writer would hold `check` for ever. Should the read wait anyway, a writer comes
// after a few seconds, so that the test fails on the result rather than by hanging.
void TestDriftCheck::planThatIsNoRegularFile() {
    QFETCH(QString, kind);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The folder case uses the temporary folder itself as the path; the FIFO is made inside it and
    // goes away with it.
    QString path = folder.path();
    if (kind == QLatin1String("fifo")) {
        path = folder.filePath(QStringLiteral("plan.fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    // Written by this thread and read by the rescue thread, hence atomic.
    std::atomic<bool> done{false};
    // The thread owns a copy of the path but refers to "done", so it has to be joined before the
    // function ends. No QVERIFY or QCOMPARE may stand between here and join(): on failure it would
    // return and destroy a running thread, which ends the whole program.
    std::thread rescue([&done, fifo = QFile::encodeName(path)] {
        for (int waitedMs = 0; !done; waitedMs += 50) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // The first attempt comes after 61 pauses, about three seconds, and is then repeated
            // every 50 ms. A prompt refusal sets "done" long before that, so the writer does not
            // interfere.
            if (waitedMs < 3000)
                continue;
            // Fails while nobody reads; succeeds once a reader waits in open().
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            // Closing at once gives a waiting reader the end of the file, so its read returns with
            // nothing.
            if (fd >= 0)
                ::close(fd);
        }
    });
    QString reason;
    const std::optional<DriftPlan> plan = readDriftPlanFile(path, &reason);
    // Set after the read has returned, so the rescue covers the whole call. The thread notices
    // within one pause of 50 ms.
    done = true;
    rescue.join();
    // The checks wait until the thread is joined, as they may leave the function.
    QVERIFY2(!plan, "read as a plan");
    QTEST(reason, "why");
}

// Each case starts from a pair that agrees and changes one side. The expected keys and the text
// are given separately, since one is for programs and the other for people.
void TestDriftCheck::comparesEachValue_data() {
    QTest::addColumn<DriftPlanRow>("row");
    QTest::addColumn<Device_t>("device");
    QTest::addColumn<QStringList>("drift");
    QTest::addColumn<QString>("text");

    const DriftPlanRow row = planned("02:4B:56:C1:11:01", "10.77.0.11");
    const Device_t device = scanned("02:4B:56:C1:11:01", "10.77.0.11");
    QTest::newRow("as planned") << row << device << QStringList{} << "as planned";
    // Small letters and dashes in the MAC and padded numbers in the address are the same values,
    // so they are no drift.
    DriftPlanRow sameOtherwise = row;
    sameOtherwise.mac = QStringLiteral("02-4b-56-c1-11-01");
    sameOtherwise.ip = QStringLiteral("010.077.000.011");
    QTest::newRow("MAC and address written otherwise") << sameOtherwise << device << QStringList{} << "as planned";
    // Just the MAC is set, which is enough to find the device. All the other values are left
    // unjudged.
    DriftPlanRow sparse;
    sparse.line = 2;
    sparse.mac = row.mac;
    QTest::newRow("empty values are not checked") << sparse << device << QStringList{} << "as planned";

    Device_t moved = device;
    moved.ip = QStringLiteral("10.77.0.12");
    QTest::newRow("address") << row << moved << QStringList{"address"} << "address 10.77.0.12, planned 10.77.0.11";
    Device_t masked = device;
    masked.netmask = QStringLiteral("255.255.0.0");
    QTest::newRow("mask") << row << masked << QStringList{"netmask"} << "mask 255.255.0.0, planned 255.255.255.0";
    Device_t routed = device;
    routed.gateway = QStringLiteral("10.77.0.1");
    QTest::newRow("gateway") << row << routed << QStringList{"gateway"} << "gateway 10.77.0.1, planned 10.77.0.254";
    DriftPlanRow withDhcp = row;
    // The flag is "0" or "1" on both sides, but the text says "off" and "on".
    withDhcp.dhcp = QStringLiteral("0");
    Device_t onDhcp = device;
    onDhcp.dhcp = QStringLiteral("1");
    QTest::newRow("DHCP") << withDhcp << onDhcp << QStringList{"dhcp"} << "DHCP on, planned off";
    // The device uses DHCP, yet the plan leaves that value empty, so it is no drift.
    QTest::newRow("DHCP not in the plan") << row << onDhcp << QStringList{} << "as planned";
    DriftPlanRow withFirmware = row;
    withFirmware.firmware = QStringLiteral("1.5.0");
    QTest::newRow("firmware") << withFirmware << device << QStringList{"firmware"} << "firmware 1.4.2, planned 1.5.0";
    // The family of the plan is compared with the group of the device, not with its code.
    DriftPlanRow otherFamily = row;
    otherFamily.family = QStringLiteral("OMBRA-1200");
    QTest::newRow("family") << otherFamily << device << QStringList{"family"}
                            << "family MERIDIAN-1100, planned OMBRA-1200";
    DriftPlanRow otherSerial = row;
    otherSerial.serialNumber = QStringLiteral("21Y05W299");
    QTest::newRow("serial number") << otherSerial << device << QStringList{"serial-number"}
                                   << "serial number 21Y05W201, planned 21Y05W299";
    // Starts from the moved device, so address, gateway and firmware differ together. The report
    // lists them in that order, whichever was changed first, and joins them with semicolons.
    Device_t everything = moved;
    everything.firmwareVersion = QStringLiteral("1.3.9");
    everything.gateway = QStringLiteral("10.77.0.1");
    QTest::newRow("several at once") << withFirmware << everything << QStringList{"address", "gateway", "firmware"}
                                     << "address 10.77.0.12, planned 10.77.0.11; gateway 10.77.0.1, planned "
                                        "10.77.0.254; firmware 1.3.9, planned 1.5.0";
    // Another device sits at the planned address. Rows are matched by MAC, so the planned device
    // is missing and has not merely changed its MAC.
    Device_t other = scanned("02:4B:56:C1:11:02", "10.77.0.11");
    QTest::newRow("missing") << row << other << QStringList{"missing"} << "missing (planned at 10.77.0.11)";
}

// The report for the plan row comes first, so that one is examined. In the "missing" case the
// device outside the plan is not looked at here.
void TestDriftCheck::comparesEachValue() {
    QFETCH(DriftPlanRow, row);
    QFETCH(Device_t, device);
    QFETCH(QStringList, drift);
    QFETCH(QString, text);
    const QList<DeviceReport> reports = checkDrift({row}, {device});
    QVERIFY(!reports.isEmpty());
    const DeviceReport& report = reports.constFirst();
    QCOMPARE(report.line, row.line);
    QCOMPARE(keys(report), drift);
    QCOMPARE(report.text(), text);
    // A report is as planned exactly when it lists no differences.
    QCOMPARE(report.asPlanned(), drift.isEmpty());
}

void TestDriftCheck::devicesOutsideThePlanAndSharedAddresses() {
    DriftPlanRow first = planned("02:4B:56:C1:11:01", "10.77.0.30");
    DriftPlanRow gone = planned("02:4B:56:C1:11:09", "10.77.0.39");
    gone.line = 3;
    // The planned device comes third in the scan on purpose, so that its report being first shows
    // that plan rows lead.
    const QList<Device_t> devices{
        scanned("02:4B:56:C1:11:03", "10.77.0.33"), scanned("02:4B:56:C1:11:02", "10.77.0.30"),
        scanned("02:4B:56:C1:11:01", "10.77.0.30"), scanned("02:4B:56:C1:11:04", "10.77.0.30")};
    const QList<DeviceReport> reports = checkDrift({first, gone}, devices);
    // Two plan rows and three devices outside the plan make five; the planned device that was
    // found is not reported a second time.
    QCOMPARE(reports.size(), 5);
    // Plan rows first, in the plan's order; then the others as the scan found them.
    QCOMPARE(reports.at(0).mac, QStringLiteral("02:4B:56:C1:11:01"));
    QCOMPARE(keys(reports.at(0)), QStringList{"shared-address"});
    // The device has its planned address and is still reported. The text names the others at that
    // address and leaves out the device itself.
    QCOMPARE(reports.at(0).text(), QStringLiteral("address shared with 02:4B:56:C1:11:02, 02:4B:56:C1:11:04"));
    QCOMPARE(reports.at(1).mac, QStringLiteral("02:4B:56:C1:11:09"));
    QCOMPARE(keys(reports.at(1)), QStringList{"missing"});
    // For a missing device the address stays empty: it is the one found by the scan, and the
    // planned one appears in the text instead.
    QVERIFY(reports.at(1).ip.isEmpty());
    QCOMPARE(reports.at(2).mac, QStringLiteral("02:4B:56:C1:11:03"));
    QCOMPARE(reports.at(2).line, 0);
    QCOMPARE(keys(reports.at(2)), QStringList{"not-in-plan"});
    QCOMPARE(reports.at(3).mac, QStringLiteral("02:4B:56:C1:11:02"));
    // One device can have both differences. Sharing is found among all scanned devices, whether or
    // not the plan names them.
    QCOMPARE(keys(reports.at(3)), (QStringList{"not-in-plan", "shared-address"}));
    QCOMPARE(reports.at(3).text(),
             QStringLiteral("not in the plan; address shared with 02:4B:56:C1:11:01, 02:4B:56:C1:11:04"));
    // The last three reports follow the scan, 03, 02, 04, and are not sorted by MAC.
    QCOMPARE(reports.at(4).mac, QStringLiteral("02:4B:56:C1:11:04"));
}

QTEST_GUILESS_MAIN(TestDriftCheck)
#include "tst_driftcheck.moc"
