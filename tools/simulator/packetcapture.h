#pragma once

#include <QFile>
#include <QHash>
#include <QList>
#include <QObject>

class QSocketNotifier;

namespace labsim {

// Writes every UDP datagram that arrives on the lab's links for the given ports to a file (capturelog.h), as the
// links deliver them: also those that no device takes, and those for addresses nobody holds. Needs a packet socket,
// so root in the lab's network namespace.
class PacketCapture : public QObject {
    Q_OBJECT

public:
    explicit PacketCapture(QObject* parent = nullptr);
    ~PacketCapture() override;

    // False with the reason when the file or the packet socket cannot be opened.
    bool start(const QString& path, const QList<quint16>& ports, QString* error);

private:
    void readPackets();
    QString interfaceName(int index);

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QFile m_file;
    QList<quint16> m_ports;
    QHash<int, QString> m_names;
};

} // namespace labsim
