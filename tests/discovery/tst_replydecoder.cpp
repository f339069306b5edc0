/*
 * Checks how discovery replies become Device_t records: binary datagrams with fixed offsets, JSON
 * texts and bridge replies. Binary rows build a datagram from a map of offset to bytes and compare
 * all columns at once, so columns that should stay empty or Unknown are tested too. JSON takes two
 * steps: the text is cut out of the datagram, differently for broadcast and unicast replies, and
 * then parsed. Some test methods share their name with a function they call, hence the :: and
 * discovery:: prefixes.
 */
#include "discovery/discoveryprotocol.h"
#include "discovery/replydecoder.h"
#include "replyfixtures.h"

#include <QTest>

using namespace discovery;

namespace {

// Flattens a record into its columns, so one comparison covers them and a failure shows the
// position. extraInfo is not a column and needs its own check.
QStringList fieldsOf(const Device_t& device) {
    QStringList fields;
    for (int i = 0; i < Device_t::fieldCount; ++i)
        fields.append(*device.field(i));
    return fields;
}

// Expected record in column order: code, ID, group, description, brand, SN, FW, MAC, IP, netmask, gateway, DHCP.
QStringList record(const QString& code, const QString& id, const QString& group, const QString& description,
                   const QString& serial, const QString& firmware, const QString& dhcp) {
    return {code,
            id,
            group,
            description,
            QString(),
            serial,
            firmware,
            QStringLiteral("00:11:22:33:44:AB"),
            QStringLiteral("192.168.0.10"),
            QStringLiteral("255.255.255.0"),
            QStringLiteral("192.168.0.1"),
            dhcp};
}

// Not the same as an expected empty text: a power supply without a DHCP line gives Unknown, a
// beamline module an empty DHCP column.
const QString U = QStringLiteral("Unknown");

// Each byte of a transducer serial is read with its two hex digits swapped: 51 50 21 43 gives 15
// 05 12 34. The first byte therefore sets the year, 0x51 for 15.
QByteArray ctSerial(quint8 first) {
    return QByteArray(1, char(first)) + QByteArray::fromHex("502143");
}

} // namespace

class TestReplyDecoder : public QObject {
    Q_OBJECT

private slots:
    void binaryReply_data();
    void binaryReply();
    void binaryReplyCutAt2048Bytes();
    void powerSupplyTextIsLocal8Bit();
    void replyKindOfPrefixes_data();
    void replyKindOfPrefixes();
    void jsonReply_data();
    void jsonReply();
    void jsonReplyInvalidIsDropped_data();
    void jsonReplyInvalidIsDropped();
    void jsonTextOfBroadcastReply();
    void jsonTextOfUnicastReply();
    void bridgeReply();
    void duplicateMacs_data();
    void duplicateMacs();
};

void TestReplyDecoder::binaryReply_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QStringList>("expected");

    const QString torma = QStringLiteral("TORMA-PS");
    const QString bipolar = QStringLiteral("Bipolar Power Supply");
    // The text at byte 44 holds firmware, serial, module ID, a line that appears in no column, and
    // DHCP.
    QTest::newRow("power supply, five lines")
        << ::binaryReply(0x11, 0x00, {{44, "1.4.2\r\n21Y05W001\r\nM100\r\nx\r\n1\r\n"}})
        << record("1100", "M100", torma, bipolar, "21Y05W001", "1.4.2", "1");
    // Without its CR LF the DHCP value is not taken; the lines before it are unaffected.
    QTest::newRow("power supply, last CR LF missing")
        << ::binaryReply(0x11, 0x00, {{44, "1.4.2\r\n21Y05W001\r\nM100\r\nx\r\n1"}})
        << record("1100", "M100", torma, bipolar, "21Y05W001", "1.4.2", U);
    // Two complete lines are too few: firmware and serial are given up as well, although their own
    // lines are complete.
    QTest::newRow("power supply, three lines") << ::binaryReply(0x11, 0x00, {{44, "1.4.2\r\n21Y05W001\r\nM100"}})
                                               << record("1100", U, torma, bipolar, U, U, U);
    // The lines take 15 bytes and the filling 189, so the text runs from 44 to 247 with "tail"
    // right behind it. The fields must still come out of the first five lines.
    QTest::newRow("power supply, text fills bytes 44-247 without NUL")
        << ::binaryReply(0x12, 0x00, {{44, "1\r\n2\r\n3\r\n4\r\n5\r\n" + QByteArray(189, 'z')}, {248, "tail"}}, 260)
        << record("1200", "3", "OMBRA", "Power Supply", "2", "1", "5");

    const QString sylvex = QStringLiteral("SYLVEX");
    // Version bytes 1, 2, 0, 3 read 1.2.03, the last two joined without a dot. Serial 0x0001e240
    // is 123456, split as 12Y34W56. Variant 45 is not listed, so the code falls back to 2100.
    QTest::newRow("beamline variant missing from the catalog")
        << ::binaryReply(0x21, 0x45, {{36, "RX4A"}, {44, QByteArray::fromHex("010200030001e240")}})
        << record("2100", "RX4A", sylvex, "Empty slots", "12Y34W56", "1.2.03", "");
    // Version bytes are written in decimal, so 0a 0b 0c 0d gives 10.11.1213. Serial 0x3039 is
    // 12345, one digit shorter than the one above, and stays unsplit.
    QTest::newRow("beamline variant in the catalog keeps its code")
        << ::binaryReply(0x21, 0x05, {{36, "HV2K"}, {44, QByteArray::fromHex("0a0b0c0d00003039")}})
        << record("2105", "HV2K", sylvex, "RX4 120uA 120nA:HV 2kV pos", "12345", "10.11.1213", "");
    // The literals are split because the hex escape would swallow the A that follows it. The
    // control byte 01 has to survive in the ID.
    QTest::newRow("beamline module ID bytes as Latin-1") << ::binaryReply(0x22, 0x00,
                                                                          {{36, "\xb5"
                                                                                "A\x01Z"},
                                                                           {48, QByteArray::fromHex("00201f23")}})
                                                         << record("2200",
                                                                   QString::fromLatin1("\xb5"
                                                                                       "A\x01Z"),
                                                                   "Vortel", "Vortel +-12V", "21Y05W123", "0.0.00", "");
    // Unlike 2145, this code keeps its variant and gets no group or description. Its version is
    // read from the zero bytes as numbers, not as text lines.
    QTest::newRow("other first digit is not mapped")
        << ::binaryReply(0x11, 0x45) << record("1145", U, "", "", U, "0.0.00", "");
    // Version and serial are numbers as in the beamline rows, 0x05060708 being 84281096. DHCP is
    // the fifth line of the text at 52, hence the four empty lines before it.
    QTest::newRow("zolq: beamline layout, power supply DHCP")
        << ::binaryReply(0x16, 0x00,
                         {{36, "ZQ01"}, {44, QByteArray::fromHex("0102030405060708")}, {52, "\r\n\r\n\r\n\r\n1\r\n"}})
        << record("1600", "ZQ01", "ZOLQ", "Quench Detection System", "84Y28W1096", "1.2.34", "1");
    QTest::newRow("zolq without a device text")
        << ::binaryReply(0x16, 0x00, {{36, "ZQ01"}, {44, QByteArray::fromHex("0102000300201f23")}})
        << record("1600", "ZQ01", "ZOLQ", "Quench Detection System", "21Y05W123", "1.2.03", U);

    const QString ampryx = QStringLiteral("Ampryx");
    const QString ct = QStringLiteral("Current Transducers");
    // Shared by the transducer rows: version bytes at 44 and module text at 52. The serial at 48
    // is the part that varies.
    const QMap<int, QByteArray> ctText{{44, QByteArray::fromHex("02000100")}, {52, "AMPRYX-50"}};
    auto ctReply = [&](const QByteArray& serial) {
        QMap<int, QByteArray> data = ctText;
        data.insert(48, serial);
        return ::binaryReply(0x31, 0x00, data);
    };
    // Years 16 to 70 get Y and W and keep all digits. Outside them A and X are put in and the text
    // ends after nine characters, so 15051234 becomes 15A05X123 without its 4. The four year rows
    // sit on both sides of each limit.
    QTest::newRow("current transducer, year 15")
        << ctReply(ctSerial(0x51)) << record("3100", "AMPRYX-50", ampryx, ct, "15A05X123", "2.0.10", "");
    QTest::newRow("current transducer, year 16")
        << ctReply(ctSerial(0x61)) << record("3100", "AMPRYX-50", ampryx, ct, "16Y05W1234", "2.0.10", "");
    QTest::newRow("current transducer, year 70")
        << ctReply(ctSerial(0x07)) << record("3100", "AMPRYX-50", ampryx, ct, "70Y05W1234", "2.0.10", "");
    QTest::newRow("current transducer, year 71")
        << ctReply(ctSerial(0x17)) << record("3100", "AMPRYX-50", ampryx, ct, "71A05X123", "2.0.10", "");
    // Swapping turns 21 43 65 87 into 12345678; A and X make 12A34X5678, cut to 12A34X567.
    QTest::newRow("current transducer, worked example")
        << ctReply(QByteArray::fromHex("21436587"))
        << record("3100", "AMPRYX-50", ampryx, ct, "12A34X567", "2.0.10", "");
    // 3a swaps to A3, giving 12A35678. The third character is already A, so just X is added and no
    // digit is lost.
    QTest::newRow("current transducer, A already in place")
        << ctReply(QByteArray::fromHex("213a6587"))
        << record("3100", "AMPRYX-50", ampryx, ct, "12A35X678", "2.0.10", "");
    // The digits read 1A345678. The year 1A is no number from 16 to 70, so the form with A and X
    // applies.
    QTest::newRow("current transducer, hex digits in the year")
        << ctReply(QByteArray::fromHex("a1436587"))
        << record("3100", "AMPRYX-50", ampryx, ct, "1AA34X567", "2.0.10", "");
    QTest::newRow("current transducer without module text")
        << ::binaryReply(0x31, 0x00, {{48, ctSerial(0x61)}})
        << record("3100", U, ampryx, ct, "16Y05W1234", "0.0.00", "");

    // Same serial bytes as the year 15 transducer, but a tool gets Y and W and keeps the last
    // digit.
    QTest::newRow("tool, no range test on the year")
        << ::binaryReply(0x61, 0x00, {{44, QByteArray::fromHex("01000001") + ctSerial(0x51)}, {52, "PINWELL"}})
        << record("6100", "PINWELL", "Pinwell Tester", "Pinwell GPIO Tester", "15Y05W1234", "1.0.01", "");
    QTest::newRow("microtca family has no decoding")
        << ::binaryReply(0x51, 0x00, {{44, QByteArray::fromHex("01020304")}})
        << record("5100", U, "Kalder", "FMC/FMC+ Carrier", U, "1.2.34", "");
    QTest::newRow("unknown code") << ::binaryReply(0x77, 0x00, {{44, QByteArray::fromHex("ff00ff00")}})
                                  << record("7700", U, "", "", U, "255.0.2550", "");
    QTest::newRow("lower-case hex in code bytes is written upper case")
        << ::binaryReply(0x1f, 0x80, {{44, "a\r\nb\r\nc\r\nd\r\n0\r\n"}})
        << record("1F80", "c", "Recovery", "Power Supply Recovery mode", "b", "a", "0");

    QStringList shortRecord{"1100",    U,         "TORMA-PS", "Bipolar Power Supply",
                            "",        U,         U,          "00:00:00:00:00:00",
                            "0.0.0.0", "0.0.0.0", "0.0.0.0",  U};
    // Twelve prefix bytes and the code byte 11. What lies beyond the end counts as zero, so the
    // variant is 00 and the power supply text is empty.
    QTest::newRow("short datagram reads zeros") << QByteArray("MIRAvox Dev:\x11", 13) << shortRecord;
    // Reuses the record for code 0000, which gets no group, description or DHCP but a numeric
    // version. The row above already holds its own copy.
    shortRecord[0] = QStringLiteral("0000");
    shortRecord[2] = shortRecord[3] = shortRecord[11] = QString();
    shortRecord[6] = QStringLiteral("0.0.00");
    QTest::newRow("empty datagram") << QByteArray() << shortRecord;
}

void TestReplyDecoder::binaryReply() {
    QFETCH(QByteArray, datagram);
    QFETCH(QStringList, expected);
    const Device_t device = decodeBinaryReply(datagram);
    QCOMPARE(fieldsOf(device), expected);
    QVERIFY(device.extraInfo.isEmpty());
    QCOMPARE(decodeBinaryReply(replyBufferOf(datagram)), device);
}

void TestReplyDecoder::binaryReplyCutAt2048Bytes() {
    // 3000 bytes, of which those from 2048 on are overwritten with x, so reading past the limit
    // would meet data that is not zero.
    QByteArray datagram = ::binaryReply(0x11, 0x00, {{44, "1.4.2\r\n21Y05W001\r\nM100\r\nx\r\n1\r\n"}}, 3000);
    datagram.replace(2048, 952, QByteArray(952, 'x'));
    const QByteArray buffer = replyBufferOf(datagram);
    QCOMPARE(buffer.size(), 2048);
    QCOMPARE(buffer, datagram.left(2048));
    QCOMPARE(decodeBinaryReply(datagram), decodeBinaryReply(datagram.left(2048)));
    QCOMPARE(decodeBinaryReply(datagram).serialNumber, QStringLiteral("21Y05W001"));
    QCOMPARE(replyBufferOf("ab"), QByteArray("ab") + QByteArray(2046, '\0'));
}

void TestReplyDecoder::powerSupplyTextIsLocal8Bit() {
    // Split so that C does not join the hex escape. The expected text is converted with the same
    // local encoding, so the test does not rely on UTF-8.
    const QByteArray firmware = "1.0 \xc2\xb5"
                                "C";
    const Device_t device = decodeBinaryReply(::binaryReply(0x11, 0x00, {{44, firmware + "\r\nS\r\nM\r\n"}}));
    QCOMPARE(device.firmwareVersion, QString::fromLocal8Bit(firmware));
}

void TestReplyDecoder::replyKindOfPrefixes_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("kind");
    QTest::newRow("binary") << QByteArray("MIRAvox Dev:") << int(ReplyKind::Binary);
    QTest::newRow("json") << QByteArray("MIRAvox MS2:{}") << int(ReplyKind::Json);
    QTest::newRow("own request") << discoveryRequest() << int(ReplyKind::Other);
    QTest::newRow("case differs") << QByteArray("MIRAVOX Dev:xx") << int(ReplyKind::Other);
    QTest::newRow("eleven bytes") << QByteArray("MIRAvox Dev") << int(ReplyKind::Other);
    QTest::newRow("empty") << QByteArray() << int(ReplyKind::Other);
    QTest::newRow("bridge query") << bridgeQuery() << int(ReplyKind::Other);
}

void TestReplyDecoder::replyKindOfPrefixes() {
    QFETCH(QByteArray, datagram);
    QFETCH(int, kind);
    QCOMPARE(int(replyKind(datagram)), kind);
}

using ExtraInfo = QList<QMap<QString, QString>>;

void TestReplyDecoder::jsonReply_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<ExtraInfo>("extra");

    // Starts with empty texts in all columns and sets just those named by index, in the column
    // order used by record().
    auto fields = [](std::initializer_list<std::pair<int, const char*>> set) {
        QStringList list(Device_t::fieldCount);
        for (const auto& [index, value] : set)
            list[index] = QString::fromUtf8(value);
        return list;
    };
    QTest::newRow("example with TEMP") << QStringLiteral(R"({"CODE":"1100","MAC":"00:11:22:33:44:55","TEMP":"30"})")
                                       << fields({{0, "1100"}, {7, "00:11:22:33:44:55"}})
                                       << ExtraInfo{{{QStringLiteral("TEMP"), QStringLiteral("30")}}};
    // DHCP has a column, so a value that is not a string leaves it empty and does not turn up in
    // extraInfo.
    QTest::newRow("DHCP as a number") << QStringLiteral(R"({"DHCP":1,"CODE":"1100"})") << fields({{0, "1100"}})
                                      << ExtraInfo{};
    QTest::newRow("every column key")
        << QStringLiteral(R"({"CODE":"1900","ID":"M1","FAMILY":"Own group","DEVICE":"Own text","BRAND":"VORUNA",)"
                          R"("SN":"S1","FW":"2.0","MAC":"AA:BB:CC:DD:EE:FF","IP":"10.0.0.5","NETMASK":"255.0.0.0",)"
                          R"("GATEWAY":"10.0.0.1","DHCP":"0"})")
        << QStringList{"1900",     "M1",        "Own group", "Own text", "VORUNA", "S1", "2.0", "AA:BB:CC:DD:EE:FF",
                       "10.0.0.5", "255.0.0.0", "10.0.0.1",  "0"}
        << ExtraInfo{};
    // Keys sort by character code: capitals, then underscore, then small letters. "code" is not
    // "CODE", so it counts as an extra key.
    QTest::newRow("extra keys in sorted order, names case-sensitive")
        << QStringLiteral(R"({"zeta":"1","code":"c","Alpha":"2","beta":"3","ID":"x","_u":"4"})") << fields({{1, "x"}})
        << ExtraInfo{{{"Alpha", "2"}}, {{"_u", "4"}}, {{"beta", "3"}}, {{"code", "c"}}, {{"zeta", "1"}}};
    QTest::newRow("non-string values give empty texts")
        << QStringLiteral(R"({"FW":true,"SN":null,"X":[1],"Y":{"a":"b"},"Z":2.5})") << fields({})
        << ExtraInfo{{{"X", ""}}, {{"Y", ""}}, {{"Z", ""}}};
    // Valid JSON that is no object still yields a record, unlike the broken texts in
    // jsonReplyInvalidIsDropped.
    QTest::newRow("array document gives an empty record") << QStringLiteral("[1,2]") << fields({}) << ExtraInfo{};
    QTest::newRow("no catalog lookup") << QStringLiteral(R"({"CODE":"1100"})") << fields({{0, "1100"}}) << ExtraInfo{};
    QTest::newRow("non-ASCII texts") << QStringLiteral(u"{\"DEVICE\":\"10 µA, 20 °C\"}")
                                     << fields({{3, "10 µA, 20 °C"}}) << ExtraInfo{};
}

void TestReplyDecoder::jsonReply() {
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QFETCH(ExtraInfo, extra);
    const std::optional<Device_t> device = decodeJsonReply(text);
    QVERIFY(device);
    QCOMPARE(fieldsOf(*device), expected);
    QCOMPARE(device->extraInfo, extra);
}

void TestReplyDecoder::jsonReplyInvalidIsDropped_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("cut short") << QStringLiteral(R"({"CODE":)");
    QTest::newRow("garbage after the object") << QStringLiteral(R"({"CODE":"1"}x)");
    QTest::newRow("binary noise") << QString::fromLatin1("\x01\x02\xff");
}

void TestReplyDecoder::jsonReplyInvalidIsDropped() {
    QFETCH(QString, text);
    QVERIFY(!decodeJsonReply(text));
}

void TestReplyDecoder::jsonTextOfBroadcastReply() {
    // 12 prefix bytes, 15 of JSON, a NUL and 4 more make 32. The explicit length keeps the bytes
    // after the NUL, and the text must stop before it.
    QCOMPARE(discovery::jsonTextOfBroadcastReply(QByteArray("MIRAvox MS2:{\"CODE\":\"2100\"}\0junk", 32)),
             QStringLiteral(R"({"CODE":"2100"})"));
    // The prefix is removed inside a value as well, not just at the start.
    QCOMPARE(discovery::jsonTextOfBroadcastReply("MIRAvox MS2:{\"ID\":\"MIRAvox MS2:a\"}"),
             QStringLiteral(R"({"ID":"a"})"));
    QCOMPARE(discovery::jsonTextOfBroadcastReply("MIRAvox MS2:{\"ID\":\"\xc2\xb5\"}"),
             QStringLiteral(u"{\"ID\":\"µ\"}"));
    // The cut at 2048 bytes counts the prefix, so 2036 of the 2988 spaces remain.
    QByteArray large = "MIRAvox MS2:" + QByteArray(2988, ' ');
    QCOMPARE(discovery::jsonTextOfBroadcastReply(large).size(), 2048 - 12);
}

void TestReplyDecoder::jsonTextOfUnicastReply() {
    // Unlike the broadcast path, a NUL does not end the text: the braces, NUL and x give four
    // characters.
    QCOMPARE(discovery::jsonTextOfUnicastReply(QByteArray("MIRAvox MS2:{}\0x", 16)), QString::fromLatin1("{}\0x", 4));
    // Here just the leading prefix goes; the one in the value stays.
    QCOMPARE(discovery::jsonTextOfUnicastReply("MIRAvox MS2:{\"ID\":\"MIRAvox MS2:a\"}"),
             QStringLiteral(R"({"ID":"MIRAvox MS2:a"})"));
    QCOMPARE(discovery::jsonTextOfUnicastReply("MIRAvox MS2:"), QString());
    QCOMPARE(discovery::jsonTextOfUnicastReply("MIRAvox MS2:" + QByteArray(2988, ' ')).size(), 2048 - 12);
    // The same non-ASCII reply reads the same on both paths.
    const QByteArray reply = "MIRAvox MS2:{\"DEVICE\":\"10 \xc2\xb5"
                             "A\"}";
    QCOMPARE(decodeJsonReply(discovery::jsonTextOfUnicastReply(reply))->description, QStringLiteral(u"10 µA"));
    QCOMPARE(decodeJsonReply(discovery::jsonTextOfUnicastReply(reply)),
             decodeJsonReply(discovery::jsonTextOfBroadcastReply(reply)));
}

void TestReplyDecoder::bridgeReply() {
    // 24 filler bytes put the six MAC bytes at 24 to 29, so 30 bytes are the shortest reply that
    // holds a MAC.
    const QByteArray reply = QByteArray(24, '\x7f') + QByteArray::fromHex("00204aabcdef");
    std::optional<Device_t> bridge = decodeBridgeReply(reply, QHostAddress(QStringLiteral("192.168.0.77")));
    QVERIFY(bridge);
    // Just code, MAC and IP are set, so the comparison also requires the rest to keep its
    // defaults. The IP is the address passed in, not part of the reply.
    Device_t expected;
    expected.code = QStringLiteral("4100");
    expected.mac = QStringLiteral("00:20:4A:AB:CD:EF");
    expected.ip = QStringLiteral("192.168.0.77");
    QCOMPARE(*bridge, expected);

    // Bytes after the MAC are ignored, and an IPv4 address in IPv6-mapped form is written as plain
    // IPv4.
    bridge = decodeBridgeReply(reply + "trailing bytes", QHostAddress(QStringLiteral("::ffff:10.0.0.7")));
    QVERIFY(bridge);
    QCOMPARE(bridge->mac, expected.mac);
    QCOMPARE(bridge->ip, QStringLiteral("10.0.0.7"));

    QVERIFY(!decodeBridgeReply(reply.left(29), QHostAddress(QStringLiteral("192.168.0.77"))));
    QVERIFY(!decodeBridgeReply(bridgeQuery(), QHostAddress(QStringLiteral("192.168.0.77"))));
}

void TestReplyDecoder::duplicateMacs_data() {
    QTest::addColumn<QStringList>("macs");
    QTest::addColumn<QList<int>>("kept"); // positions that survive, in order

    // The first copy survives at its place. Two empty MACs count as equal, AA and aa do not, which
    // leaves 0, 1, 3 and 6.
    QTest::newRow("mixed") << QStringList{"AA", "BB", "AA", "", "AA", "", "aa", "BB"} << QList<int>{0, 1, 3, 6};
    QTest::newRow("back-to-back copies") << QStringList{"AA", "AA", "AA", "BB", "BB", "AA"} << QList<int>{0, 3};
    QTest::newRow("all one MAC") << QStringList(1000, QStringLiteral("AA")) << QList<int>{0};
    QTest::newRow("empty MACs count as one") << QStringList{"", "", "CC", ""} << QList<int>{0, 2};
    QTest::newRow("nothing twice") << QStringList{"AA", "BB", "CC"} << QList<int>{0, 1, 2};
    QTest::newRow("none") << QStringList{} << QList<int>{};
}

void TestReplyDecoder::duplicateMacs() {
    QFETCH(QStringList, macs);
    QFETCH(QList<int>, kept);
    QList<Device_t> devices;
    for (int i = 0; i < macs.size(); ++i) {
        Device_t d;
        d.mac = macs.at(i);
        // Remembers the original position, so survivors can be told from their removed copies.
        d.moduleId = QString::number(i);
        devices.append(d);
    }
    removeDuplicates(devices);
    QList<int> positions;
    for (const Device_t& d : std::as_const(devices))
        positions.append(d.moduleId.toInt());
    QCOMPARE(positions, kept);
}

QTEST_APPLESS_MAIN(TestReplyDecoder)
#include "tst_replydecoder.moc"
