/*
 * Plays the device side of a firmware update over TCP. FirmwareResponder::start opens the
 * listeners, and each accepted socket goes to the command channel, the upload channel or a flash
 * session, depending on its port and the device's procedure. The handlers run on signals of their
 * socket and look the device up by index in the shared LabContext, so a version taken at the end
 * of an update is there for the next command. Their timers are children of the socket and end with
 * it. With an images folder set, what arrived is also written to files named after the device's
 * MAC.
 */
#include "simulator/firmwareresponder.h"

#include "firmware/firmwareprotocol.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

#include <time.h>

namespace labsim {

namespace {

constexpr int kThrottleTickMs = 20;

// The MAC becomes the file name, with dashes for its colons: 02:00:00:00:00:01 and ".json" give
// 02-00-00-00-00-01.json. Devices that share a MAC share these files.
QString devicePath(const LabContext& context, const LabDevice& device, const QString& suffix) {
    QString mac = device.mac;
    mac.replace(QLatin1Char(':'), QLatin1Char('-'));
    return QDir(context.imagesDir).filePath(mac + suffix);
}

// Whole or not at all: the tests read these files while the simulator runs.
void saveFile(const LabContext& context, const QString& path, const QByteArray& bytes) {
    // QSaveFile collects the bytes in a temporary file and puts it in place on commit(). After a
    // failed or short write commit() is skipped, and the earlier file stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        context.log(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

// Writes the image before the report, so whoever finds a report finds an image next to it. A later
// update of the same device replaces both.
void saveRecord(const LabContext& context, int index, const QString& imageSuffix, const QByteArray& image,
                QJsonObject report) {
    if (context.imagesDir.isEmpty())
        return;
    const LabDevice& device = context.lab().devices.at(index);
    QDir().mkpath(context.imagesDir);
    saveFile(context, devicePath(context, device, imageSuffix), image);
    // The firmware is read at the time of saving, so takeNewVersion has to run before this for the
    // report to show the new version.
    report.insert(QStringLiteral("firmware"), device.firmware);
    saveFile(context, devicePath(context, device, QStringLiteral(".json")), QJsonDocument(report).toJson());
}

// Changes the device in the context itself, not a copy, so that whoever looks it up by index
// afterwards gets the new firmware and the fault.
void takeNewVersion(LabContext& context, int index) {
    LabDevice& device = context.devices()[index];
    if (!device.update->versionAfter.isEmpty())
        device.firmware = device.update->versionAfter;
    if (device.update->noAnswerAfter)
        device.faults.noAnswer = true;
    context.log(QStringLiteral("%1 now runs firmware %2").arg(device.label(), device.firmware));
}

// Every connection a device takes, one port a line: a test sees that nothing at all reached it.
void recordConnection(const LabContext& context, int index, quint16 port) {
    if (context.imagesDir.isEmpty())
        return;
    QDir().mkpath(context.imagesDir);
    QFile file(devicePath(context, context.lab().devices.at(index), QStringLiteral(".connections")));
    if (file.open(QIODevice::Append))
        file.write(QByteArray::number(port) + '\n');
}

// Seconds and nanoseconds of the monotonic clock, which setting the wall clock does not move. The
// nanoseconds are padded to nine digits so that the text reads as a decimal number: 5 s and 42 ns
// give 5.000000042.
QByteArray monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return QByteArray::number(qint64(now.tv_sec)) + '.' +
           QByteArray::number(qint64(now.tv_nsec)).rightJustified(9, '0');
}

// When each connection began and ended, one a line once it has ended: a test sees how many updates ran at once.
void recordSession(const LabContext& context, int index, QTcpSocket* socket, quint16 port) {
    if (context.imagesDir.isEmpty())
        return;
    // Appending does not create the folder; it is there because recordConnection runs first for
    // the same socket.
    const QString path = devicePath(context, context.lab().devices.at(index), QStringLiteral(".sessions"));
    // The start time is taken here, when the capture is made, and the end time when the lambda
    // runs.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [path, port, opened = monotonicNow()] {
        QFile file(path);
        if (file.open(QIODevice::Append))
            file.write(QByteArray::number(port) + ' ' + opened + ' ' + monotonicNow() + '\n');
    });
}

// Answers go out at once, or dripped at the device's rate.
std::function<void(const QByteArray&)> answerWriter(QTcpSocket* socket, int bytesPerSecond) {
    if (bytesPerSecond <= 0)
        return [socket](const QByteArray& answer) { socket->write(answer); };
    auto pending = std::make_shared<QByteArray>();
    // One byte a tick up to 1000 bytes a second, then more bytes on a 1 ms tick: a rate of 10
    // gives 1 byte every 100 ms, a rate of 5000 gives 5 bytes every millisecond.
    const int tickMs = std::max(1, 1000 / bytesPerSecond);
    const qsizetype perTick = std::max<qsizetype>(1, qsizetype(bytesPerSecond) * tickMs / 1000);
    auto* drip = new QTimer(socket);
    QObject::connect(drip, &QTimer::timeout, socket, [socket, pending, perTick] {
        socket->write(pending->left(perTick));
        pending->remove(0, perTick);
    });
    drip->start(tickMs);
    // The writer only queues. Answers that come in quick succession line up behind each other in
    // `pending` and leave in order.
    return [pending](const QByteArray& answer) { pending->append(answer); };
}

// An answer that never ends and holds no CR: more whenever the last bytes have left, as long as the client stays.
void flood(QTcpSocket* socket) {
    static const QByteArray chunk(64 * 1024, 'V');
    const auto more = [socket] {
        // Tops up only below one chunk, so less than two chunks wait in the socket however slowly
        // the client reads.
        if (socket->bytesToWrite() < chunk.size())
            socket->write(chunk);
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
    // The first chunk has to be written by hand, because bytesWritten fires only after something
    // was sent.
    more();
}

// The parser state lives in `commands`, one per connection, so a command split over several reads
// can be completed. The device is looked up again at each read, as its firmware may have changed
// since the connection began.
void serveCommands(LabContext& context, int index, QTcpSocket* socket) {
    auto commands = std::make_shared<PowerSupplyCommands>();
    const FirmwareBehaviour behaviour = *context.devices().at(index).update;
    const auto write = answerWriter(socket, behaviour.replyBytesPerSecond);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [&context, index, socket, commands, write] {
        // Compared with the state after receive(), so that the flood starts on the read that asks
        // for it and not again on later ones.
        const bool flooding = commands->floodRequested();
        for (const QByteArray& answer : commands->receive(context.devices().at(index), socket->readAll())) {
            context.log(QStringLiteral("answer %1").arg(QString::fromLatin1(answer).trimmed()));
            write(answer);
        }
        if (!flooding && commands->floodRequested())
            flood(socket);
    });
}

// `flash` belongs to the device and is shared by its connections, while the session and the
// `saved` flag belong to this one.
void serveFlash(LabContext& context, int index, FlashMemory& flash, QTcpSocket* socket) {
    const LabDevice& device = context.devices().at(index);
    auto session = std::make_shared<FlashSession>(flash, device.update->silentAtLine);
    // The end of the session and the disconnect both lead to save(); the flag lets the first of
    // them write the record.
    auto saved = std::make_shared<bool>(false);
    auto save = [&context, index, &flash, session, saved] {
        if (*saved)
            return;
        *saved = true;
        saveRecord(context, index, QStringLiteral(".bin"), flash.image(), session->report());
    };
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [&context, index, socket, session, save] {
        for (const QByteArray& answer : session->receive(context.devices().at(index), socket->readAll()))
            socket->write(answer);
        // The version is taken before save() so that the report carries it. A session that
        // finished without success is saved with the old one.
        if (session->finished()) {
            if (session->succeeded())
                takeNewVersion(context, index);
            save();
        }
    });
    // Covers a host that leaves in mid-session: what the flash holds by then is still recorded.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, save);
}

// The image, then the installation report once the host has been quiet for a while.
void serveUpload(LabContext& context, int index, QTcpSocket* socket) {
    const FirmwareBehaviour behaviour = *context.devices().at(index).update;
    // Shared by the lambdas of one connection. `over` is set once the host has gone quiet, `saved`
    // once a record was written, and `verdict` stays empty until the installation has ended.
    struct Upload {
        QByteArray image;
        bool over = false;
        bool saved = false;
        QString verdict;
    };
    auto upload = std::make_shared<Upload>();
    auto save = [&context, index, upload] {
        upload->saved = true;
        saveRecord(context, index, QStringLiteral(".updt"), upload->image,
                   {{QStringLiteral("uploadedBytes"), qint64(upload->image.size())},
                    {QStringLiteral("complete"), upload->over},
                    {QStringLiteral("verdict"), upload->verdict}});
    };

    auto* quiet = new QTimer(socket);
    quiet->setSingleShot(true);
    quiet->setInterval(behaviour.quietMs);
    // Bytes per tick: 50000 bytes a second give 1000 every 20 ms. Zero selects reading at once.
    const qint64 chunk = behaviour.uploadBytesPerSecond * kThrottleTickMs / 1000;
    auto take = [socket, upload, quiet, chunk, behaviour, save] {
        // Bytes that come after the quiet period are read and dropped, so the recorded image stays
        // the one being installed.
        if (upload->over) {
            socket->readAll();
            return;
        }
        const QByteArray bytes = chunk > 0 ? socket->read(std::max<qint64>(1, chunk)) : socket->readAll();
        if (bytes.isEmpty())
            return;
        upload->image += bytes;
        // Each batch restarts the countdown. It first starts here, so a connection that sends
        // nothing never reaches the installation.
        quiet->start();
        // Checked after a whole batch is added, so the record can hold more than the limit: with a
        // limit of 1000, a first batch of 1460 bytes is kept in full.
        if (behaviour.dropUploadAfter >= 0 && upload->image.size() >= behaviour.dropUploadAfter) {
            quiet->stop();
            // Saved before abort(), which emits disconnected at once; that handler then finds
            // `saved` set and writes no second record.
            save();
            socket->abort();
        }
    };
    if (chunk > 0) {
        // A bounded read buffer makes TCP flow control hold the host back. Without it Qt would
        // take in everything at link speed and only the simulator's reading would be slow.
        socket->setReadBufferSize(std::max<qint64>(1, chunk));
        auto* pump = new QTimer(socket);
        QObject::connect(pump, &QTimer::timeout, socket, take);
        pump->start(kThrottleTickMs);
    } else {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, take);
    }

    QObject::connect(quiet, &QTimer::timeout, socket, [&context, index, socket, upload, behaviour, save] {
        upload->over = true;
        // A first record with an empty verdict, so that a silent installation or a host that
        // leaves early still has one. The verdict writes it again.
        save();
        if (behaviour.installSilent)
            return;
        auto* steps = new QTimer(socket);
        auto next = std::make_shared<int>(0);
        QObject::connect(steps, &QTimer::timeout, socket,
                         [&context, index, socket, upload, behaviour, save, steps, next] {
                             // One step a tick, then the verdict on the tick after the last. The
                             // default five steps at 10 ms report 20 to 100 after 10 to 50 ms and
                             // the verdict after about 60 ms.
                             if (*next < behaviour.installSteps.size()) {
                                 socket->write("$:" + QByteArray::number(behaviour.installSteps.at((*next)++)) + '\n');
                                 return;
                             }
                             steps->stop();
                             if (behaviour.nak) {
                                 upload->verdict = QStringLiteral("NAK");
                                 socket->write("#NAK:" + behaviour.nak->toUtf8() + "\r\n");
                             } else {
                                 upload->verdict = QStringLiteral("ACK");
                                 socket->write("#ACK\r\n");
                                 takeNewVersion(context, index);
                             }
                             save();
                         });
        steps->start(behaviour.installStepMs);
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [upload, save] {
        if (!upload->saved)
            save();
    });
}

} // namespace

// Flash devices listen on the command port alone, power supplies on both. The first port that
// cannot be opened ends the start with its error.
bool FirmwareResponder::start(LabContext& context, PortRegistry&, QObject* owner, QString* error) {
    for (int index = 0; index < context.devices().size(); ++index) {
        const LabDevice& device = context.devices().at(index);
        if (!device.update)
            continue;
        auto state = std::make_shared<DeviceState>();
        QList<quint16> ports{kFirmwareCommandPort};
        if (device.update->procedure == UpdateProcedure::PowerSupply)
            ports << kFirmwareUploadPort;
        for (quint16 port : ports) {
            auto* server = new QTcpServer(owner);
            if (!listenTcp(server, device.ip, port, error))
                return false;
            state->servers << server;
            // The flash is reached through this pointer; the state that holds it is kept in
            // m_devices.
            DeviceState* raw = state.get();
            QObject::connect(server, &QTcpServer::newConnection, server, [&context, index, server, port, raw] {
                // One signal can stand for several waiting connections, so they are taken until
                // none is left.
                while (QTcpSocket* socket = server->nextPendingConnection()) {
                    const LabDevice& current = context.devices().at(index);
                    context.log(QStringLiteral("%1 accepts an update connection on %2 from %3")
                                    .arg(current.label())
                                    .arg(port)
                                    .arg(socket->peerAddress().toString()));
                    // The deletion waits for the event loop, so the disconnected handlers
                    // connected below still run on a live socket.
                    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                    recordConnection(context, index, port);
                    recordSession(context, index, socket, port);
                    if (port == kFirmwareUploadPort)
                        serveUpload(context, index, socket);
                    else if (current.update->procedure == UpdateProcedure::Flash)
                        serveFlash(context, index, raw->flash, socket);
                    else
                        serveCommands(context, index, socket);
                }
            });
        }
        m_devices.insert(index, state);
    }
    context.addMoveListener([this, &context](int index, const QHostAddress&) {
        const auto state = m_devices.value(index);
        if (!state)
            return;
        for (QTcpServer* server : std::as_const(state->servers)) {
            // Read before close(), after which the server no longer knows its port. Closing ends
            // the listening only; connections already accepted carry on.
            const quint16 port = server->serverPort();
            server->close();
            QString why;
            // The start has long returned by now, so a failure can only be logged.
            if (!listenTcp(server, context.devices().at(index).ip, port, &why))
                context.log(why);
        }
    });
    return true;
}

} // namespace labsim
