// The update thread against the simulated power supplies and beamline instruments of firmware-lab.json, inside
// tools/netns-run.sh: what each procedure logs and reports, and what the devices hold afterwards.
#include "firmware/firmwareprogress.h"
#include "firmware/firmwareupgrade.h"
#include "firmware/srecordscan.h"
#include "testsupport/e2efixture.h"
#include "testsupport/firmwarelabfixture.h"
#include "testsupport/serialbridgefixture.h"
#include "testsupport/srecordfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Waits short enough for a test run, in milliseconds except flashConnectAttempts, which is a
// count. Fields not set here keep the defaults of FirmwareDurations; the serial-bridge tests pass
// the result on through bridgetest::fastDurations.
FirmwareDurations shortDurations() {
    FirmwareDurations durations;
    durations.connectMs = 1000;
    durations.queryWaitMs = 1000;
    durations.installWaitMs = 200;
    durations.flashConnectAttempts = 3;
    durations.flashConnectPauseMs = 10;
    durations.erasePauseMs = 10;
    durations.answerWaitMs = 300;
    return durations;
}

// Collects what the signals of one update thread delivered, in order of arrival. The completed and
// errors members count signals instead of storing a flag, so a run that reports its end twice does
// not pass as a normal one.
struct UpdateRun {
    QStringList log;
    QList<int> progress;
    QList<int> removed;
    int completed = 0;
    int errors = 0;

    // Replays the recorded steps from 0 through nextFirmwareProgress and gives the value at which
    // the bar ends. The raw steps are no bar positions: a 1 can stand for one step further.
    int bar() const {
        int value = 0;
        for (int step : progress)
            value = nextFirmwareProgress(value, step);
        return value;
    }
    // Asks for exactly one error, no completion and the line anywhere in the log. Tests that need
    // the line to be the final one compare log.last() as well.
    bool failedWith(const QString& line) const { return errors == 1 && completed == 0 && log.contains(line); }
};

} // namespace

// Each test writes a firmware file, runs the real update thread on one or more lab devices and
// checks two sides: the log, progress and end signals gathered in an UpdateRun, and the files in
// which the simulated device keeps what it received. Most runs go through runUpdate, which blocks
// until the thread has ended; the test that closes the window in mid-run drives the thread itself.
// The devices keep their state between tests, so a test that relies on a fresh report calls
// forgetReport before its run.
class TestE2eFirmware : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void powerSupplyImageEqualsTheFile_data();
    void powerSupplyImageEqualsTheFile();
    void newFirmwareShowsAtTheNextScan();
    void refusedBeforeTheUpload_data();
    void refusedBeforeTheUpload();
    void dcLinkAtTheLimitGoesOn();
    void refusalReasonLoggedExactly();
    void timeOutDuringTheUpload();
    void timeOutDuringTheInstallation();
    void rebootNotConfirmedStillCompletes();
    void droppedUploadFails();
    void recoveryCodeSkipsTheVersionCheck();
    void manualAddressIsUpdatedAsAPowerSupply();
    void unreachableUploadPortIsNamed();

    void flashErasesSectorsInOrderOfFirstAppearance();
    void flashImageEqualsSrecCat_data();
    void flashImageEqualsSrecCat();
    void flashWithoutAnswerStops();
    void flashStepsEveryTenthOf700Lines();
    void zolqGetsVerAndTheFlashProcedure();

    void refusedFamilies_data();
    void refusedFamilies();
    void onlyTheFirstFlaggedDeviceIsUpdated();
    void lumaBridgeGetsMverAndTheBridgeProcedure();
    void serialBridgeRunIgnoresTheTimeOut();
    void serialBridgeChecksTheFileWhereItIsRead();
    void serialBridgeSetupFailureStopsTheRun();
    void serialBridgeRunCutByClosingEndsAsFailed_data();
    void serialBridgeRunCutByClosingEndsAsFailed();

private:
    Device_t target(const QString& name) const { return firmwarelab::target(lab, name); }
    const labsim::LabDevice& labDevice(const QString& name) const { return firmwarelab::device(lab, name); }
    QString writeFile(const QString& name, const QByteArray& bytes) {
        return firmwarelab::writeFile(files.filePath(name), bytes);
    }
    // The selection holds one flag per device, in the same order. A timeoutMs of 0 means that no
    // time-out is set, and source is handed to setFirmwareSource as the path to read from when it
    // differs from the one shown.
    UpdateRun runUpdate(const QList<Device_t>& devices, const QList<bool>& selection, const QString& path,
                        const QString& manualIp = {}, int timeoutMs = 0,
                        const FirmwareDurations& durations = shortDurations(), const QString& source = {});
    void watch(firmwareUpgrade& update, UpdateRun& run, QObject& receiver);
    UpdateRun runOne(const QString& name, const QString& path, int timeoutMs = 0) {
        return runUpdate({target(name)}, {true}, path, {}, timeoutMs);
    }
    // What the simulated device keeps of its updates (KELVORA_IMAGES): <MAC><suffix>.
    QString keptFile(const QString& name, const QString& suffix) const;
    // The device's record of its last update, once it has written it; empty when none comes.
    QJsonObject report(const QString& name, int waitMs = 10000) const;
    // Gives empty bytes both for a missing file and for an empty one, so compare it with content
    // that is not empty.
    QByteArray received(const QString& name, const QString& suffix) const;
    // Must come before the run: report() returns as soon as a file exists, and one left by an
    // earlier test would be taken for the new result.
    void forgetReport(const QString& name) const;

    labsim::Lab lab;
    // Removed with everything in it when the test object goes, so the files need no clean-up of
    // their own.
    QTemporaryDir files;
};

void TestE2eFirmware::initTestCase() {
    E2E_PREPARE(lab);
    // Without this directory there would be nothing to read back from the devices, and the checks
    // on reports and images would have no meaning.
    QVERIFY2(!testnet::imagesDir().isEmpty(), "KELVORA_IMAGES is not set: run through tools/netns-run.sh");
    QVERIFY(files.isValid());
}

// The receiver lives in the test's thread and is the context of each connection. Signals emitted
// by the update thread are therefore queued and the lambdas run in the test's thread, which is why
// UpdateRun needs no lock. It also means that nothing arrives until that thread handles its
// events, and that run must outlive the receiver.
void TestE2eFirmware::watch(firmwareUpgrade& update, UpdateRun& run, QObject& receiver) {
    connect(&update, &firmwareUpgrade::signalPrintMessage, &receiver, [&run](const QString& line) { run.log << line; });
    connect(&update, &firmwareUpgrade::signalProgressBarUpdate, &receiver,
            [&run](int value) { run.progress << value; });
    connect(&update, &firmwareUpgrade::signalRemoveSelectedDevice, &receiver,
            [&run](int index) { run.removed << index; });
    connect(&update, &firmwareUpgrade::signalProcedureCompleted, &receiver, [&run] { ++run.completed; });
    connect(&update, &firmwareUpgrade::signalErrorDetected, &receiver, [&run] { ++run.errors; });
}

// Runs one update from start to end and returns what it signalled. The time-out acts as the
// application's would: it requests an interruption and leaves it to the thread to notice.
UpdateRun TestE2eFirmware::runUpdate(const QList<Device_t>& devices, const QList<bool>& selection, const QString& path,
                                     const QString& manualIp, int timeoutMs, const FirmwareDurations& durations,
                                     const QString& source) {
    UpdateRun run;
    firmwareUpgrade update(nullptr, path, int(devices.size()), selection, devices, manualIp, durations);
    update.setFirmwareSource(source);
    QObject receiver;
    watch(update, run, receiver);
    QTimer timeout;
    timeout.setSingleShot(true);
    // The QThread object belongs to the thread that created it, so this lambda runs in the test's
    // thread, during finished.wait() below. requestInterruption() may be called from any thread.
    connect(&timeout, &QTimer::timeout, &update, [&update] { update.requestInterruption(); });
    // Made before start(), otherwise a very short run could end unseen.
    QSignalSpy finished(&update, &QThread::finished);
    update.start();
    if (timeoutMs > 0)
        timeout.start(timeoutMs);
    // The thread may have ended already: wait() would then wait for a second end.
    if (finished.isEmpty() && !finished.wait(90000))
        qFatal("the update thread did not end");
    // The finished signal comes shortly before the thread is really gone, and a QThread must not
    // be destroyed while it is still running.
    update.wait();
    // Signals emitted just before the end may still be queued for the receiver. Without this the
    // last log lines or the completed count could be missing from the returned run.
    QCoreApplication::sendPostedEvents();
    return run;
}

QString TestE2eFirmware::keptFile(const QString& name, const QString& suffix) const {
    return firmwarelab::keptFile(lab, name, suffix);
}

// Polls for the file because the device is a process of its own and may write its record after the
// update thread has ended. A caller that expects no record passes a short wait and checks for an
// empty object.
QJsonObject TestE2eFirmware::report(const QString& name, int waitMs) const {
    const QString path = keptFile(name, QStringLiteral(".json"));
    QDeadlineTimer deadline(waitMs);
    // qWait keeps handling events between two looks at the disk, where a plain sleep would hold
    // them up.
    while (!QFile::exists(path) && !deadline.hasExpired())
        QTest::qWait(20);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QByteArray TestE2eFirmware::received(const QString& name, const QString& suffix) const {
    QFile file(keptFile(name, suffix));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestE2eFirmware::forgetReport(const QString& name) const {
    QFile::remove(keptFile(name, QStringLiteral(".json")));
}

void TestE2eFirmware::powerSupplyImageEqualsTheFile_data() {
    QTest::addColumn<int>("size");
    // 100000 is 6 * 16384 + 1696, so a rest remains after the last full 16384 bytes; the next row
    // leaves none, and the last is far below one such piece.
    QTest::newRow("odd size") << 100000;
    QTest::newRow("exact multiple of 16384") << 3 * 16384;
    QTest::newRow("one byte") << 1;
}

void TestE2eFirmware::powerSupplyImageEqualsTheFile() {
    QFETCH(int, size);
    QByteArray image(size, Qt::Uninitialized);
    // Seeded with the size, so each row gets the same bytes at every run and a failure can be
    // repeated. The loop fills the whole buffer, which starts uninitialized.
    QRandomGenerator generator(size);
    for (char& byte : image)
        byte = char(generator.bounded(256));
    const QString path = writeFile(QStringLiteral("image.updt"), image);
    forgetReport(QStringLiteral("PS accepts"));

    const UpdateRun run = runOne(QStringLiteral("PS accepts"), path);
    QCOMPARE(run.errors, 0);
    QCOMPARE(run.completed, 1);
    // The signal carries the index in the device list, here that of the only device.
    QCOMPARE(run.removed, QList<int>{0});
    const QStringList opening{QStringLiteral(" ===  U P D A T E   T H E   D E V I C E  ==="),
                              QStringLiteral("Device IP: 10.77.0.11"),
                              QStringLiteral("Firmware : ") + path,
                              QStringLiteral("Try to connect..."),
                              QStringLiteral("Device Connected!"),
                              QStringLiteral("Check version..."),
                              QStringLiteral("Socket closed, continue...")};
    // The opening is compared line by line, so an extra or swapped line fails. The later lines are
    // only looked for, wherever they stand in the log.
    QCOMPARE(run.log.mid(0, opening.size()), opening);
    for (const char* line :
         {"\nFIRMWARE UPDATE...", "Firmware Opened!", "Socket Connection to 10.77.0.11", "Fiwmware uploaded!",
          "\nInstall new firmware:", "Update Socket Closed!", "Firmware Updated!", "\nFIRMWARE SUCCESSFULLY UPDATED!"})
        QVERIFY2(run.log.contains(QString::fromLatin1(line)), line);
    QVERIFY(!run.log.contains(QStringLiteral("\nWARNING: CANNOT REBOOT! PLEASE REBOOT MANUALLY")));
    QCOMPARE(run.bar(), 100);

    // The log tells what the program believes; the device's record and the image it kept tell what
    // arrived. The image is compared whole, so a lost, repeated or swapped piece shows.
    const QJsonObject record = report(QStringLiteral("PS accepts"));
    QCOMPARE(record.value(QStringLiteral("verdict")).toString(), QStringLiteral("ACK"));
    QCOMPARE(received(QStringLiteral("PS accepts"), QStringLiteral(".updt")), image);
}

// The update must change what the device itself answers: a new Client scans after it and has to
// find the new version.
void TestE2eFirmware::newFirmwareShowsAtTheNextScan() {
    const QString path = writeFile(QStringLiteral("small.updt"), QByteArray(5000, 'k'));
    QCOMPARE(runOne(QStringLiteral("PLIX DC link at the limit"), path).completed, 1);
    Client client;
    e2e::configure(client);
    const QList<Device_t> found = e2e::scan(client, testnet::hostInterfaces());
    // Looked up by MAC, since the broadcast scan also finds the other devices of the lab.
    const Device_t* device = labexpect::findByMac(found, labDevice(QStringLiteral("PLIX DC link at the limit")).mac);
    QVERIFY(device);
    QCOMPARE(device->firmwareVersion, QStringLiteral("1.9.0"));
}

void TestE2eFirmware::refusedBeforeTheUpload_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line");
    QTest::newRow("output on") << "PS output on"
                               << "CRITICAL: module is in ON mode! PLEASE PUT IT IN OFF BEFORE TO PERFORM A FIRMWARE "
                                  "UPDATE";
    // Just over the limit: 30.1 V is refused here, while dcLinkAtTheLimitGoesOn shows that the
    // limit itself still passes.
    QTest::newRow("DC link a tenth above") << "PLIX DC link a tenth above"
                                           << "CRITICAL: the DC link voltage 30.1V should be less than 30V";
    // A voltage that cannot be read stops the update too, although the line is worded as a
    // warning.
    QTest::newRow("DC link unreadable") << "PLIX DC link unreadable"
                                        << "WARNING: there are some errors reading DC link voltage. n/a, 30";
}

void TestE2eFirmware::refusedBeforeTheUpload() {
    QFETCH(QString, name);
    QFETCH(QString, line);
    forgetReport(name);
    const UpdateRun run = runOne(name, writeFile(QStringLiteral("refused.updt"), QByteArray(1000, 'r')));
    QVERIFY2(run.failedWith(line), qPrintable(run.log.join(QLatin1Char('|'))));
    // failedWith() accepts the line anywhere; this makes sure that the run stopped there and
    // logged nothing more.
    QCOMPARE(run.log.last(), line);
    // Nothing but the queries: the device never saw an upload.
    QVERIFY(report(name, 300).isEmpty());
}

// The other side of the limit tested above: the comparison must let a DC link at exactly the limit
// through.
void TestE2eFirmware::dcLinkAtTheLimitGoesOn() {
    const UpdateRun run =
        runOne(QStringLiteral("PLIX DC link at the limit"), writeFile(QStringLiteral("plix.updt"), "plix"));
    QCOMPARE(run.completed, 1);
    QVERIFY(run.log.contains(QStringLiteral("\nFIRMWARE SUCCESSFULLY UPDATED!")));
}

void TestE2eFirmware::refusalReasonLoggedExactly() {
    const UpdateRun run =
        runOne(QStringLiteral("PS refuses the image"), writeFile(QStringLiteral("nak.updt"), QByteArray(20000, 'n')));
    QVERIFY(run.failedWith(QStringLiteral("\nERROR: Unexpected Error")));
    // The device's reason is logged as it came, with its own line ending, so the \r\n belongs to
    // the expected text.
    QVERIFY(run.log.contains(QStringLiteral("CRITICAL: update error: checksum mismatch\r\n")));
    QVERIFY(!run.log.contains(QStringLiteral("Firmware Updated!")));
}

void TestE2eFirmware::timeOutDuringTheUpload() {
    const QString name = QStringLiteral("PS slow upload");
    forgetReport(name);
    // 16 MiB to a slow device, so that the time-out of one second falls into the upload. The
    // second counts from the start of the thread and so includes connecting and the version check.
    const QByteArray image(16 * 1024 * 1024, 's');
    const UpdateRun run = runOne(name, writeFile(QStringLiteral("big.updt"), image), 1000);
    QVERIFY(run.failedWith(QStringLiteral("\nERROR: Unexpected Error")));
    const int uploaded = int(run.log.indexOf(QStringLiteral("Fiwmware uploaded!")));
    // indexOf() gives -1 for a missing line, and index 0 belongs to the title, so a real hit is
    // above 0.
    QVERIFY(uploaded > 0);
    // The uploaded line and the install heading are logged even when the upload was cut. Only the
    // error lines after them tell the outcome, which is why the whole rest of the log is compared
    // and not just its last line.
    const QStringList expected{QStringLiteral("Fiwmware uploaded!"), QStringLiteral("\nInstall new firmware:"),
                               QStringLiteral("Update Socket Closed!"),
                               QStringLiteral("CRITICAL: update error: Timeout Error!"),
                               QStringLiteral("\nERROR: Unexpected Error")};
    QCOMPARE(run.log.mid(uploaded), expected);
    // The rest of the file was not sent.
    const QJsonObject record = report(name, 30000);
    QVERIFY(!record.isEmpty());
    QVERIFY(record.value(QStringLiteral("uploadedBytes")).toInteger() < image.size());
    // No verdict was given: a missing JSON value reads as an empty string.
    QCOMPARE(record.value(QStringLiteral("verdict")).toString(), QString());
}

void TestE2eFirmware::timeOutDuringTheInstallation() {
    const UpdateRun run = runOne(QStringLiteral("PS silent while installing"),
                                 writeFile(QStringLiteral("silent.updt"), QByteArray(30000, 'q')), 1500);
    QVERIFY(run.failedWith(QStringLiteral("CRITICAL: update error: Timeout Error!")));
    QVERIFY(!run.log.contains(QStringLiteral("Firmware Updated!")));
    // No percentage came: the bar still climbed towards 50, one step per cycle.
    QVERIFY(run.bar() > 3);
    // The upper bound matters as much: without a word from the device the bar must not climb past
    // the half.
    QVERIFY(run.bar() <= 50);
}

// A missing confirmation of the reboot is no failure. The new firmware is installed by then, so
// the run counts as completed and the user is asked to reboot by hand.
void TestE2eFirmware::rebootNotConfirmedStillCompletes() {
    const UpdateRun run =
        runOne(QStringLiteral("PS no reboot"), writeFile(QStringLiteral("reboot.updt"), QByteArray(2000, 'b')));
    QCOMPARE(run.errors, 0);
    QCOMPARE(run.completed, 1);
    QCOMPARE(run.log.last(), QStringLiteral("\nWARNING: CANNOT REBOOT! PLEASE REBOOT MANUALLY"));
}

// The device closes the connection during a 4 MiB upload. The run must report this as one error
// and must not claim an update.
void TestE2eFirmware::droppedUploadFails() {
    const UpdateRun run = runOne(QStringLiteral("PS drops the upload"),
                                 writeFile(QStringLiteral("dropped.updt"), QByteArray(4 * 1024 * 1024, 'd')));
    QCOMPARE(run.completed, 0);
    QCOMPARE(run.errors, 1);
    QVERIFY(!run.log.contains(QStringLiteral("Firmware Updated!")));
    // Only the start of the line is fixed, since the rest depends on how the loss of the
    // connection is noticed.
    QVERIFY2(run.log.last().startsWith(QStringLiteral("CRITICAL: ")), qPrintable(run.log.last()));
}

void TestE2eFirmware::recoveryCodeSkipsTheVersionCheck() {
    const UpdateRun run =
        runOne(QStringLiteral("PS recovery"), writeFile(QStringLiteral("recovery.updt"), QByteArray(3000, 'v')));
    QCOMPARE(run.completed, 1);
    QVERIFY(!run.log.contains(QStringLiteral("Try to connect...")));
    // The title, the address and the file name take indexes 0 to 2. Index 3 is where a normal run
    // logs \"Try to connect...\", so finding the upload heading there shows that the version check
    // was left out.
    QCOMPARE(run.log.at(3), QStringLiteral("\nFIRMWARE UPDATE..."));
}

// With empty device and selection lists the address comes from manualIp alone. There is no list
// entry to untick, so no removal may be signalled, and the upload follows straight after the
// opening lines.
void TestE2eFirmware::manualAddressIsUpdatedAsAPowerSupply() {
    const QString path = writeFile(QStringLiteral("manual.updt"), QByteArray(7000, 'm'));
    const UpdateRun run = runUpdate({}, {}, path, QStringLiteral("10.77.0.19"));
    QCOMPARE(run.completed, 1);
    QVERIFY(run.removed.isEmpty());
    QCOMPARE(run.log.mid(0, 3),
             (QStringList{QStringLiteral(" ===  U P D A T E   T H E   D E V I C E  ==="),
                          QStringLiteral("Device IP: 10.77.0.19"), QStringLiteral("Firmware : ") + path}));
    QCOMPARE(run.log.at(3), QStringLiteral("\nFIRMWARE UPDATE..."));
}

void TestE2eFirmware::unreachableUploadPortIsNamed() {
    // A beamline instrument has no upload port: the connection is refused.
    const UpdateRun run =
        runUpdate({}, {}, writeFile(QStringLiteral("nowhere.updt"), "n"), QStringLiteral("10.77.0.32"));
    QVERIFY(run.failedWith(QStringLiteral("Please check that your device is connected and try again...")));
    // The cause from the socket is logged in addition to the general advice, so both lines are
    // checked.
    QVERIFY(run.log.contains(QStringLiteral("CRITICAL: socket error, Connection refused")));
}

// In sectors of 64 KiB the four blocks fall into sectors 0, 5, 1 and 0 again: 0x50000 is 5 *
// 0x10000, and 0x100 lies in the first sector. The erase order must be 0, 5, 1. Sorting would give
// 0, 1, 5, and erasing sector 0 a second time would wipe what was already written there.
void TestE2eFirmware::flashErasesSectorsInOrderOfFirstAppearance() {
    const QString name = QStringLiteral("SYLVEX");
    forgetReport(name);
    // The first 128 KiB with one record at 320 KiB in between, and a record of sector 0 again at the end.
    QByteArray text = srecfixture::file({{0, 0x10000}, {0x50000, 32}, {0x10000, 0x10000}, {0x100, 32}});
    const UpdateRun run = runOne(name, writeFile(QStringLiteral("order.flash"), text));
    QCOMPARE(run.completed, 1);
    const QJsonObject record = report(name);
    // The numbers read from JSON may be stored as another numeric type than int; QVariant compares
    // numbers by value, so the lists still match.
    QCOMPARE(record.value(QStringLiteral("erased")).toVariant().toList(), (QVariantList{0, 5, 1}));
    QVERIFY(record.value(QStringLiteral("succeeded")).toBool());
    for (const char* line :
         {"Device connected, continue...", "Reading file...", "Done!\n", "Erasing Sylvex memory...", "Erased!\n",
          "Programming Device memory...", "Device succesfuly updated!\n", "Wait restart...", "Remote update succesful!",
          "Kelvora has finished to update the device with success."})
        QVERIFY2(run.log.contains(QString::fromLatin1(line)), line);
    QCOMPARE(run.bar(), 100);
}

void TestE2eFirmware::flashImageEqualsSrecCat_data() {
    QTest::addColumn<QList<srecfixture::Block>>("blocks");
    QTest::addColumn<QVariantList>("sectors");
    // 0x20000 bytes from address 0 fill sectors 0 and 1 completely, and 0x50000 opens sector 5.
    QTest::newRow("sectors 0, 1 and 5") << QList<srecfixture::Block>{{0, 0x20000}, {0x50000, 200}}
                                        << QVariantList{0, 1, 5};
    // 9 MiB divided by 64 KiB is 144. The sectors between 0 and 144 hold no record and must not be
    // erased.
    QTest::newRow("a record at 9 MiB") << QList<srecfixture::Block>{{0x100, 64}, {9 * 1024 * 1024, 96}}
                                       << QVariantList{0, 144};
}

// The srec_cat tool reads the same file independently of the program's own parser, and its binary
// output is the yardstick for the flash content that the device kept.
void TestE2eFirmware::flashImageEqualsSrecCat() {
    QFETCH(QList<srecfixture::Block>, blocks);
    QFETCH(QVariantList, sectors);
    const QString srecCat = QStandardPaths::findExecutable(QStringLiteral("srec_cat"));
    QVERIFY2(!srecCat.isEmpty(), "srec_cat (Debian package srecord) is missing: run tools/install-deps.sh");
    const QString name = QStringLiteral("SYLVEX");
    forgetReport(name);
    const QString path = writeFile(QStringLiteral("compare.flash"), srecfixture::file(blocks));
    const UpdateRun run = runOne(name, path);
    QCOMPARE(run.completed, 1);
    const QJsonObject record = report(name);
    QCOMPARE(record.value(QStringLiteral("erased")).toVariant().toList(), sectors);
    // The device must not have refused a single line; a refused one could otherwise hide behind a
    // run that counts as completed.
    QCOMPARE(record.value(QStringLiteral("refused")).toInt(), 0);
    const QByteArray image = received(name, QStringLiteral(".bin"));

    const QString expectedPath = files.filePath(QStringLiteral("expected.bin"));
    QProcess process;
    // Error output is merged in, so that the failure message below shows what srec_cat complained
    // about.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Gaps are filled with 0xFF, the value of erased flash, from address 0 up to the size of the
    // device's image. Both images then have the same length and can be compared at the same
    // offsets.
    process.start(srecCat,
                  {path, QStringLiteral("-fill"), QStringLiteral("0xFF"), QStringLiteral("0"),
                   QString::number(image.size()), QStringLiteral("-o"), expectedPath, QStringLiteral("-binary")});
    QVERIFY(process.waitForFinished(30000));
    QVERIFY2(process.exitCode() == 0, process.readAll().constData());
    QFile expectedFile(expectedPath);
    QVERIFY(expectedFile.open(QIODevice::ReadOnly));
    const QByteArray expected = expectedFile.readAll();
    QCOMPARE(expected.size(), image.size());
    // The erased sectors hold exactly the file; the others keep what earlier updates left there.
    for (const QVariant& sector : sectors) {
        // Worked out as qsizetype, the type that mid() takes; sector 144, for example, starts at
        // 144 * 65536 = 9437184.
        const qsizetype start = sector.toInt() * qsizetype(kFlashSectorBytes);
        QVERIFY2(image.mid(start, kFlashSectorBytes) == expected.mid(start, kFlashSectorBytes),
                 qPrintable(QStringLiteral("sector %1 differs").arg(sector.toInt())));
    }
}

void TestE2eFirmware::flashWithoutAnswerStops() {
    const UpdateRun run = runOne(QStringLiteral("SYLVEX silent at line 3"),
                                 writeFile(QStringLiteral("silent.flash"), srecfixture::file({{0, 1024}})));
    QVERIFY(run.failedWith(QStringLiteral("ERROR: No response from the device!")));
    // The run must stop at the line left without an answer: no further line of the file and no
    // success message may follow.
    QCOMPARE(run.log.last(), QStringLiteral("ERROR: No response from the device!"));
    QVERIFY(!run.log.contains(QStringLiteral("Device succesfuly updated!\n")));
}

// 698 records of 32 bytes are 22336 bytes from 0xFF00 on. The first 8 records (256 bytes) end
// sector 0, and the other 690 lie in sector 1, which gives the two erased sectors counted below.
void TestE2eFirmware::flashStepsEveryTenthOf700Lines() {
    // Header, 698 data records, termination: 700 lines in two sectors.
    const QByteArray text = srecfixture::file({{0xFF00, 698 * 32}});
    // Guards the numbers below: if the fixture put another count of bytes into a record, the
    // expected steps would be wrong and not the update.
    QCOMPARE(text.count('\n'), 700);
    const UpdateRun run = runOne(QStringLiteral("SYLVEX"), writeFile(QStringLiteral("700.flash"), text));
    QCOMPARE(run.completed, 1);
    // One step for the reading, one per erased sector, one per 10 lines sent, then 100.
    QCOMPARE(run.progress.count(1), 1 + 2 + 70);
    QCOMPARE(run.progress.last(), 100);
    // 74 signals in all, so no step of another size has slipped in between the 73 single ones and
    // the final 100.
    QCOMPARE(run.progress.count(), 1 + 2 + 70 + 1);
}

void TestE2eFirmware::zolqGetsVerAndTheFlashProcedure() {
    const UpdateRun run =
        runOne(QStringLiteral("ZOLQ"), writeFile(QStringLiteral("zolq.flash"), srecfixture::file({{0, 256}})));
    QVERIFY2(run.completed == 1, qPrintable(run.log.join(QLatin1Char('|'))));
    // The flash device answers only "VER"; anything else would have been "#NAK".
    QVERIFY(run.log.contains(QStringLiteral("Device name: ZOLQ-QD 2.0.1.5\r\n")));
    QVERIFY(run.log.contains(QStringLiteral("Erasing Sylvex memory...")));
    // The flash procedure really reached the device: its own record now names the new version.
    QCOMPARE(report(QStringLiteral("ZOLQ")).value(QStringLiteral("firmware")).toString(), QStringLiteral("2.1.0.0"));
}

void TestE2eFirmware::refusedFamilies_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line");
    QTest::newRow("current transducer") << "Ampryx"
                                        << "ERROR: Current Transdurers are not supported!";
    QTest::newRow("unknown family") << "Kalder"
                                    << "ERROR: Unrecognized device family!";
    // The device does answer here, but a NAK in place of a version is treated like silence and
    // gives the same message.
    QTest::newRow("NAK in the version reply") << "SYLVEX version NAK"
                                              << "No response from device";
}

void TestE2eFirmware::refusedFamilies() {
    QFETCH(QString, name);
    QFETCH(QString, line);
    const UpdateRun run = runOne(name, writeFile(QStringLiteral("any.bin"), "x"));
    QVERIFY2(run.failedWith(line), qPrintable(run.log.join(QLatin1Char('|'))));
    // The refusal ends the run. Nothing may be logged after it, and no upload or flash procedure
    // may begin.
    QCOMPARE(run.log.last(), line);
}

// Entries 1 and 2 are both flagged, and only entry 1 may be taken: the removal signal names index
// 1 alone, and there is one error rather than two. Entry 0 is not flagged, so the first device in
// the list is not simply used.
void TestE2eFirmware::onlyTheFirstFlaggedDeviceIsUpdated() {
    Device_t bridge;
    bridge.code = QStringLiteral("4100");
    bridge.ip = QStringLiteral("10.77.0.99");
    const QList<Device_t> devices{target(QStringLiteral("PS accepts")), bridge, target(QStringLiteral("ZOLQ"))};
    // The plain xPort goes straight to the serial-bridge procedure, which refuses a file that names no DSP.
    const UpdateRun run =
        runUpdate(devices, {false, true, true}, writeFile(QStringLiteral("bridge.hex"), ":00000001FF\n"));
    QCOMPARE(run.removed, QList<int>{1});
    QCOMPARE(run.errors, 1);
    QCOMPARE(run.completed, 0);
    // The bridge has code 4100, for which no version is asked, so the log must not show a
    // connection attempt for it.
    QVERIFY(!run.log.contains(QStringLiteral("Try to connect...")));
    QCOMPARE(run.log.last(), QStringLiteral("ERROR: wrong Firmware!"));

    // With no flag set the thread ends silently: no log, no error and no completion either. A
    // caller cannot count on an end signal in this case.
    const UpdateRun nothing = runUpdate(devices, {false, false, false}, QStringLiteral("/nowhere"));
    QVERIFY(nothing.log.isEmpty());
    // Both counts are added so that one comparison covers them; neither can be negative.
    QCOMPARE(nothing.errors + nothing.completed, 0);
}

void TestE2eFirmware::lumaBridgeGetsMverAndTheBridgeProcedure() {
    // The bridge's instrument answers "MVER" only. The file is a usable image that names no DSP.
    const UpdateRun run = runOne(QStringLiteral("LUMA-DRIVER bridge"),
                                 bridgetest::writeFirmware(files.filePath(QStringLiteral("luma.hex")), 5).path);
    // filter() keeps each line containing the text, so a size of 1 means that the version was
    // asked and logged once. The run then fails on the file name: what the file contains does not
    // decide which DSP is meant.
    QCOMPARE(run.log.filter(QStringLiteral("Device name: #MVER:LUMA-DRIVER:x:2.1.0\r")).size(), 1);
    QVERIFY(run.failedWith(QStringLiteral("ERROR: wrong Firmware!")));
}

// A DSP takes minutes, far beyond the usual update time-out, and a DSP cut halfway stays unusable: the time-out
// leaves the serial-bridge procedure alone, whose every wait is bounded.
void TestE2eFirmware::serialBridgeRunIgnoresTheTimeOut() {
    const QString name = QStringLiteral("xPort, cut runs");
    const bridgetest::Firmware firmware =
        bridgetest::writeFirmware(files.filePath(QStringLiteral("Luma_Driver_Control_DSP_v2.hex")), 7);
    // The time-out of 50 ms runs out during the procedure and does request an interruption. The
    // run has to complete all the same.
    const UpdateRun run =
        runUpdate({target(name)}, {true}, firmware.path, {}, 50, bridgetest::fastDurations(shortDurations()));
    QVERIFY2(run.completed == 1 && run.errors == 0, qPrintable(run.log.join(QLatin1Char('|'))));
    QCOMPARE(run.log.last(), QStringLiteral("Process completed! wait for restart..."));
    QCOMPARE(run.progress.first(), 0);
    // The procedure starts at 0, passes 70 and ends at 100. These are looked up as raw values,
    // without going through bar().
    QVERIFY(run.progress.contains(70));
    QCOMPARE(run.progress.last(), 100);
    // The flash kept by the device is compared with the firmware as the fixture renders it, so the
    // check does not rest on the program's own success line.
    QCOMPARE(bridgetest::readState(labDevice(name).mac, QStringLiteral("dsp2.flash")), firmware.flash());
}

// A name that cannot be opened as text is read through another path: the check reads the same bytes that are sent,
// and the name alone says which DSP.
void TestE2eFirmware::serialBridgeChecksTheFileWhereItIsRead() {
    const QString name = QStringLiteral("xPort, cut runs");
    const bridgetest::Firmware firmware =
        bridgetest::writeFirmware(files.filePath(QStringLiteral("read-through.hex")), 9);
    // The directory \"gone\" is not created, so this path cannot be opened. The file that is read
    // has a name without a DSP in it, so a completed run shows that the DSP was taken from the
    // shown name and the bytes from the source.
    const QString shown = files.filePath(QStringLiteral("gone/Luma_Driver_Control_DSP_v3.hex"));
    const UpdateRun run =
        runUpdate({target(name)}, {true}, shown, {}, 0, bridgetest::fastDurations(shortDurations()), firmware.path);
    QVERIFY2(run.completed == 1 && run.errors == 0, qPrintable(run.log.join(QLatin1Char('|'))));
    // A Control_DSP file again ends up in dsp2.flash, as in the test before, although its bytes
    // came from the other path.
    QCOMPARE(bridgetest::readState(labDevice(name).mac, QStringLiteral("dsp2.flash")), firmware.flash());
}

// The pins, the bootloader and the flash would follow on a bridge still at its normal speed: nothing follows.
void TestE2eFirmware::serialBridgeSetupFailureStopsTheRun() {
    const QString name = QStringLiteral("xPort, another setup password");
    const QString path =
        bridgetest::writeFirmware(files.filePath(QStringLiteral("Luma_Driver_Control_DSP.hex")), 8).path;
    const UpdateRun run = runUpdate({target(name)}, {true}, path, {}, 0, bridgetest::fastDurations(shortDurations()));
    QVERIFY2(run.failedWith(QStringLiteral("ERROR: Bridge setup failed, connection lost!")),
             qPrintable(run.log.join(QLatin1Char('|'))));
    // The last two lines are compared together: the failure must follow directly on the attempt to
    // set the speed.
    QCOMPARE(run.log.mid(run.log.size() - 2),
             (QStringList{QStringLiteral("Set Baudrate to 38400..."),
                          QStringLiteral("ERROR: Bridge setup failed, connection lost!")}));
    // No pin command reached the bridge, and the next line shows that its stored speed is still
    // the normal one.
    QVERIFY(bridgetest::readState(labDevice(name).mac, QStringLiteral("pins.in")).isEmpty());
    QCOMPARE(bridgetest::readJson(labDevice(name).mac, QStringLiteral("state.json")).value("baud").toInt(), 921600);
}

void TestE2eFirmware::serialBridgeRunCutByClosingEndsAsFailed_data() {
    QTest::addColumn<QString>("longWait");   // made a minute long
    QTest::addColumn<QString>("closeAfter"); // the log line after which the window closes
    QTest::addColumn<int>("storedBaud");     // and, when not 0, once the bridge has stored this speed
    QTest::addColumn<bool>("setBack");       // the bridge was at the programming speed: it is set back
    // The bridge is cut off while still in its setup dialogue, before the programming speed is in
    // force, so there is nothing to set back.
    QTest::newRow("setup dialogue reading") << "setupQuietMs"
                                            << "Set Baudrate to 38400..." << 0 << false;
    // Logs the same line as the row above, so the line alone cannot tell the two phases apart.
    // Waiting until the bridge has stored 38400 puts the stop into the restart that follows.
    QTest::newRow("bridge restart") << "bridgeSettleStepMs"
                                    << "Set Baudrate to 38400..." << 38400 << true;
    QTest::newRow("pin command pause") << "gpioCommandPauseMs"
                                       << "Set GPIO..." << 0 << true;
    QTest::newRow("bootloader drain") << "drainQuietMs"
                                      << "Load Bootloader..." << 0 << true;
    QTest::newRow("erase silence") << "eraseQuietMs"
                                   << "Erase Timeout 20s" << 0 << true;
    QTest::newRow("page pause") << "pagePauseMs"
                                << "Write memory..." << 0 << true;
}

// Makes one wait of the procedure a minute long, closes the window while the thread is in it, and
// checks that the thread ends soon and leaves the bridge in order. It does not use runUpdate,
// because it has to act in the middle of the run.
void TestE2eFirmware::serialBridgeRunCutByClosingEndsAsFailed() {
    QFETCH(QString, longWait);
    QFETCH(QString, closeAfter);
    QFETCH(int, storedBaud);
    QFETCH(bool, setBack);
    // Test data can carry a name more easily than a pointer to a member, so the name is translated
    // here. A new row needs its wait in this table: for an unknown name value() gives a null
    // member pointer, which must not be applied.
    const QHash<QString, int FirmwareDurations::*> waits{
        {QStringLiteral("setupQuietMs"), &FirmwareDurations::setupQuietMs},
        {QStringLiteral("bridgeSettleStepMs"), &FirmwareDurations::bridgeSettleStepMs},
        {QStringLiteral("gpioCommandPauseMs"), &FirmwareDurations::gpioCommandPauseMs},
        {QStringLiteral("drainQuietMs"), &FirmwareDurations::drainQuietMs},
        {QStringLiteral("eraseQuietMs"), &FirmwareDurations::eraseQuietMs},
        {QStringLiteral("pagePauseMs"), &FirmwareDurations::pagePauseMs}};
    FirmwareDurations durations = bridgetest::fastDurations(shortDurations());
    // The call to value() binds first, and .* then applies the member it returns. 60000 ms is far
    // above the 10 seconds allowed for the end below, so a wait that is not cut makes the test
    // fail.
    durations.*waits.value(longWait) = 60000;
    const QString name = QStringLiteral("xPort, cut runs");
    const bridgetest::Firmware firmware =
        bridgetest::writeFirmware(files.filePath(QStringLiteral("Luma_Driver_Communication_DSP.hex")), 3);

    UpdateRun run;
    firmwareUpgrade update(nullptr, firmware.path, 1, {true}, {target(name)}, {}, durations);
    QObject receiver;
    watch(update, run, receiver);
    QSignalSpy finished(&update, &QThread::finished);
    update.start();
    // The QTRY macros handle events while they wait, and the queued log lines need that to arrive
    // at all.
    QTRY_VERIFY_WITH_TIMEOUT(run.log.contains(closeAfter), 30000);
    if (storedBaud != 0)
        QTRY_COMPARE_WITH_TIMEOUT(
            bridgetest::readJson(labDevice(name).mac, QStringLiteral("state.json")).value("baud").toInt(), storedBaud,
            10000);
    // The log line comes just before the long wait; this gives the thread time to enter it. The
    // check after it proves that the run has not ended by itself, which would make the stop
    // meaningless.
    QTest::qWait(200);
    QVERIFY(finished.isEmpty());

    QElapsedTimer clock;
    clock.start();
    update.abandon();
    // This blocks the test's thread without handling events, so the last lines are still queued
    // when it returns. They are delivered by sendPostedEvents() below, after the time has been
    // taken.
    QVERIFY(update.wait(10000));
    const qint64 endedMs = clock.elapsed();
    QCoreApplication::sendPostedEvents();
    // Setting the bridge back has limits of its own, which the abandon does not cut.
    const qint64 limitMs = setBack ? 2000 + durations.restoreSetupMs + durations.restorePinsMs : 2000;
    QVERIFY2(endedMs < limitMs, qPrintable(QString::number(endedMs)));
    QVERIFY2(run.errors == 1 && run.completed == 0, qPrintable(run.log.join(QLatin1Char('|'))));
    // Whatever the cut wait made of its phase, the log ends saying why, and how the bridge was left.
    const QString stopLine = QStringLiteral("ERROR: Update stopped, the window is closing!");
    // failureReason() holds the bare stop line, while the log adds to it how the bridge was left,
    // if it had to be set back.
    QCOMPARE(update.failureReason(), stopLine);
    if (!setBack) {
        QCOMPARE(run.log.last(), stopLine);
        return;
    }
    QVERIFY2(run.log.last() ==
                 stopLine +
                     QStringLiteral(" The bridge is set back to 921600 baud with both DSPs in normal operation."),
             qPrintable(run.log.join(QLatin1Char('|'))));
    // The log only claims that the bridge is back to normal; its own stored state has to confirm
    // it.
    const QJsonObject state = bridgetest::readJson(labDevice(name).mac, QStringLiteral("state.json"));
    QCOMPARE(state.value(QStringLiteral("baud")).toInt(), 921600);
    QCOMPARE(state.value(QStringLiteral("states")).toInt(), 7);
    QCOMPARE(state.value(QStringLiteral("selectedDsp")).toInt(), 0);
    // Nothing of the firmware after the stop: the DSP was not written further.
    QVERIFY(!run.log.contains(QStringLiteral("Writing completed!")));
}

QTEST_GUILESS_MAIN(TestE2eFirmware)
#include "tst_e2e_firmware.moc"
