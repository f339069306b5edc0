#include "firmware/bootimage.h"
#include "firmware/bootloaderpackets.h"
#include "firmware/dspprogmode.h"
#include "firmware/sendfirmware.h"
#include "firmware/xportconfiguration.h"
#include "testsupport/netnscheck.h"
#include "testsupport/serialbridgefixture.h"
#include "testsupport/watchdog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

// The bridge and bootloader clients against the serial bridges of serial-bridge-lab.json, through netns-run.sh.
namespace {

// The bytes expected in setupDialogueSendsTheSpeedAndStoresIt repeat this text literally, so the
// two must change together.
const QString kPassword = QStringLiteral("Bramwix");

using bridgetest::fastDurations;

QString address(int host) {
    return QStringLiteral("10.77.0.%1").arg(host);
}

// The bridges of serial-bridge-lab.json have the MAC 02:00:00:00:0A:<host>.
QString macOf(int host) {
    // The host becomes two hex digits, padded with a zero: 31 gives 020000000A1f, the bridge at
    // 10.77.0.31. A host above 255 would need a third digit and no longer form a MAC.
    return QStringLiteral("020000000A%1").arg(host, 2, 16, QLatin1Char('0'));
}

QByteArray readState(int host, const QString& name) {
    return bridgetest::readState(macOf(host), name);
}

QJsonObject readJson(int host, const QString& name) {
    return bridgetest::readJson(macOf(host), name);
}

using bridgetest::Firmware;

Firmware writeFirmware(const QTemporaryDir& folder, const QString& name, int seed) {
    return bridgetest::writeFirmware(folder.filePath(name), seed);
}

// Port 30704 on 127.0.0.1 that listens only when told, answering every command correctly. Its own thread: the
// client blocks while it waits for an answer.
class PinsServer : public QThread {
public:
    // Returns once run() has tried to open the port, so the caller's next connection attempt can
    // meet it. Only the first call gets past the test-and-set. Later calls return at once, where a
    // second acquire would block forever.
    void listenNow() {
        if (m_told.testAndSetRelaxed(0, 1)) {
            m_listen.release();
            m_listening.acquire();
        }
    }
    // Written by the server thread without a lock, so read it only after wait() has returned.
    QByteArray received;

protected:
    void run() override {
        m_listen.acquire();
        // Created inside run() so that the server and its socket belong to this thread, where the
        // blocking waits use them.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 30704);
        m_listening.release();
        if (!server.waitForNewConnection(5000))
            return;
        QTcpSocket* socket = server.nextPendingConnection();
        // The loop header has no increment because the inner loop counts the answers. TCP may
        // split or join commands: with 13 bytes received one command is answered, and the other 4
        // bytes wait until 18 are there.
        for (int answered = 0; answered < 4 && socket->waitForReadyRead(5000);) {
            received += socket->readAll();
            for (; received.size() >= 9 * (answered + 1); ++answered) {
                const QByteArray command = received.mid(9 * answered, 9);
                // The answer is five bytes, the command code and the command's last four bytes: 1b
                // 07 00 00 00 05 00 00 00 is answered with 1b 05 00 00 00.
                socket->write(command.left(1) + command.mid(5, 4));
                socket->flush();
            }
        }
        // Leaving run() destroys the server and with it the socket, so the thread stays until the
        // client has closed the connection or 2 s have passed.
        socket->waitForDisconnected(2000);
    }

private:
    QAtomicInt m_told;
    QSemaphore m_listen;
    QSemaphore m_listening;
};

// The tunnel on 127.0.0.1: a boot ROM that echoes the autobaud character and takes the boot image, and then never
// falls silent, a byte every 20 ms, for as long as the client stays (at most a minute).
class ChatteringTunnel : public QThread {
public:
    explicit ChatteringTunnel(qsizetype imageBytes)
        : m_imageBytes(imageBytes) {}
    // Once it listens; false when it cannot.
    bool ready() {
        // Only one permit is ever released, so call this once: a second call would block.
        // m_listening is written before the release, which makes it valid to read here.
        m_ready.acquire();
        return m_listening;
    }
    // Atomic because the test reads it while run() may still be busy.
    std::atomic<bool> chattering{false};

protected:
    void run() override {
        QTcpServer server;
        m_listening = server.listen(QHostAddress::LocalHost, bootloader::kTunnelPort);
        m_ready.release();
        if (!m_listening || !server.waitForNewConnection(10000))
            return;
        QTcpSocket* socket = server.nextPendingConnection();
        qsizetype received = 0;
        const QDeadlineTimer end(60000);
        while (!end.hasExpired() && socket->state() == QAbstractSocket::ConnectedState) {
            // The timeout sets the pace of the chatter: each pass without input takes about 20 ms
            // and then sends one byte below.
            if (socket->waitForReadyRead(20)) {
                const QByteArray bytes = socket->readAll();
                // Only the very first byte is echoed, even if more arrive with it. The boot image
                // gets no echo.
                if (received == 0)
                    socket->write(bytes.left(1));
                received += bytes.size();
            }
            // The added 1 is the autobaud character: for an image of 1000 bytes the chatter would
            // start at 1001 received.
            if (received >= 1 + m_imageBytes) {
                chattering = true;
                socket->write("?");
            }
            socket->flush();
        }
    }

private:
    const qsizetype m_imageBytes;
    QSemaphore m_ready;
    bool m_listening = false;
};

// Collects the error messages of one or more objects in the order they are emitted. The
// connections hold a pointer to this struct, so it must stay in place and be alive whenever a
// watched object can emit.
struct Errors {
    QStringList messages;
    template <typename Object, typename Signal> void watch(Object* object, Signal signal) {
        // With a direct connection the message is appended before the emit returns, so the tests
        // can read the list right after a blocking call, with no event loop.
        QObject::connect(
            object, signal, object, [this](const QString& message) { messages.append(message); }, Qt::DirectConnection);
    }
};

} // namespace

// The host number selects the bridge's behaviour, and the tests depend on it: 37 gives no autobaud
// echo, 38 refuses the erase, 39 leaves it unanswered, 40 drops the connection during the write,
// and 43 answers the erase late. A change in the lab file has to be matched here.
class TestE2eSerialBridge : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QString why;
        // The tests write to fixed addresses, which in an ordinary network could belong to real
        // devices.
        if (!inPrivateNetworkNamespace(&why))
            QFAIL(qPrintable(QStringLiteral("refusing to run: ") + why));
        QVERIFY2(!qEnvironmentVariableIsEmpty("KELVORA_BRIDGE_STATE"), "run through tools/netns-run.sh --lab");
        QVERIFY(m_folder.isValid());
    }

    void setupDialogueSendsTheSpeedAndStoresIt() {
        xPortConfiguration setup(fastDurations(), kPassword);
        Errors errors;
        errors.watch(&setup, &xPortConfiguration::signalError);
        QSignalSpy progress(&setup, &xPortConfiguration::signalIncreaseProgressBar);
        QVERIFY(setup.setBaudRate(address(31), 38400));
        QCOMPARE(errors.messages, QStringList());
        // Password, Enter at the banner, item 1, the speed, a bare line end for each of the two further
        // questions, item 9.
        QCOMPARE(readState(31, QStringLiteral("setup.in")), QByteArray("Bramwix\r\r\n\r\n1\r\n38400\r\n\r\n\r\n9\r\n"));
        QCOMPARE(progress.count(), 8);
        // Polled, because the bridge may record the new speed a little after the client has
        // returned.
        QTRY_COMPARE(readJson(31, QStringLiteral("state.json")).value(QStringLiteral("baud")).toInt(), 38400);
    }

    void wrongSetupPasswordFailsInBoundedTime() {
        xPortConfiguration setup(fastDurations(), kPassword);
        Errors errors;
        errors.watch(&setup, &xPortConfiguration::signalError);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!setup.setBaudRate(address(32), 38400));
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(errors.messages, QStringList{QStringLiteral("ERROR: Bridge setup failed, connection lost!")});
        // The old speed is still stored, so the failed login changed nothing.
        QCOMPARE(readJson(32, QStringLiteral("state.json")).value(QStringLiteral("baud")).toInt(), 921600);
    }

    void setupPortUnreachable() {
        FirmwareDurations durations = fastDurations();
        durations.setupConnectMs = 300;
        xPortConfiguration setup(durations, kPassword);
        Errors errors;
        errors.watch(&setup, &xPortConfiguration::signalError);
        QVERIFY(!setup.setBaudRate(QStringLiteral("10.77.0.99"), 38400));
        QCOMPARE(errors.messages, QStringList{QStringLiteral("ERROR: Connection to port 9999 failed!")});
    }

    void targetOneSequence() {
        dspProgMode pins(fastDurations());
        Errors errors;
        errors.watch(&pins, &dspProgMode::signalError);
        QSignalSpy progress(&pins, &dspProgMode::signalIncreaseProgressBar);
        // The result is kept and checked after the messages, so a failure shows the client's own
        // error text first.
        const bool set = pins.setProgrammingMode(1, address(33));
        QCOMPARE(errors.messages, QStringList());
        QVERIFY(set);
        // One step for the connection attempt that succeeded and one for each of the four
        // commands.
        QCOMPARE(progress.count(), 1 + 4);
        // Each command is nine bytes: a code and two four-byte numbers, low byte first. The last
        // number sent, 5, is what the bridge then reports as its states. For target 0 the last
        // number is 7.
        QCOMPARE(readState(33, QStringLiteral("pins.in")).toHex(' '),
                 QByteArray("19 07 00 00 00 07 00 00 00 1a 07 00 00 00 00 00 00 00 "
                            "1b 07 00 00 00 00 00 00 00 1b 07 00 00 00 05 00 00 00"));
        const QJsonObject state = readJson(33, QStringLiteral("state.json"));
        QCOMPARE(state.value(QStringLiteral("states")).toInt(), 5);
        QCOMPARE(state.value(QStringLiteral("selectedDsp")).toInt(), 1);
    }

    void extraBytesInAnAnswerAreWrong() {
        dspProgMode pins(fastDurations());
        Errors errors;
        errors.watch(&pins, &dspProgMode::signalError);
        QVERIFY(!pins.setProgrammingMode(2, address(34)));
        QCOMPARE(errors.messages, QStringList{QStringLiteral("ERROR: GPIO not configured correctly!")});
        // The wrong answer stops nothing: every command went out.
        QCOMPARE(readState(34, QStringLiteral("pins.in")).size(), 4 * 9);
    }

    void pinsPortRefused() {
        dspProgMode pins(fastDurations());
        Errors errors;
        errors.watch(&pins, &dspProgMode::signalError);
        QSignalSpy progress(&pins, &dspProgMode::signalIncreaseProgressBar);
        QVERIFY(!pins.setProgrammingMode(1, address(35)));
        QCOMPARE(errors.messages, QStringList{QStringLiteral("ERROR: Connection to port 30704 failed!")});
        // One step for each of eleven connection attempts, and none for commands, as there was no
        // connection to send them on.
        QCOMPARE(progress.count(), 11);
    }

    // Ten refused connections, then a port that listens: the eleventh attempt is used.
    void pinsConnectOnTheEleventhAttempt() {
        PinsServer server;
        server.start();
        dspProgMode pins(fastDurations());
        int attempts = 0;
        connect(
            &pins, &dspProgMode::signalIncreaseProgressBar, this,
            [&] {
                // The direct connection runs this inside the emit, so the client is held until the
                // port is open and only then makes its eleventh attempt. The commands raise the
                // count further, and the equality keeps them from acting.
                if (++attempts == 11)
                    server.listenNow();
            },
            Qt::DirectConnection);
        Errors errors;
        errors.watch(&pins, &dspProgMode::signalError);
        const bool set = pins.setProgrammingMode(0, QStringLiteral("127.0.0.1"));
        // If the client gave up before its eleventh attempt, the server thread is still waiting
        // for the word. This call frees it so that wait() can end, and does nothing if the port
        // was already opened.
        server.listenNow();
        QVERIFY(server.wait(10000));
        QCOMPARE(errors.messages, QStringList());
        QVERIFY(set);
        QCOMPARE(server.received.size(), 4 * 9);
        QCOMPARE(server.received.right(9).toHex(' '), QByteArray("1b 07 00 00 00 07 00 00 00"));
    }

    void bootloaderLoad() {
        selectDsp(36, 1);
        dspProgMode boot(fastDurations());
        Errors errors;
        errors.watch(&boot, &dspProgMode::signalError);
        // loadBootloader() takes no address: it works on the bridge given to setProgrammingMode()
        // on the same object, so this call has to come first.
        QVERIFY(boot.setProgrammingMode(1, address(36)));
        QVERIFY(boot.loadBootloader());
        QCOMPARE(errors.messages, QStringList());
        const QJsonObject dsp = readJson(36, QStringLiteral("dsp1.json"));
        QCOMPARE(dsp.value(QStringLiteral("mode")).toString(), QStringLiteral("bootloader"));
        QCOMPARE(dsp.value(QStringLiteral("bootImageBytes")).toInt(), int(bootImageSize()));
    }

    // A tunnel that keeps sending after the boot image: the drain moves on at its cap, and the load goes on.
    void drainAfterTheBootImageEndsAtItsCap() {
        ChatteringTunnel tunnel(bootImageSize());
        tunnel.start();
        QVERIFY(tunnel.ready());
        PinsServer pins;
        pins.start();
        pins.listenNow();
        FirmwareDurations durations = fastDurations();
        durations.quietReadMaxMs = 1000;
        dspProgMode boot(durations);
        Errors errors;
        errors.watch(&boot, &dspProgMode::signalError);
        QVERIFY(boot.setProgrammingMode(1, QStringLiteral("127.0.0.1")));

        QElapsedTimer clock;
        clock.start();
        std::atomic<bool> stop{false};
        // Fires after 11000 ms (1000 + 10000) and raises the stop flag, so that a drain without
        // end fails the test and does not hang it.
        Watchdog watchdog(durations.quietReadMaxMs + 10000, [&stop] { stop = true; });
        boot.setStopFlag(&stop);
        const bool loaded = boot.loadBootloader();
        // The watchdog is ended before the first check, since a failing check leaves the function
        // at once.
        watchdog.finish();
        const qint64 ms = clock.elapsed();
        QVERIFY2(!watchdog.fired(), qPrintable(QStringLiteral("the drain after the boot image ran past its cap of %1 "
                                                              "ms until the test stopped it after %2 ms")
                                                   .arg(durations.quietReadMaxMs)
                                                   .arg(ms)));
        // Shows that the tunnel took the whole image and did start to chatter. Without this, a
        // quiet tunnel would pass the test and prove nothing about the cap.
        QVERIFY(tunnel.chattering);
        QVERIFY(loaded);
        QCOMPARE(errors.messages, QStringList());
        // The cap, the connection and the waits around it, with slack for a loaded machine.
        QVERIFY2(ms < durations.quietReadMaxMs + 3000, qPrintable(QString::number(ms)));
        // A QThread must not be destroyed while it runs, so both servers are waited for before
        // they go out of scope.
        QVERIFY(tunnel.wait(10000));
        QVERIFY(pins.wait(10000));
    }

    // The erase answer within the first wait of the reply (it used to be dropped) and after it.
    void programmingWritesTheFile_data() {
        QTest::addColumn<int>("host");
        QTest::newRow("answer within the first wait") << 36;
        QTest::newRow("answer after the first wait") << 43;
    }

    void programmingWritesTheFile() {
        QFETCH(int, host);
        // programFirmware() talks to the bootloader, so that has to be running in the DSP first.
        loadBootloaderAt(host, 1);
        const Firmware firmware = writeFirmware(m_folder, QStringLiteral("Luma_Driver_Communication_DSP.hex"), host);
        // Host 43 answers 650 ms after the erase: between the first wait and the end of the quiet one.
        FirmwareDurations durations = fastDurations();
        durations.eraseQuietMs = 1000;
        SendFirmware sender(durations);
        Errors errors;
        errors.watch(&sender, &SendFirmware::signalErrorDetected);
        QStringList log;
        connect(&sender, &SendFirmware::signalPrintMessage, this, [&log](const QString& line) { log.append(line); });
        const bool programmed = sender.programFirmware(address(host), firmware.path);
        QCOMPARE(errors.messages, QStringList());
        QVERIFY(programmed);
        // Both rows must give this same log, so a late erase answer counts as a normal one.
        QCOMPARE(log, (QStringList{"Send Erase Packet...", "Erase Timeout 20s", "Memory erased!", "Write memory...",
                                   "Writing completed!"}));
        // Polled, because the bridge may still be storing the last data when the client returns.
        QTRY_COMPARE(readState(host, QStringLiteral("dsp1.flash")), firmware.flash());
        const QJsonObject dsp = readJson(host, QStringLiteral("dsp1.json"));
        QCOMPARE(dsp.value(QStringLiteral("protocolErrors")).toInt(), 0);
        QCOMPARE(dsp.value(QStringLiteral("ignoredBytes")).toInt(), 0);
    }

    void bootloaderFailures_data() {
        QTest::addColumn<int>("host");
        QTest::addColumn<QString>("bootImage");
        QTest::addColumn<QString>("message");
        QTest::newRow("no autobaud echo") << 37 << QString() << QStringLiteral("ERROR: autobaud failed!");
        // Host 36 loads the bootloader in other tests, so here the failure can come only from the
        // path.
        QTest::newRow("boot image setting unreadable")
            << 36 << QStringLiteral("/nonexistent/boot.bin") << QStringLiteral("ERROR: Bootloader File not found!");
    }

    void bootloaderFailures() {
        QFETCH(int, host);
        QFETCH(QString, bootImage);
        QFETCH(QString, message);
        dspProgMode boot(fastDurations(), bootImage);
        Errors errors;
        errors.watch(&boot, &dspProgMode::signalError);
        QVERIFY(boot.setProgrammingMode(1, address(host)));
        QVERIFY(!boot.loadBootloader());
        QCOMPARE(errors.messages, QStringList{message});
    }

    void tunnelUnreachable() {
        FirmwareDurations durations = fastDurations();
        durations.bootConnectMs = 200;
        dspProgMode boot(durations);
        Errors errors;
        errors.watch(&boot, &dspProgMode::signalError);
        QSignalSpy progress(&boot, &dspProgMode::signalIncreaseProgressBar);
        // This fails as well, since no bridge is there, and its result is not checked. It is
        // called to give the object the address for loadBootloader().
        boot.setProgrammingMode(1, QStringLiteral("10.77.0.99"));
        // Drops the errors and steps of the pins attempt, so that the checks below count only
        // those of the tunnel.
        errors.messages.clear();
        progress.clear();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!boot.loadBootloader());
        QVERIFY(clock.elapsed() < durations.bootConnectTotalMs + 2000);
        QCOMPARE(errors.messages, QStringList{QStringLiteral("ERROR: Connection to port 10001 failed!")});
        // One step for each connection attempt: all of them were made within the time limit.
        QCOMPARE(progress.count(), durations.bootConnectAttempts);
    }

    void programmingFailures_data() {
        QTest::addColumn<int>("host");
        QTest::addColumn<QString>("message");
        // Tells whether the run got past the erase: the log names the write only after the erase
        // was confirmed.
        QTest::addColumn<bool>("written");
        QTest::newRow("erase refused") << 38 << QStringLiteral("ERROR: Flash Erase failed!") << false;
        QTest::newRow("erase unanswered") << 39 << QStringLiteral("ERROR: Flash Erase failed!") << false;
        QTest::newRow("connection lost while writing")
            << 40 << QStringLiteral("ERROR: Connection lost while writing!") << true;
    }

    void programmingFailures() {
        QFETCH(int, host);
        QFETCH(QString, message);
        QFETCH(bool, written);
        loadBootloaderAt(host, 2);
        const Firmware firmware = writeFirmware(m_folder, QStringLiteral("Luma_Driver_Control_DSP.hex"), 2);
        SendFirmware sender(fastDurations());
        Errors errors;
        errors.watch(&sender, &SendFirmware::signalErrorDetected);
        QStringList log;
        connect(&sender, &SendFirmware::signalPrintMessage, this, [&log](const QString& line) { log.append(line); });
        QVERIFY(!sender.programFirmware(address(host), firmware.path));
        QCOMPARE(errors.messages, QStringList{message});
        QVERIFY(!log.contains(QStringLiteral("Writing completed!")));
        QCOMPARE(log.contains(QStringLiteral("Write memory...")), written);
    }

    void programmingRefusesBadFiles_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("wrong checksum") << QByteArray(":0280000001020300\r\n:00000001FF\r\n");
        // A lone end record with a correct checksum (01 + FF = 100, whose low byte is 0), so it is
        // refused for having no data and not for its form.
        QTest::newRow("no data") << QByteArray(":00000001FF\r\n");
    }

    void programmingRefusesBadFiles() {
        QFETCH(QByteArray, content);
        const QString path = m_folder.filePath(QStringLiteral("bad.hex"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        // Other tests program host 36, so its flash has no fixed content: it is compared with what
        // it held just before.
        const QByteArray flashBefore = readState(36, QStringLiteral("dsp1.flash"));
        SendFirmware sender(fastDurations());
        Errors errors;
        errors.watch(&sender, &SendFirmware::signalErrorDetected);
        QVERIFY(!sender.programFirmware(address(36), path));
        QCOMPARE(errors.messages, QStringList{QStringLiteral("ERROR: Parsing Failed!")});
        QCOMPARE(readState(36, QStringLiteral("dsp1.flash")), flashBefore);
    }

    // The whole chain of one DSP run, for both DSPs: speed down, pins, bootloader, program, speed up, pins normal.
    void bothDspsThroughTheWholeSequence() {
        for (const int target : {1, 2}) {
            // The seeds are 11 and 12 and the file names differ, so each DSP is checked against
            // its own file.
            const Firmware firmware = writeFirmware(m_folder, QStringLiteral("dsp%1.hex").arg(target), 10 + target);
            const FirmwareDurations durations = fastDurations();
            // Declared outside the blocks so that it outlives every object it watches and gathers
            // the errors of all stages for one check at the end.
            Errors errors;
            {
                xPortConfiguration setup(durations, kPassword);
                errors.watch(&setup, &xPortConfiguration::signalError);
                QVERIFY(setup.setBaudRate(address(41), 38400));
            }
            QTest::qWait(300); // the bridge restarts after the save
            {
                dspProgMode pins(durations);
                SendFirmware sender(durations);
                errors.watch(&pins, &dspProgMode::signalError);
                errors.watch(&sender, &SendFirmware::signalErrorDetected);
                QVERIFY(pins.setProgrammingMode(target, address(41)));
                QVERIFY(pins.loadBootloader());
                QVERIFY(sender.programFirmware(address(41), firmware.path));
            }
            // The flash must be complete before the speed is raised, as the tunnel serves the
            // DSP's boot ROM only at the low speed.
            QTRY_COMPARE(readState(41, QStringLiteral("dsp%1.flash").arg(target)), firmware.flash());
            {
                xPortConfiguration setup(durations, kPassword);
                errors.watch(&setup, &xPortConfiguration::signalError);
                QVERIFY(setup.setBaudRate(address(41), 921600));
            }
            QTest::qWait(300);
            {
                dspProgMode pins(durations);
                errors.watch(&pins, &dspProgMode::signalError);
                // Target 0 returns both DSPs to normal operation: the states read 7 afterwards,
                // where target 1 leaves 5. The second round thus starts from the same pins as the
                // first.
                QVERIFY(pins.setProgrammingMode(0, address(41)));
            }
            QCOMPARE(errors.messages, QStringList());
            const QJsonObject state = readJson(41, QStringLiteral("state.json"));
            QCOMPARE(state.value(QStringLiteral("baud")).toInt(), 921600);
            QCOMPARE(state.value(QStringLiteral("states")).toInt(), 7);
            QCOMPARE(state.value(QStringLiteral("selectedDsp")).toInt(), 0);
        }
    }

    // At 921600 the tunnel is the instrument's, whatever the pins say: no echo of the autobaud character.
    void noBootRomAtTheNormalSpeed() {
        dspProgMode boot(fastDurations());
        Errors errors;
        errors.watch(&boot, &dspProgMode::signalError);
        // The pins have a port of their own, so setting them works at the normal speed too, and
        // only the autobaud step fails.
        QVERIFY(boot.setProgrammingMode(1, address(42)));
        QVERIFY(!boot.loadBootloader());
        QCOMPARE(errors.messages, QStringList{QStringLiteral("ERROR: autobaud failed!")});
    }

private:
    // An image that cannot be read counts as 0 bytes.
    static qsizetype bootImageSize() { return readBootImage(QString()).value_or(QByteArray()).size(); }

    void selectDsp(int host, int target) {
        dspProgMode pins(fastDurations());
        QVERIFY(pins.setProgrammingMode(target, address(host)));
    }

    // The object ends with this function while the bootloader stays loaded in the DSP.
    // SendFirmware is given the address again and makes its own connection.
    void loadBootloaderAt(int host, int target) {
        dspProgMode boot(fastDurations());
        QVERIFY(boot.setProgrammingMode(target, address(host)));
        QVERIFY(boot.loadBootloader());
    }

    // Shared by all tests and deleted with the test object. Rows that use the same file name write
    // the file again.
    QTemporaryDir m_folder;
};

QTEST_GUILESS_MAIN(TestE2eSerialBridge)
#include "tst_e2e_serialbridge.moc"
