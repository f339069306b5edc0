// The firmware batch of the window and the command line, against the simulated devices of batch-lab.json inside
// tools/netns-run.sh: how each way a batch can end is reported, what the devices received, the file refused before
// anything is sent, peers that keep sending, and one update per device.
#include "firmware/batchrunner.h"
#include "firmware/devicelock.h"
#include "testsupport/e2efixture.h"
#include "testsupport/firmwarelabfixture.h"
#include "testsupport/hexwriter.h"
#include "testsupport/serialbridgefixture.h"
#include "testsupport/srecordfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Every batch here starts from these waits, so a device that stays silent costs about a second per
// step. Fields not set keep their defaults. The limit for a whole update is separate, in
// options.timeoutMs.
FirmwareDurations shortDurations() {
    FirmwareDurations durations;
    durations.connectMs = 1000;
    durations.queryWaitMs = 1000;
    durations.installWaitMs = 200;
    return durations;
}

// Ends as a procedure that forgot its verdict would: having taken its device, with neither signal.
class VerdictlessUpdate : public firmwareUpgrade {
public:
    using firmwareUpgrade::firmwareUpgrade;

protected:
    // The line matters as much as the missing verdict: abandonedAfterAThreadWithoutAVerdict acts
    // on the log line it causes. Returning right after it ends the thread.
    void run() override { emit signalPrintMessage(QStringLiteral("Try to connect...")); }
};

// Swaps in a VerdictlessUpdate for one chosen device and leaves the other devices to the base
// class, so a single batch can mix real updates with one that forgets its verdict.
class Runner : public firmware::BatchRunner {
public:
    // Index into the request's devices. Indexes start at 0, so -2 matches none; the outcomes rows
    // use the same value for "no such device".
    int verdictless = -2;
    // The update created last, not owned here. With several jobs it is only the newest one, so it
    // is of use just where a batch has a single device.
    firmwareUpgrade* lastUpdate = nullptr;

protected:
    firmwareUpgrade* createUpdate(int index) override {
        // The empty arguments are harmless because the overridden run() uses none of them. With
        // the runner as parent, the update goes when the runner does.
        lastUpdate = index != verdictless ? BatchRunner::createUpdate(index)
                                          : new VerdictlessUpdate(this, request().firmwarePath, 0, {}, {}, {});
        return lastUpdate;
    }
};

// Everything one batch told, by device.
struct BatchRun {
    // What start() returned: empty when the batch was accepted, else the text of the refusal.
    QString refused;
    QList<int> started;
    // Keyed, like percent, by the device's index in the request, since the lines of two updates
    // running at once arrive interleaved.
    QHash<int, QStringList> log;
    // Only the last value per device is kept, which is enough to check that an updated one ended
    // at 100.
    QHash<int, int> percent;
    // In the order the devices ended, which may differ from the order they started in when jobs is
    // above 1.
    QList<QPair<int, firmware::DeviceVerdict>> finished;
    // Stays without a value until signalBatchFinished; the waits use that as their end condition.
    std::optional<firmware::BatchOutcome> outcome;
};

} // namespace

// The lab and the folder of files are shared by all tests, and the devices' records on disk
// outlive a single row. A test therefore removes old records first, compares before with after, or
// uses a device that no other row touches.
class TestBatchRunner : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void outcomes_data();
    void outcomes();
    void runnerGoneWhileRunning();
    void abandonedAfterAThreadWithoutAVerdict();
    void fileSuitsTheDevice_data();
    void fileSuitsTheDevice();
    void peersThatKeepSending_data();
    void peersThatKeepSending();
    void oneUpdatePerDevice_data();
    void oneUpdatePerDevice();
    void deviceTextIsShownSafely();

private:
    Device_t target(const QString& name) const { return firmwarelab::target(lab, name); }
    QJsonObject report(const QString& name) const { return firmwarelab::report(lab, name); }
    QString writeFile(const QString& name, const QByteArray& bytes) {
        return firmwarelab::writeFile(files.filePath(name), bytes);
    }
    // Every connection the device took so far, one port a line.
    QByteArray connections(const QString& name) const;
    BatchRun runBatch(const firmware::BatchRequest& request, qint64* elapsedMs = nullptr);

    labsim::Lab lab;
    QTemporaryDir files;
};

void TestBatchRunner::initTestCase() {
    E2E_PREPARE(lab);
    QVERIFY2(!testnet::imagesDir().isEmpty(), "KELVORA_IMAGES is not set: run through tools/netns-run.sh");
    QVERIFY(files.isValid());
    // Locks of its own: another run of this test on the machine updates devices with the same MACs.
    const QString runtime = files.filePath(QStringLiteral("runtime"));
    // The folder has to exist with access for its owner alone, as a runtime directory must, before
    // the variable points to it. The variable must be set before the first batch takes a lock.
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    // Proves that the lock code follows the variable; oneUpdatePerDevice builds its lock path from
    // this same folder.
    QCOMPARE(firmware::DeviceLock::folder(), runtime);
}

QByteArray TestBatchRunner::connections(const QString& name) const {
    const labsim::LabDevice& device = firmwarelab::device(lab, name);
    // A device behind a serial bridge has its record among the bridge's state files, found by MAC;
    // the others have theirs among the lab's kept files, found by name.
    QFile file(device.behindBridge ? bridgetest::stateFile(device.mac, QStringLiteral("connections"))
                                   : firmwarelab::keptFile(lab, name, QStringLiteral(".connections")));
    // No file reads as no connection yet, so a before and after comparison also works for a device
    // that nobody has contacted.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the batch to its end; the run is empty, but for the refusal, when it did not start.
BatchRun TestBatchRunner::runBatch(const firmware::BatchRequest& request, qint64* elapsedMs) {
    firmware::BatchRunner runner;
    BatchRun run;
    // All four connections are made before start(), so that nothing emitted during that call is
    // lost.
    connect(&runner, &firmware::BatchRunner::signalDeviceStarted, this,
            [&run](int index, const Device_t&) { run.started << index; });
    connect(&runner, &firmware::BatchRunner::signalLogLine, this,
            [&run](int index, const QString& line) { run.log[index] << line; });
    connect(&runner, &firmware::BatchRunner::signalDeviceFinished, this,
            [&run](int index, const firmware::DeviceVerdict& verdict) {
                run.finished.append({index, verdict});
            });
    connect(&runner, &firmware::BatchRunner::signalBatchFinished, this,
            [&run](const firmware::BatchOutcome& outcome) { run.outcome = outcome; });
    QElapsedTimer clock;
    clock.start();
    // A refusal comes back at once as text and no signalBatchFinished follows it, so the wait
    // below is entered only for an empty text.
    run.refused = runner.start(request);
    // The wait runs the event loop that delivers the runner's signals. qFatal stands in for
    // QVERIFY, whose plain return does not fit a function that returns a value.
    if (run.refused.isEmpty() && !QTest::qWaitFor([&run] { return run.outcome.has_value(); }, 90000))
        qFatal("the batch did not end");
    // Counts from just before start(), so the checks made there are part of the time.
    if (elapsedMs)
        *elapsedMs = clock.elapsed();
    return run;
}

// In each row, started, skipped and notStarted add up to the number of devices, and the started
// ones are the updated plus the one at stoppedAt, if there is one. "The second fails" has three
// devices: 0 and 1 started, 0 updated, 1 stopped the batch and one was not started. Keep these
// sums when adding a row.
void TestBatchRunner::outcomes_data() {
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("verdictless");     // the device whose thread ends without a verdict, -2 none
    QTest::addColumn<QString>("interruptAt"); // the log line after which the batch is interrupted; "start": at once
    QTest::addColumn<QList<int>>("started");
    QTest::addColumn<int>("updated");
    QTest::addColumn<int>("stoppedAt"); // -2: none
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("notStarted");
    QTest::addColumn<int>("jobs");
    QTest::addColumn<bool>("continueOnError");
    QTest::addColumn<QList<int>>("skipped"); // the devices that report the target version already
    QTest::addColumn<int>("atOnce");         // the most updates that ran at the same time

    const QString ps1 = QStringLiteral("Batch PS 1");
    const QString ps2 = QStringLiteral("Batch PS 2 refuses");
    const QString ps3 = QStringLiteral("Batch PS 3");
    // Fails at its version check, long before another update is through.
    const QString nak = QStringLiteral("PS answers its version query NAK");
    const QString refused = QStringLiteral("No response from device");
    QTest::newRow("all complete") << QStringList{ps1, ps3} << 30000 << -2 << "" << QList<int>{0, 1} << 2 << -2 << ""
                                  << 0 << 1 << false << QList<int>{} << 1;
    QTest::newRow("the second fails") << QStringList{ps1, ps2, ps3} << 30000 << -2 << "" << QList<int>{0, 1} << 1 << 1
                                      << "CRITICAL: update error: wrong model" << 1 << 1 << false << QList<int>{} << 1;
    // 1500 ms is the limit that ends this update. The other rows get 30000 ms so that something
    // else decides their result.
    QTest::newRow("the time-out") << QStringList{QStringLiteral("PS silent while installing"), ps1} << 1500 << -2 << ""
                                  << QList<int>{0} << 0 << 0 << "CRITICAL: update error: Timeout Error!" << 1 << 1
                                  << false << QList<int>{} << 1;
    QTest::newRow("a thread without a verdict")
        << QStringList{ps1, ps3} << 30000 << 0 << "" << QList<int>{0} << 0 << 0
        << "ERROR: The update ended without a verdict!" << 1 << 1 << false << QList<int>{} << 1;
    // The text is compared as a whole with each log line, so its leading line break belongs to it.
    QTest::newRow("an interruption") << QStringList{QStringLiteral("PS slow upload"), ps1} << 30000 << -2
                                     << "\nFirmware upload in progress..." << QList<int>{0} << 0 << 0
                                     << "ERROR: Update stopped, the program was interrupted!" << 1 << 1 << false
                                     << QList<int>{} << 1;
    // The interruption comes straight after start() returns, before the event loop has run. No
    // device is at fault, so there is neither a stoppedAt nor a reason, and both devices count as
    // not started.
    QTest::newRow("an interruption before the first device")
        << QStringList{ps1, ps3} << 30000 << -2 << "start" << QList<int>{} << 0 << -2 << "" << 2 << 1 << false
        << QList<int>{} << 0;
    QTest::newRow("two at once") << QStringList{ps1, ps3} << 30000 << -2 << "" << QList<int>{0, 1} << 2 << -2 << "" << 0
                                 << 2 << false << QList<int>{} << 2;
    // The first device fails while the second is still updating. The running update is allowed to
    // finish and counts as updated, but the third device does not get the free slot.
    QTest::newRow("two at once, a failure starts no more")
        << QStringList{nak, ps1, ps3} << 30000 << -2 << "" << QList<int>{0, 1} << 1 << 0 << refused << 1 << 2 << false
        << QList<int>{} << 2;
    // Same devices, but here the third takes over the slot. The failure is still reported:
    // stoppedAt stays 0, so the batch is not complete although nothing was left out.
    QTest::newRow("two at once, past a failure")
        << QStringList{nak, ps1, ps3} << 30000 << -2 << "" << QList<int>{0, 1, 2} << 2 << 0 << refused << 0 << 2 << true
        << QList<int>{} << 2;
    // Two jobs are allowed, yet only one update runs, because the skipped device does not take
    // part. A skip is no failure: the batch still counts as complete.
    QTest::newRow("at the target version already") << QStringList{ps1, ps3} << 30000 << -2 << "" << QList<int>{1} << 1
                                                   << -2 << "" << 0 << 2 << false << QList<int>{0} << 1;
}

void TestBatchRunner::outcomes() {
    QFETCH(QStringList, devices);
    QFETCH(int, timeoutMs);
    QFETCH(int, verdictless);
    QFETCH(QString, interruptAt);
    QFETCH(QList<int>, started);
    QFETCH(int, updated);
    QFETCH(int, stoppedAt);
    QFETCH(QString, reason);
    QFETCH(int, notStarted);
    QFETCH(int, jobs);
    QFETCH(bool, continueOnError);
    QFETCH(QList<int>, skipped);
    QFETCH(int, atOnce);

    firmware::BatchRequest request;
    // 8388608 bytes, the number an updated device must report at the end. The size also keeps an
    // upload going long enough to overlap with the other job.
    const QByteArray image(8 * 1024 * 1024, 'u');
    request.firmwarePath = writeFile(QStringLiteral("batch.updt"), image);
    for (const QString& name : devices) {
        request.devices.append(target(name));
        // The same devices serve several rows. A report left by an earlier one would look like an
        // upload to a device that was not started, or hide an upload that did not happen.
        QFile::remove(firmwarelab::keptFile(lab, name, QStringLiteral(".json")));
    }
    request.options.timeoutMs = timeoutMs;
    request.options.durations = shortDurations();
    request.jobs = jobs;
    request.continueOnError = continueOnError;
    // Only the row with skipped devices sets a target version. There, device 0 reports 1.5.0, the
    // target, and is skipped, while device 1 reports 1.4.2 and is updated.
    if (!skipped.isEmpty()) {
        request.targetVersion = QStringLiteral("1.5.0");
        for (int index = 0; index < request.devices.size(); ++index)
            request.devices[index].firmwareVersion = skipped.contains(index) ? request.targetVersion : "1.4.2";
    }

    Runner runner;
    runner.verdictless = verdictless;
    BatchRun run;
    int running = 0;
    int mostRunning = 0;
    connect(&runner, &firmware::BatchRunner::signalDeviceStarted, this, [&](int index, const Device_t&) {
        run.started << index;
        // Keeps the peak, not the current number: two starts before the first end give 1, then 2,
        // and the later ends do not lower it.
        mostRunning = std::max(mostRunning, ++running);
    });
    connect(&runner, &firmware::BatchRunner::signalLogLine, this, [&](int index, const QString& line) {
        run.log[index] << line;
        // The delay puts the interruption in the middle of the upload, and the timer makes it come
        // from the event loop rather than from inside the log signal. With the runner as context,
        // the call is dropped if the runner is gone by then.
        if (!interruptAt.isEmpty() && line == interruptAt)
            QTimer::singleShot(300, &runner, [&runner] { runner.interrupt(firmwareUpgrade::StopCause::Interrupted); });
    });
    connect(&runner, &firmware::BatchRunner::signalProgress, this,
            [&run](int index, int, int percent) { run.percent[index] = percent; });
    connect(&runner, &firmware::BatchRunner::signalDeviceFinished, this,
            [&](int index, const firmware::DeviceVerdict& verdict) {
                run.finished.append({index, verdict});
                // A skipped device was not counted as started. Taking one off for it would bring
                // the count to -1, and the next start would then give a peak of 0 instead of 1.
                running -= verdict.skipped ? 0 : 1;
            });
    connect(&runner, &firmware::BatchRunner::signalBatchFinished, this,
            [&run](const firmware::BatchOutcome& outcome) { run.outcome = outcome; });

    QCOMPARE(runner.start(request), QString());
    QVERIFY(runner.isRunning());
    // No event has been processed since start(), so this reaches the runner before the first
    // device is announced.
    if (interruptAt == QStringLiteral("start"))
        runner.interrupt(firmwareUpgrade::StopCause::Interrupted);
    QTRY_VERIFY_WITH_TIMEOUT(run.outcome.has_value(), 90000);
    QVERIFY(!runner.isRunning());

    QCOMPARE(run.started, started);
    const firmware::BatchOutcome& outcome = *run.outcome;
    QCOMPARE(outcome.interrupted, !interruptAt.isEmpty());
    QCOMPARE(outcome.updated, updated);
    QCOMPARE(outcome.stoppedAt.value_or(-2), stoppedAt);
    QCOMPARE(outcome.reason, reason);
    QCOMPARE(outcome.notStarted, notStarted);
    // Both parts are needed: past a failure, notStarted is 0 and the batch is still incomplete.
    QCOMPARE(outcome.complete(), stoppedAt == -2 && notStarted == 0);
    QCOMPARE(outcome.skipped, skipped.size());
    QCOMPARE(mostRunning, atOnce);
    QCOMPARE(outcome.finished.size(), run.finished.size());

    // One verdict per started or skipped device, in order when one runs at a time; each failure names its reason,
    // which its log holds.
    QCOMPARE(run.finished.size(), started.size() + skipped.size());
    QList<int> ended;
    for (const auto& [index, verdict] : std::as_const(run.finished))
        ended.append(index);
    // Two updates at once may end in either order, so the sets are compared sorted; the order
    // itself is checked below for batches of one job.
    std::sort(ended.begin(), ended.end());
    QList<int> expectedEnded = started + skipped;
    std::sort(expectedEnded.begin(), expectedEnded.end());
    QCOMPARE(ended, expectedEnded);
    for (qsizetype i = 0; i < run.finished.size(); ++i) {
        const auto& [index, verdict] = run.finished.at(i);
        if (jobs == 1 && skipped.isEmpty())
            QCOMPARE(index, started.at(i));
        if (skipped.contains(index)) {
            QVERIFY(verdict.skipped && !verdict.updated);
            QVERIFY2(verdict.reason.contains(QStringLiteral("nothing was sent")), qPrintable(verdict.reason));
            continue;
        }
        // Holds because a row has at most one failing device, the one at stoppedAt.
        QCOMPARE(verdict.updated, index != stoppedAt);
        const QStringList& log = run.log.value(index);
        if (verdict.updated) {
            QVERIFY(log.contains(QStringLiteral("\nFIRMWARE SUCCESSFULLY UPDATED!")));
            QCOMPARE(run.percent.value(index), 100);
        } else {
            QCOMPARE(verdict.reason, reason);
            QVERIFY2(
                std::any_of(log.cbegin(), log.cend(), [&](const QString& line) { return line.trimmed() == reason; }),
                qPrintable(log.join(QLatin1Char('|'))));
        }
    }
    // What the devices received: the updated ones the whole image, those never started nothing at all.
    for (int index = 0; index < devices.size(); ++index) {
        const QJsonObject record = report(devices.at(index));
        // The device whose thread forgot its verdict did start, but its run() sends nothing, so
        // its report must be empty too. Nothing is claimed for the other failing devices, which
        // may have received a part.
        if (!started.contains(index) || index == verdictless)
            QVERIFY2(record.isEmpty(), qPrintable(devices.at(index)));
        else if (index != stoppedAt)
            QCOMPARE(record.value(QStringLiteral("uploadedBytes")).toInteger(), image.size());
    }
}

// The window closes in the middle of a device: no signal comes any more, and the thread is gone with the runner.
void TestBatchRunner::runnerGoneWhileRunning() {
    firmware::BatchRequest request;
    // 32 MiB to a device that takes it slowly: the upload must still be running when the runner is
    // destroyed.
    request.firmwarePath = writeFile(QStringLiteral("gone.updt"), QByteArray(32 * 1024 * 1024, 'g'));
    request.devices = {target(QStringLiteral("PS slow upload"))};
    request.options.durations = shortDurations();

    auto runner = std::make_unique<firmware::BatchRunner>();
    bool uploading = false;
    int ended = 0;
    connect(runner.get(), &firmware::BatchRunner::signalLogLine, this, [&uploading](int, const QString& line) {
        // Stays true once set, whatever lines follow.
        uploading = uploading || line == QStringLiteral("\nFirmware upload in progress...");
    });
    connect(runner.get(), &firmware::BatchRunner::signalBatchFinished, this, [&ended] { ++ended; });
    QCOMPARE(runner->start(request), QString());
    QTRY_VERIFY_WITH_TIMEOUT(uploading, 30000);
    QElapsedTimer clock;
    clock.start();
    // The destructor has to stop the upload and wait for its thread; the limit below shows that it
    // does not sit out the transfer.
    runner.reset();
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // Delivers whatever was queued before the runner went, so that a late signalBatchFinished
    // would be counted.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(ended, 0);
}

// The window closes while the end of a thread that forgot its verdict is still on its way: not an update.
void TestBatchRunner::abandonedAfterAThreadWithoutAVerdict() {
    firmware::BatchRequest request;
    request.firmwarePath = writeFile(QStringLiteral("verdictless.updt"), QByteArray(1024, 'v'));
    request.devices = {target(QStringLiteral("Batch PS 1"))};
    request.options.durations = shortDurations();
    Runner runner;
    runner.verdictless = 0;
    std::optional<firmware::BatchOutcome> outcome;
    connect(&runner, &firmware::BatchRunner::signalLogLine, this, [&runner, &outcome](int, const QString&) {
        if (outcome)
            return;
        // Blocks the thread that would handle the end of the update, so run() has returned but the
        // runner has not been told when abandon() is called. Without the wait, abandon() could
        // meet an update that is still running.
        runner.lastUpdate->wait();
        outcome = runner.abandon(firmwareUpgrade::StopCause::WindowClosing);
    });
    QCOMPARE(runner.start(request), QString());
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
    QCOMPARE(outcome->updated, 0);
    // The missing verdict counts as a failure with its own reason; the closing window is not given
    // as the cause.
    QCOMPARE(outcome->failed, 1);
    QCOMPARE(outcome->reason, QStringLiteral("ERROR: The update ended without a verdict!"));
}

void TestBatchRunner::fileSuitsTheDevice_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("problem"); // %1: the file; empty: accepted

    // 307200 bytes from a fixed seed, so each run checks the same file.
    QByteArray image(300 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(300);
    for (char& byte : image)
        byte = char(generator.bounded(256));
    // Not a text character, so the image cannot begin like an S-record or an Intel HEX line by
    // chance.
    image[0] = char(0xA5);
    const QByteArray srecords = srecfixture::file({{0, 4096}, {0x30000, 256}});
    const QByteArray data = srecfixture::record('2', 0x100, "0123456789");
    QByteArray badChecksum = data;
    // The last character is the line feed, so this is the final checksum digit. A 0 becomes 1 and
    // anything else becomes 0, so it changes in either case.
    badChecksum[badChecksum.size() - 2] = badChecksum.at(badChecksum.size() - 2) == '0' ? '1' : '0';
    QByteArray crOnly = srecords;
    crOnly.replace('\n', '\r');
    const QByteArray dsp = hexwriter::file({{0x3E8000, QByteArray(256, 'd')}});
    QByteArray badDsp = dsp;
    // These digits are the length 0x20, the address 0x8000 and the type of the first data record.
    // The type goes from 00 to 01 while the checksum stays, so the two no longer agree.
    badDsp.replace(":20800000", ":20800001");

    const QString ps = QStringLiteral("Batch PS 1");
    const QString sylvex = QStringLiteral("SYLVEX");
    const QString bridge = QStringLiteral("LUMA-DRIVER bridge");
    // The rows call arg("%1", detail), which fills both places in one pass: the detail goes in and
    // a literal %1 remains. The test puts the path there, as it is not known yet.
    const QString notSRecords = QStringLiteral("%1 is not an S-record file (%2); a SYLVEX takes S-record .flash files");
    const QString notImage = QStringLiteral("%1 is not a firmware image (%2); a TORMA-PS takes .updt firmware images");
    const QString notHex = QStringLiteral("%1 is not an Intel HEX file (%2); a LUMA-DRIVER takes Intel HEX .hex files");
    QTest::newRow("image to a power supply") << image << ps << "";
    QTest::newRow("S-records to a beamline instrument") << srecords << sylvex << "";
    QTest::newRow("S-records to the ZOLQ") << srecords << "ZOLQ"
                                           << "";
    QTest::newRow("DSP image to a serial bridge") << dsp << bridge << "";
    QTest::newRow("image to a beamline instrument")
        << image << sylvex << notSRecords.arg("%1", "line 1: not an S-record");
    QTest::newRow("S-records with a wrong checksum")
        << srecfixture::file({}) + data + badChecksum << sylvex << notSRecords.arg("%1", "line 4: checksum");
    QTest::newRow("addresses from 16 MiB") << srecfixture::record('3', 0xFFFFFFF0, "abc") << sylvex
                                           << notSRecords.arg("%1", "line 1: address beyond 16 MiB");
    QTest::newRow("CR-only line ends") << crOnly << sylvex << notSRecords.arg("%1", "line 1: CR without LF");
    // The limit is the longest line the format allows: 2 characters of type, 2 of count and 255
    // bytes as 510 digits make 514.
    QTest::newRow("a 1 MB line") << "S1" + QByteArray(1024 * 1024, '1') + "\n"
                                 << sylvex << notSRecords.arg("%1", "line 1: longer than 514 characters");
    // A well-formed record: the count 03 and address 0000 add up to 03, whose complement is FC. It
    // is refused only because no data comes with it.
    QTest::newRow("only a termination record")
        << QByteArray("S9030000FC\n") << sylvex << notSRecords.arg("%1", "no data record");
    QTest::newRow("empty file to a beamline instrument") << QByteArray() << sylvex << notSRecords.arg("%1", "empty");
    QTest::newRow("S-records to a power supply") << srecords << ps << notImage.arg("%1", "line 1: S-record text");
    QTest::newRow("DSP image to a power supply") << dsp << ps << notImage.arg("%1", "line 1: Intel HEX text");
    QTest::newRow("empty file to a power supply") << QByteArray() << ps << notImage.arg("%1", "empty");
    QTest::newRow("DSP image with a wrong checksum") << badDsp << bridge << notHex.arg("%1", "line 2: checksum");
    QTest::newRow("image to a serial bridge")
        << QByteArray(100, 'z') + "\n" + image << bridge << notHex.arg("%1", "line 1: not an Intel HEX record");
    // Read only as far as its first line: the check does not read 2 GiB.
    QTest::newRow("2 GiB of zeros") << QByteArray() << sylvex << notSRecords.arg("%1", "line 1: not an S-record");
}

// Refused, the batch sends nothing at all, not even the version query, and reports nothing but the refusal.
void TestBatchRunner::fileSuitsTheDevice() {
    QFETCH(QByteArray, file);
    QFETCH(QString, device);
    QFETCH(QString, problem);
    firmware::BatchRequest request;
    // Every row uses this one name, whether it holds S-records, an image or Intel HEX, so the
    // answer can come only from the content.
    request.firmwarePath = writeFile(QStringLiteral("Luma_Driver_Communication_DSP_check.bin"), file);
    if (QByteArray(QTest::currentDataTag()) == "2 GiB of zeros") {
        // Growing the file leaves a hole that reads as zeros, so the row needs no 2 GiB in memory.
        QFile sparse(request.firmwarePath);
        QVERIFY(sparse.resize(qint64(2) * 1024 * 1024 * 1024));
    }
    request.devices = {target(device)};
    request.options.durations = shortDurations();
    if (!problem.isEmpty())
        problem = problem.arg(request.firmwarePath);
    // Asked without a runner first; a refused file then also goes through start(), which must give
    // the same text.
    QCOMPARE(firmware::BatchRunner::problem(request), problem);
    if (problem.isEmpty())
        return;

    const QByteArray before = connections(device);
    const BatchRun run = runBatch(request);
    QCOMPARE(run.refused, problem);
    QVERIFY(run.started.isEmpty() && run.log.isEmpty() && run.finished.isEmpty() && !run.outcome);
    // Leaves time for a connection made after the refusal to show up in the device's record.
    QTest::qWait(300);
    QCOMPARE(connections(device), before);
}

void TestBatchRunner::peersThatKeepSending_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("reason");
    // Here the 256 byte limit has to end the update, well before its 5000 ms are over.
    QTest::newRow("a version reply that never ends")
        << "PS floods its version reply" << 5000 << "ERROR: The reply to VER is longer than 256 bytes!";
    QTest::newRow("replies dripped a byte a second")
        << "PS drips its replies" << 2000 << "CRITICAL: update error: Timeout Error!";
}

// Within the time-out and a second, with the reason; nothing is uploaded, not even after the time-out.
void TestBatchRunner::peersThatKeepSending() {
    QFETCH(QString, device);
    QFETCH(int, timeoutMs);
    QFETCH(QString, reason);
    firmware::BatchRequest request;
    request.firmwarePath = writeFile(QStringLiteral("peer.updt"), QByteArray(64 * 1024, 'p'));
    request.devices = {target(device)};
    request.options.timeoutMs = timeoutMs;
    FirmwareDurations durations = shortDurations();
    // Longer than both time-outs, 5000 and 2000 ms, so the wait for a single answer cannot be what
    // ends the update.
    durations.queryWaitMs = 10000;
    request.options.durations = durations;
    qint64 elapsedMs = 0;
    const BatchRun run = runBatch(request, &elapsedMs);
    QVERIFY2(elapsedMs < timeoutMs + 1000, qPrintable(QString::number(elapsedMs)));
    QVERIFY(run.outcome);
    QCOMPARE(run.outcome->reason, reason);
    const QStringList& log = run.log.value(0);
    // Exactly one line holds the reason: it is neither lost nor reported twice.
    QVERIFY2(log.filter(reason).size() == 1, qPrintable(log.join(QLatin1Char('|'))));
    // Nothing of the reply is kept in the log.
    QVERIFY(std::all_of(log.cbegin(), log.cend(), [](const QString& line) { return line.size() < 300; }));
    QTest::qWait(1500);
    // The whole record is compared, not a difference, so each of these devices must be used by one
    // row only. It shows a single connection, to port 10001.
    QCOMPARE(connections(device), QByteArray("10001\n"));
    QVERIFY(!QFile::exists(firmwarelab::keptFile(lab, device, QStringLiteral(".updt"))));
}

void TestBatchRunner::oneUpdatePerDevice_data() {
    QTest::addColumn<bool>("holderRunning");
    QTest::newRow("held by a running program") << true;
    QTest::newRow("left by a program that is gone") << false;
}

void TestBatchRunner::oneUpdatePerDevice() {
    QFETCH(bool, holderRunning);
    const QString name = QStringLiteral("Batch PS 3");
    const Device_t device = target(name);
    // Has to match the name the batch gives its lock. The colons are removed from this part only,
    // not from the folder: 02:00:00:00:00:01 gives kelvora-update-020000000001.lock.
    const QString lockPath = firmware::DeviceLock::folder() +
                             QStringLiteral("/kelvora-update-%1.lock").arg(device.mac).remove(QLatin1Char(':'));
    QLockFile held(lockPath);
    QVERIFY(held.tryLock());
    if (!holderRunning) {
        // The same lock, as a process that ended without removing it leaves it.
        QFile file(lockPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Read before unlock(), which removes the file.
        QByteArray content = file.readAll();
        file.close();
        held.unlock();
        QProcess gone;
        gone.start(QStringLiteral("true"), {});
        QVERIFY(gone.waitForStarted());
        // Has to be read before waitForFinished(), as QProcess reports 0 once the process has
        // ended. Afterwards the number belongs to a process that is gone.
        const qint64 pid = gone.processId();
        QVERIFY(gone.waitForFinished());
        // The first line of the lock file is the process ID. Only that is replaced; the lines
        // after it stay as the real lock wrote them.
        content.replace(0, content.indexOf('\n'), QByteArray::number(pid));
        firmwarelab::writeFile(lockPath, content);
    }

    firmware::BatchRequest request;
    request.firmwarePath = writeFile(QStringLiteral("locked.updt"), QByteArray(20000, 'l'));
    request.devices = {device};
    request.options.durations = shortDurations();
    const QByteArray before = connections(name);
    const BatchRun run = runBatch(request);
    QCOMPARE(run.refused, QString());
    QVERIFY(run.outcome);
    if (!holderRunning) {
        QVERIFY(run.outcome->complete());
        // Taken over, and given back after the update.
        QVERIFY(held.tryLock());
        return;
    }
    // The lock is held by this very program, so the refusal names its own process ID.
    const QString refusal = QStringLiteral("ERROR: %1 (%2) is being updated by process %3 (tst_batchrunner)!")
                                .arg(device.mac, device.ip)
                                .arg(QCoreApplication::applicationPid());
    QCOMPARE(run.outcome->reason, refusal);
    // The batch stopped at device 0 although that device is not among the started ones; in the
    // outcomes rows a stopped device is.
    QCOMPARE(run.outcome->stoppedAt, std::optional<int>(0));
    QCOMPARE(run.log.value(0), QStringList{refusal});
    // Refused before its update started: the device is no started one, and it got nothing.
    QVERIFY(run.started.isEmpty());
    QCOMPARE(connections(name), before);
}

// Terminal sequences from a device reach neither the log nor a terminal nor a saved log as such.
void TestBatchRunner::deviceTextIsShownSafely() {
    firmware::BatchRequest request;
    request.firmwarePath = writeFile(QStringLiteral("sequences.updt"), QByteArray(9000, 's'));
    request.devices = {target(QStringLiteral("PS with control characters"))};
    request.options.durations = shortDurations();
    const BatchRun run = runBatch(request);
    QVERIFY(run.outcome);
    const QStringList& log = run.log.value(0);
    // Each control character of a sequence becomes a question mark: ESC ]0;owned BEL is shown as
    // ?]0;owned? and ESC [2J as ?[2J. The line end at the close stays.
    QVERIFY2(log.contains(QStringLiteral("Device name: TORMA-PS ?]0;owned? 1.4.2?[2J\r\n")),
             qPrintable(log.join(QLatin1Char('|'))));
    // The reason takes another way out than the log, so the device's error text is checked there
    // too.
    QCOMPARE(run.outcome->reason, QStringLiteral("CRITICAL: update error: bad?[1mimage"));
    for (const QString& line : log)
        QVERIFY2(!line.contains(QChar(0x1b)) && !line.contains(QChar(0x07)), qPrintable(line));
}

// Sets up a QCoreApplication, whose event loop the batch's signals and timers need, without
// requiring a display.
QTEST_GUILESS_MAIN(TestBatchRunner)
#include "tst_batchrunner.moc"
