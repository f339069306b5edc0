#pragma once

#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

// A stand-in for the instrument behind a bridge's serial tunnel, served from its own thread so that the
// blocking probe can run on the test's thread or the pool's.
class FakeBridge : public QObject {
    Q_OBJECT

public:
    struct Chunk {
        int delayMs;
        QByteArray bytes;
    };

    QList<Chunk> onConnect; // sent after connecting, unasked
    QByteArray trickle;     // sent every trickleMs after connecting, for ever
    int trickleMs = 5;
    QByteArray versionAnswer; // answer to "MVER\r\n"; none when empty
    QByteArray serialAnswer;  // answer to "MRG:22\r\n"; none when empty
    int answerDelayMs = 0;

    std::atomic<int>* busy = nullptr; // probes between command and answer, over all bridges
    std::atomic<int>* mostBusy = nullptr;

    bool listen(const QString& address, quint16 port) {
        server = new QTcpServer(this);
        connect(server, &QTcpServer::newConnection, this, &FakeBridge::onNewConnection);
        return server->listen(QHostAddress(address), port);
    }
    quint16 port() const { return server->serverPort(); }
    QList<QByteArray> commands() const {
        QMutexLocker lock(&mutex);
        return received;
    }

private:
    void onNewConnection() {
        QTcpSocket* socket = server->nextPendingConnection();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        for (const Chunk& chunk : std::as_const(onConnect))
            QTimer::singleShot(chunk.delayMs, socket, [socket, bytes = chunk.bytes] { socket->write(bytes); });
        if (!trickle.isEmpty()) {
            auto* timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket, bytes = trickle] { socket->write(bytes); });
            timer->start(trickleMs);
        }
        auto pending = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, pending] {
            pending->append(socket->readAll());
            qsizetype end;
            while ((end = pending->indexOf("\r\n")) >= 0) {
                const QByteArray command = pending->left(end + 2);
                pending->remove(0, end + 2);
                answer(socket, command);
            }
        });
    }

    void answer(QTcpSocket* socket, const QByteArray& command) {
        {
            QMutexLocker lock(&mutex);
            received.append(command);
        }
        const QByteArray reply = command == "MVER\r\n" ? versionAnswer : command == "MRG:22\r\n" ? serialAnswer : "";
        if (busy) {
            const int now = ++*busy;
            int seen = mostBusy->load();
            while (now > seen && !mostBusy->compare_exchange_weak(seen, now)) {
            }
        }
        QTimer::singleShot(answerDelayMs, socket, [this, socket, reply] {
            if (!reply.isEmpty())
                socket->write(reply);
            if (busy)
                --*busy;
        });
    }

    QTcpServer* server = nullptr;
    mutable QMutex mutex;
    QList<QByteArray> received;
};

// Owns the bridges and the thread they answer on.
class BridgeRack {
public:
    BridgeRack() { thread.start(); }
    ~BridgeRack() {
        for (FakeBridge* bridge : std::as_const(bridges)) {
            if (bridge->thread() == &thread)
                QMetaObject::invokeMethod(
                    bridge, [bridge] { delete bridge; }, Qt::BlockingQueuedConnection);
            else
                delete bridge;
        }
        thread.quit();
        thread.wait();
    }

    // Configure, then start(): from then on the bridge belongs to the rack's thread.
    FakeBridge* add() {
        bridges.append(new FakeBridge);
        return bridges.last();
    }
    // The port it listens on, 0 when it cannot.
    quint16 start(FakeBridge* bridge, const QString& address, quint16 port = 0) {
        if (!bridge->listen(address, port))
            return 0;
        port = bridge->port();
        bridge->moveToThread(&thread);
        return port;
    }

private:
    QThread thread;
    QList<FakeBridge*> bridges;
};
