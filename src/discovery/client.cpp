#include "client.h"

#include <QTcpSocket>
#include <QThreadPool>
#include <QUdpSocket>

// Placeholder until the scan engine lands: the interface is final, the scan finds nothing.
Client::Client(QObject* parent)
    : QObject(parent)
    , replyBuffer(2048, '\0')
    , broadcastSender(new QUdpSocket(this))
    , replyListener(new QUdpSocket(this))
    , unicastSocket(new QUdpSocket(this)) {
    QThreadPool::globalInstance()->setMaxThreadCount(threadCount);
}

Client::~Client() = default;

QList<Device_t> Client::scan(const QList<interfaces_t>& interfaces) {
    Q_UNUSED(interfaces);
    emit signalUpdateProgressBar(0);
    for (int i = 0; i < 80; ++i)
        emit signalUpdateProgressBar(1);
    emit signalUpdateProgressBar(100);
    return foundDevices;
}

void Client::clearDevices() {
    foundDevices.clear();
}
QList<QHostAddress> Client::addressRange(const QHostAddress&, const QHostAddress&) {
    return {};
}
void Client::sendUnicastRequests(const QList<QHostAddress>&) {}
void Client::parseBinaryReply() {}
void Client::parseJsonReply(const QString&) {}
void Client::processLumaDevices(const QList<Device_t>&) {}
void Client::probeBridgeDevice(const QString&, const QString&) {}
void Client::addProbedDevice(const Device_t& device) {
    QMutexLocker lock(&devicesMutex);
    foundDevices.append(device);
}
QString Client::readReplyLine(QTcpSocket&, int) {
    return {};
}
void Client::onNewResponse() {}
void Client::onHandleUnicastResponse() {}
