// The command/reply exchange of the update thread on a local TCP peer: it ends on the reply's CR, after one
// wait that brings nothing, at once on a closed connection, on the thread's interruption request and at the cap.
#include "firmware/firmwareupgrade.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Runs one sendQuery inside the thread, as the procedures do.
class QueryThread : public firmwareUpgrade {
public:
    QueryThread(quint16 port, const FirmwareDurations& timings)
        : firmwareUpgrade(nullptr, {}, 0, {}, {}, {}, timings)
        , m_port(port) {
        connect(
            this, &firmwareUpgrade::signalPrintMessage, this, [this](const QString& line) { log << line; },
            Qt::DirectConnection);
    }

    QString reply;
    QStringList log;
    qint64 elapsedMs = 0;

protected:
    void run() override {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (!socket.waitForConnected(5000) || !socket.waitForReadyRead(5000))
            return;
        QElapsedTimer clock;
        clock.start();
        reply = sendQuery(&socket, QStringLiteral("VER\r\n"));
        elapsedMs = clock.elapsed();
    }

private:
    quint16 m_port;
};

// A peer that answers each command with `answer` (nothing when empty), or closes when `close` is set.
class Peer : public QObject {
public:
    Peer(const QByteArray& answer, bool close)
        : m_answer(answer)
        , m_close(close) {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            // Something unasked for first: the query must discard it.
            socket->write("stale\r\n");
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                received += socket->readAll();
                if (m_close)
                    socket->disconnectFromHost();
                else if (!m_answer.isEmpty())
                    socket->write(m_answer);
            });
        });
    }

    QTcpServer server;
    QByteArray received;

private:
    QByteArray m_answer;
    bool m_close;
};

QString runQuery(Peer& peer, const FirmwareDurations& durations, qint64* elapsedMs, int interruptAfterMs = -1,
                 QStringList* log = nullptr) {
    QueryThread thread(peer.server.serverPort(), durations);
    thread.start();
    if (interruptAfterMs >= 0)
        QTimer::singleShot(interruptAfterMs, &thread, [&thread] { thread.requestInterruption(); });
    // The peer lives in this thread: its events must go on while the query waits.
    const QDeadlineTimer deadline(30000);
    while (!thread.isFinished() && !deadline.hasExpired())
        QTest::qWait(10);
    thread.wait();
    *elapsedMs = thread.elapsedMs;
    if (log)
        *log = thread.log;
    return thread.reply;
}

} // namespace

class TestSendQuery : public QObject {
    Q_OBJECT

private slots:
    void endsOnTheCarriageReturn_data();
    void endsOnTheCarriageReturn();
    void silentDeviceEndsAfterOneWait();
    void interruptionEndsTheWait();
    void closedConnectionEndsAtOnce();
    void replyIsCapped_data();
    void replyIsCapped();
};

void TestSendQuery::endsOnTheCarriageReturn_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("reply");
    QTest::newRow("CR LF") << QByteArray("SYLVEX 3.1\r\n") << "SYLVEX 3.1\r\n";
    QTest::newRow("CR only") << QByteArray("#MST:0\r") << "#MST:0\r";
    QTest::newRow("UTF-8") << QByteArray("R\xc3\xa9v 2\r\n") << QString::fromUtf8("R\xc3\xa9v 2\r\n");
}

void TestSendQuery::endsOnTheCarriageReturn() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, reply);
    Peer peer(answer, false);
    qint64 elapsed = 0;
    QCOMPARE(runQuery(peer, {}, &elapsed), reply);
    QCOMPARE(peer.received, QByteArray("VER\r\n"));
}

void TestSendQuery::silentDeviceEndsAfterOneWait() {
    Peer peer({}, false);
    FirmwareDurations durations;
    durations.queryWaitMs = 300;
    qint64 elapsed = 0;
    QCOMPARE(runQuery(peer, durations, &elapsed), QString());
    QVERIFY2(elapsed >= 250 && elapsed < 5000, qPrintable(QString::number(elapsed)));
}

void TestSendQuery::interruptionEndsTheWait() {
    Peer peer({}, false);
    qint64 elapsed = 0;
    // The shipped 10 s wait: the interruption must end it long before.
    QCOMPARE(runQuery(peer, {}, &elapsed, 200), QString());
    QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
}

void TestSendQuery::closedConnectionEndsAtOnce() {
    Peer peer({}, true);
    qint64 elapsed = 0;
    QCOMPARE(runQuery(peer, {}, &elapsed), QString());
    QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
}

void TestSendQuery::replyIsCapped_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("log");
    const QByteArray longest = QByteArray(255, 'a') + "\r";
    QTest::newRow("255 bytes and the CR") << longest << QString::fromLatin1(longest) << QStringList{};
    const QStringList overlong{QStringLiteral("ERROR: The reply to VER is longer than 256 bytes!")};
    QTest::newRow("256 bytes without CR") << QByteArray(256, 'a') << QString() << overlong;
    QTest::newRow("a megabyte without CR") << QByteArray(1024 * 1024, 'a') << QString() << overlong;
}

// Nothing of a reply beyond the cap is kept or logged, and the query does not wait for the rest of it.
void TestSendQuery::replyIsCapped() {
    QFETCH(QByteArray, answer);
    Peer peer(answer, false);
    qint64 elapsed = 0;
    QStringList log;
    QTEST(runQuery(peer, {}, &elapsed, -1, &log), "reply");
    QTEST(log, "log");
    QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
}

QTEST_GUILESS_MAIN(TestSendQuery)
#include "tst_sendquery.moc"
