/*
 * Compares the bootloader's command frames with literal bytes and checks how planBlock cuts a
 * block into pages of up to 512 bytes, each sent in pieces of up to 32. Addresses count 16-bit
 * words while sizes count bytes, so neighbouring full pages lie 256 addresses apart. The frames
 * are checked on their own first; the plan test then uses writeDataPacket to build an expected
 * piece and strips the frames again to get the data back. A change to the length of the frame
 * therefore touches both groups.
 */
#include "firmware/bootloaderpackets.h"

#include <QTest>

using namespace bootloader;

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// The factor 13 is odd, so the low bytes repeat only after 256 positions, and pieces that are
// swapped, lost or doubled nearby show up in a comparison.
QByteArray pattern(int size) {
    QByteArray data;
    for (int i = 0; i < size; ++i)
        data.append(char(i * 13 + 5));
    return data;
}

} // namespace

class TestBootloaderPackets : public QObject {
    Q_OBJECT

private slots:
    void packets_data() {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("erase") << erasePacket() << hex("0C0E0E010B0E");
        QTest::newRow("write page") << writePagePacket() << hex("0C0E0B000E");
        // The address travels as four bytes, highest first: 4096000 is 0x3E8000 and becomes 00 3E
        // 80 00.
        QTest::newRow("set address 4096000") << setAddressPacket(4096000) << hex("0C0E0A04003E80000E");
        QTest::newRow("set address, every byte") << setAddressPacket(0x12345678) << hex("0C0E0A04123456780E");
        QTest::newRow("write data") << writeDataPacket(hex("0102FF")) << hex("0C0E0C030102FF0E");
        QTest::newRow("write data, 32 bytes")
            << writeDataPacket(pattern(32)) << hex("0C0E0C20") + pattern(32) + hex("0E");
    }

    void packets() {
        QFETCH(QByteArray, packet);
        QFETCH(QByteArray, expected);
        QCOMPARE(packet.toHex(' '), expected.toHex(' '));
    }

    void range_data() {
        QTest::addColumn<quint32>("address");
        QTest::addColumn<bool>("outside");
        QTest::newRow("below") << quint32(4095999) << true;
        QTest::newRow("first") << quint32(4096000) << false;
        // 4165376 is 0x3F8F00. The limit applies to the start of a page: the 256 words from there
        // end at 0x3F8FFF.
        QTest::newRow("last page") << quint32(4165376) << false;
        QTest::newRow("past the last page") << quint32(4165377) << true;
        QTest::newRow("zero") << quint32(0) << true;
    }

    void range() {
        QFETCH(quint32, address);
        QFETCH(bool, outside);
        QCOMPARE(isOutsideProgramRange(address), outside);
    }

    void thousandBytesMakeTwoPages() {
        const QByteArray data = pattern(1000);
        const BlockPlan plan = planBlock(4096000, data);
        QVERIFY(!plan.leavesRange);
        // 1000 bytes split into 512 and 488. The first page fills 16 pieces of 32; the second
        // needs 15 full ones (480 bytes) and a last one of 8.
        QCOMPARE(plan.pages.size(), 2);
        QCOMPARE(plan.pages.at(0).address, quint32(4096000));
        QCOMPARE(plan.pages.at(1).address, quint32(4096256));
        QCOMPARE(plan.pages.at(0).pieces.size(), 16);
        QCOMPARE(plan.pages.at(1).pieces.size(), 16);
        QCOMPARE(plan.pages.at(1).pieces.last(), writeDataPacket(data.right(8)));
        QByteArray sent;
        for (const Page& page : plan.pages) {
            // A data frame has four bytes before its data and one after it, hence the limit of 32
            // + 5 and the cut from index 4.
            for (const QByteArray& piece : page.pieces) {
                QVERIFY(piece.size() <= 32 + 5);
                sent += piece.mid(4, piece.size() - 5);
            }
        }
        QCOMPARE(sent, data);
    }

    void blocksAtTheRangeEnd_data() {
        QTest::addColumn<quint32>("address");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("leavesRange");
        QTest::newRow("starting at the last page") << quint32(4165376) << 512 << 1 << false;
        QTest::newRow("starting past it") << quint32(4165377) << 2 << 0 << true;
        // Three pages would start at 4165120, 4165376 and 4165632. The first two stay in the plan
        // and the third sets leavesRange, so a caller has to look at the flag and not just at the
        // pages.
        QTest::newRow("running past the range") << quint32(4165376 - 256) << 3 * 512 << 2 << true;
        QTest::newRow("below the range") << quint32(0x8000) << 64 << 0 << true;
        QTest::newRow("empty") << quint32(4096000) << 0 << 0 << false;
    }

    void blocksAtTheRangeEnd() {
        QFETCH(quint32, address);
        QFETCH(int, size);
        QFETCH(int, pages);
        QFETCH(bool, leavesRange);
        const BlockPlan plan = planBlock(address, pattern(size));
        QCOMPARE(plan.pages.size(), pages);
        QCOMPARE(plan.leavesRange, leavesRange);
    }
};

QTEST_GUILESS_MAIN(TestBootloaderPackets)
#include "tst_bootloaderpackets.moc"
