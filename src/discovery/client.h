#pragma once

#include "core/options.h"
#include "core/records.h"
#include "discovery/addressrange.h"
#include "discovery/batchsocket.h"
#include "discovery/bridgeprobe.h"
#include "discovery/devicekeeper.h"
#include "discovery/discoveryprotocol.h"
#include "discovery/replyreader.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>

class QDeadlineTimer;
class QTcpSocket;
class QUdpSocket;

// Finds the instruments: one scan() broadcasts the discovery request and the bridge query on the selected
// interfaces, optionally sweeps an address range, listens, identifies the bridges over TCP and returns the
// devices without duplicates. The byte layouts live in replydecoder.h, addressrange.h and bridgeprobe.h.
class Client : public QObject {
    Q_OBJECT

public:
    // A range scan sends to at most this many addresses; see addressRange.
    static constexpr qsizetype kMaxRangeAddresses = discovery::kMaxRangeAddresses;
    // Progress steps of the listening time.
    static constexpr int kListenSteps = 80;
    // A scan keeps at most this many devices; see droppedDevices.
    static constexpr qsizetype kMaxDevices = discovery::kMaxDevicesPerScan;

    explicit Client(QObject* parent = nullptr);
    ~Client() override;

    // One complete discovery on the GUI thread. While it listens, a reader thread (replyreader.h) takes the replies
    // from the system and this thread decodes them, at each of the 80 listening steps, whether or not the receiver
    // of signalUpdateProgressBar processes events. A nested call (from a slot run during the listening time) is
    // refused with an empty list.
    QList<Device_t> scan(const QList<interfaces_t>& interfaces);
    // True when scan broadcasts on this entry: it is selected and holds a usable IPv4 address.
    static bool isScannedInterface(const interfaces_t& entry);
    void clearDevices();
    // The devices collected by the last scan, until clearDevices.
    QList<Device_t> devices() const;
    // How many replies and bridge answers of the last scan were not kept because it held as many devices as it may
    // (maxDevices, or the memory budget of DeviceKeeper, or kMaxBridges bridges).
    qsizetype droppedDevices() const { return keeper.dropped(); }
    // The addresses of the last scan that answered for more devices than one address may list.
    QList<discovery::FloodingAddress> floodingAddresses() const { return keeper.floodingAddresses(); }
    // What the user is told after the last scan: the answers it left out, and why; empty when it kept them all.
    QStringList scanWarnings() const;
    // The receive queue of each reply socket of the last scan, in the kernel's accounting, and whether the program
    // had the right to take more than net.core.rmem_max.
    int receiveQueueBytes() const { return m_receiveQueueBytes; }
    bool receiveQueueForced() const { return m_receiveQueueForced; }

    // The address list of a range scan; the .0 and .255 of the start address's /24 block are skipped. A range
    // of more than kMaxRangeAddresses addresses is cut to its first kMaxRangeAddresses; *truncated says so.
    static QList<QHostAddress> addressRange(const QHostAddress& start, const QHostAddress& end,
                                            bool* truncated = nullptr);
    // Number of addresses of the uncut range, for telling the user about the limit.
    static quint64 addressRangeSize(const QHostAddress& start, const QHostAddress& end);
    void sendUnicastRequests(const QList<QHostAddress>& addresses);

    // Decode a binary reply (read as if zero-filled to 2048 bytes) / a JSON text that came from `source` (IPv4) and
    // append the device to foundDevices.
    void parseBinaryReply(QByteArrayView datagram, quint32 source);
    void parseJsonReply(const QString& text, quint32 source);

    // TCP identification of the instruments behind serial bridges, at most threadCount at a time on the
    // global thread pool: one probe per bridge address, at most kMaxBridges; the other bridges are listed
    // unidentified. Returns when every bridge has its record.
    void processLumaDevices(const QList<Device_t>& bridges);
    // Ends within probeBudgetMs of the three waits, however the peer trickles.
    void probeBridgeDevice(const QString& ip, const QString& mac);
    void addProbedDevice(const Device_t& device);
    // The answer to one command: up to a CR, waiting at most waitMs for each piece and never past `deadline`;
    // judged by judgeAnswer.
    static discovery::AnswerLine readReplyLine(QTcpSocket& socket, int waitMs, const QDeadlineTimer& deadline);

    // Read at each use, so a change takes effect at the next scan. A negative time or wait counts as 0 (never as
    // "wait forever").
    ScanOptions options;
    // A scan keeps at most this many devices (no more than kMaxDevices); tests set fewer.
    qsizetype maxDevices = kMaxDevices;
    // TCP port of the bridges' serial tunnel; tests point it at their own servers.
    quint16 bridgeProbePort = discovery::kBridgeTcpPort;

signals:
    void signalUpdateProgressBar(int value);

public slots:
    // While listening: decode the oldest batch the reader has read, of whichever socket. The listening steps decode
    // the batches as they come, so nothing needs to call these.
    void onNewResponse();
    void onHandleUnicastResponse();

private:
    void broadcastRequests(const QList<interfaces_t>& interfaces);
    void waitForReplies(int steps);
    // Decodes what the reader takes until `until`, waiting for it, and stops there, also within a batch.
    void decodeUntil(const QDeadlineTimer& until);
    // Decodes what the reader has read already, at most `most` batches.
    void decodeReadBatches(int most);
    // Decodes m_batch from m_next on; false when `until` (if given) passed first.
    bool decodeBatch(const QDeadlineTimer* until);
    void handleDatagram(const discovery::DatagramBatch& batch, qsizetype index);
    void handleReply(QByteArrayView datagram, quint32 source, bool rangeReply);
    void handleUnicastReply(const discovery::BatchDatagram& datagram);
    void handleBridgeReply(QByteArrayView datagram, const QHostAddress& sender);
    discovery::BatchSocket* newReplySocket();
    // A bound reply socket: a large receive queue, and the reader reads it.
    void listenOn(discovery::BatchSocket* socket);
    void closeScanSockets();

    // The reader's batches are the reply buffers: a reply is decoded where it was received.
    QList<Device_t> foundDevices;
    QUdpSocket* broadcastSender = nullptr;
    discovery::BatchSocket* replyListener = nullptr;
    discovery::BatchSocket* unicastSocket = nullptr;
    QSet<quint32> unicastResponders;
    mutable QMutex devicesMutex;
    QMutex bridgeMutex;
    QHash<QString, Device_t> bridgeTable;
    QList<QString> bridgeArrivals; // the MACs of bridgeTable in the order they answered
    discovery::DeviceKeeper keeper;
    QList<discovery::BatchSocket*> bridgeQuerySockets;
    // Reads the reply sockets while the scan listens.
    std::unique_ptr<discovery::ReplyReader> m_reader;
    discovery::DatagramBatch* m_batch = nullptr; // taken from the reader, decoded up to m_next
    qsizetype m_next = 0;
    qsizetype m_listed = 0;
    int m_receiveQueueBytes = 0;
    bool m_receiveQueueForced = false;
    bool scanning = false;
    // From the first request to the end of the listening time: the only time replies are read.
    bool listening = false;
};
