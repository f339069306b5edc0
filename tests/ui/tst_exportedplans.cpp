// What the window exports is a plan kelvora-cli check accepts: File > Export Device List… and the table dialog's
// Export…, read back by the drift check, find the devices they were made from as planned.
#include "netconfig/driftcheck.h"
#include "testsupport/filedialoganswerer.h"
#include "ui/mainwindow.h"
#include "ui/newnetwsettings.h"
#include "uitestenv.h"

#include <QAction>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// Only the code, MAC, address and DHCP text differ between the devices; the remaining fields are
// fixed or derived. The serial number takes the last two characters of the MAC, so
// 02:00:00:00:00:01 gives SN-01.
Device_t device(const char* code, const char* mac, const char* ip, const char* dhcp) {
    Device_t made;
    made.code = QString::fromLatin1(code);
    made.moduleId = QStringLiteral("M-%1").arg(made.code);
    made.group = QStringLiteral("Group %1").arg(made.code);
    made.serialNumber = QStringLiteral("SN-%1").arg(QString::fromLatin1(mac).right(2));
    made.firmwareVersion = QStringLiteral("1.4.2");
    made.mac = QString::fromLatin1(mac);
    made.ip = QString::fromLatin1(ip);
    made.netmask = QStringLiteral("255.255.255.0");
    made.gateway = QStringLiteral("10.77.0.254");
    made.dhcp = QString::fromLatin1(dhcp);
    return made;
}

// What a lab shows: DHCP on and off, a bridge that reports no mask, gateway or DHCP, text a CSV file must quote.
QList<Device_t> scanned() {
    QList<Device_t> devices{device("1100", "02:00:00:00:00:01", "10.77.0.30", "0"),
                            device("1900", "02:00:00:00:00:02", "10.77.0.31", "1"),
                            device("4200", "00:20:4A:00:00:03", "10.77.0.32", "NA"),
                            device("2100", "02:00:00:00:00:04", "10.77.0.33", "Unknown")};
    // DHCP is already NA for this bridge. With mask and gateway NA as well, the test shows that
    // values a device does not report survive the export and still count as planned.
    devices[2].netmask = devices[2].gateway = QStringLiteral("NA");
    devices[3].group = QStringLiteral("SYLVEX \"rack 2\", left");
    devices[3].description = QStringLiteral("Beamline, position monitor");
    devices[3].extraInfo = {{{QStringLiteral("NOTE"), QStringLiteral("a;b")}}};
    return devices;
}

} // namespace

class TestExportedPlans : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exported_data();
    void exported();

private:
    QTemporaryDir home;
    std::unique_ptr<MainWindow> window;
};

void TestExportedPlans::initTestCase() {
    useTemporaryHome(home);
}

// Qt Test calls this before each data row, so the File menu row and the table dialog row each
// start with a window of their own.
void TestExportedPlans::init() {
    MainWindowTimings timings;
    timings.logoPageMs = 10;
    window = std::make_unique<MainWindow>(nullptr, timings);
    // No scan may run here: the devices come from showDevices.
    childNamed<QPushButton>(window.get(), "scanBtn")->setEnabled(false);
    window->showDevices(scanned());
}

void TestExportedPlans::cleanup() {
    window.reset();
}

void TestExportedPlans::exported_data() {
    QTest::addColumn<bool>("tableDialog");
    QTest::addColumn<bool>("firmwareChecked");

    // The second value tells whether the exported plan fixes the firmware version: a later version
    // is a deviation for the device list, but not for the table dialog's export.
    QTest::newRow("File > Export Device List") << false << true;
    QTest::newRow("table dialog, Export") << true << false;
}

void TestExportedPlans::exported() {
    QFETCH(bool, tableDialog);
    QFETCH(bool, firmwareChecked);
    const QString path = home.filePath(QStringLiteral("exported.csv"));
    // Both rows write to the same path. Without the removal, an export that writes nothing would
    // pass on the file the row before it left.
    QFile::remove(path);
    if (tableDialog) {
        childNamed<QAction>(window.get(), "actionAdvanced_network_config")->trigger();
        NewNetwSettings* dialog = window->findChildren<NewNetwSettings*>().constLast();
        QVERIFY(answerFileDialog(
            path, [dialog] { QMetaObject::invokeMethod(childNamed<QPushButton>(dialog, "exportBtn"), "released"); }));
    } else {
        QVERIFY(answerFileDialog(path,
                                 [this] { childNamed<QAction>(window.get(), "actionExport_device_list")->trigger(); }));
    }

    QString why;
    // Reading can fail in two ways: no plan at all, explained in why, or a plan whose rows have
    // problems. Both are checked before the rows are used.
    const std::optional<netconfig::DriftPlan> plan = netconfig::readDriftPlanFile(path, &why);
    QVERIFY2(plan, qPrintable(why));
    QStringList problems;
    for (const netconfig::PlanProblem& problem : plan->problems)
        problems.append(problem.toString());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    // The loop below would pass without a single check on a plan with no rows, so the number of
    // rows is compared first.
    QCOMPARE(plan->rows.size(), scanned().size());
    for (const netconfig::DeviceReport& report : netconfig::checkDrift(plan->rows, scanned()))
        QVERIFY2(report.asPlanned(), qPrintable(report.mac + QStringLiteral(": ") + report.text()));

    // The plan holds what the devices report: a device that changed since is found out.
    QList<Device_t> later = scanned();
    later[0].ip = QStringLiteral("10.77.0.130");
    later[1].firmwareVersion = QStringLiteral("1.5.0");
    const QList<netconfig::DeviceReport> reports = netconfig::checkDrift(plan->rows, later);
    QCOMPARE(reports.at(0).text(), QStringLiteral("address 10.77.0.130, planned 10.77.0.30"));
    // For the device list firmwareChecked is true and the report must not be as planned; for the
    // table dialog the same change of version goes unmentioned.
    QCOMPARE(reports.at(1).asPlanned(), !firmwareChecked);
}

QTEST_MAIN(TestExportedPlans)
#include "tst_exportedplans.moc"
