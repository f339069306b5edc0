// The whole serial-bridge procedure against the bridges of serial-bridge-update-lab.json, inside tools/netns-run.sh:
// a file that cannot be programmed is refused before anything reaches the bridge, a run that fails once the bridge
// is slowed down sets it back, and a setup menu that sends its texts in pieces is still understood.
#include "firmware/firmwareupgrade.h"
#include "firmware/xportconfiguration.h"
#include "testsupport/e2efixture.h"
#include "testsupport/firmwarelabfixture.h"
#include "testsupport/hexwriter.h"
#include "testsupport/serialbridgefixture.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct UpdateRun {
    QStringList log;
    QString reason;
    int completed = 0;
    int errors = 0;
    qint64 elapsedMs = 0;
    bool failedWith(const QString& line) const { return errors == 1 && completed == 0 && log.contains(line); }
    QString joined() const { return log.join(QLatin1Char('|')); }
};

const QString kSetBack = QStringLiteral(" The bridge is set back to 921600 baud with both DSPs in normal operation.");

QString refusal(const QString& path, const QString& where) {
    return QStringLiteral("ERROR: %1 is not a usable DSP HEX file (%2); a LUMA-DRIVER takes Intel HEX .hex files for "
                          "its two DSPs")
        .arg(path, where);
}

// Every byte each of the bridge's services received, and every connection it took.
QByteArray bridgeRecord(const QString& mac) {
    QByteArray all;
    for (const QString& name : {QStringLiteral("connections"), QStringLiteral("setup.in"), QStringLiteral("pins.in")})
        all += name.toLatin1() + ':' + bridgetest::readState(mac, name) + '\n';
    return all;
}

QByteArray image(const QList<QPair<quint32, QByteArray>>& blocks) {
    return hexwriter::file(blocks);
}

} // namespace

class TestE2eSerialBridgeUpdate : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        E2E_PREPARE(lab);
        QVERIFY2(!qEnvironmentVariableIsEmpty("KELVORA_BRIDGE_STATE"), "run through tools/netns-run.sh --lab");
        QVERIFY(files.isValid());
    }

    void unusableFileSendsNothing_data();
    void unusableFileSendsNothing();
    void failureSetsTheBridgeBack_data();
    void failureSetsTheBridgeBack();
    void bridgeThatStopsAnsweringIsNamed();
    void setupTextInPiecesIsUnderstood();

private:
    Device_t target(const QString& name, const QString& code = {}) const {
        Device_t device = firmwarelab::target(lab, name);
        if (!code.isEmpty())
            device.code = code;
        return device;
    }
    QString mac(const QString& name) const { return firmwarelab::device(lab, name).mac; }
    UpdateRun runUpdate(const Device_t& device, const QString& path, const FirmwareDurations& durations);

    labsim::Lab lab;
    QTemporaryDir files;
};

UpdateRun TestE2eSerialBridgeUpdate::runUpdate(const Device_t& device, const QString& path,
                                               const FirmwareDurations& durations) {
    UpdateRun run;
    firmwareUpgrade update(nullptr, path, 1, {true}, {device}, {}, durations);
    QObject receiver;
    connect(&update, &firmwareUpgrade::signalPrintMessage, &receiver, [&run](const QString& line) { run.log << line; });
    connect(&update, &firmwareUpgrade::signalProcedureCompleted, &receiver, [&run] { ++run.completed; });
    connect(&update, &firmwareUpgrade::signalErrorDetected, &receiver, [&run] { ++run.errors; });
    QSignalSpy finished(&update, &QThread::finished);
    QElapsedTimer clock;
    clock.start();
    update.start();
    if (finished.isEmpty() && !finished.wait(90000))
        qFatal("the update thread did not end");
    update.wait();
    run.elapsedMs = clock.elapsed();
    QCoreApplication::sendPostedEvents();
    run.reason = update.failureReason();
    return run;
}

void TestE2eSerialBridgeUpdate::unusableFileSendsNothing_data() {
    QTest::addColumn<QString>("code"); // "4100" goes straight to the procedure, "4200" through the version query
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("where");

    const QByteArray a = bridgetest::pattern(32, 1);
    const QByteArray b = bridgetest::pattern(32, 2);
    QByteArray badChecksum = hexwriter::record(0, 0x8010, b);
    badChecksum.back() = badChecksum.back() == '0' ? '1' : '0';
    const QByteArray upper = ":0200000400" + QByteArray("3E") + "BC\r\n";
    QTest::newRow("checksum") << "4200" << upper + hexwriter::record(0, 0x8000, a) + "\r\n" + badChecksum + "\r\n"
                              << "line 3: checksum";
    QTest::newRow("end of file only") << "4100" << QByteArray(":00000001FF\r\n") << "no data record";
    QTest::newRow("a line of 1 MB") << "4200" << upper + QByteArray(1024 * 1024, 'F') + "\r\n:00000001FF\r\n"
                                    << "line 2: longer than 127 characters";
    QTest::newRow("data at 400000") << "4100" << image({{0x400000, a}})
                                    << "line 2: data at 400000, outside the DSP's flash 3E8000-3F8FFF";
    QTest::newRow("data at 0") << "4200" << image({{0, a}})
                               << "line 2: data at 0, outside the DSP's flash 3E8000-3F8FFF";
    QTest::newRow("records that overlap with other data")
        << "4100" << upper + hexwriter::record(0, 0x8000, a) + "\r\n" + hexwriter::record(0, 0x8008, b) + "\r\n"
        << "line 3: overlaps line 2 with other data";
}

// Refused within a second with the file, the line and what the device takes: the bridge saw no connection at all.
void TestE2eSerialBridgeUpdate::unusableFileSendsNothing() {
    QFETCH(QString, code);
    QFETCH(QByteArray, content);
    QFETCH(QString, where);
    const QString name = QStringLiteral("bad files");
    const QString path = firmwarelab::writeFile(files.filePath(QStringLiteral("Luma_Driver_Control_DSP.hex")), content);
    const QByteArray before = bridgeRecord(mac(name));
    const QJsonObject stateBefore = bridgetest::readJson(mac(name), QStringLiteral("state.json"));

    const UpdateRun run = runUpdate(target(name, code), path, bridgetest::fastDurations());

    const QString line = refusal(path, where);
    QVERIFY2(run.failedWith(line), qPrintable(run.joined()));
    QCOMPARE(run.log.last(), line);
    QCOMPARE(run.reason, line);
    QVERIFY2(run.elapsedMs < 1000, qPrintable(QString::number(run.elapsedMs)));
    QCOMPARE(bridgeRecord(mac(name)), before);
    QCOMPARE(bridgetest::readJson(mac(name), QStringLiteral("state.json")), stateBefore);
}

void TestE2eSerialBridgeUpdate::failureSetsTheBridgeBack_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<bool>("flashKept"); // nothing was erased
    QTest::newRow("autobaud") << "no autobaud echo"
                              << "ERROR: autobaud failed!" << true;
    QTest::newRow("erase refused") << "erase refused"
                                   << "ERROR: Flash Erase failed!" << true;
    QTest::newRow("erase answer timed out") << "erase unanswered"
                                            << "ERROR: Flash Erase failed!" << false;
    QTest::newRow("connection dropped while writing") << "tunnel lost after a page"
                                                      << "ERROR: Connection lost while writing!" << false;
    QTest::newRow("wrong pin answer") << "one wrong pin answer"
                                      << "ERROR: GPIO not configured correctly!" << true;
}

// Whatever failed once the bridge was at 38400 baud, it ends at 921600 with both DSPs running, and the log's last
// line says why the run failed and that the bridge was set back.
void TestE2eSerialBridgeUpdate::failureSetsTheBridgeBack() {
    QFETCH(QString, name);
    QFETCH(QString, cause);
    QFETCH(bool, flashKept);
    const bridgetest::Firmware firmware =
        bridgetest::writeFirmware(files.filePath(QStringLiteral("Luma_Driver_Communication_DSP.hex")), 4);
    // Two of these bridges take 300 ms to restart after a save, refusing connections meanwhile: longer than the pause
    // after the save, so that the pins are reached only by trying again.
    FirmwareDurations durations = bridgetest::fastDurations();
    durations.gpioConnectPauseMs = 100;

    const UpdateRun run = runUpdate(target(name), firmware.path, durations);

    QVERIFY2(run.failedWith(cause), qPrintable(run.joined()));
    QCOMPARE(run.reason, cause);
    QVERIFY2(
        run.log.contains(QStringLiteral("Setting the bridge back to 921600 baud, both DSPs to normal operation...")),
        qPrintable(run.joined()));
    QCOMPARE(run.log.last(), cause + kSetBack);
    QVERIFY(!run.log.contains(QStringLiteral("Writing completed!")));
    const QJsonObject state = bridgetest::readJson(mac(name), QStringLiteral("state.json"));
    QCOMPARE(state.value(QStringLiteral("baud")).toInt(), 921600);
    QCOMPARE(state.value(QStringLiteral("directions")).toInt(), 7);
    QCOMPARE(state.value(QStringLiteral("states")).toInt(), 7);
    QCOMPARE(state.value(QStringLiteral("selectedDsp")).toInt(), 0);
    // The simulated flash holds 5A bytes until it is first erased.
    const QByteArray untouched(bridgetest::kFlashBytes, char(0x5A));
    QCOMPARE(bridgetest::readState(mac(name), QStringLiteral("dsp1.flash")) == untouched, flashKept);
}

// The bridge took the programming speed and then answered nothing more: the log says it could not be set back, and
// what to do.
void TestE2eSerialBridgeUpdate::bridgeThatStopsAnsweringIsNamed() {
    const QString name = QStringLiteral("gone after the first save");
    const bridgetest::Firmware firmware =
        bridgetest::writeFirmware(files.filePath(QStringLiteral("Luma_Driver_Control_DSP.hex")), 6);
    FirmwareDurations durations = bridgetest::fastDurations();
    durations.gpioConnectMs = 300;
    durations.restoreSetupMs = 1000;
    durations.restorePinsMs = 1000;

    const UpdateRun run = runUpdate(target(name), firmware.path, durations);

    const QString cause = QStringLiteral("ERROR: Connection to port 30704 failed!");
    QVERIFY2(run.failedWith(cause), qPrintable(run.joined()));
    QCOMPARE(run.reason, cause);
    QVERIFY2(run.log.contains(QStringLiteral("ERROR: Connection to port 9999 failed!")), qPrintable(run.joined()));
    QCOMPARE(run.log.last(), cause + QStringLiteral(" The bridge could not be set back: it may still run at 38400 "
                                                    "baud with a DSP in programming mode. Once it answers again, set "
                                                    "channel 1 to 921600 baud in its setup menu (port 9999) and power "
                                                    "the bridge off and on, then update again."));
    // Bounded: the set-back's limits, and the attempts before it.
    QVERIFY2(run.elapsedMs < 15000, qPrintable(QString::number(run.elapsedMs)));
}

// Each text of this bridge's setup menu comes in two pieces 1.1 s apart, longer than the dialogue's quiet time: the
// dialogue sends what it sends to a bridge that answers at once, and the speed is stored.
void TestE2eSerialBridgeUpdate::setupTextInPiecesIsUnderstood() {
    const QString name = QStringLiteral("setup text in pieces");
    const QString address = target(name).ip;
    {
        // The bridge itself: the password prompt's first half, and its second only after the pause.
        QTcpSocket raw;
        raw.connectToHost(address, xPortConfiguration::kSetupPort);
        QVERIFY(raw.waitForConnected(2000));
        QVERIFY(raw.waitForReadyRead(2000));
        QElapsedTimer clock;
        clock.start();
        const QByteArray first = raw.readAll();
        QVERIFY2(!first.contains("Password  :"), first.constData());
        QByteArray rest;
        while (!(first + rest).contains("Password  :") && raw.waitForReadyRead(3000))
            rest += raw.readAll();
        QVERIFY((first + rest).endsWith("Password  :"));
        QVERIFY2(clock.elapsed() > 800, qPrintable(QString::number(clock.elapsed())));
    }

    FirmwareDurations durations = bridgetest::fastDurations();
    durations.setupQuietMs = 300;
    xPortConfiguration setup(durations, QStringLiteral("Bramwix"));
    QStringList errors;
    connect(&setup, &xPortConfiguration::signalError, this, [&errors](const QString& message) { errors << message; });
    const QByteArray before = bridgetest::readState(mac(name), QStringLiteral("setup.in"));
    QVERIFY(setup.setBaudRate(address, 38400));
    QCOMPARE(errors, QStringList());
    QCOMPARE(bridgetest::readState(mac(name), QStringLiteral("setup.in")).mid(before.size()),
             QByteArray("Bramwix\r\r\n\r\n1\r\n38400\r\n\r\n9\r\n"));
    QTRY_COMPARE(bridgetest::readJson(mac(name), QStringLiteral("state.json")).value("baud").toInt(), 38400);
}

QTEST_GUILESS_MAIN(TestE2eSerialBridgeUpdate)
#include "tst_e2e_serialbridgeupdate.moc"
