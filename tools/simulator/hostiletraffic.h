#pragma once

#include "simulator/simulator.h"

#include <QByteArray>
#include <QJsonValue>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QTcpSocket;

namespace labsim {

// The "flood" fault: {"count": N, "perSecond": R, "macs": "distinct" or "repeated", "valid": true or false}.
std::optional<ReplyFlood> parseReplyFlood(const QJsonValue& value, QString* error);

// The datagrams of one device's flood, in its reply form. Distinct MACs keep the first three bytes of the device's
// MAC and count in the last three (datagram 0 has ...:00:00:01); repeated ones are all the device's MAC. Invalid
// binary replies have the prefix "MIRAvox Dev;", invalid JSON replies are 1.4 KB of an unterminated object.
class FloodDatagrams {
public:
    FloodDatagrams(const LabDevice& device, const ReplyFlood& flood);
    // Datagram `index` (0 <= index < 2^24 - 1) in `buffer`.
    void fill(int index, QByteArray& buffer) const;

private:
    QByteArray m_template;
    qsizetype m_macAt = -1; // where the last three MAC bytes (binary) or their text "XX:XX:XX" (JSON) begin
    bool m_binary = true;
    bool m_distinct = true;
};

// The bridge replies of a bridge that claims `claimMacs` MACs (at most 65,536): its own first, then its MAC with the
// last two bytes counting from 1.
QList<QByteArray> claimedBridgeReplies(const LabDevice& device);

// A bridge whose tunnel trickles (the "trickleMs" fault): asked "MVER", it sends a valid-looking head without its
// CR, then one more printable byte every trickleMs until the client goes.
QByteArray trickleHead(const LabDevice& device);
void serveTrickling(const LabDevice& device, QTcpSocket* socket);

// Floods on 30719 (from a thread of their own, so that the other devices answer meanwhile) and bridges claiming
// many MACs on 30718.
class HostileTraffic : public SimulatorModule {
public:
    ~HostileTraffic() override;
    QString name() const override { return QStringLiteral("hostile traffic"); }
    bool start(LabContext& context, PortRegistry& ports, QObject* owner, QString* error) override;

private:
    struct Running {
        int device = -1;
        std::atomic<bool> done{false};
        std::thread thread;
    };
    void startFlood(const LabContext& context, int index, const QHostAddress& to, quint16 toPort);

    std::atomic<bool> m_stop{false};
    std::vector<std::unique_ptr<Running>> m_floods;
};

} // namespace labsim
