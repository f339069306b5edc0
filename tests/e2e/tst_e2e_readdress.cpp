// Readdressing that changes only the named device, through kelvora-cli against a lab whose serial bridges end in
// the same two MAC bytes as each other and as an instrument: what reaches the lab (the capture) and what each
// device took (the simulator's settings record).
#include "simulator/configurationreceiver.h"
#include "testsupport/e2efixture.h"
#include "testsupport/labcapture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs the command-line program as a child process and judges each address change from three
// sides: its exit status and output, the datagrams captured on the lab network, and the settings
// each simulated device recorded. A case first runs the program, then takes the capture, then
// reads the record, polling it where a change is expected. The lab and its record live on across
// cases, so an address changed by one case stays changed for the next; the capture is emptied
// before each case.
const QString kInstrument = QStringLiteral("02:4B:56:19:00:01");
const QString kLumaBridge = QStringLiteral("00:20:4A:42:00:01");
const QString kXPort = QStringLiteral("00:20:4A:41:00:01");
const QString kLoneBridge = QStringLiteral("00:20:4A:42:00:07");
const QByteArray kBridgeMessageStart = QByteArray::fromHex("000000fc49502d5345545550");
// Upper limit for polling the record, which the simulator writes in its own time and which may lag
// behind the program's exit.
constexpr int kRecordWaitMs = 5000;

// A status of -1 stands for a run that did not start, crashed or was killed after the time limit;
// it matches none of the statuses the cases expect.
struct Run {
    int status = -1;
    QString out;
    QString err;
};

} // namespace

class TestE2eReaddress : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void instrumentLeavesTheBridgesAlone();
    void sharedSuffixSendsNothing_data();
    void sharedSuffixSendsNothing();
    void bridgeOfItsOwnMovesAlone();

private:
    Run cli(const QStringList& arguments) const;
    // The record once `ready` holds for it, or the last one read after kRecordWaitMs.
    QList<labsim::RecordedDevice> record(const std::function<bool(const QList<labsim::RecordedDevice>&)>& ready);
    const labsim::LabDevice& labDevice(const QString& mac) const;
    static const labsim::RecordedDevice* recorded(const QList<labsim::RecordedDevice>& devices, const QString& mac);
    QList<labsim::CapturedDatagram> takeCaptured();

    labsim::Lab lab;
    e2e::LabCapture capture;
    // Serves as the child's home directory and holds the plan file; it is deleted with the test
    // object.
    QTemporaryDir home;
};

void TestE2eReaddress::initTestCase() {
    E2E_PREPARE(lab);
    QVERIFY(home.isValid());
    QString why;
    QVERIFY2(capture.open(&why), qPrintable(why));
    // Without this path record() could not open a file and would hand back an empty list, so the
    // run stops here with a clear message.
    QVERIFY2(!testnet::settingsRecordFile().isEmpty(), "KELVORA_SETTINGS_RECORD is not set");
}

void TestE2eReaddress::init() {
    // Qt Test calls init() before each case and each data row, so datagrams left over from an
    // earlier run are not counted against the next one.
    takeCaptured();
}

Run TestE2eReaddress::cli(const QStringList& arguments) const {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Home, configuration and state are redirected so that the result does not depend on the
    // settings of the user running the tests, and those stay untouched.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KELVORA_CLI), arguments + QStringList{"--time", "800"});
    Run run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits for the killed process to end before the QProcess object is destroyed.
        process.waitForFinished();
        return run;
    }
    // The exit code has a meaning only after a normal exit, so a crash is mapped to -1.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QList<labsim::RecordedDevice>
TestE2eReaddress::record(const std::function<bool(const QList<labsim::RecordedDevice>&)>& ready) {
    QElapsedTimer waited;
    waited.start();
    QList<labsim::RecordedDevice> devices;
    // The file is read at least once, so a `ready` that returns true at once gives a single
    // snapshot without waiting. On a timeout the list is returned although `ready` did not hold,
    // so callers check the contents again.
    do {
        QFile file(testnet::settingsRecordFile());
        QString why;
        if (file.open(QIODevice::ReadOnly)) {
            // A file that cannot be opened or parsed, for instance one caught half written, leaves
            // the previous list in place and is tried again 50 ms later.
            if (auto parsed = labsim::parseSettingsRecord(file.readAll(), &why))
                devices = *parsed;
        }
        if (ready(devices))
            break;
        QTest::qWait(50);
    } while (waited.elapsed() < kRecordWaitMs);
    return devices;
}

const labsim::LabDevice& TestE2eReaddress::labDevice(const QString& mac) const {
    for (const labsim::LabDevice& device : lab.devices) {
        if (device.mac == mac)
            return device;
    }
    // qFatal ends the program, so a MAC missing from the lab does not lead to a reference to
    // nothing.
    qFatal("no lab device %s", qPrintable(mac));
}

// The pointer refers into the list passed in and is valid only while that list exists unchanged. A
// null result means the record has no such device.
const labsim::RecordedDevice* TestE2eReaddress::recorded(const QList<labsim::RecordedDevice>& devices,
                                                         const QString& mac) {
    for (const labsim::RecordedDevice& device : devices) {
        if (device.mac == mac)
            return &device;
    }
    return nullptr;
}

QList<labsim::CapturedDatagram> TestE2eReaddress::takeCaptured() {
    QString why;
    const auto taken = capture.takeNew(&why);
    if (!taken)
        qWarning("%s", qPrintable(why));
    // A failed read is logged and gives an empty list, the same as no traffic.
    return taken.value_or(QList<labsim::CapturedDatagram>{});
}

// The instrument ends like both bridges: only it moves, and no bridge address message goes out at all.
void TestE2eReaddress::instrumentLeavesTheBridgesAlone() {
    const Run run = cli({"set-ip", kInstrument, "--ip", "10.77.0.101"});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QVERIFY2(run.out.startsWith(kInstrument + QStringLiteral(" answers at 10.77.0.101")), qPrintable(run.out));

    int configurationMessages = 0;
    for (const labsim::CapturedDatagram& captured : takeCaptured()) {
        QVERIFY2(!captured.datagram.data.startsWith(kBridgeMessageStart), qPrintable(labsim::captureLine(captured)));
        configurationMessages += captured.datagram.data.startsWith("MIRAvox Set:") ? 1 : 0;
    }
    // The number of messages is left open, since one change may be sent more than once; the record
    // below shows that the device took it once.
    QVERIFY(configurationMessages > 0);

    const QList<labsim::RecordedDevice> devices = record([](const QList<labsim::RecordedDevice>& now) {
        const labsim::RecordedDevice* instrument = recorded(now, kInstrument);
        return instrument && !instrument->taken.isEmpty();
    });
    // Looked up again because the pointer inside the lambda belonged to the list being polled, not
    // to the returned one.
    const labsim::RecordedDevice* instrument = recorded(devices, kInstrument);
    QVERIFY(instrument);
    // Exactly one entry is expected, which relies on no earlier case or run having changed this
    // instrument in the same lab.
    QCOMPARE(instrument->taken.size(), 1);
    QCOMPARE(instrument->taken.first().message, QStringLiteral("configuration"));
    QCOMPARE(instrument->ip.toString(), QStringLiteral("10.77.0.101"));
    for (const QString& bridge : {kLumaBridge, kXPort}) {
        const labsim::RecordedDevice* kept = recorded(devices, bridge);
        QVERIFY(kept);
        QVERIFY2(kept->taken.isEmpty(), qPrintable(bridge));
        QCOMPARE(kept->ip, labDevice(bridge).ip);
    }
}

void TestE2eReaddress::sharedSuffixSendsNothing_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("why");
    // Both bridges named, the one asked for first.
    QTest::newRow("set-ip, LUMA-DRIVER bridge")
        << QStringList{"set-ip", kLumaBridge, "--ip", "10.77.0.161"} << 2
        << QStringLiteral("Nothing was sent: %1 (LUMA-DRIVER at 10.77.0.61) and the serial bridge %2 (xPort at "
                          "10.77.0.62) both end in 00:01")
               .arg(kLumaBridge, kXPort);
    // Same pair as the row above with the roles swapped: the message has to name the requested
    // bridge first and the other second.
    QTest::newRow("set-ip, xPort") << QStringList{"set-ip", kXPort, "--ip", "10.77.0.162"} << 2
                                   << QStringLiteral("Nothing was sent: %1 (xPort at 10.77.0.62) and the serial bridge "
                                                     "%2 (LUMA-DRIVER at 10.77.0.61) both end in 00:01")
                                          .arg(kXPort, kLumaBridge);
    // The second argument is a bare file name here; the test writes the plan under `home` and puts
    // the full path in its place. The refusal comes per plan line and with status 1, not 2 as for
    // set-ip.
    QTest::newRow("apply-plan, xPort")
        << QStringList{"apply-plan", "xport.csv"} << 1
        << QStringLiteral("line 1: the serial bridge %1 ends in 00:01 as well").arg(kLumaBridge);
}

// A bridge whose last two MAC bytes another bridge shares is refused, naming both; nothing reaches the lab.
void TestE2eReaddress::sharedSuffixSendsNothing() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, why);
    if (arguments.first() == QLatin1String("apply-plan")) {
        const QString path = home.filePath(arguments.at(1));
        QFile plan(path);
        QVERIFY(plan.open(QIODevice::WriteOnly));
        plan.write(QStringLiteral(",,%1,10.77.0.162,255.255.255.0,192.168.0.1\n").arg(kXPort).toUtf8());
        // Closing flushes the row to disk before the child process reads it.
        plan.close();
        arguments[1] = path;
    }
    const Run run = cli(arguments);
    QTEST(run.status, "status");
    QVERIFY2(run.err.contains(why), qPrintable(run.err));
    // Compared without regard to case because the set-ip message begins with a capital "Nothing".
    // For the apply-plan row this is the check that demands these words, as its expected text
    // lacks them.
    QVERIFY2(run.err.contains(QStringLiteral("nothing was sent"), Qt::CaseInsensitive), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    // The scan's requests only: neither message of a configuration change.
    for (const labsim::CapturedDatagram& captured : takeCaptured()) {
        const QByteArray& data = captured.datagram.data;
        QVERIFY2(!data.startsWith("MIRAvox Set:") && !data.startsWith(kBridgeMessageStart),
                 qPrintable(labsim::captureLine(captured)));
    }
    // No change is awaited, so the predicate accepts the first read.
    for (const labsim::RecordedDevice& device : record([](const auto&) { return true; })) {
        if (device.mac == kLumaBridge || device.mac == kXPort)
            QVERIFY2(device.taken.isEmpty(), qPrintable(device.mac));
    }
}

// A bridge that no other bridge ends like takes the bridge address message, and only it.
void TestE2eReaddress::bridgeOfItsOwnMovesAlone() {
    // Baseline for the comparison below. Earlier cases may have left entries, such as the
    // instrument's one configuration, so counts are compared with this snapshot and not with zero.
    const QList<labsim::RecordedDevice> before = record([](const auto&) { return true; });
    const Run run = cli({"set-ip", kLoneBridge, "--ip", "10.77.0.107"});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QVERIFY2(run.out.startsWith(kLoneBridge + QStringLiteral(" answers at 10.77.0.107")), qPrintable(run.out));

    int bridgeMessages = 0;
    for (const labsim::CapturedDatagram& captured : takeCaptured()) {
        if (!captured.datagram.data.startsWith(kBridgeMessageStart))
            continue;
        ++bridgeMessages;
        // Bytes 14 and 15 hold the last two MAC bytes of the bridge addressed: 00:07 for
        // 00:20:4A:42:00:07.
        QCOMPARE(captured.datagram.data.mid(14, 2).toHex(':'), QByteArray("00:07"));
    }
    QVERIFY(bridgeMessages > 0);

    const QList<labsim::RecordedDevice> after = record([](const QList<labsim::RecordedDevice>& now) {
        const labsim::RecordedDevice* bridge = recorded(now, kLoneBridge);
        // Any entry will do as the signal, because no other case here addresses this bridge.
        return bridge && !bridge->taken.isEmpty();
    });
    for (const labsim::RecordedDevice& device : after) {
        const labsim::RecordedDevice* earlier = recorded(before, device.mac);
        // A device that was absent from the baseline fails here, before its entry is dereferenced.
        QVERIFY(earlier);
        if (device.mac != kLoneBridge) {
            QCOMPARE(device.taken.size(), earlier->taken.size());
            continue;
        }
        // The bridge gains one entry however many copies of the message were captured, while the
        // other devices keep their counts.
        QCOMPARE(device.taken.size(), earlier->taken.size() + 1);
        QCOMPARE(device.taken.last().message, QStringLiteral("bridge address"));
        QCOMPARE(device.ip.toString(), QStringLiteral("10.77.0.107"));
    }
}

QTEST_GUILESS_MAIN(TestE2eReaddress)
#include "tst_e2e_readdress.moc"
