// kelvora-cli as a whole program against the simulated devices of cli-lab.json, inside tools/netns-run.sh: what it
// prints, what it sends (the lab's capture) and its exit statuses. It runs without a display and without a keyring.
#include "core/devicelist.h"
#include "core/journal.h"
#include "testsupport/e2efixture.h"
#include "testsupport/labcapture.h"
#include "testsupport/srecordfixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Long enough for a loaded machine; the program's other waits are its defaults.
const QString kScanTime = QStringLiteral("800");

// What one run left behind. The status is the exit code, or -1 for a run that was killed at its
// deadline or ended by a signal; no exit code is negative, so -1 matches none of the statuses the
// tests expect.
struct CliRun {
    int status = -1;
    QString out;
    QString err;
};

// The DHCP flag as `scan --format json` writes it: true and false for "1" and "0", null for anything else.
QString dhcpOfJson(const QJsonValue& value) {
    // Only a real JSON boolean gives "1" or "0"; a string "1" or a number 1 falls through to the
    // marker text below.
    if (value.isBool())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // A missing key reads as undefined, which isNull() does not accept, so it gets the marker text
    // too. No device has such a DHCP value, so the comparison with the expected record fails and
    // shows why.
    return value.isNull() ? QString() : QStringLiteral("(not true, false or null)");
}

// Puts an expected record through the same loss as the JSON output: "1" and "0" stay, any other
// text becomes empty, as null does when dhcpOfJson reads it back. Without it a device with an
// unusual flag would differ from its own correct output.
QString dhcpAsJsonShowsIt(const QString& dhcp) {
    return dhcp == QLatin1String("1") || dhcp == QLatin1String("0") ? dhcp : QString();
}

// The devices of `scan --format json`, read back with the field names of Device_t.
QList<Device_t> devicesOfJson(const QString& text, bool* valid) {
    // Text that does not parse, or whose top level is no array, sets *valid to false and gives an
    // empty list, because array() of such a document is empty. The caller has to look at *valid:
    // an empty list alone could also be a scan that found nobody.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    *valid = error.error == QJsonParseError::NoError && document.isArray();
    QList<Device_t> devices;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject object = value.toObject();
        Device_t device;
        // Field i is filled from the name at index i, so the order of fieldNames() has to be that
        // of field(). toString() gives an empty string for a missing key and for a value that is
        // no string.
        for (int i = 0; i < Device_t::fieldCount; ++i)
            *device.field(i) = object.value(devicelist::fieldNames().at(i)).toString();
        // Set after the loop, because a true or false read with toString() would come out empty.
        device.dhcp = dhcpOfJson(object.value(QStringLiteral("dhcp")));
        // Each property becomes an entry of its own, also when one object holds several:
        // [{"A":"1","B":"2"}] gives two entries, A and then B, the same as [{"A":"1"},{"B":"2"}].
        for (const QJsonValue& extra : object.value(QStringLiteral("extraInfo")).toArray()) {
            const QJsonObject property = extra.toObject();
            for (auto it = property.begin(); it != property.end(); ++it)
                device.extraInfo.append({{it.key(), it.value().toString()}});
        }
        devices.append(device);
    }
    return devices;
}

// The most devices whose update ran at the same time: each device's update spans its connections, as the
// simulator recorded when each began and ended ("<port> <began> <ended>" a line).
int mostAtOnce(const QList<QByteArray>& sessions) {
    // A sweep over time: each device adds +1 where its span begins and -1 where it ends, and the
    // highest running sum is the answer. Spans 10 to 14, 12 to 20 and 14 to 16 give the sums 1, 2,
    // 1, 2, 1, 0, so two ran at once.
    QList<QPair<double, int>> edges;
    for (const QByteArray& record : sessions) {
        // -1 means that no time was read yet, which works because the recorded times are not
        // negative.
        double began = -1;
        double ended = -1;
        for (const QByteArray& line : record.split('\n')) {
            // A line without exactly three fields is passed over; that covers the empty piece
            // which split() leaves after the last newline.
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() != 3)
                continue;
            // The earliest beginning and the latest end make one span: connections from 5 to 6 and
            // from 8 to 9 count as 5 to 9, gap included. One device therefore never counts twice,
            // however many connections its update takes.
            began = began < 0 ? fields.at(1).toDouble() : std::min(began, fields.at(1).toDouble());
            ended = std::max(ended, fields.at(2).toDouble());
        }
        // A record without a usable line adds no edge, so an empty file does not look like a
        // running update.
        if (began >= 0)
            edges << qMakePair(began, 1) << qMakePair(ended, -1);
    }
    // An update that ends at the moment another begins is not at the same time.
    std::sort(edges.begin(), edges.end());
    // The sum starts at 0 and returns to 0, since each +1 has its -1. Pairs sort by time first and
    // then by change, so at equal times the -1 is taken before the +1.
    int running = 0;
    int most = 0;
    for (const auto& [when, change] : std::as_const(edges))
        most = std::max(most, running += change);
    return most;
}

// Lower-case hex, 64 characters, the form in which the journal entries are compared.
QString sha256Of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Tells the messages that change a device's settings from the other datagrams in the capture, such
// as those of the scans that nearly each command here makes. The second prefix begins with zero
// bytes and so has to be a QByteArray with a length: as a plain C string it would end at once, and
// an empty prefix matches every datagram.
bool isConfigurationTraffic(const QByteArray& data) {
    return data.startsWith("MIRAvox Set:") || data.startsWith(QByteArray::fromHex("000000fc49502d5345545550"));
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    // A slot named after a test with _data fills the table of that test, which then runs once for
    // each row.
    void usage_data();
    void usage();
    // Compares each device with the lab's description, so it has to run before the slots that
    // readdress or update devices.
    void scanFormats();
    void scanOnOneInterface();
    void outputThatCannotBeWrittenFails_data();
    void outputThatCannotBeWrittenFails();
    void setIpMovesTheDevice();
    void setIpRefusedSendsNothing_data();
    void setIpRefusedSendsNothing();
    void setIpUnusualValueNeedsForce();
    void planWithABadRowSendsNothing();
    void planUnusualValueNeedsForce();
    void planThatIsNoRegularFile_data();
    void planThatIsNoRegularFile();
    void planNamedAsTheSystemSpellsIt();
    void planDryRunSendsNothing();
    void planReaddressesEveryRow();
    void planRowNotTakenFails();
    void updateTwoPowerSuppliesThenABeamline();
    void updateFailureStopsTheBatch();
    // The device is silent once this has run, so no later slot may count on it.
    void updatedDeviceMissingAfterwardsFails();
    void updateLockRules_data();
    void updateLockRules();
    void updateInterrupted_data();
    void updateInterrupted();
    void updateOfAFileThatDoesNotSuitSendsNothing();
    void secondUpdateOfADeviceIsRefused();
    void updateFromAFileNameThatIsNotUtf8();
    // Leaves the power supplies "jobs: PS 1" to "jobs: PS 8" updated; updateFailureWithJobs uses
    // five of them again.
    void updateFourAtOnce();
    void updateFailureWithJobs_data();
    void updateFailureWithJobs();
    void updateToATargetVersion();
    void updateInterruptedWithJobs();

private:
    // Starts without waiting; the caller owns the process and has to wait for its end. An empty
    // program means kelvora-cli.
    void start(QProcess& process, const QStringList& arguments, const QString& program = {}) const;
    // Two minutes by default, which leaves room for an upload and the scan after it. Tests of a
    // run that could hang pass less.
    CliRun run(const QStringList& arguments, int timeoutMs = 120000) const;
    // The short scan time comes first, then the caller's own options.
    CliRun scan(const QStringList& more = {}) const { return run(QStringList{"scan", "--time", kScanTime} + more); }
    QList<Device_t> scannedDevices() const;
    // The reference points into lab.devices, which no test changes, so tests may keep it or its
    // address until they end.
    const labsim::LabDevice& labDevice(const QString& name) const;
    // The configuration messages that reached the lab since the last call.
    QList<QByteArray> configurationSent();
    // Writing to a name again replaces the earlier content.
    QString writeFile(const QString& name, const QByteArray& content) const;
    // Every connection the simulated device took, one port a line.
    QByteArray connections(const QString& name) const;
    // The journal entries written since the last call.
    QList<journal::Entry> journaled();
    // Each device's update log lines, by the MAC in brackets before them; lines without one under "".
    static QHash<QString, QStringList> logSections(const QString& log);
    // The path of a file the simulator keeps for a device: its MAC with dashes for colons, then
    // the suffix, so 02:4B:56:C1:11:01 and ".updt" give 02-4B-56-C1-11-01.updt. The MAC is copied
    // first because replace() changes the string it is called on.
    QString keptFile(const QString& name, const QString& suffix) const {
        return testnet::imagesDir() + QLatin1Char('/') + QString(labDevice(name).mac).replace(QLatin1Char(':'), '-') +
               suffix;
    }

    labsim::Lab lab;
    // The program's home, settings, journal and locks, and the files written by the tests. It is
    // removed with the test object, so no run sees the journal of an earlier one.
    QTemporaryDir home;
    e2e::LabCapture capture;
    // How many journal entries journaled() has handed out so far; the next call begins behind
    // them.
    qsizetype journalRead = 0;
};

// Runs once before the other slots. A check that fails here makes Qt Test skip all of them, so
// they may rely on an open capture and a usable home.
void TestCli::initTestCase() {
    E2E_PREPARE(lab);
    QVERIFY(home.isValid());
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("runtime")));
    // Access for the owner alone, as the XDG base directory specification asks of a runtime
    // directory.
    QVERIFY(QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QString why;
    QVERIFY2(capture.open(&why), qPrintable(why));
    // Drops whatever configuration traffic was captured up to now, so the first test starts from
    // none.
    configurationSent();
}

// Builds the environment for the child alone; that of the test itself stays as it is. HOME and the
// XDG folders all lie in the temporary home, so the program neither reads nor changes the settings
// of the user who runs the tests, and journaled() knows where to look.
void TestCli::start(QProcess& process, const QStringList& arguments, const QString& program) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    // Update locks of its own: another run of this test on the machine updates devices with the same MACs.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    // No display, no desktop session: a program that wanted one would fail to start.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        environment.remove(QString::fromLatin1(name));
    // No Qt platform plugin has this name, so a program that created a GUI application would end
    // at once with an error.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    process.setProcessEnvironment(environment);
    process.start(program.isEmpty() ? QStringLiteral(KELVORA_CLI) : program, arguments);
}

// Runs the program to its end and collects both streams. A run that overstays the limit is
// reported as status -1 with a remark in err instead of stopping the test here, so the caller's
// own check fails and prints it.
CliRun TestCli::run(const QStringList& arguments, int timeoutMs) const {
    QProcess process;
    start(process, arguments);
    CliRun result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // The wait after kill() lets the process be reaped before its QProcess goes out of scope.
        process.waitForFinished();
        result.err = QStringLiteral("(did not end in time)");
        return result;
    }
    // exitCode() tells something about the program only after a normal exit, so an end by a signal
    // is given as -1.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Bytes that are not UTF-8 turn into replacement characters here. A test that cares about the
    // raw bytes of the output reads them from its own QProcess, as planNamedAsTheSystemSpellsIt
    // does.
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// A failed scan only warns and returns what could be read, perhaps nothing; the caller's search
// for its device then fails, with the warning above it in the output.
QList<Device_t> TestCli::scannedDevices() const {
    const CliRun result = scan({"--format", "json"});
    bool valid = false;
    const QList<Device_t> devices = devicesOfJson(result.out, &valid);
    if (result.status != 0 || !valid)
        qWarning("scan failed: %s", qPrintable(result.err));
    return devices;
}

// A name that the lab does not have is a mistake in the test itself, so the whole test program
// ends. qFatal does not return, which is why no value follows it.
const labsim::LabDevice& TestCli::labDevice(const QString& name) const {
    for (const labsim::LabDevice& device : lab.devices) {
        if (device.name == name)
            return device;
    }
    qFatal("no lab device %s", qPrintable(name));
}

// Each call takes the new datagrams out of the capture, so a test that sends on purpose and later
// wants to see silence has to call it in between. Two calls in a row give the messages once and
// then an empty list.
QList<QByteArray> TestCli::configurationSent() {
    QString why;
    const auto taken = capture.takeNew(&why);
    if (!taken) {
        qWarning("%s", qPrintable(why));
        // One entry that is no real message: an empty list would let each "nothing was sent" check
        // pass although nobody could look.
        return {QByteArray("(capture unreadable)")};
    }
    QList<QByteArray> sent;
    // Scan traffic is left out, so the sizes that tests compare count configuration messages
    // alone.
    for (const labsim::CapturedDatagram& captured : *taken) {
        if (isConfigurationTraffic(captured.datagram.data))
            sent.append(captured.datagram.data);
    }
    return sent;
}

// A short write counts as a failure too. The file is closed, and thereby flushed, on return,
// before any program is started on it.
QString TestCli::writeFile(const QString& name, const QByteArray& content) const {
    const QString path = home.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// No file means no connection so far and gives an empty text, so comparing before and after also
// works for a device that was never connected to.
QByteArray TestCli::connections(const QString& name) const {
    QFile file(keptFile(name, QStringLiteral(".connections")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hands out the entries added since the last call. Tests call it once without using the result to
// pass over what earlier tests left, then again after their own command.
QList<journal::Entry> TestCli::journaled() {
    journal::Options options;
    // The folder below the XDG_STATE_HOME that start() sets; both have to name the same place.
    options.folder = home.filePath(QStringLiteral("state/kelvora"));
    const journal::Reading reading = journal::read(options);
    if (!reading.error.isEmpty() || reading.unreadableLines > 0)
        qWarning("journal: %s, %d unreadable lines", qPrintable(reading.error), reading.unreadableLines);
    // With 3 entries handed out before and 5 in the journal now, mid(3) gives the two new ones and
    // the mark moves to 5. This holds because entries are only added at the end.
    const QList<journal::Entry> fresh = reading.entries.mid(journalRead);
    journalRead = reading.entries.size();
    return fresh;
}

QHash<QString, QStringList> TestCli::logSections(const QString& log) {
    // The MAC in its brackets, then a space or the end of the line, so a device's empty log line
    // is recognised as well. For an ordinary line the match is 20 characters long: 17 of the MAC,
    // two brackets and the space.
    static const QRegularExpression prefix(QStringLiteral("^\\[([0-9A-F:]{17})\\]( |$)"));
    QHash<QString, QStringList> sections;
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = prefix.match(line);
        // Lines keep their order within a section, however the lines of several devices are mixed
        // in the log.
        if (match.hasMatch())
            sections[match.captured(1)].append(line.mid(match.capturedLength()));
        else
            sections[QString()].append(line);
    }
    return sections;
}

// "out" is what standard output has to begin with, and an empty "out" means that nothing may be
// printed there. "err" has to occur in standard error; an empty one is found in any text and so
// checks nothing.
void TestCli::usage_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // The version is joined to the text by the preprocessor and the compiler, so the test expects
    // the version it was built with.
    QTest::newRow("version") << QStringList{"--version"} << 0 << "kelvora-cli " KELVORA_VERSION "\n"
                             << "";
    // Mistakes in the command line give status 2 and print to standard error alone; status 1 is
    // left for commands that were understood and then failed.
    QTest::newRow("no command") << QStringList{} << 2 << ""
                                << "Usage: kelvora-cli COMMAND [OPTIONS]";
    QTest::newRow("unknown command") << QStringList{"reboot"} << 2 << ""
                                     << "no command \"reboot\"";
    // A near miss gets a suggestion, while "reboot" above is close to no command and gets none.
    QTest::newRow("mistyped command") << QStringList{"scna"} << 2 << ""
                                      << "no command \"scna\". Did you mean \"scan\"?";
    QTest::newRow("unknown option") << QStringList{"scan", "--colour"} << 2 << ""
                                    << "Unknown option '--colour'";
    QTest::newRow("mistyped option") << QStringList{"scan", "--fromat", "json"} << 2 << ""
                                     << "Unknown option '--fromat'. Did you mean '--format'?";
    // The short forms have to reach the same code as the long ones, so this row makes a real scan
    // and looks for the start of the CSV header.
    QTest::newRow("short options") << QStringList{"scan", "-i", "lab0", "-f", "csv", "--time", kScanTime} << 0
                                   << "code,moduleId,"
                                   << "";
    QTest::newRow("bad format") << QStringList{"scan", "--format", "xml"} << 2 << ""
                                << "--format: \"xml\" is none of table, json, csv";
    // 99001 is the first whole number above the limit.
    QTest::newRow("bad scan time") << QStringList{"scan", "--time", "99001"} << 2 << ""
                                   << "--time: \"99001\" is not a whole number from 0 to 99000";
    // Both addresses are valid by themselves; the range is refused because it ends before it
    // begins.
    QTest::newRow("bad range") << QStringList{"scan", "--range", "10.78.0.9-10.78.0.1"} << 2 << ""
                               << "--range: \"10.78.0.9-10.78.0.1\" is not two IPv4 addresses";
    // The message lists the interfaces that have an IPv4 address, so this row holds only where
    // lab0 and lab1 are the ones there.
    QTest::newRow("no such interface") << QStringList{"scan", "--interface", "eth9"} << 2 << ""
                                       << "no interface \"eth9\" with an IPv4 address; there are: lab0, lab1";
    QTest::newRow("set-ip without MAC") << QStringList{"set-ip", "--ip", "10.77.0.99"} << 2 << ""
                                        << "missing arguments";
    QTest::newRow("set-ip without address") << QStringList{"set-ip", "02:4B:56:C1:11:01"} << 2 << ""
                                            << "give the new address with --ip, or switch DHCP on with --dhcp";
    // The digits are those of a MAC, but the colons are missing.
    QTest::newRow("set-ip bad MAC") << QStringList{"set-ip", "024B56C11101", "--ip", "10.77.0.99"} << 2 << ""
                                    << "\"024B56C11101\" is not a MAC address";
    QTest::newRow("apply-plan without file") << QStringList{"apply-plan"} << 2 << ""
                                             << "missing arguments";
    QTest::newRow("update without file") << QStringList{"update", "--ip", "10.77.0.21"} << 2 << ""
                                         << "ERROR: Please select a valid firmware!";
    // With a path given, the message also names it and says what is wrong.
    QTest::newRow("update of a missing file")
        << QStringList{"update", "--file", "/no/such.updt", "--ip", "10.77.0.21"} << 2 << ""
        << "ERROR: Please select a valid firmware! /no/such.updt is no readable file";
    // /etc/hostname can be read, so the run gets past the check of the file and stops at the
    // missing devices. The rows below use it in the same way to reach the option they are about.
    QTest::newRow("update without devices") << QStringList{"update", "--file", "/etc/hostname"} << 2 << ""
                                            << "ERROR: Select the devices to update!";
    // 0 lies just below the accepted range of 1 to 64.
    QTest::newRow("update with no jobs") << QStringList{"update", "--file", "/etc/hostname", "--ip", "10.77.0.21",
                                                        "--jobs", "0"}
                                         << 2 << ""
                                         << "--jobs: \"0\" is not a whole number from 1 to 64";
    // A single blank counts as no version.
    QTest::newRow("update to an empty version")
        << QStringList{"update", "--file", "/etc/hostname", "--ip", "10.77.0.21", "--target-version", " "} << 2 << ""
        << "--target-version: give the firmware version the devices must report";
    // Help that was asked for is a success and goes to standard output, unlike the usage text of
    // the row without a command.
    QTest::newRow("help of a command") << QStringList{"help", "apply-plan"} << 0
                                       << "Usage: kelvora-cli apply-plan FILE.csv [--dry-run]"
                                       << "";
}

void TestCli::usage() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const CliRun result = run(arguments);
    // QTEST compares with the column of that name in the current row, so status needs no QFETCH.
    QTEST(result.status, "status");
    // An empty prefix would match any output, so the rows that expect none are checked for
    // emptiness instead.
    if (out.isEmpty())
        QVERIFY2(result.out.isEmpty(), qPrintable(result.out));
    else
        QVERIFY2(result.out.startsWith(out), qPrintable(result.out));
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    // Bad usage is refused before anything leaves.
    QCOMPARE(configurationSent(), QList<QByteArray>{});
}

// Scans once for each format. The JSON is compared field by field with the lab's description, and
// the devices it gave are then the measure for the CSV and the table.
void TestCli::scanFormats() {
    const CliRun json = scan({"--format", "json"});
    QCOMPARE(json.status, 0);
    bool valid = false;
    const QList<Device_t> devices = devicesOfJson(json.out, &valid);
    QVERIFY2(valid, qPrintable(json.out));
    // With the sizes equal and each lab device found by its MAC below, there is no room for an
    // extra or a doubled device.
    QCOMPARE(devices.size(), lab.devices.size());
    // What a device gets to report depends on how long the program waits for its replies. The
    // scans here do not set that wait, so the expectation uses the default of ScanOptions.
    const labexpect::ProbeWaits waits{ScanOptions().waitReadMs};
    for (const labsim::LabDevice& labDevice : lab.devices) {
        const Device_t* found = labexpect::findByMac(devices, labDevice.mac);
        QVERIFY2(found, qPrintable(labDevice.label()));
        Device_t expected = labexpect::expectedRecord(labDevice, waits);
        // JSON cannot carry an unusual DHCP flag, so the expected record is reduced in the same
        // way before the comparison.
        expected.dhcp = dhcpAsJsonShowsIt(expected.dhcp);
        QVERIFY2(*found == expected,
                 qPrintable(labDevice.label() + QStringLiteral(":\n") + labexpect::differences(*found, expected)));
    }

    const CliRun csvRun = scan({"--format", "csv"});
    QCOMPARE(csvRun.status, 0);
    const QStringList lines = csvRun.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One line for each device and one for the header.
    QCOMPARE(lines.size(), devices.size() + 1);
    QCOMPARE(lines.constFirst(), devicelist::fieldNames().join(QLatin1Char(',')));
    // This device has a property whose value holds a comma and a quote, so it exercises both
    // layers of quoting. The value rack 3, "left becomes rack 3, \"left in JSON, and the CSV then
    // doubles each quote, which gives \""left.
    const labsim::LabDevice& withExtras = labDevice(QStringLiteral("JSON reply on the second link"));
    QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [&withExtras](const QString& line) {
        // The extra properties as JSON, in quotes, their own quotes doubled.
        return line.contains(withExtras.mac) && line.contains(QStringLiteral("\"\"NOTE\"\":\"\"rack 3, \\\"\"left"));
    }));

    const CliRun table = scan();
    QCOMPARE(table.status, 0);
    const QStringList rows = table.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), devices.size() + 1);
    QVERIFY(rows.constFirst().startsWith(QStringLiteral("FAMILY")));
    // The table is aligned, so the place of the heading is where the MAC begins in each row. A row
    // shifted by a value that is too wide would fail the search below.
    const qsizetype macColumn = rows.constFirst().indexOf(QStringLiteral("MAC ADDRESS"));
    for (const Device_t& device : devices) {
        QVERIFY2(
            std::any_of(rows.cbegin(), rows.cend(),
                        [&device, macColumn](const QString& row) { return row.mid(macColumn).startsWith(device.mac); }),
            qPrintable(device.mac));
    }
    // A scan that went well has nothing to say on standard error.
    QVERIFY(table.err.isEmpty());
}

// One row for each way a command prints its result: the scan formats, the help and version texts,
// and the journal.
void TestCli::outputThatCannotBeWrittenFails_data() {
    QTest::addColumn<QStringList>("arguments");
    for (const char* format : {"json", "csv", "table", "prometheus"})
        QTest::newRow(format) << QStringList{"scan", "--time", kScanTime, "--format", format};
    QTest::newRow("help") << QStringList{"scan", "--help"};
    QTest::newRow("help scan") << QStringList{"help", "scan"};
    QTest::newRow("general help") << QStringList{"--help"};
    QTest::newRow("version") << QStringList{"--version"};
    QTest::newRow("journal") << QStringList{"journal", "--format", "json"};
}

void TestCli::outputThatCannotBeWrittenFails() {
    QFETCH(QStringList, arguments);
    // A full disk under standard output: the result is lost, so the command must not succeed.
    QProcess process;
    // Each write to /dev/full fails with "no space left". The redirection has to be set before
    // start(), since the file is opened when the process starts.
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    start(process, arguments);
    QVERIFY(process.waitForFinished(120000));
    // Checked before the exit code, which says nothing of use after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // The command line was right and the work may have been done, so this is status 1, not 2.
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(err.contains(QStringLiteral("standard output could not be written: No space left on device")),
             qPrintable(err));
}

// A device of the first link has to be there as well, otherwise a scan that found nobody would
// pass.
void TestCli::scanOnOneInterface() {
    const CliRun result = scan({"--interface", "lab0", "--format", "csv"});
    QCOMPARE(result.status, 0);
    QVERIFY(result.out.contains(labDevice(QStringLiteral("update: PS 1")).mac));
    // The second link's device hears no broadcast on lab0.
    QVERIFY(!result.out.contains(labDevice(QStringLiteral("JSON reply on the second link")).mac));
}

// Follows one change from the command line to the datagrams on the wire, the device's new address
// in a fresh scan, and the journal entry.
void TestCli::setIpMovesTheDevice() {
    const labsim::LabDevice& device = labDevice(QStringLiteral("PS readdressed by set-ip"));
    // Passes over the entries of earlier tests, so that the single entry expected below is this
    // change.
    journaled();
    const CliRun result = run({"set-ip", device.mac, "--ip", "10.77.0.111", "--time", kScanTime});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    // Only the address was given; mask, gateway and DHCP in the answer are the values the device
    // had before.
    QCOMPARE(result.out,
             QStringLiteral("%1 answers at 10.77.0.111, mask 255.255.255.0, gateway 10.77.0.254, DHCP off\n")
                 .arg(device.mac));
    QVERIFY(result.err.contains(QStringLiteral("Wait for the configuration to be applied")));
    const QList<QByteArray> sent = configurationSent();
    // The direct copy and the broadcast copy on each of the two links; no bridge address message, which bridges
    // whose MAC ends alike would take.
    QCOMPARE(sent.size(), 3);
    for (const QByteArray& message : sent)
        QVERIFY(message.startsWith("MIRAvox Set:"));
    // The four bytes at offset 20 are the new address, most significant byte first: 0a 4d 00 6f is
    // 10.77.0.111. A message could begin correctly and still carry another address.
    QCOMPARE(sent.constFirst().mid(20, 4), QByteArray::fromHex("0a4d006f"));
    // A scan of its own, so the result does not rest on what the command says about itself.
    const QList<Device_t> after = scannedDevices();
    const Device_t* moved = labexpect::findByMac(after, device.mac);
    QVERIFY(moved);
    QCOMPARE(moved->ip, QStringLiteral("10.77.0.111"));

    const QList<journal::Entry> entries = journaled();
    QCOMPARE(entries.size(), 1);
    const journal::Entry& entry = entries.constFirst();
    QCOMPARE(entry.action, journal::Action::Configuration);
    QCOMPARE(entry.result, journal::Result::Succeeded);
    QCOMPARE(entry.program, QStringLiteral("kelvora-cli"));
    QCOMPARE(entry.mac, device.mac);
    QCOMPARE(entry.model, QStringLiteral("TORMA-PS"));
    QCOMPARE(entry.serialNumber, device.serial);
    // Address, mask, gateway and DHCP flag in that order. The last value stays empty on both
    // sides, and only the address differs between before and after.
    QCOMPARE(entry.before, (journal::DeviceValues{"10.77.0.11", "255.255.255.0", "10.77.0.254", "0", {}}));
    QCOMPARE(entry.after, (journal::DeviceValues{"10.77.0.111", "255.255.255.0", "10.77.0.254", "0", {}}));
}

// Each row gives the whole message behind the name of the command. Most name the same power
// supply, which stays as it is because nothing reaches it.
void TestCli::setIpRefusedSendsNothing_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("err");
    const QString ps = QStringLiteral("PS refused by set-ip");
    QTest::newRow("no address") << ps << QStringList{"--ip", "10.77.0.1x"}
                                << "Nothing was sent: the new IP address \"10.77.0.1x\" is not a usable IPv4 address.";
    // The address is fine in this row, so the refusal can only come from the mask.
    QTest::newRow("broadcast mask") << ps << QStringList{"--ip", "10.77.0.112", "--mask", "255.255.255.255"}
                                    << "Nothing was sent: the new subnet mask \"255.255.255.255\" is not a usable IPv4 "
                                       "mask.";
    QTest::newRow("empty gateway") << ps << QStringList{"--ip", "10.77.0.112", "--gateway", "0.0.0.0"}
                                   << "Nothing was sent: the new gateway \"0.0.0.0\" is not a usable IPv4 address.";
    QTest::newRow("loopback") << ps << QStringList{"--ip", "127.0.0.1"}
                              << "Nothing was sent: the new IP address \"127.0.0.1\" is a loopback address "
                                 "(127.0.0.0/8), which no device can have.";
    QTest::newRow("broadcast address of the subnet")
        << ps << QStringList{"--ip", "10.77.0.255"}
        << "Nothing was sent: the new IP address \"10.77.0.255\" is the broadcast address of the subnet 10.77.0.0/24: "
           "a message to it reaches every device there.";
    QTest::newRow("gateway in 0/8") << ps << QStringList{"--ip", "10.77.0.112", "--gateway", "0.77.0.1"}
                                    << "Nothing was sent: the new gateway \"0.77.0.1\" is in 0.0.0.0/8 (\"this "
                                       "network\"), which no device can have.";
    // Each value is acceptable alone; only the two together are refused.
    QTest::newRow("gateway is the address") << ps << QStringList{"--ip", "10.77.0.112", "--gateway", "10.77.0.112"}
                                            << "Nothing was sent: the new gateway \"10.77.0.112\" is the device's own "
                                               "new address, and a device cannot be its own gateway.";
    QTest::newRow("address of another device")
        << ps << QStringList{"--ip", "10.77.0.13", "--force"}
        << "Nothing was sent: the new IP address \"10.77.0.13\" is the address of 02:4B:56:C1:12:03 (OMBRA at "
           "10.77.0.13) in the last scan; two devices at one address could both not be reached.";
    // The only row with another device, because the refusal depends on the model and not on the
    // values.
    QTest::newRow("DHCP on a beamline instrument")
        << QStringLiteral("plan: SYLVEX") << QStringList{"--dhcp"}
        << "02:4B:56:C1:21:04 (SYLVEX at 10.77.0.14) takes no DHCP: only power supplies in normal mode do; nothing was "
           "sent";
}

void TestCli::setIpRefusedSendsNothing() {
    QFETCH(QString, device);
    QFETCH(QStringList, values);
    journaled();
    // The row's values come last, behind the device and the scan time that the rows have in
    // common.
    const CliRun result = run(QStringList{"set-ip", labDevice(device).mac, "--time", kScanTime} + values);
    QCOMPARE(result.status, 2);
    // Cuts off the text before the first ": " and keeps the rest with its own colons: "kelvora-cli
    // set-ip: Nothing was sent: the new ..." becomes "Nothing was sent: the new ...".
    QTEST(result.err.trimmed().section(QStringLiteral(": "), 1), "err");
    QVERIFY(result.out.isEmpty());
    // Read from the wire and not from the message, which only claims that nothing was sent.
    QCOMPARE(configurationSent(), QList<QByteArray>{});
    // A change refused before anything was sent is no change.
    QCOMPARE(journaled().size(), 0);
}

// A mask that is not contiguous is asked about: without --force nothing is sent (exit 2), with it the device takes
// the mask.
void TestCli::setIpUnusualValueNeedsForce() {
    const labsim::LabDevice& device = labDevice(QStringLiteral("PS refused by set-ip"));
    // The same arguments serve both runs, so --force is the one difference between them.
    const QStringList change{"set-ip", device.mac, "--ip", "10.77.0.12", "--mask", "255.0.255.0", "--time", kScanTime};
    const CliRun asked = run(change);
    QCOMPARE(asked.status, 2);
    QVERIFY2(asked.err.contains(QStringLiteral("The new subnet mask \"255.0.255.0\" is not contiguous")),
             qPrintable(asked.err));
    QVERIFY2(asked.err.contains(QStringLiteral("nothing was sent; --force sends these values anyway")),
             qPrintable(asked.err));
    // Also moves the capture on, so the messages found after the second run belong to that run.
    QCOMPARE(configurationSent(), QList<QByteArray>{});

    const CliRun forced = run(change + QStringList{"--force"});
    QVERIFY2(forced.status == 0, qPrintable(forced.err));
    QVERIFY2(forced.out.startsWith(QStringLiteral("%1 answers at 10.77.0.12, mask 255.0.255.0").arg(device.mac)),
             qPrintable(forced.out));
    // How many messages go out is counted in setIpMovesTheDevice; here it is enough that something
    // was sent.
    QVERIFY(!configurationSent().isEmpty());
}

// A plan is taken as a whole: the first row is correct and must still not be sent, because two
// later ones are wrong.
void TestCli::planWithABadRowSendsNothing() {
    const QString plan = writeFile(QStringLiteral("bad-plan.csv"),
                                   "Family,Serial Number,MAC Address,IP Address,Subnet Mask,Gateway\r\n"
                                   "OMBRA,21Y05W203,02:4B:56:C1:12:03,10.77.0.113,255.255.255.0,10.77.0.254\r\n"
                                   "SYLVEX,22Y10W204,02:4B:56:C1:21:04,10.77.0.114,255.255.255.0,0.0.0.0\r\n"
                                   "OMBRA,21Y05W202,02:4B:56:C1:12:02,10.77.0.255,255.255.255.0,10.77.0.254\r\n");
    const CliRun result = run({"apply-plan", plan, "--time", kScanTime});
    // A plan that cannot be carried out gives status 1; values that --force would let through give
    // 2, as in the next test.
    QCOMPARE(result.status, 1);
    QVERIFY(result.out.isEmpty());
    // Both bad rows have to be named in one run, so the check must not stop at the first.
    QVERIFY2(
        result.err.contains(plan + QStringLiteral(" line 3: Gateway \"0.0.0.0\": 0.0.0.0 cannot be sent to a device")),
        qPrintable(result.err));
    QVERIFY2(result.err.contains(plan + QStringLiteral(" line 4: IP Address \"10.77.0.255\": the broadcast address of "
                                                       "the subnet 10.77.0.0/24")),
             qPrintable(result.err));
    QVERIFY(result.err.contains(QStringLiteral("nothing was sent")));
    QCOMPARE(configurationSent(), QList<QByteArray>{});
}

// A gateway outside the subnet: without --force the plan is refused (exit 2), with it the dry run shows the row.
void TestCli::planUnusualValueNeedsForce() {
    const QString mac = labDevice(QStringLiteral("plan: SYLVEX")).mac;
    const QString plan = writeFile(QStringLiteral("unusual-plan.csv"),
                                   QStringLiteral(",,%1,10.77.0.114,255.255.255.0,10.99.0.1\n").arg(mac).toUtf8());
    // A dry run asks about unusual values just as a real one would.
    const CliRun asked = run({"apply-plan", plan, "--dry-run", "--time", kScanTime});
    QCOMPARE(asked.status, 2);
    QVERIFY(asked.out.isEmpty());
    QVERIFY2(asked.err.contains(plan + QStringLiteral(" line 1: Gateway \"10.99.0.1\": outside the subnet "
                                                      "10.77.0.0/24 of the new address")),
             qPrintable(asked.err));
    QVERIFY2(asked.err.contains(
                 QStringLiteral("1 unusual value(s) in %1; nothing was sent; --force sends them anyway").arg(plan)),
             qPrintable(asked.err));

    // --force answers the question and --dry-run still holds everything back, so the row is shown
    // and the capture stays empty.
    const CliRun forced = run({"apply-plan", plan, "--dry-run", "--force", "--time", kScanTime});
    QVERIFY2(forced.status == 0, qPrintable(forced.err));
    QCOMPARE(forced.out, QStringLiteral("line 1: %1: 10.77.0.14 -> 10.77.0.114, mask 255.255.255.0, gateway 10.99.0.1, "
                                        "DHCP off\n")
                             .arg(mac));
    QCOMPARE(configurationSent(), QList<QByteArray>{});
}

// The kind picks the path in the test below, and "why" is the part of the message that differs.
void TestCli::planThatIsNoRegularFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("folder") << "folder"
                            << "a folder, not a file";
    QTest::newRow("FIFO without a writer") << "fifo"
                                           << "a pipe (FIFO), not a regular file";
    QTest::newRow("device") << "device"
                            << "a device, not a regular file";
}

// Refused at once, with what it is: a FIFO without a writer would otherwise block for ever.
void TestCli::planThatIsNoRegularFile() {
    QFETCH(QString, kind);
    // The "device" row uses this path as it stands; the other two replace it.
    QString path = QStringLiteral("/dev/null");
    if (kind == QLatin1String("folder"))
        path = home.path();
    if (kind == QLatin1String("fifo")) {
        path = home.filePath(QStringLiteral("plan.fifo"));
        // mkfifo fails when the name exists already, so a leftover is removed first.
        QFile::remove(path);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    // Far less than the usual limit: a program that opened the FIFO and waited for a writer is
    // killed after 20 seconds, and the status of -1 fails the next check.
    const CliRun result = run({"apply-plan", path, "--time", kScanTime}, 20000);
    QCOMPARE(result.status, 1);
    QFETCH(QString, why);
    // The entire standard error is compared, so no further message may come with the refusal.
    QCOMPARE(result.err.trimmed(), QStringLiteral("kelvora-cli apply-plan: %1: %2; nothing was sent").arg(path, why));
}

// A file name that is not UTF-8 is read, and shown with its own bytes.
void TestCli::planNamedAsTheSystemSpellsIt() {
    // The single byte E9 is no complete UTF-8 sequence. The name is put together as bytes, because
    // a QString could not carry that byte through to the file system.
    const QByteArray name = QFile::encodeName(home.path()) + "/plan-caf\xe9.csv";
    // The address in the row is wrong on purpose: the problem it causes makes the program print
    // the file name.
    const QByteArray text =
        QStringLiteral(",,%1,10.77.0.1x,255.255.255.0,10.77.0.254\n").arg(labDevice("plan: OMBRA").mac).toUtf8();
    // POSIX calls take the name as bytes, where QFile would start from text. The byte count is
    // checked, so the program does not get half a plan.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, text.constData(), size_t(text.size())), ssize_t(text.size()));
    ::close(fd);

    // Qt's arguments are text; the shell hands the program the bytes.
    QProcess process;
    // The shell receives the program as $0 and the home folder as $1, and its printf turns the
    // octal 351 into the byte E9. exec puts the program in the shell's place, so the exit code and
    // the output read below are the program's own.
    start(process,
          {"-c", "exec \"$0\" apply-plan \"$(printf '%s/plan-caf\\351.csv' \"$1\")\" --time 800", KELVORA_CLI,
           home.path()},
          QStringLiteral("/bin/sh"));
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 1);
    // The byte that is not UTF-8 is named, not lost.
    const QByteArray err = process.readAllStandardError();
    // Here the backslash is doubled: the program is expected to print the four characters \xE9,
    // not the byte.
    const QByteArray shown = QFile::encodeName(home.path()) + "/plan-caf\\xE9.csv";
    QVERIFY2(err.contains(shown + " line 1: IP Address \"10.77.0.1x\""), err.constData());
    QVERIFY2(err.contains("1 problem(s) in " + shown + "; nothing was sent"), err.constData());
    QCOMPARE(configurationSent(), QList<QByteArray>{});
}

void TestCli::planDryRunSendsNothing() {
    // A plan as a spreadsheet may save it: byte order mark, semicolons, and a MAC in lower case.
    // The mark is a literal of its own because a hex escape runs on through all hex digits, and
    // the F and a of "Family" would be taken into it.
    const QString plan =
        writeFile(QStringLiteral("dry-plan.csv"), "\xEF\xBB\xBF"
                                                  "Family;Serial Number;MAC Address;IP Address;Subnet Mask;Gateway\r\n"
                                                  ";;02:4b:56:c1:12:03;10.77.0.113;255.255.255.0;10.77.0.254\r\n");
    const CliRun result = run({"apply-plan", plan, "--dry-run", "--time", kScanTime});
    QCOMPARE(result.status, 0);
    // The device is found although its MAC is in lower case, and the output repeats the MAC as the
    // plan spells it. The old address shows that the row was matched with a device of the scan.
    QCOMPARE(result.out, QStringLiteral("line 2: 02:4b:56:c1:12:03: 10.77.0.13 -> 10.77.0.113, mask 255.255.255.0, "
                                        "gateway 10.77.0.254, DHCP off\n"));
    QVERIFY(result.err.contains(QStringLiteral("Dry run: nothing was sent.")));
    QCOMPARE(configurationSent(), QList<QByteArray>{});
}

void TestCli::planReaddressesEveryRow() {
    const QStringList macs{labDevice(QStringLiteral("plan: OMBRA")).mac, labDevice(QStringLiteral("plan: SYLVEX")).mac,
                           labDevice(QStringLiteral("plan: LUMA-DRIVER bridge")).mac};
    const QString plan = writeFile(QStringLiteral("plan.csv"),
                                   QStringLiteral("Family,Serial Number,MAC Address,IP Address,Subnet Mask,Gateway\r\n"
                                                  ",,%1,10.77.0.113,255.255.255.0,10.77.0.254\r\n"
                                                  ",,%2,10.77.0.114,255.255.255.0,10.77.0.254\r\n"
                                                  ",,%3,10.77.0.115,255.255.255.0,192.168.0.1\r\n")
                                       .arg(macs.at(0), macs.at(1), macs.at(2))
                                       .toUtf8());
    // Three rows on two links make 6 configuration messages, and the bridge's own message on both
    // links adds 2: the 8 that are counted below, once for each run.
    const CliRun result = run({"apply-plan", plan, "--time", kScanTime});
    QVERIFY2(result.status == 0, qPrintable(result.err + result.out));
    const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    // The results come in the order of the plan, each with its line number, so a line can be
    // traced back to its row.
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("line 2: %1 answers at 10.77.0.113").arg(macs.at(0))),
             qPrintable(lines.at(0)));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("line 3: %1 answers at 10.77.0.114").arg(macs.at(1))));
    QVERIFY(lines.at(2).startsWith(QStringLiteral("line 4: %1 answers at 10.77.0.115").arg(macs.at(2))));
    // Every row by broadcast on both links, with DHCP off: the configuration message for each row and link, and
    // the bridge address message only for the bridge.
    QCOMPARE(configurationSent().size(), 8);

    // A second run finds the addresses held by the devices themselves, no conflict, and sends every row again.
    const CliRun again = run({"apply-plan", plan, "--time", kScanTime});
    // The count of 8 after it is that of the second run alone, since the first run's messages were
    // taken out of the capture above.
    QVERIFY2(again.status == 0, qPrintable(again.err));
    QCOMPARE(configurationSent().size(), 8);
}

// One device does not take its row: the other's success does not hide it.
void TestCli::planRowNotTakenFails() {
    const labsim::LabDevice& taking = labDevice(QStringLiteral("plan: PS that takes its row"));
    const labsim::LabDevice& ignoring = labDevice(QStringLiteral("plan: PS that ignores its row"));
    // The row that works comes first, so the failure has to be kept until the end and must not be
    // overwritten by a success.
    const QString plan = writeFile(QStringLiteral("half-plan.csv"),
                                   QStringLiteral("Family,Serial Number,MAC Address,IP Address,Subnet Mask,Gateway\r\n"
                                                  ",,%1,10.77.0.131,255.255.255.0,10.77.0.254\r\n"
                                                  ",,%2,10.77.0.132,255.255.255.0,10.77.0.254\r\n")
                                       .arg(taking.mac, ignoring.mac)
                                       .toUtf8());
    journaled();
    // Its own deadline, well within the suite's: the verification scans for two seconds.
    const CliRun result = run({"apply-plan", plan, "--time", kScanTime, "--wait", "2"}, 60000);
    // The status and the errors go into the message, because a bare "false" would not tell a
    // deadline (-1) from a wrong status.
    QVERIFY2(result.status == 1, qPrintable(QStringLiteral("status %1: %2").arg(result.status).arg(result.err)));
    QVERIFY2(result.err.contains(QStringLiteral("1 of 2 row(s) failed")), qPrintable(result.err));
    const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("line 2: %1 answers at 10.77.0.131").arg(taking.mac)),
             qPrintable(lines.at(0)));
    // The failed row says where the device still answers, with its old values, and not just that
    // it is missing at the new address.
    QCOMPARE(lines.at(1), QStringLiteral("line 3: FAILED, %1 did not answer at 10.77.0.132 within 2 s; it answers at "
                                         "10.77.0.32, mask 255.255.255.0, gateway 10.77.0.254, DHCP off")
                              .arg(ignoring.mac));
    // Both rows went out, by broadcast on both links; neither device is a bridge, so no bridge address message.
    QCOMPARE(configurationSent().size(), 4);

    const QList<journal::Entry> entries = journaled();
    // One entry for each row, in the order of the plan, which the checks by index rely on.
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).mac, taking.mac);
    QCOMPARE(entries.at(0).result, journal::Result::Succeeded);
    QCOMPARE(entries.at(0).after.ip, QStringLiteral("10.77.0.131"));
    QCOMPARE(entries.at(1).mac, ignoring.mac);
    QCOMPARE(entries.at(1).result, journal::Result::Failed);
    QCOMPARE(entries.at(1).before.ip, QStringLiteral("10.77.0.32"));
    QCOMPARE(entries.at(1).after.ip, QStringLiteral("10.77.0.132"));
    // The same words as in the output, so the journal alone explains the failure.
    QCOMPARE(entries.at(1).reason, QStringLiteral("%1 did not answer at 10.77.0.132 within 2 s; it answers at "
                                                  "10.77.0.32, mask 255.255.255.0, gateway 10.77.0.254, DHCP off")
                                       .arg(ignoring.mac));
}

void TestCli::updateTwoPowerSuppliesThenABeamline() {
    const labsim::LabDevice& first = labDevice(QStringLiteral("update: PS 1"));
    const labsim::LabDevice& second = labDevice(QStringLiteral("update: PS 2"));
    // 31 is odd, so i * 31 + 7 runs through all 256 byte values before it repeats: 7, 38, 69 and
    // so on. Zero bytes, line ends and bytes above 127 all occur, and a transfer that changed any
    // of them would show in the comparison.
    QByteArray image(64 * 1024, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 31 + 7);
    const QString updt = writeFile(QStringLiteral("ps.updt"), image);
    const QString log = home.filePath(QStringLiteral("update.log"));
    journaled();
    // One device is named by its MAC and the other by its address, and both end up in one batch in
    // that order.
    const CliRun result = run({"update", "--file", updt, "--mac", first.mac, "--ip", second.ip.toString(), "--log", log,
                               "--time", kScanTime});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    // With --log the log goes to the file, and standard output holds just the line of each device.
    QCOMPARE(result.out, QStringLiteral("%1 (TORMA-PS at %2): firmware 1.4.2 -> 1.5.0\n"
                                        "%3 (TORMA-PS at %4): firmware 1.4.2 -> 1.5.0\n")
                             .arg(first.mac, first.ip.toString(), second.mac, second.ip.toString()));
    QVERIFY(result.err.contains(QStringLiteral("Device succesfuly updated!")));
    // Not a terminal: plain percentages on standard error.
    QVERIFY(result.err.contains(QStringLiteral("%1: 100%").arg(first.ip.toString())));
    QFile logFile(log);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(logFile.readAll());
    // The banner stands once at the start of each device's part.
    QCOMPARE(logText.count(QStringLiteral(" ===  U P D A T E   T H E   D E V I C E  ===")), 2);
    QVERIFY(logText.contains(QStringLiteral("Device IP: ") + second.ip.toString()));
    // What the simulator received is compared byte by byte with the image; the success message
    // alone would not show that the file arrived whole.
    for (const labsim::LabDevice* device : {&first, &second}) {
        QFile received(testnet::imagesDir() + QLatin1Char('/') +
                       QString(device->mac).replace(QLatin1Char(':'), QLatin1Char('-')) + QStringLiteral(".updt"));
        QVERIFY(received.open(QIODevice::ReadOnly));
        QCOMPARE(received.readAll(), image);
    }
    const QList<journal::Entry> updates = journaled();
    QCOMPARE(updates.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const journal::Entry& entry = updates.at(i);
        QCOMPARE(entry.mac, (i == 0 ? first : second).mac);
        QCOMPARE(entry.action, journal::Action::FirmwareUpdate);
        QCOMPARE(entry.result, journal::Result::Succeeded);
        QCOMPARE(entry.before.firmware, QStringLiteral("1.4.2"));
        QCOMPARE(entry.after.firmware, QStringLiteral("1.5.0"));
        // The journal keeps the bare name without its folder; size and hash are what identify the
        // content.
        QCOMPARE(entry.file.name, QStringLiteral("ps.updt"));
        QCOMPARE(entry.file.size, qint64(image.size()));
        QCOMPARE(entry.file.sha256, sha256Of(image));
    }

    // Another model, so it cannot join the batch above and gets its own command and its own kind
    // of file.
    const labsim::LabDevice& beamline = labDevice(QStringLiteral("update: SYLVEX"));
    const QString flash = writeFile(QStringLiteral("sylvex.flash"), srecfixture::file({{0x0, 4096}}));
    const CliRun flashed = run({"update", "--file", flash, "--ip", beamline.ip.toString(), "--time", kScanTime});
    QVERIFY2(flashed.status == 0, qPrintable(flashed.err));
    // The log on standard output, then the versions.
    QVERIFY(flashed.out.contains(QStringLiteral("Device IP: ") + beamline.ip.toString()));
    // Without --log both go to standard output, so the version line has to be the very last one.
    QVERIFY(flashed.out.endsWith(
        QStringLiteral("%1 (SYLVEX at %2): firmware 3.1.07 -> 3.2.00\n").arg(beamline.mac, beamline.ip.toString())));
}

void TestCli::updateFailureStopsTheBatch() {
    const labsim::LabDevice& refusing = labDevice(QStringLiteral("update: PS that refuses the image"));
    // The content does not matter: this device is set up to refuse what it gets.
    const QString updt = writeFile(QStringLiteral("refused.updt"), QByteArray(4096, 'x'));
    journaled();
    const CliRun result = run({"update", "--file", updt, "--ip", refusing.ip.toString(), "--time", kScanTime});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains(QStringLiteral("ERROR: Updating failed! (%1").arg(refusing.mac)),
             qPrintable(result.err));
    QVERIFY(result.out.contains(QStringLiteral("CRITICAL: update error: checksum mismatch")));
    // A line with an arrow would read as if the firmware had changed.
    QVERIFY(!result.out.contains(QStringLiteral("firmware 1.4.2 ->")));
    // The last line says why.
    QVERIFY2(result.err.trimmed().endsWith(QStringLiteral("): CRITICAL: update error: checksum mismatch")),
             qPrintable(result.err));
    const QList<journal::Entry> entries = journaled();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.constFirst().mac, refusing.mac);
    QCOMPARE(entries.constFirst().result, journal::Result::Failed);
    // The reason is the device's own error line, the same one that ends standard error.
    QCOMPARE(entries.constFirst().reason, QStringLiteral("CRITICAL: update error: checksum mismatch"));
    // The scan after the batch: it still runs what it ran.
    QCOMPARE(entries.constFirst().after.firmware, QStringLiteral("1.4.2"));
}

// The update went well, but the device is not heard afterwards: not a success.
void TestCli::updatedDeviceMissingAfterwardsFails() {
    const labsim::LabDevice& vanishing = labDevice(QStringLiteral("update: PS silent after its update"));
    const QString updt = writeFile(QStringLiteral("vanishing.updt"), QByteArray(4096, 'v'));
    // --wait 1 limits how long the scan afterwards looks for the device, so the test need not sit
    // through the default time.
    const CliRun result =
        run({"update", "--file", updt, "--ip", vanishing.ip.toString(), "--time", kScanTime, "--wait", "1"}, 60000);
    QVERIFY2(result.status == 1, qPrintable(QStringLiteral("status %1: %2").arg(result.status).arg(result.err)));
    // The upload itself is logged as a success. The failure comes later, from the scan, so the log
    // and the exit status differ here on purpose.
    QVERIFY(result.out.contains(QStringLiteral("FIRMWARE SUCCESSFULLY UPDATED!")));
    // The place of the new version tells that it is unknown, instead of repeating the old one or
    // leaving it out.
    QVERIFY2(result.out.endsWith(QStringLiteral("%1 (TORMA-PS at %2): firmware 1.4.2 -> (did not answer the scan)\n")
                                     .arg(vanishing.mac, vanishing.ip.toString())),
             qPrintable(result.out));
    QVERIFY2(result.err.contains(QStringLiteral("1 updated device(s) did not answer the scan within 1 s")),
             qPrintable(result.err));
    QVERIFY2(!result.err.contains(QStringLiteral("Device succesfuly updated!")), qPrintable(result.err));
}

// Each row is a choice of devices that is turned down after the scan, when their models are known.
// That is why the status below is 1 and not the 2 of a wrong command line.
void TestCli::updateLockRules_data() {
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QString>("err");
    QTest::newRow("two models") << QStringList{"--ip", "10.77.0.21", "--ip", "10.77.0.23"}
                                << "A batch holds devices of one model only";
    QTest::newRow("current transducer") << QStringList{"--ip", "10.77.0.25"}
                                        << "ERROR: Current Transdurers are not supported!";
    // The bridge is at the address the plan gave it.
    QTest::newRow("a bridge with others")
        << QStringList{"--ip", "10.77.0.115", "--ip", "10.77.0.21"} << "A serial-bridge device is updated alone";
    // Allowing four jobs must not get round the rule that holds for a batch of one at a time.
    QTest::newRow("a bridge with others, several at once")
        << QStringList{"--jobs", "4", "--ip", "10.77.0.115", "--ip", "10.77.0.21"}
        << "A serial-bridge device is updated alone";
    // No device of the lab has this address, so the run ends before a single update starts.
    QTest::newRow("nobody there") << QStringList{"--ip", "10.77.0.99"}
                                  << "no device at the address 10.77.0.99 answered the scan; nothing was updated";
}

void TestCli::updateLockRules() {
    QFETCH(QStringList, devices);
    const QString updt = writeFile(QStringLiteral("locked.updt"), QByteArray(4096, 'y'));
    // A refused batch leaves the log of an earlier run as it was.
    const QString log = writeFile(QStringLiteral("earlier.log"), "the log of an earlier batch\n");
    // The log is named although the batch is refused: the program may open it for writing only
    // once the batch is accepted, or the earlier text would be gone.
    const CliRun result = run(QStringList{"update", "--file", updt, "--log", log, "--time", kScanTime} + devices);
    QCOMPARE(result.status, 1);
    QFETCH(QString, err);
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    QVERIFY(result.out.isEmpty());
    QFile kept(log);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("the log of an earlier batch\n"));
}

// The name is how the program spells the signal in its message, which the test cannot derive from
// the number.
void TestCli::updateInterrupted_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("twice");
    QTest::newRow("Ctrl-C") << int(SIGINT) << "SIGINT" << false;
    QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM" << false;
    QTest::newRow("Ctrl-C twice") << int(SIGINT) << "SIGINT" << true;
}

// Interrupts a real upload and checks what is left behind: the exit status, the message, the end
// of the log and the journal entry. The row with two signals returns early, because a program
// killed at once writes none of these.
void TestCli::updateInterrupted() {
    QFETCH(int, signalNumber);
    QFETCH(QString, name);
    QFETCH(bool, twice);
    const labsim::LabDevice& slow = labDevice(QStringLiteral("update: slow PS, interrupted"));
    // Two minutes at the device's pace: the signal comes in the middle of the upload.
    const QString updt = writeFile(QStringLiteral("slow.updt"), QByteArray(4 * 1024 * 1024, 's'));
    // A log for each row: in a shared file the line of the earlier row could already be there, and
    // the signal would come before this upload had begun.
    const QString log = home.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".log"));
    QProcess process;
    start(process, {"update", "--file", updt, "--ip", slow.ip.toString(), "--log", log, "--time", kScanTime});
    // A log that does not exist yet reads as empty, so the polling below just tries again.
    const auto logText = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // The scan comes before the upload, so the line takes a while to appear. Waiting for it and
    // not for a fixed time keeps the signal inside the upload on a slow machine too.
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("Firmware upload in progress...")), 30000);
    QTest::qWait(500);
    // Also makes sure that the process number used for kill() still belongs to a running program.
    QCOMPARE(process.state(), QProcess::Running);
    // Taken while the upload runs, so the entry found afterwards was written because of the
    // interruption.
    journaled();

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::kill(pid_t(process.processId()), signalNumber), 0);
    if (twice) {
        // The impatient user: the second one ends the program at once, as it would without the handling.
        QTest::qWait(20);
        QCOMPARE(::kill(pid_t(process.processId()), signalNumber), 0);
        QVERIFY(process.waitForFinished(10000));
        // QProcess reports an end by a signal as a crash and gives the signal's number as the exit
        // code, 2 for SIGINT, without the 128 that is expected further down.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(process.exitCode(), signalNumber);
        return;
    }
    QVERIFY(process.waitForFinished(10000));
    // Five seconds against an upload of two minutes: the program has to break off the upload and
    // not finish it first.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    const QList<journal::Entry> entries = journaled();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.constFirst().mac, slow.mac);
    QCOMPARE(entries.constFirst().reason, QStringLiteral("ERROR: Update stopped, the program was interrupted!"));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // Ended by itself, not by the signal: the status of a program that a signal ended, as shells report it.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // 130 for SIGINT, which is 2, and 143 for SIGTERM, which is 15.
    QCOMPARE(process.exitCode(), 128 + signalNumber);
    QVERIFY2(err.contains(QStringLiteral("kelvora-cli update: interrupted by %1: the update of %2 (TORMA-PS at %3) was "
                                         "stopped and its firmware may be left partly written: update it again\n")
                              .arg(name, slow.mac, slow.ip.toString())),
             qPrintable(err));
    QVERIFY2(!err.contains(QStringLiteral("succesfuly")), qPrintable(err));
    // The log went to its file, and an interrupted batch prints no version line.
    QVERIFY(process.readAllStandardOutput().isEmpty());
    const QString written = logText();
    // The log has to end with the interruption, so that someone who reads it alone does not take
    // the update for one still running.
    QVERIFY2(written.endsWith(QStringLiteral("ERROR: Update stopped, the program was interrupted!\n")),
             qPrintable(written));
    QVERIFY(!written.contains(QStringLiteral("FIRMWARE SUCCESSFULLY UPDATED!")));
}

void TestCli::updateOfAFileThatDoesNotSuitSendsNothing() {
    const QString name = QStringLiteral("update: SYLVEX");
    // The name promises a power supply's file and the content is 8192 times the letter p, so the
    // first line already fails as an S-record.
    const QString updt = writeFile(QStringLiteral("for a power supply.updt"), QByteArray(8192, 'p'));
    // The simulator's list of connections is the proof here: configuration traffic is not what an
    // update sends, so the capture would not show it.
    const QByteArray before = connections(name);
    journaled();
    const CliRun result = run({"update", "--file", updt, "--ip", labDevice(name).ip.toString(), "--time", kScanTime});
    QCOMPARE(result.status, 1);
    // An update that never began is no entry, unlike the refusal by another process in the next
    // test.
    QCOMPARE(journaled().size(), 0);
    // The full text is compared, including the line and the kind of file that the model takes.
    QCOMPARE(result.err, QStringLiteral("kelvora-cli update: %1 is not an S-record file (line 1: not an S-record); a "
                                        "SYLVEX takes S-record .flash files Nothing was updated.\n")
                             .arg(updt));
    QVERIFY(result.out.isEmpty());
    QCOMPARE(connections(name), before);
}

// Keeps one slow update running and starts a second on the same device. The two have to meet
// through the runtime folder that start() gives both.
void TestCli::secondUpdateOfADeviceIsRefused() {
    const QString name = QStringLiteral("update: slow PS, interrupted");
    const QString ip = labDevice(name).ip.toString();
    const QString updt = writeFile(QStringLiteral("slow second.updt"), QByteArray(4 * 1024 * 1024, 'q'));
    const QString log = home.filePath(QStringLiteral("first.log"));
    QProcess first;
    start(first, {"update", "--file", updt, "--ip", ip, "--log", log, "--time", kScanTime});
    const auto firstLog = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // Only once the upload has begun is it sure that the first process holds the device.
    QTRY_VERIFY_WITH_TIMEOUT(firstLog().contains(QStringLiteral("Firmware upload in progress...")), 30000);
    // Taken after the first upload has connected, so that a further connection could only come
    // from the second process.
    const QByteArray before = connections(name);

    // The first update is still running and has no entry yet, so the one entry found below is the
    // refused one.
    journaled();
    const CliRun second = run({"update", "--file", updt, "--ip", ip, "--time", kScanTime});
    QCOMPARE(second.status, 1);
    // The refused update is kept, with its reason; nothing was sent to the device.
    const QList<journal::Entry> refused = journaled();
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.constFirst().result, journal::Result::Failed);
    QVERIFY2(refused.constFirst().reason.contains(QStringLiteral("is being updated by process")),
             qPrintable(refused.constFirst().reason));
    // The message names the first process by its number, which tells the user what to wait for or
    // to end.
    QVERIFY2(second.err.contains(QStringLiteral("ERROR: %1 (%2) is being updated by process %3 (kelvora-cli)!")
                                     .arg(labDevice(name).mac, ip)
                                     .arg(first.processId())),
             qPrintable(second.err));
    QCOMPARE(connections(name), before);
    // The refusal must not have disturbed the update that was already under way.
    QCOMPARE(first.state(), QProcess::Running);

    // Ends the two-minute upload early. The wait lets the process finish its own cleaning up, so
    // it does not run on into the next test.
    QCOMPARE(::kill(pid_t(first.processId()), SIGINT), 0);
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(first.exitCode(), 128 + SIGINT);
}

// The name is made of bytes by the shell, as a user's file system may hold it; the program reads the file and shows
// the name with the byte that is no UTF-8 as \xE9.
void TestCli::updateFromAFileNameThatIsNotUtf8() {
    const QString name = QStringLiteral("update: PS 2");
    // A size and a byte of its own: the simulator may still keep this device's image from an
    // earlier test, and that one would not compare equal.
    const QByteArray image(20000, 'u');
    const QByteArray rawName = QFile::encodeName(home.path()) + "/caf\xE9.updt";
    // As with the plan above, the file has to be made with POSIX calls to get this name.
    const int fd = ::open(rawName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, image.constData(), size_t(image.size())), ssize_t(image.size()));
    ::close(fd);
    QProcess process;
    // The octal 351 is again the byte E9, made by the shell's printf, and the program is $0. The
    // outer quotes keep the path in one piece.
    start(process,
          {"-c",
           QStringLiteral("exec \"$0\" update --file \"$(printf '%1/caf\\351.updt')\" --ip %2 --time %3")
               .arg(home.path(), labDevice(name).ip.toString(), kScanTime),
           QStringLiteral(KELVORA_CLI)},
          QStringLiteral("/bin/sh"));
    QVERIFY(process.waitForFinished(120000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // On failure the check prints the program's own errors, which are not kept elsewhere in this
    // test.
    QVERIFY2(process.exitCode() == 0, qPrintable(QString::fromUtf8(process.readAllStandardError())));
    // Without --log the log is on standard output, and its line with the file has the byte spelled
    // out as text.
    QVERIFY2(out.contains(QStringLiteral("Firmware : %1/caf\\xE9.updt\n").arg(home.path())), qPrintable(out));
    QFile received(keptFile(name, QStringLiteral(".updt")));
    QVERIFY(received.open(QIODevice::ReadOnly));
    QCOMPARE(received.readAll(), image);
    ::unlink(rawName.constData());
}

// Eight power supplies, four at a time: each updated once with the whole file, never more than four at once, each
// device's log lines under its MAC, and the journal keeps every update with the file it sent.
void TestCli::updateFourAtOnce() {
    // Pointers into lab.devices, good for the whole test; the order is that of the arguments.
    QList<const labsim::LabDevice*> devices;
    QStringList arguments{"update", "--jobs", "4", "--time", kScanTime};
    QList<QByteArray> uploadsBefore;
    for (int i = 1; i <= 8; ++i) {
        const labsim::LabDevice& device = labDevice(QStringLiteral("jobs: PS %1").arg(i));
        devices.append(&device);
        arguments << "--ip" << device.ip.toString();
        // Old times would stretch a device's span back to an earlier test and make more updates
        // appear to overlap than did.
        QFile::remove(keptFile(device.name, QStringLiteral(".sessions")));
        // The connections are not removed but remembered, so that only those added by this run are
        // counted later.
        uploadsBefore.append(connections(device.name));
    }
    // The bytes have no defined value until the loop has set each of them. 13 is odd, so the
    // pattern again takes all 256 values before it repeats.
    QByteArray image(48 * 1024, Qt::Uninitialized);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 13 + 5);
    const QString updt = writeFile(QStringLiteral("jobs.updt"), image);
    const QString log = home.filePath(QStringLiteral("jobs.log"));
    journaled();
    const CliRun result = run(arguments + QStringList{"--file", updt, "--log", log});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    QVERIFY(result.err.contains(QStringLiteral("Device succesfuly updated!")));

    QFile logFile(log);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QHash<QString, QStringList> sections = logSections(QString::fromUtf8(logFile.readAll()));
    // Under the empty key are the lines without a MAC. With several updates writing at once nobody
    // could tell whose they are, so there may be none.
    QVERIFY2(!sections.contains(QString()), qPrintable(sections.value(QString()).join(QLatin1Char('\n'))));
    QList<QByteArray> sessions;
    for (const labsim::LabDevice* device : std::as_const(devices)) {
        QVERIFY2(result.out.contains(QStringLiteral("%1 (TORMA-PS at %2): firmware 1.4.2 -> 1.5.0\n")
                                         .arg(device->mac, device->ip.toString())),
                 qPrintable(result.out));
        const QStringList section = sections.value(device->mac);
        // A count of one: a second banner would mean that the device was taken up again.
        QCOMPARE(section.count(QStringLiteral(" ===  U P D A T E   T H E   D E V I C E  ===")), 1);
        QVERIFY(section.contains(QStringLiteral("Device IP: ") + device->ip.toString()));
        QVERIFY(section.contains(QStringLiteral("FIRMWARE SUCCESSFULLY UPDATED!")));
        QFile received(keptFile(device->name, QStringLiteral(".updt")));
        QVERIFY(received.open(QIODevice::ReadOnly));
        QCOMPARE(received.readAll(), image);
        // One upload each: no device was updated twice.
        const QByteArray taken = connections(device->name).mid(uploadsBefore.at(devices.indexOf(device)).size());
        // The text from before is cut off by its length, which works because the simulator only
        // appends. One line with this port is expected; lines with other ports are not counted.
        QCOMPARE(taken.count("13192\n"), 1);
        QFile session(keptFile(device->name, QStringLiteral(".sessions")));
        QVERIFY(session.open(QIODevice::ReadOnly));
        sessions.append(session.readAll());
    }
    const int atOnce = mostAtOnce(sessions);
    // At most 4 is the limit that --jobs sets; at least 2 shows that the updates really
    // overlapped, since eight in a row would keep the limit too.
    QVERIFY2(atOnce >= 2 && atOnce <= 4, qPrintable(QString::number(atOnce)));

    const QList<journal::Entry> entries = journaled();
    QCOMPARE(entries.size(), devices.size());
    for (const labsim::LabDevice* device : std::as_const(devices)) {
        // Updates that run side by side may end in any order, so an entry is looked up by its MAC
        // and not by its index.
        const auto entry = std::find_if(entries.cbegin(), entries.cend(),
                                        [device](const journal::Entry& made) { return made.mac == device->mac; });
        QVERIFY2(entry != entries.cend(), qPrintable(device->mac));
        QCOMPARE(entry->action, journal::Action::FirmwareUpdate);
        QCOMPARE(entry->result, journal::Result::Succeeded);
        QCOMPARE(entry->program, QStringLiteral("kelvora-cli"));
        QCOMPARE(entry->model, QStringLiteral("TORMA-PS"));
        QCOMPARE(entry->serialNumber, device->serial);
        QCOMPARE(entry->before.firmware, QStringLiteral("1.4.2"));
        QCOMPARE(entry->after.firmware, QStringLiteral("1.5.0"));
        QCOMPARE(entry->file.name, QStringLiteral("jobs.updt"));
        QCOMPARE(entry->file.size, qint64(image.size()));
        // Size and hash are the same for all eight, as each got the same file.
        QCOMPARE(entry->file.sha256, sha256Of(image));
    }
}

void TestCli::updateFailureWithJobs_data() {
    QTest::addColumn<bool>("continueOnError");
    QTest::newRow("stops at the failure") << false;
    QTest::newRow("goes on with --continue-on-error") << true;
}

// Two at a time, the first device refuses the image: without --continue-on-error no device starts after it and
// those are "not started" and get nothing; with it every other device is updated. Either way the summary names each
// device's result and the journal keeps each device that was started.
void TestCli::updateFailureWithJobs() {
    QFETCH(bool, continueOnError);
    const labsim::LabDevice& refusing = labDevice(QStringLiteral("jobs: PS that refuses the image"));
    // The refusing device is first, so it is among the first two to start and its failure comes
    // while others still wait.
    QList<const labsim::LabDevice*> devices{&refusing};
    for (int i = 1; i <= 5; ++i)
        devices.append(&labDevice(QStringLiteral("jobs: PS %1").arg(i)));
    QStringList arguments{"update", "--jobs", "2", "--time", kScanTime, "--wait", "5"};
    QList<QByteArray> before;
    for (const labsim::LabDevice* device : std::as_const(devices)) {
        arguments << "--ip" << device->ip.toString();
        // Stored at the same index as the device, which is how the loop over the summary finds it
        // again.
        before.append(connections(device->name));
    }
    if (continueOnError)
        arguments << "--continue-on-error";
    // Another byte for each row: the second row would otherwise accept the images that the
    // simulator kept from the first.
    const QByteArray image(20000, continueOnError ? 'c' : 's');
    arguments << "--file" << writeFile(QStringLiteral("jobs-failure.updt"), image);
    journaled();
    const CliRun result = run(arguments);
    QVERIFY2(result.status == 1, qPrintable(QStringLiteral("status %1: %2").arg(result.status).arg(result.err)));
    // The reason has to be the last line in both rows, also when other updates ended after the
    // failure.
    QVERIFY2(result.err.trimmed().endsWith(QStringLiteral("kelvora-cli update: ERROR: Updating failed! (%1 (TORMA-PS "
                                                          "at %2)): CRITICAL: update error: checksum mismatch")
                                               .arg(refusing.mac, refusing.ip.toString())),
             qPrintable(result.err));
    QVERIFY(!result.err.contains(QStringLiteral("succesfuly")));

    // Picks the lines that begin with a bare MAC and a bracket. The log shares standard output,
    // but its lines begin with "[", so they do not match.
    const QStringList summary =
        result.out.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^[0-9A-F:]{17} \\(")));
    // Each device has its line, also one that was never started, and in the order of the
    // arguments, whatever order the updates ended in.
    QCOMPARE(summary.size(), devices.size());
    QCOMPARE(summary.constFirst(), QStringLiteral("%1 (TORMA-PS at %2): FAILED, CRITICAL: update error: checksum "
                                                  "mismatch")
                                       .arg(refusing.mac, refusing.ip.toString()));
    int notStarted = 0;
    for (qsizetype i = 1; i < devices.size(); ++i) {
        const labsim::LabDevice& device = *devices.at(i);
        const QString line = summary.at(i);
        const QString named = QStringLiteral("%1 (TORMA-PS at %2): ").arg(device.mac, device.ip.toString());
        if (line == named + QStringLiteral("not started")) {
            ++notStarted;
            // "not started" is taken at its word: the device may not have a single new connection.
            QCOMPARE(connections(device.name), before.at(i));
            continue;
        }
        // The old version is left open, because updateFourAtOnce has updated these devices before
        // and they may report 1.5.0 already.
        QVERIFY2(line.startsWith(named + QStringLiteral("firmware ")) && line.endsWith(QStringLiteral(" -> 1.5.0")),
                 qPrintable(line));
        QFile received(keptFile(device.name, QStringLiteral(".updt")));
        QVERIFY(received.open(QIODevice::ReadOnly));
        QCOMPARE(received.readAll(), image);
    }
    // How many are held back depends on how far the second job got before the failure, so no exact
    // number can be asked for. With six devices and two jobs at least one has to be left.
    if (continueOnError)
        QCOMPARE(notStarted, 0);
    else
        QVERIFY2(notStarted >= 1, qPrintable(result.out));

    const QList<journal::Entry> entries = journaled();
    // Devices that were not started have no entry: with 6 devices and 3 of them not started, 3
    // entries are expected.
    QCOMPARE(entries.size(), devices.size() - notStarted);
    for (const journal::Entry& entry : entries) {
        if (entry.mac == refusing.mac) {
            QCOMPARE(entry.result, journal::Result::Failed);
            QCOMPARE(entry.reason, QStringLiteral("CRITICAL: update error: checksum mismatch"));
        } else {
            QCOMPARE(entry.result, journal::Result::Succeeded);
            QCOMPARE(entry.after.firmware, QStringLiteral("1.5.0"));
        }
    }
}

// A device that reports the target version already is skipped and gets nothing; one that does not report it after
// its update has failed; the journal says which.
void TestCli::updateToATargetVersion() {
    const labsim::LabDevice& current = labDevice(QStringLiteral("target: PS at 1.5.0"));
    const labsim::LabDevice& keeping = labDevice(QStringLiteral("target: PS that keeps its version"));
    const labsim::LabDevice& updating = labDevice(QStringLiteral("target: PS"));
    const QString updt = writeFile(QStringLiteral("target.updt"), QByteArray(12000, 't'));
    // For the device that is current already; the same text is compared after both runs, so
    // neither may connect to it.
    const QByteArray untouched = connections(current.name);
    journaled();
    // --wait 2 bounds the time spent on the device that never reports the new version.
    const CliRun result =
        run({"update", "--file", updt, "--jobs", "3", "--target-version", "1.5.0", "--ip", current.ip.toString(),
             "--ip", keeping.ip.toString(), "--ip", updating.ip.toString(), "--time", kScanTime, "--wait", "2"},
            60000);
    QVERIFY2(result.status == 1, qPrintable(QStringLiteral("status %1: %2").arg(result.status).arg(result.err)));
    // The three outcomes side by side, in the order of the arguments. One failure is enough for
    // status 1, although another device was updated and the third needed nothing.
    QVERIFY2(result.out.endsWith(QStringLiteral("%1 (TORMA-PS at %2): skipped, it reports firmware 1.5.0 already; "
                                                "nothing was sent\n"
                                                "%3 (TORMA-PS at %4): FAILED, it reports firmware 1.4.2 after its "
                                                "update, not 1.5.0\n"
                                                "%5 (TORMA-PS at %6): firmware 1.4.2 -> 1.5.0\n")
                                     .arg(current.mac, current.ip.toString(), keeping.mac, keeping.ip.toString(),
                                          updating.mac, updating.ip.toString())),
             qPrintable(result.out));
    QVERIFY2(result.err.trimmed().endsWith(QStringLiteral("): it reports firmware 1.4.2 after its update, not 1.5.0")),
             qPrintable(result.err));
    QVERIFY(!result.err.contains(QStringLiteral("succesfuly")));
    QCOMPARE(connections(current.name), untouched);
    // The log tells of the skipped device too, with the MAC in front as for the others.
    QVERIFY(result.out.contains(QStringLiteral("[%1] %1 (%2): skipped").arg(current.mac, current.ip.toString())));

    QList<journal::Entry> entries = journaled();
    QCOMPARE(entries.size(), 3);
    // The three may end in any order, so the entries are sorted by MAC. The indexes below need the
    // lab to give these devices ascending MACs in the order current, keeping, updating.
    std::sort(entries.begin(), entries.end(),
              [](const journal::Entry& a, const journal::Entry& b) { return a.mac < b.mac; });
    QCOMPARE(entries.at(0).result, journal::Result::Skipped);
    QCOMPARE(entries.at(0).after.firmware, QStringLiteral("1.5.0"));
    QCOMPARE(entries.at(1).result, journal::Result::Failed);
    // Here "after" is what the scan found, 1.4.2, and not the version that was asked for.
    QCOMPARE(entries.at(1).after.firmware, QStringLiteral("1.4.2"));
    QCOMPARE(entries.at(2).result, journal::Result::Succeeded);

    // Nothing to do: nothing is sent, and that is no failure.
    const CliRun again = run({"update", "--file", updt, "--target-version", "1.5.0", "--ip", current.ip.toString(),
                              "--ip", updating.ip.toString(), "--time", kScanTime});
    // The device updated above now counts as current as well; the one that keeps its version is
    // left out, since it would be updated again and fail.
    QVERIFY2(again.status == 0, qPrintable(again.err));
    QVERIFY(again.err.contains(QStringLiteral("Nothing was updated: every device reports firmware 1.5.0 already.")));
    QCOMPARE(connections(current.name), untouched);
    // Skipped devices are journaled too, one entry for each of the two.
    QCOMPARE(journaled().size(), 2);
}

// Ctrl-C with two updates running: both end as failed and both are named.
void TestCli::updateInterruptedWithJobs() {
    const labsim::LabDevice& first = labDevice(QStringLiteral("jobs: slow PS 1, interrupted"));
    const labsim::LabDevice& second = labDevice(QStringLiteral("jobs: slow PS 2, interrupted"));
    // Large enough that both uploads are still running when the signal comes.
    const QString updt = writeFile(QStringLiteral("slow jobs.updt"), QByteArray(4 * 1024 * 1024, 'j'));
    const QString log = home.filePath(QStringLiteral("interrupted jobs.log"));
    journaled();
    QProcess process;
    start(process, {"update", "--file", updt, "--jobs", "2", "--ip", first.ip.toString(), "--ip", second.ip.toString(),
                    "--log", log, "--time", kScanTime});
    // Looks for the line with the device's own MAC in front, because one device's upload line
    // would say nothing about the other.
    const auto uploading = [&log](const labsim::LabDevice& device) {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) &&
               file.readAll().contains(QStringLiteral("[%1] Firmware upload in progress...").arg(device.mac).toUtf8());
    };
    // The signal may only come when both are uploading; a device still waiting would not be among
    // those that were stopped.
    QTRY_VERIFY_WITH_TIMEOUT(uploading(first) && uploading(second), 30000);
    QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // 128 + 2 = 130, the same status as for a single interrupted update.
    QCOMPARE(process.exitCode(), 128 + SIGINT);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // Both devices stand in one sentence in the order of the arguments, and the wording is that
    // for several.
    QVERIFY2(err.contains(QStringLiteral("interrupted by SIGINT: the updates of %1 (TORMA-PS at %2), %3 (TORMA-PS at "
                                         "%4) were stopped and their firmware may be left partly written: update them "
                                         "again\n")
                              .arg(first.mac, first.ip.toString(), second.mac, second.ip.toString())),
             qPrintable(err));
    const QList<journal::Entry> entries = journaled();
    QCOMPARE(entries.size(), 2);
    for (const journal::Entry& entry : entries) {
        QCOMPARE(entry.result, journal::Result::Failed);
        QCOMPARE(entry.reason, QStringLiteral("ERROR: Update stopped, the program was interrupted!"));
        // No version is known after an interruption, and the entry leaves it empty instead of
        // repeating the old one.
        QVERIFY(entry.after.firmware.isEmpty());
    }
}

// Runs the tests with a QCoreApplication, so the test program needs no display either.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
