#pragma once

#include "records.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>

class QTcpSocket;
class QUdpSocket;

// Finds the instruments: one scan() broadcasts the discovery request and the bridge query on the selected
// interfaces, optionally sweeps an address range, listens, identifies the bridges over TCP and returns the
// devices without duplicates.
class Client : public QObject {
    Q_OBJECT

public:
    explicit Client(QObject* parent = nullptr);
    ~Client() override;

    QList<Device_t> scan(const QList<interfaces_t>& interfaces);
    void clearDevices();

    // The address list of a range scan; the .0 and .255 of the start address's /24 block are skipped.
    static QList<QHostAddress> addressRange(const QHostAddress& start, const QHostAddress& end);
    void sendUnicastRequests(const QList<QHostAddress>& addresses);

    // Decode replyBuffer / a JSON text and append the device to foundDevices.
    void parseBinaryReply();
    void parseJsonReply(const QString& text);

    // TCP identification of the instruments behind serial bridges, at most threadCount at a time.
    void processLumaDevices(const QList<Device_t>& bridges);
    void probeBridgeDevice(const QString& ip, const QString& mac);
    void addProbedDevice(const Device_t& device);
    static QString readReplyLine(QTcpSocket& socket, int waitMs);

    int scanTimeMs = 200;
    bool sendUnicast = false;
    QHostAddress startIp{QStringLiteral("192.168.0.1")};
    QHostAddress endIp{QStringLiteral("192.168.0.254")};
    int threadCount = 10;
    int waitWrittenMs = 1000;
    int waitReadMs = 2000;
    int waitConnectedMs = 3000;

signals:
    void signalUpdateProgressBar(int value);

public slots:
    void onNewResponse();
    void onHandleUnicastResponse();

private:
    QByteArray replyBuffer;
    QList<Device_t> foundDevices;
    QUdpSocket* broadcastSender = nullptr;
    QUdpSocket* replyListener = nullptr;
    QUdpSocket* unicastSocket = nullptr;
    QSet<QHostAddress> unicastResponders;
    QMutex devicesMutex;
    QMutex bridgeMutex;
    QHash<QString, Device_t> bridgeTable;
    QList<QUdpSocket*> bridgeQuerySockets;
};
