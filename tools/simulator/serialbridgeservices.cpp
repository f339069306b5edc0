/*
 * Plays the simulated serial bridges: each Bridge holds a setup menu, a pin port and two DSPs that
 * are reached through the tunnel. The socket handlers feed received bytes to the state machines of
 * serialbridgemodel.h, write back their answers and keep the state files current. The parts meet
 * in storedBaud and selected: the menu sets the first, the pins decide the second, and a tunnel
 * connection goes to a DSP only when both allow it. A client that has to change both must store
 * the speed first, because that save restarts the bridge and clears the pins.
 */
#include "simulator/serialbridgeservices.h"

#include "simulator/serialbridgemodel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <utility>

namespace labsim {

namespace {

constexpr quint16 kSetupPort = 9999;
constexpr quint16 kPinsPort = 30704;
constexpr int kPinCommandBytes = 9;
constexpr quint8 kSetDirections = 0x19;
constexpr quint32 kProgrammingBaud = 38400;

// What the setup menu sends on one connection, in pieces `gapMs` apart when the lab asks for that; texts go out in
// order, and a connection to be closed is closed once everything is out.
class SetupOutbox : public QObject {
public:
    // The socket is the parent, so the outbox and its timer go away with the connection and no
    // piece is written to a deleted socket.
    SetupOutbox(QTcpSocket* socket, int pieces, int gapMs)
        : QObject(socket)
        , m_socket(socket)
        , m_pieces(pieces) {
        m_timer.setSingleShot(true);
        m_timer.setInterval(gapMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { sendNext(); });
    }

    void send(const QByteArray& text) {
        if (text.isEmpty())
            return;
        m_queue.append(setupPieces(text, m_pieces));
        // A running timer means that earlier pieces still wait; sendNext will reach the new ones
        // after them. Writing here as well would send two pieces closer together than the gap.
        if (!m_timer.isActive())
            sendNext();
    }

    // With pieces still queued this only sets the flag, and sendNext closes the connection after
    // the last one.
    void closeWhenSent() {
        m_closing = true;
        if (m_queue.isEmpty())
            m_socket->disconnectFromHost();
    }

private:
    void sendNext() {
        // Once the peer has gone the remaining pieces are dropped, which also keeps the timer from
        // being started again.
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            m_queue.clear();
        if (!m_queue.isEmpty())
            m_socket->write(m_queue.takeFirst());
        // With three pieces and a gap of 50 ms the first leaves at once and the others after about
        // 50 and 100 ms. The timer is not started after the last piece, so an idle timer means an
        // empty queue.
        if (!m_queue.isEmpty())
            m_timer.start();
        else if (m_closing)
            m_socket->disconnectFromHost();
    }

    QTcpSocket* m_socket;
    int m_pieces;
    QTimer m_timer;
    QList<QByteArray> m_queue;
    bool m_closing = false;
};

} // namespace

// The state of one bridge, which outlives its connections and its restarts. The two servers belong
// to the owner object, and the socket handlers keep the raw address of the Bridge, so it must stay
// where it was created.
struct SerialBridgeServices::Bridge {
    Bridge(LabContext& context_, int index_, const BridgeSettings& settings_, QObject* owner)
        : context(context_)
        , index(index_)
        , settings(settings_)
        , storedBaud(settings_.baud)
        , dsps{DspModel(settings_), DspModel(settings_)}
        , setupServer(new QTcpServer(owner))
        , pinsServer(new QTcpServer(owner)) {
        clock.start();
        const QString dir = context.bridgeStateDir;
        if (!dir.isEmpty()) {
            folder = dir + QLatin1Char('/') + QString(device().mac).remove(QLatin1Char(':'));
            QDir().mkpath(folder);
        }
    }

    const LabDevice& device() const { return context.devices().at(index); }

    bool listen(QString* error) {
        const QHostAddress address = device().ip;
        const auto open = [&](QTcpServer* server, quint16 port) { return listenTcp(server, address, port, error); };
        // The setup port is opened first, and a failure there skips the pins port. With
        // pinsRefused the pins port stays closed and this still counts as success.
        return open(setupServer, kSetupPort) && (settings.pinsRefused || open(pinsServer, kPinsPort));
    }

    void closeServers() {
        setupServer->close();
        pinsServer->close();
    }

    // A restarting bridge answers nothing: the connection ends at once.
    bool refusedWhileRebooting(QTcpSocket* socket) {
        // True means that the socket has been disposed of here and the caller must leave it alone.
        if (!rebooting)
            return false;
        socket->abort();
        socket->deleteLater();
        return true;
    }

    void track(QTcpSocket* socket) {
        // The list holds QPointers because a socket deletes itself after its disconnect; its entry
        // then reads as null until reboot() sweeps it out.
        connections.append(socket);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    // Appends, so the file keeps the bytes of successive connections one after the other, with
    // nothing to mark where one read ended.
    void record(const QString& name, const QByteArray& bytes) {
        if (folder.isEmpty())
            return;
        QFile file(folder + QLatin1Char('/') + name);
        if (file.open(QIODevice::Append))
            file.write(bytes);
    }

    void save(const QString& name, const QByteArray& bytes) {
        if (folder.isEmpty())
            return;
        // Written whole and renamed: a test that reads it never sees half a file.
        QSaveFile file(folder + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(bytes);
            file.commit();
        }
    }

    void saveState() {
        save(QStringLiteral("state.json"),
             QJsonDocument(QJsonObject{{QStringLiteral("baud"), qint64(storedBaud)},
                                       {QStringLiteral("directions"), qint64(pins.directions)},
                                       {QStringLiteral("activeLevels"), qint64(pins.activeLevels)},
                                       {QStringLiteral("states"), qint64(pins.states)},
                                       {QStringLiteral("selectedDsp"), selected}})
                 .toJson());
    }

    void saveDsp(int number) {
        // DSPs are numbered 1 and 2 as in PinState::selectedDsp(), while the array starts at 0.
        const DspModel& dsp = dsps[number - 1];
        save(QStringLiteral("dsp%1.flash").arg(number), dsp.flash());
        save(QStringLiteral("dsp%1.json").arg(number), QJsonDocument(dsp.status()).toJson());
    }

    // Brings the DSPs in line with the pins. Going from 1 to 2 lets dsps[0] run again and puts
    // dsps[1] into its boot ROM.
    void updateSelection() {
        const int now = pins.selectedDsp();
        // Without this return, each pin command that leaves the selection alone would send the
        // selected DSP back to its boot ROM in the middle of a programming session.
        if (now == selected)
            return;
        if (selected != 0)
            dsps[selected - 1].run();
        if (now != 0)
            dsps[now - 1].enterBootRom();
        context.log(QStringLiteral("%1: DSP %2 in programming mode").arg(device().label()).arg(now));
        selected = now;
        for (int number = 1; number <= 2; ++number)
            saveDsp(number);
    }

    void serveSetup(QTcpSocket* socket) {
        record(QStringLiteral("connections"), "9999\n");
        if (refusedWhileRebooting(socket))
            return;
        track(socket);
        // The menu gets the stored speed as it is when the connection opens. The shared pointer is
        // held by the read handler, so each connection has its own menu, which ends with it.
        auto menu = std::make_shared<SetupMenu>(settings, storedBaud, device().mac);
        auto* outbox = new SetupOutbox(socket, settings.setupPieces, settings.setupPieceGapMs);
        outbox->send(menu->greeting());
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, menu, outbox] {
            const QByteArray bytes = socket->readAll();
            record(QStringLiteral("setup.in"), bytes);
            const SetupMenu::Output out = menu->receive(bytes);
            outbox->send(out.bytes);
            if (out.store) {
                // Takes effect for the next tunnel connection: serveTunnel() compares this value
                // with the programming speed.
                storedBaud = *out.store;
                context.log(QStringLiteral("%1: speed %2 stored").arg(device().label()).arg(storedBaud));
            }
            if (out.close) {
                if (out.store) {
                    // The bridge stores and restarts at once; the rest of its text is lost with the connection.
                    socket->disconnectFromHost();
                    // The socket is already closing here, so the loop in reboot() passes over it,
                    // and pieces still in the outbox are dropped when its timer next fires.
                    reboot();
                } else {
                    outbox->closeWhenSent();
                }
            }
        });
    }

    void servePins(QTcpSocket* socket) {
        record(QStringLiteral("connections"), "30704\n");
        if (refusedWhileRebooting(socket))
            return;
        track(socket);
        // TCP keeps no command boundaries, so bytes are collected until nine are there. A read of
        // 20 bytes yields two commands and leaves 2 bytes for the next read.
        auto pending = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, pending] {
            const QByteArray bytes = socket->readAll();
            record(QStringLiteral("pins.in"), bytes);
            pending->append(bytes);
            while (pending->size() >= kPinCommandBytes) {
                const QByteArray command = pending->left(kPinCommandBytes);
                pending->remove(0, kPinCommandBytes);
                // WrongOnce counts as Wrong until the first set-directions command has been
                // handled, and as Right afterwards. The flag is set only after the fault for the
                // current command is chosen; set earlier, that first command would already get the
                // right answer. It belongs to the Bridge, so a new connection does not bring the
                // wrong answer back.
                GpioAnswerFault fault = settings.gpioAnswer;
                if (fault == GpioAnswerFault::WrongOnce)
                    fault = wrongAnswerGiven ? GpioAnswerFault::Right : GpioAnswerFault::Wrong;
                if (quint8(command.at(0)) == kSetDirections)
                    wrongAnswerGiven = true;
                socket->write(answerPinCommand(pins, command, fault));
            }
            // Evaluated once per read, after its complete commands: a selection that exists only
            // between two commands of the same read does not reach the DSPs. The state is saved
            // afterwards so that it holds the new selection.
            updateSelection();
            saveState();
        });
    }

    // A tunnel connection: the selected DSP while the line runs at the programming speed, else the instrument.
    bool serveTunnel(QTcpSocket* socket) {
        record(QStringLiteral("connections"), "10001\n");
        if (refusedWhileRebooting(socket))
            return true;
        // False hands the socket back untouched, neither tracked nor connected to any handler
        // here, for the caller to serve as the instrument.
        if (storedBaud != kProgrammingBaud || selected == 0)
            return false;
        track(socket);
        // Fixed for the life of the connection: a later change of the pins does not switch it to
        // the other DSP.
        const int number = selected;
        // The DSP counts pages over all connections, the drop limit applies to one. With a limit
        // of 3 and 5 pages already written, the connection ends at page 8.
        const int pagesBefore = dsps[number - 1].pagesWritten();
        auto due = new QTimer(socket);
        due->setSingleShot(true);
        due->setTimerType(Qt::PreciseTimer);
        QObject::connect(due, &QTimer::timeout, socket, [this, socket, number, due] {
            DspModel& dsp = dsps[number - 1];
            socket->write(dsp.takeDue(clock.elapsed()));
            // A timer may fire a little early: the answer then waits for the rest of the time.
            if (const auto at = dsp.nextDue())
                due->start(int(qMax<qint64>(0, *at - clock.elapsed())));
            saveDsp(number);
        });
        // When this connection was last read: what a read brings arrived after it.
        auto lastRead = std::make_shared<qint64>(clock.elapsed());
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, number, pagesBefore, due, lastRead] {
            DspModel& dsp = dsps[number - 1];
            const qint64 now = clock.elapsed();
            // The exchange passes the time of the previous read and stores the present one for the
            // next. After reads at 100 and 130 ms, the second call gets 130 as nowMs and 100 as
            // sinceMs.
            const QByteArray answer = dsp.receive(socket->readAll(), now, std::exchange(*lastRead, now));
            socket->write(answer);
            // A timer that already runs is left alone; if it were restarted here, it would be set
            // again by every read that comes before the answer is due.
            if (const auto at = dsp.nextDue(); at && !due->isActive())
                due->start(int(qMax<qint64>(0, *at - clock.elapsed())));
            saveDsp(number);
            if (settings.dropAfterPages > 0 && dsp.pagesWritten() - pagesBefore >= settings.dropAfterPages) {
                context.log(QStringLiteral("%1: tunnel dropped after %2 pages")
                                .arg(device().label())
                                .arg(dsp.pagesWritten() - pagesBefore));
                // Unlike disconnectFromHost(), abort() discards what is still unsent, so the
                // answer to the last page can be lost with the connection. The DSP files were
                // saved just before and include that page.
                socket->abort();
            }
        });
        context.log(QStringLiteral("%1: tunnel to DSP %2").arg(device().label()).arg(number));
        return true;
    }

    // Item 9 of the menu: the bridge restarts; the pins lose their settings and every connection ends.
    void reboot() {
        // The pins are cleared before updateSelection(), which then finds no DSP selected and lets
        // the one that was in programming mode run again.
        pins = PinState{};
        updateSelection();
        saveState();
        for (const QPointer<QTcpSocket>& socket : std::as_const(connections)) {
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                socket->disconnectFromHost();
        }
        connections.removeAll(nullptr);
        if (settings.goneAfterSave) {
            context.log(QStringLiteral("%1: gone").arg(device().label()));
            // This return comes before the timer that would clear the flag, so it stays set, and
            // tunnel connections, which arrive through another server, are refused from now on
            // too.
            rebooting = true;
            closeServers();
            return;
        }
        // With no reboot time the servers stay open: the clients lose their connections but can
        // reconnect at once.
        if (settings.rebootMs <= 0)
            return;
        rebooting = true;
        closeServers();
        // The server is the timer's context object, so the callback is dropped if the server is
        // destroyed first.
        QTimer::singleShot(settings.rebootMs, setupServer, [this] {
            rebooting = false;
            QString why;
            if (!listen(&why))
                context.log(why);
        });
    }

    LabContext& context;
    int index;
    BridgeSettings settings;
    quint32 storedBaud;
    PinState pins;
    // 0 for none, else 1 or 2; what updateSelection() last applied to the DSPs, which may lag
    // behind the pins until it runs.
    int selected = 0;
    DspModel dsps[2];
    QTcpServer* setupServer;
    QTcpServer* pinsServer;
    QList<QPointer<QTcpSocket>> connections;
    // Runs from construction through all reboots, so the due times of the DSPs and the read times
    // of the connections share one scale.
    QElapsedTimer clock;
    QString folder;
    bool rebooting = false;
    bool wrongAnswerGiven = false;
};

SerialBridgeServices::SerialBridgeServices() = default;
SerialBridgeServices::~SerialBridgeServices() = default;

bool SerialBridgeServices::start(LabContext& context, PortRegistry&, QObject* owner, QString* error) {
    QHash<int, Bridge*> byIndex;
    for (int index = 0; index < context.devices().size(); ++index) {
        const LabDevice& device = context.devices().at(index);
        // Devices that do not pass both tests get no Bridge, and the tunnel handler below answers
        // false for them.
        if (!device.behindBridge || !device.source.contains(QStringLiteral("bridge")))
            continue;
        const auto settings = parseBridgeSettings(device.bridge, error);
        if (!settings)
            return false;
        auto bridge = std::make_unique<Bridge>(context, index, *settings, owner);
        if (!bridge->listen(error))
            return false;
        // Moving the unique_ptr into m_bridges does not move the Bridge itself, so this pointer
        // stays valid in the handlers and in the map.
        Bridge* raw = bridge.get();
        QObject::connect(raw->setupServer, &QTcpServer::newConnection, raw->setupServer, [raw] {
            while (QTcpSocket* socket = raw->setupServer->nextPendingConnection())
                raw->serveSetup(socket);
        });
        QObject::connect(raw->pinsServer, &QTcpServer::newConnection, raw->pinsServer, [raw] {
            while (QTcpSocket* socket = raw->pinsServer->nextPendingConnection())
                raw->servePins(socket);
        });
        raw->saveState();
        byIndex.insert(index, raw);
        m_bridges.push_back(std::move(bridge));
    }
    // The map is captured by value because it is local to start(); it holds plain pointers, and
    // m_bridges keeps the ownership.
    context.setTunnelHandler([byIndex](int index, QTcpSocket* socket) {
        Bridge* bridge = byIndex.value(index);
        return bridge && bridge->serveTunnel(socket);
    });
    context.addMoveListener([byIndex](int index, const QHostAddress&) {
        if (Bridge* bridge = byIndex.value(index)) {
            // The servers are bound to the old address and must be closed before they can listen
            // again. The device already has its new address when this is called, and listen()
            // reads it from there.
            bridge->closeServers();
            QString why;
            if (!bridge->listen(&why))
                bridge->context.log(why);
        }
    });
    return true;
}

} // namespace labsim
