/*
 * Tests how a DeviceKeeper lists discovered devices while replies arrive. Each keep() call gets
 * the caller's list, one device and its source address, and returns whether the device was
 * appended. The keeper remembers MACs, memory use, refusals and devices per address between calls,
 * so a test that starts over clears the keeper as well as its list. Data rows write replies and
 * results as short texts, which the helpers translate. The last test covers the note made from
 * flood counts.
 */
#include "discovery/devicekeeper.h"
#include "discovery/replydecoder.h"

#include <QHostAddress>
#include <QTest>

#include <algorithm>

using namespace discovery;

// Lets QTest carry lists of this type through a data column and QFETCH; the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(discovery::FloodingAddress)

namespace {

// The number makes devices with equal MACs differ, so it shows which copy was kept.
Device_t device(const QString& mac, int n) {
    Device_t d;
    d.mac = mac;
    d.moduleId = QString::number(n);
    return d;
}

const quint32 kAddress = QHostAddress(QStringLiteral("10.77.0.20")).toIPv4Address();

quint32 address(const QString& text) {
    return QHostAddress(text).toIPv4Address();
}

// "10.0.0.1 A" per reply: its source address and its MAC.
struct Answer {
    quint32 source;
    QString mac;
};

QList<Answer> answers(const QStringList& lines) {
    QList<Answer> result;
    for (const QString& line : lines) {
        // A line needs a space between address and MAC: at(1) requires a second part to exist.
        const QStringList parts = line.split(QLatin1Char(' '));
        result.append({address(parts.at(0)), parts.at(1)});
    }
    return result;
}

// "10.0.0.1 6/3": an address with the different devices it answered for, and how many are listed.
QStringList floodsOf(const DeviceKeeper& keeper) {
    QList<FloodingAddress> floods = keeper.floodingAddresses();
    // Rows can then state floods by ascending address, whatever order the keeper returns them in.
    std::sort(floods.begin(), floods.end(),
              [](const FloodingAddress& a, const FloodingAddress& b) { return a.address < b.address; });
    QStringList texts;
    for (const FloodingAddress& flood : std::as_const(floods))
        texts.append(QStringLiteral("%1 %2%3/%4")
                         .arg(QHostAddress(flood.address).toString(), flood.atLeast ? QStringLiteral(">") : QString())
                         .arg(flood.devices)
                         .arg(flood.listed));
    return texts;
}

} // namespace

class TestDeviceKeeper : public QObject {
    Q_OBJECT

private slots:
    void keepsWhatDuplicateRemovalKeeps_data();
    void keepsWhatDuplicateRemovalKeeps();
    void capCountsTheRest();
    void budgetCountsTheRest();
    void limitCutsAndCounts_data();
    void limitCutsAndCounts();
    void oneAddressCannotPushOutTheRest_data();
    void oneAddressCannotPushOutTheRest();
    void countingFloodsIsBounded();
    void floodNote_data();
    void floodNote();
};

void TestDeviceKeeper::keepsWhatDuplicateRemovalKeeps_data() {
    QTest::addColumn<QStringList>("macs");
    QTest::newRow("mixed") << QStringList{"AA", "BB", "AA", "", "AA", "", "aa", "BB"};
    QTest::newRow("back-to-back copies") << QStringList{"AA", "AA", "AA", "BB", "BB", "AA"};
    QTest::newRow("one MAC over and over") << QStringList(5000, QStringLiteral("02:00:00:00:00:01"));
    // A binary reply's form and the texts of JSON replies that only look like it.
    QTest::newRow("MAC texts") << QStringList{"00:11:22:33:44:AB", "00:11:22:33:44:ab", "00:11:22:33:44:AB",
                                              "00-11-22-33-44-AB", "00:11:22:33:44:ab", "00:11:22:33:44:AB ",
                                              "0:11:22:33:44:AB",  "00:11:22:33:44:AG", "00:11:22:33:44:AG"};
}

void TestDeviceKeeper::keepsWhatDuplicateRemovalKeeps() {
    // Keeping replies as they come gives the list that removing duplicates afterwards gives.
    QFETCH(QStringList, macs);
    QList<Device_t> all;
    QList<Device_t> kept;
    DeviceKeeper keeper;
    for (int i = 0; i < macs.size(); ++i) {
        all.append(device(macs.at(i), i));
        keeper.keep(kept, device(macs.at(i), i), kAddress);
    }
    removeDuplicates(all);
    QCOMPARE(kept, all);
    QCOMPARE(keeper.dropped(), 0);
}

void TestDeviceKeeper::capCountsTheRest() {
    DeviceKeeper keeper(3);
    QList<Device_t> kept;
    const QStringList macs{"A", "B", "A", "C", "D", "B", "E", "D"};
    QList<bool> appended;
    for (int i = 0; i < macs.size(); ++i)
        appended.append(keeper.keep(kept, device(macs.at(i), i), kAddress));
    // False has two meanings: the third reply is a copy of A, the fifth is a new device refused by
    // the full list. Only dropped() tells them apart.
    QCOMPARE(appended, (QList<bool>{true, true, false, true, false, false, false, false}));
    QCOMPARE(kept.size(), 3);
    // D, E and D again came after the cap; the copies of A and B are duplicates, not losses.
    QCOMPARE(keeper.dropped(), 3);

    // Clearing has to forget the MACs too: A was kept before and would otherwise be taken for a
    // copy.
    keeper.clear();
    kept.clear();
    QVERIFY(keeper.keep(kept, device(QStringLiteral("A"), 0), kAddress));
    QCOMPARE(keeper.dropped(), 0);
}

void TestDeviceKeeper::budgetCountsTheRest() {
    // Replies with many extra properties reach the memory budget long before the cap.
    Device_t heavy = device(QStringLiteral("0"), 0);
    for (int i = 0; i < 150; ++i)
        heavy.extraInfo.append({{QStringLiteral("P%1").arg(i), QStringLiteral("v")}});
    // Measured with a MAC of one character; the loop below keeps to the digits 0 to 9, so each
    // device weighs the same.
    const qint64 size = approximateSize(heavy);
    QVERIFY(size > 150 * 200);
    QVERIFY(approximateSize(device(QStringLiteral("02:00:00:00:00:01"), 1)) < 1024);

    // Three devices fill the budget exactly and are still accepted. A fourth would need 4 * size,
    // so seven of ten are refused although the cap is 1000.
    DeviceKeeper keeper(1000, 3 * size);
    QList<Device_t> kept;
    for (int i = 0; i < 10; ++i) {
        heavy.mac = QString::number(i);
        keeper.keep(kept, heavy, kAddress);
    }
    QCOMPARE(kept.size(), 3);
    QCOMPARE(keeper.dropped(), 7);
    keeper.clear();
    kept.clear();
    // heavy still has MAC 9, which was refused above; it fits now because clear() also gives back
    // the budget.
    QVERIFY(keeper.keep(kept, heavy, kAddress));
}

void TestDeviceKeeper::limitCutsAndCounts_data() {
    QTest::addColumn<int>("replies"); // how many of A-E are replies; the rest are bridges
    QTest::addColumn<QString>("kept");
    // A to C are replies, D and E bridges. Both bridges stay, which leaves one of the three places
    // for the first reply.
    QTest::newRow("replies give way to the bridges") << 3 << "ADE";
    QTest::newRow("all replies") << 5 << "ABC";
    // Four bridges for three places: reply A goes, and the bridges are cut from the end.
    QTest::newRow("more bridges than the cap") << 1 << "BCD";
    QTest::newRow("all bridges") << 0 << "ABC";
}

void TestDeviceKeeper::limitCutsAndCounts() {
    QFETCH(int, replies);
    QFETCH(QString, kept);
    DeviceKeeper keeper(3);
    QList<Device_t> devices;
    for (int i = 0; i < 5; ++i)
        devices.append(device(QString(QLatin1Char(char('A' + i))), i));
    // Stands for five losses counted earlier; limit() must add the two devices it cuts, giving 7.
    keeper.countDropped(5);
    keeper.limit(devices, replies);
    QString macs;
    for (const Device_t& d : std::as_const(devices))
        macs += d.mac;
    QCOMPARE(macs, kept);
    QCOMPARE(keeper.dropped(), 7);
    // The list is now at the cap, so a second call changes nothing, even where replies states more
    // devices than the list still holds.
    keeper.limit(devices, replies);
    QCOMPARE(keeper.dropped(), 7);
    QCOMPARE(DeviceKeeper().cap(), 65536);
}

void TestDeviceKeeper::oneAddressCannotPushOutTheRest_data() {
    QTest::addColumn<int>("cap");
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QStringList>("floods");
    QTest::addColumn<int>("dropped");

    // Three devices listed from one address.
    QTest::newRow("past the limit, the others still listed")
        << 100 << QStringList{"10.0.0.1 a", "10.0.0.1 b", "10.0.0.1 c", "10.0.0.1 d", "10.0.0.2 x", "10.0.0.1 e"}
        << "abcx" << QStringList{"10.0.0.1 5/3"} << 0;
    QTest::newRow("a MAC repeated past the limit counts once")
        << 100
        << QStringList{"10.0.0.1 a", "10.0.0.1 b", "10.0.0.1 c", "10.0.0.1 d", "10.0.0.1 d", "10.0.0.1 e", "10.0.0.1 d"}
        << "abc" << QStringList{"10.0.0.1 5/3"} << 0;
    QTest::newRow("listed devices answering again are no flood")
        << 100 << QStringList{"10.0.0.1 a", "10.0.0.1 b", "10.0.0.1 c", "10.0.0.1 a", "10.0.0.1 c", "10.0.0.1 b"}
        << "abc" << QStringList{} << 0;
    QTest::newRow("a MAC the flood claimed stays free for its own address")
        << 100 << QStringList{"10.0.0.1 a", "10.0.0.1 b", "10.0.0.1 c", "10.0.0.1 x", "10.0.0.2 x"} << "abcx"
        << QStringList{"10.0.0.1 4/3"} << 0;
    // d, e and f use no place, so a, b, c, x and y fill the cap of 5 exactly.
    QTest::newRow("the flood takes no place under the cap")
        << 5 << QStringList{"10.0.0.1 a", "10.0.0.1 b", "10.0.0.1 c", "10.0.0.1 d",
                            "10.0.0.1 e", "10.0.0.1 f", "10.0.0.2 x", "10.0.0.3 y"}
        << "abcxy" << QStringList{"10.0.0.1 6/3"} << 0;
    // a, b, c and x fill the cap of 4. The two dropped are y and z; d fell to the address limit
    // and is not among them.
    QTest::newRow("flood and cap") << 4 << QStringList{"10.0.0.1 a", "10.0.0.1 b", "10.0.0.1 c", "10.0.0.1 d",
                                                       "10.0.0.2 x", "10.0.0.3 y", "10.0.0.3 z"}
                                   << "abcx" << QStringList{"10.0.0.1 4/3"} << 2;
    QTest::newRow("two flooding addresses")
        << 100 << QStringList{"10.0.0.9 a", "10.0.0.9 b", "10.0.0.9 c", "10.0.0.9 d", "10.0.0.8 p",
                              "10.0.0.8 q", "10.0.0.8 r", "10.0.0.8 s", "10.0.0.8 t"}
        << "abcpqr" << QStringList{"10.0.0.8 5/3", "10.0.0.9 4/3"} << 0;
}

void TestDeviceKeeper::oneAddressCannotPushOutTheRest() {
    QFETCH(int, cap);
    QFETCH(QStringList, replies);
    QFETCH(QString, kept);
    QFETCH(QStringList, floods);
    QFETCH(int, dropped);
    // The third argument limits the devices listed per address to 3, as the rows assume.
    DeviceKeeper keeper(cap, kMaxDeviceBytesPerScan, 3);
    QList<Device_t> devices;
    const QList<Answer> list = answers(replies);
    for (qsizetype i = 0; i < list.size(); ++i)
        keeper.keep(devices, device(list.at(i).mac, int(i)), list.at(i).source);
    QString macs;
    for (const Device_t& d : std::as_const(devices))
        macs += d.mac;
    QCOMPARE(macs, kept);
    QCOMPARE(floodsOf(keeper), floods);
    QCOMPARE(keeper.dropped(), dropped);
    keeper.clear();
    QVERIFY(keeper.floodingAddresses().isEmpty());
}

void TestDeviceKeeper::countingFloodsIsBounded() {
    // The MACs a flood claims are counted, not held, and only so many of them.
    DeviceKeeper keeper(100, kMaxDeviceBytesPerScan, 2, 5);
    QList<Device_t> devices;
    for (int i = 0; i < 20; ++i)
        keeper.keep(devices, device(QString::number(i), i), address(QStringLiteral("10.0.0.1")));
    keeper.keep(devices, device(QStringLiteral("x"), 0), address(QStringLiteral("10.0.0.2")));
    QCOMPARE(devices.size(), 3);
    QCOMPARE(floodsOf(keeper), QStringList{QStringLiteral("10.0.0.1 >7/2")});
    QCOMPARE(DeviceKeeper().floodingAddresses().size(), 0);
}

void TestDeviceKeeper::floodNote_data() {
    QTest::addColumn<QList<FloodingAddress>>("floods");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("none") << QList<FloodingAddress>{} << QStringList{};
    QTest::newRow("one") << QList<FloodingAddress>{{address(QStringLiteral("10.231.0.2")), 99990, 256, false}}
                         << QStringList{"10.231.0.2 answered for 99,990 different devices; 256 are listed"};
    // Given with the smaller count first, to show that the note sorts. The last field, atLeast,
    // turns the wording into "more than".
    QTest::newRow("the largest first, counting stopped")
        << QList<FloodingAddress>{{address(QStringLiteral("10.0.0.1")), 300, 256, false},
                                  {address(QStringLiteral("10.0.0.2")), 1048576, 256, true}}
        << QStringList{"10.0.0.2 answered for more than 1,048,576 different devices; 256 are listed",
                       "10.0.0.1 answered for 300 different devices; 256 are listed"};
    // Ten floods with 1000 down to 991 devices: the first eight get a line each, and those with
    // 992 and 991 share the last line.
    QList<FloodingAddress> many;
    for (int i = 0; i < 10; ++i)
        many.append({address(QStringLiteral("10.0.1.%1").arg(i)), 1000 - i, 256, false});
    QTest::newRow("many") << many
                          << QStringList{"10.0.1.0 answered for 1,000 different devices; 256 are listed",
                                         "10.0.1.1 answered for 999 different devices; 256 are listed",
                                         "10.0.1.2 answered for 998 different devices; 256 are listed",
                                         "10.0.1.3 answered for 997 different devices; 256 are listed",
                                         "10.0.1.4 answered for 996 different devices; 256 are listed",
                                         "10.0.1.5 answered for 995 different devices; 256 are listed",
                                         "10.0.1.6 answered for 994 different devices; 256 are listed",
                                         "10.0.1.7 answered for 993 different devices; 256 are listed",
                                         "2 further addresses answered for more than 256 different devices each"};
}

void TestDeviceKeeper::floodNote() {
    QFETCH(QList<FloodingAddress>, floods);
    QFETCH(QStringList, lines);
    const QString note = floodingAddressesNote(floods);
    if (lines.isEmpty()) {
        QVERIFY(note.isEmpty());
        return;
    }
    // The addresses, then why only some of their devices are listed.
    const QStringList paragraphs = note.split(QStringLiteral("\n\n"));
    QCOMPARE(paragraphs.size(), 2);
    QCOMPARE(paragraphs.at(0).split(QLatin1Char('\n')), lines);
    // Checks just the limit quoted in the second paragraph, so its other wording may change.
    QVERIFY(paragraphs.at(1).contains(QStringLiteral("256 devices of one address")));
}

// The tests need no event loop, so main() creates no application object. The moc file is included
// below because the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(TestDeviceKeeper)
#include "tst_devicekeeper.moc"
