// kelvora-cli check and scan --format prometheus as whole programs against drift-lab.json, inside
// tools/netns-run.sh: one device of each drift kind against one plan, a plan made from a scan, plans that cannot be
// used, and the Prometheus file a node_exporter collector reads.
#include "discovery/catalog.h"
#include "testsupport/e2efixture.h"
#include "testsupport/labcapture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Milliseconds, given to each run as --time. prometheusFileMatchesTheLab relies on it: its lower
// bound of 0.8 seconds for the reported duration is this value, so the two must change together.
const QString kScanTime = QStringLiteral("800");

// What one finished run left behind. A status of -1 stands for a run that did not end by itself,
// and since no test expects -1, a timeout or a crash fails the status comparison.
struct CliRun {
    int status = -1;
    QString out;
    QString err;
};

// One plan for the lab's first link: a row for each device but one, and one for a device the lab does not have.
const QByteArray kPlan = "Family,Serial Number,MAC Address,IP Address,Subnet Mask,Gateway,DHCP,Firmware\r\n"
                         ",21Y05W401,02:4B:56:D1:11:01,10.77.0.41,255.255.255.0,10.77.0.254,0,1.4.2\r\n"
                         ",,02:4B:56:D1:11:02,10.77.0.142,255.255.255.0,10.77.0.254,,\r\n"
                         ",,02:4B:56:D1:12:03,10.77.0.43,255.255.255.0,10.77.0.254,,\r\n"
                         ",,02:4B:56:D1:11:04,10.77.0.44,255.255.255.0,10.77.0.254,,\r\n"
                         ",,02:4B:56:D1:11:05,10.77.0.45,255.255.255.0,10.77.0.254,0,\r\n"
                         ",,02:4B:56:D1:11:06,10.77.0.46,255.255.255.0,10.77.0.254,,1.5.0\r\n"
                         ",,02:4B:56:D1:11:07,10.77.0.47,255.255.255.0,10.77.0.254,,\r\n"
                         ",,02:4B:56:D1:11:10,10.77.0.50,255.255.255.0,10.77.0.254,,\r\n";

// The labels of one kelvora_device_info line.
QMap<QString, QString> labelsOf(const QString& line) {
    // A line without any name="value" pair gives an empty map, and a name that occurs twice keeps
    // its last value.
    QMap<QString, QString> labels;
    // The value part accepts a backslash together with the character after it, so an escaped quote
    // inside a value does not end it early. The captured text keeps its backslashes; nothing is
    // unescaped here.
    static const QRegularExpression pair(QStringLiteral("(\\w+)=\"((?:[^\"\\\\]|\\\\.)*)\""));
    for (const QRegularExpressionMatch& match : pair.globalMatch(line))
        labels.insert(match.captured(1), match.captured(2));
    return labels;
}

} // namespace

// Each test starts the real program through run() and judges it by exit status, output and error
// text. The lab, the home folder and the capture are shared by all tests, so a test that counts
// requests has to empty the capture first, and files written by one test are still there for the
// next.
class TestCliFleet : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other slots; when a check in it fails, none of them run.
    void initTestCase();

    void checkReportsEachDrift();
    void checkFormats();
    void planFromAScanIsAsPlanned();
    // Qt Test pairs this with unusablePlanScansNothing by its _data suffix and runs that test once
    // for each row.
    void unusablePlanScansNothing_data();
    void unusablePlanScansNothing();
    void prometheusFileMatchesTheLab();
    void prometheusOutputNotWritable();

private:
    CliRun run(const QStringList& arguments) const;
    QString writeFile(const QString& name, const QByteArray& content) const;
    // The discovery requests that reached the lab since the last call.
    int requestsSent();

    labsim::Lab lab;
    // Holds the plans, the Prometheus folder and the program's own settings and state. It is
    // deleted with the test object.
    QTemporaryDir home;
    e2e::LabCapture capture;
};

void TestCliFleet::initTestCase() {
    E2E_PREPARE(lab);
    QVERIFY(home.isValid());
    QString why;
    QVERIFY2(capture.open(&why), qPrintable(why));
    // Called only for its side effect: whatever the capture already holds is taken out and not
    // counted later.
    requestsSent();
}

// Runs the program to its end with the given arguments plus the scan time, and returns its status
// and both streams. It makes no checks itself, so callers must compare the status before they rely
// on the output.
CliRun TestCliFleet::run(const QStringList& arguments) const {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME and both XDG folders point into the temporary folder, so the result does not depend on
    // the settings of whoever runs the test, and those settings are not touched.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KELVORA_CLI), arguments + QStringList{"--time", kScanTime});
    CliRun result;
    // False after 60 seconds, but also when the program could not be started. Either way the
    // caller gets status -1 and empty texts. The second wait lets the killed process end before
    // the QProcess is destroyed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // An exit code means something only after a normal exit, so a crash is turned into -1. The
    // output read up to then is still returned, which helps in the failure message.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// An existing file of that name is truncated, so tests can reuse plan.csv. The file is closed when
// the function returns, before the program is started on it. A failure ends the whole test
// program, because QVERIFY cannot be used in a function that returns a value.
QString TestCliFleet::writeFile(const QString& name, const QByteArray& content) const {
    const QString path = home.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Empties the capture and counts only datagrams that begin with the discovery request text; other
// traffic is ignored. A capture that cannot be read gives -1 rather than 0, so a test that expects
// no requests fails instead of passing by accident.
int TestCliFleet::requestsSent() {
    QString why;
    const auto taken = capture.takeNew(&why);
    if (!taken) {
        qWarning("%s", qPrintable(why));
        return -1;
    }
    return int(std::count_if(taken->cbegin(), taken->cend(), [](const labsim::CapturedDatagram& captured) {
        return captured.datagram.data.startsWith("MIRAvox Dev?");
    }));
}

void TestCliFleet::checkReportsEachDrift() {
    const QString plan = writeFile(QStringLiteral("plan.csv"), kPlan);
    // Restricted to lab0 because the plan covers that link only; devices of the other link would
    // be reported as not in the plan.
    const CliRun result = run({"check", plan, "--interface", "lab0", "--format", "json"});
    QCOMPARE(result.status, 1);
    // Ten reports are the eight plan rows plus the two devices found without a row. Only
    // 02:4B:56:D1:11:01 is without a difference, which leaves nine.
    QVERIFY2(result.err.contains(QStringLiteral("9 of 10 device(s) not as planned.")), qPrintable(result.err));

    QMap<QString, QStringList> drifts;
    QMap<QString, int> lines;
    // Output that is not a JSON array gives an empty array here, so the comparison of the maps
    // below fails.
    for (const QJsonValue& value : QJsonDocument::fromJson(result.out.toUtf8()).array()) {
        const QJsonObject report = value.toObject();
        QStringList kinds;
        for (const QJsonValue& difference : report.value(QLatin1String("differences")).toArray())
            kinds.append(difference.toObject().value(QLatin1String("drift")).toString());
        drifts.insert(report.value(QLatin1String("mac")).toString(), kinds);
        lines.insert(report.value(QLatin1String("mac")).toString(), report.value(QLatin1String("line")).toInt());
    }
    // Empty plan cells are not compared: the row of 02:4B:56:D1:11:02 leaves DHCP and firmware
    // blank and yields only "address". Where a device has two drifts, their order counts too.
    const QMap<QString, QStringList> expected{
        {"02:4B:56:D1:11:01", {}},
        {"02:4B:56:D1:11:02", {"address"}},
        {"02:4B:56:D1:12:03", {"netmask"}},
        {"02:4B:56:D1:11:04", {"gateway"}},
        {"02:4B:56:D1:11:05", {"dhcp"}},
        {"02:4B:56:D1:11:06", {"firmware"}},
        {"02:4B:56:D1:11:07", {"shared-address"}},
        {"02:4B:56:D1:11:10", {"missing"}},
        {"02:4B:56:D1:21:08", {"not-in-plan", "shared-address"}},
        {"02:4B:56:D1:11:09", {"not-in-plan"}},
    };
    // Compares keys as well as values, so a device too many or too few fails here. That also makes
    // sure the three MACs looked up next were reported.
    QCOMPARE(drifts, expected);
    QCOMPARE(lines.value(QStringLiteral("02:4B:56:D1:11:01")), 2);
    QCOMPARE(lines.value(QStringLiteral("02:4B:56:D1:11:10")), 9);
    QCOMPARE(lines.value(QStringLiteral("02:4B:56:D1:11:09")), 0);
}

// Runs the same plan through the table, which is what check prints without --format, and through
// CSV, and looks at the wording of each drift.
void TestCliFleet::checkFormats() {
    const QString plan = writeFile(QStringLiteral("plan.csv"), kPlan);
    const CliRun table = run({"check", plan, "--interface", "lab0"});
    QCOMPARE(table.status, 1);
    const QStringList rows = table.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One header and ten devices, the same ten as in the JSON report.
    QCOMPARE(rows.size(), 11);
    QVERIFY(rows.at(0).startsWith(QStringLiteral("LINE")));
    // The row whose MAC column holds the MAC, not the one that names it as sharing an address.
    const auto row = [&rows](const char* mac) {
        // Skips the first column, whatever it holds, and wants the MAC as the second. A search for
        // the MAC alone would find 02:4B:56:D1:21:08 twice, since the row of 02:4B:56:D1:11:07
        // names it at its end.
        const QStringList found = rows.filter(
            QRegularExpression(QStringLiteral("^\\S+ +%1 ").arg(QRegularExpression::escape(QLatin1String(mac)))));
        // No match, or more than one, gives an empty string, on which each startsWith and endsWith
        // check below fails.
        return found.size() == 1 ? found.constFirst() : QString();
    };
    QVERIFY(row("02:4B:56:D1:11:01").endsWith(QStringLiteral("as planned")));
    QVERIFY(row("02:4B:56:D1:11:02").endsWith(QStringLiteral("address 10.77.0.42, planned 10.77.0.142")));
    QVERIFY(row("02:4B:56:D1:12:03").endsWith(QStringLiteral("mask 255.255.0.0, planned 255.255.255.0")));
    QVERIFY(row("02:4B:56:D1:11:04").endsWith(QStringLiteral("gateway 10.77.0.1, planned 10.77.0.254")));
    QVERIFY(row("02:4B:56:D1:11:05").endsWith(QStringLiteral("DHCP on, planned off")));
    QVERIFY(row("02:4B:56:D1:11:06").endsWith(QStringLiteral("firmware 1.4.2, planned 1.5.0")));
    QVERIFY(row("02:4B:56:D1:11:07").endsWith(QStringLiteral("address shared with 02:4B:56:D1:21:08")));
    QVERIFY(row("02:4B:56:D1:11:10").endsWith(QStringLiteral("missing (planned at 10.77.0.50)")));
    // The table shows a dash where the device has no plan line; the JSON report has 0 there and
    // the CSV an empty cell.
    QVERIFY(row("02:4B:56:D1:11:09").startsWith(QStringLiteral("-")));

    const CliRun csvRun = run({"check", plan, "--interface", "lab0", "--format", "csv"});
    QCOMPARE(csvRun.status, 1);
    const QStringList csvLines = csvRun.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(csvLines.value(0), QStringLiteral("Line,MAC Address,IP Address,Family,Drift,Result"));
    QCOMPARE(csvLines.size(), 11);
    // Two drifts share one CSV row: the kinds are separated by a space and the explanations by a
    // semicolon, so no extra comma shifts the columns.
    QVERIFY(csvLines.contains(QStringLiteral(",02:4B:56:D1:21:08,10.77.0.47,SYLVEX,not-in-plan shared-address,"
                                             "not in the plan; address shared with 02:4B:56:D1:11:07")));
}

// Feeds the CSV of a scan back in as a plan, unchanged. This holds the columns that scan writes
// and the columns that check reads to one format.
void TestCliFleet::planFromAScanIsAsPlanned() {
    // The device list the scan writes is the same as File > Export Device List writes.
    const CliRun scan = run({"scan", "--interface", "lab1", "--format", "csv"});
    QCOMPARE(scan.status, 0);
    const QString plan = writeFile(QStringLiteral("scanned.csv"), scan.out.toUtf8());
    const CliRun check = run({"check", plan, "--interface", "lab1"});
    QVERIFY2(check.status == 0, qPrintable(check.out + check.err));
    QVERIFY2(check.err.contains(QStringLiteral("All 2 device(s) as planned.")), qPrintable(check.err));

    // The same plan seen from both links: the first link's devices are not in it.
    const CliRun wider = run({"check", plan});
    QCOMPARE(wider.status, 1);
    // The nine devices of lab0: the seven that match a row of kPlan and the two that do not. The
    // eighth row of kPlan names a device that is not there.
    QCOMPARE(wider.out.count(QStringLiteral("not in the plan")), 9);
}

void TestCliFleet::unusablePlanScansNothing_data() {
    QTest::addColumn<QByteArray>("content"); // empty: no such file
    QTest::addColumn<QStringList>("more");
    QTest::addColumn<QString>("err");

    QTest::newRow("no such file") << QByteArray() << QStringList{} << "no-such.csv: ";
    QTest::newRow("a row that cannot be checked")
        << QByteArray("MAC Address,IP Address\n02:4B:56:D1:11:01,10.77.0.41\n02:4B:56:D1:11,10.77.0.300\n")
        << QStringList{} << "line 3: the MAC Address \"02:4B:56:D1:11\" cannot be read";
    QTest::newRow("no rows") << QByteArray("MAC Address,IP Address\n") << QStringList{} << "holds no rows";
    // The plan itself is usable in this row, so only the format can be the reason for the refusal.
    QTest::newRow("format") << QByteArray("MAC Address\n02:4B:56:D1:11:01\n") << QStringList{"--format", "xml"}
                            << "--format: \"xml\" is none of table, json, csv";
}

void TestCliFleet::unusablePlanScansNothing() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, more);
    QFETCH(QString, err);
    // Drops the requests of earlier tests, so that the count at the end covers this run alone.
    requestsSent();
    // Empty content selects a path that no test creates; otherwise the file is written anew for
    // each row.
    const QString plan = content.isEmpty() ? home.filePath(QStringLiteral("no-such.csv"))
                                           : writeFile(QStringLiteral("unusable.csv"), content);
    const CliRun result = run(QStringList{"check", plan} + more);
    // Distinct from 1, which check returns when it ran and found drift.
    QCOMPARE(result.status, 2);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    QCOMPARE(requestsSent(), 0);
}

// Compares the written file with what the lab's own description predicts for each device, then
// lets promtool judge the format if it is installed.
void TestCliFleet::prometheusFileMatchesTheLab() {
    const QString folder = home.filePath(QStringLiteral("textfile"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("kelvora.prom"));
    // The second run finds the file of the first in place, so replacing an existing file is
    // covered as well as creating one.
    for (int i = 0; i < 2; ++i) {
        const CliRun result = run({"scan", "--format", "prometheus", "--output", path});
        QVERIFY2(result.status == 0, qPrintable(result.err));
        QVERIFY(result.out.isEmpty());
    }
    // Replaced whole: no temporary file is left beside it for the collector to read.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"kelvora.prom"});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();

    QMap<QString, QMap<QString, QString>> series;
    QMap<QString, int> perFamily;
    for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("kelvora_device_info{"))) {
            QVERIFY(line.endsWith(QStringLiteral("} 1")));
            const QMap<QString, QString> labels = labelsOf(line);
            series.insert(labels.value(QStringLiteral("mac")), labels);
        } else if (line.startsWith(QStringLiteral("kelvora_devices{"))) {
            // The number is taken after the last space, because family names such as "Power Supply
            // Systems" contain spaces themselves.
            perFamily.insert(labelsOf(line).value(QStringLiteral("family")),
                             line.section(QLatin1Char(' '), -1).toInt());
        }
    }
    // The series are keyed by MAC, so two lines with the same MAC would count once and show up as
    // a shortfall here.
    QCOMPARE(series.size(), lab.devices.size());
    // These families must be written even with a count of 0. Others enter the map through the
    // increment below, which starts a new key at 0.
    QMap<QString, int> expectedPerFamily{
        {"Power Supply Systems", 0}, {"Beamline", 0}, {"Current Transducers", 0}, {"MIRAvox Tools", 0}};
    // The program's default wait is used, since run() passes only the scan time and leaves this
    // one alone.
    const labexpect::ProbeWaits waits{ScanOptions().waitReadMs};
    for (const labsim::LabDevice& labDevice : lab.devices) {
        const Device_t expected = labexpect::expectedRecord(labDevice, waits);
        // A MAC that is not in the file gives an empty map, and the label comparisons then fail
        // against the expected values.
        const QMap<QString, QString> labels = series.value(labDevice.mac);
        QCOMPARE(labels.value(QStringLiteral("ip")), expected.ip);
        QCOMPARE(labels.value(QStringLiteral("model")), expected.group);
        QCOMPARE(labels.value(QStringLiteral("family")), catalogFamily(expected.code));
        QCOMPARE(labels.value(QStringLiteral("serial")), expected.serialNumber);
        QCOMPARE(labels.value(QStringLiteral("firmware")), expected.firmwareVersion);
        ++expectedPerFamily[catalogFamily(expected.code)];
    }
    QCOMPARE(perFamily, expectedPerFamily);
    QVERIFY(text.contains("\nkelvora_scan_answers_left_out 0\n"));
    static const QRegularExpression duration(QStringLiteral("\nkelvora_scan_duration_seconds (\\d+\\.\\d+)\n"));
    const QRegularExpressionMatch match = duration.match(QString::fromUtf8(text));
    QVERIFY(match.hasMatch());
    // The listening time at least, and the scan was not waiting on a silent bridge.
    QVERIFY(match.captured(1).toDouble() >= 0.8);
    QVERIFY(match.captured(1).toDouble() < 30);

    // Placed after the test's own checks, so that on a machine without promtool those have already
    // been made when the test is marked as skipped.
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        QSKIP("promtool is not installed (Debian package prometheus)");
    QProcess check;
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    QVERIFY(check.waitForStarted());
    check.write(text);
    // Sends end of file. promtool reads the metrics from standard input and would otherwise keep
    // waiting for more.
    check.closeWriteChannel();
    QVERIFY(check.waitForFinished(30000));
    QVERIFY2(check.exitCode() == 0,
             qPrintable(QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError())));
}

// The parent folder is never created, so the output cannot be opened. The error must name the full
// path, and the status is 1, not the 2 of an unusable plan.
void TestCliFleet::prometheusOutputNotWritable() {
    const QString path = home.filePath(QStringLiteral("no-such-folder/kelvora.prom"));
    const CliRun result = run({"scan", "--format", "prometheus", "--output", path});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains(path + QStringLiteral(" could not be written")), qPrintable(result.err));
}

// Provides an application object without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestCliFleet)
#include "tst_clifleet.moc"
