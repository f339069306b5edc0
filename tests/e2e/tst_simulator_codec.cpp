// The simulator's encoders against the real decoders: every lab device must come out of a client's decoding
// exactly as the lab describes it.
#include "discovery/replydecoder.h"
#include "simulator/bridgedialogue.h"
#include "simulator/capturelog.h"
#include "simulator/hostiletraffic.h"
#include "simulator/labmodel.h"
#include "simulator/linksender.h"
#include "simulator/replyencoder.h"
#include "testsupport/labexpectations.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QtEndian>

using namespace labsim;

namespace {

// Stops the whole run on a rejected entry. A QVERIFY would not fit here, because on failure it
// returns without a value and this helper must return a device. Use it only for entries that have
// to be valid; tests that expect a refusal call the parser themselves.
LabDevice device(const QJsonObject& entry) {
    QString error;
    const auto parsed = parseLabDevice(entry, &error);
    if (!parsed)
        qFatal("lab entry rejected: %s", qPrintable(error));
    return *parsed;
}

// A base entry with fixed MAC, address and gateway, which later checks repeat literally, so
// changing them here breaks those checks. Tests vary it with insert(), which replaces a key that
// is already there. It sets no netmask, so what the encoders send for one is the parser's default.
QJsonObject entry(const char* code, const char* serial, const char* firmware, const char* moduleId = "ID01") {
    return QJsonObject{{QStringLiteral("code"), QString::fromLatin1(code)},
                       {QStringLiteral("mac"), QStringLiteral("02:00:00:AA:BB:CC")},
                       {QStringLiteral("ip"), QStringLiteral("10.77.0.9")},
                       {QStringLiteral("gateway"), QStringLiteral("10.77.0.1")},
                       {QStringLiteral("serial"), QString::fromLatin1(serial)},
                       {QStringLiteral("firmware"), QString::fromLatin1(firmware)},
                       {QStringLiteral("moduleId"), QString::fromLatin1(moduleId)}};
}

// Decodes an answer the way the client's broadcast listener does.
std::optional<Device_t> decodeAsBroadcast(const QByteArray& datagram) {
    // The kind is settled first because a JSON answer needs its text cut out of the datagram
    // before it can be decoded, while a binary one is decoded whole.
    switch (discovery::replyKind(datagram)) {
    case discovery::ReplyKind::Binary:
        return discovery::decodeBinaryReply(datagram);
    case discovery::ReplyKind::Json:
        return discovery::decodeJsonReply(discovery::jsonTextOfBroadcastReply(datagram));
    // Unrecognised datagrams end as an empty result, the same as JSON that fails to decode, so
    // callers can test both with one check.
    case discovery::ReplyKind::Other:
        break;
    }
    return std::nullopt;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is no test of its own:
// it fills the table for the slot it is named after, which then runs once per row and reads its
// columns with QFETCH. Column names and types must therefore match between the two.
class TestSimulatorCodec : public QObject {
    Q_OBJECT

private slots:
    void labDevicesRoundTrip_data();
    void labDevicesRoundTrip();
    void serialForms_data();
    void serialForms();
    void layoutBytes();
    void malformedAnswers();
    void bridgeReply();
    void bridgeDialogue_data();
    void bridgeDialogue();
    void labErrors_data();
    void labErrors();
    void floodDatagrams_data();
    void floodDatagrams();
    void claimedBridgeMacs();
    void copiesSpreadOverTheirAddresses();
    void repliesAreMadeAgainWhenTheirValuesChange_data();
    void repliesAreMadeAgainWhenTheirValuesChange();
    void broadcastFrame_data();
    void broadcastFrame();
};

void TestSimulatorCodec::labDevicesRoundTrip_data() {
    QTest::addColumn<QByteArray>("source");
    // Each file adds its own rows, so a device put into one of these labs is tested without a
    // change here. The file name is part of the row name, which keeps equal labels in two labs
    // apart.
    for (const char* name : {"sample-lab.json", "faults-lab.json", "config-lab.json", "netconfig-lab.json"}) {
        QString error;
        const auto lab = loadLab(QStringLiteral(KELVORA_LABS_DIR "/") + QLatin1String(name), &error);
        // Guards the dereference below: a lab that does not load fails here with the parser's
        // message, and no rows are added after it.
        QVERIFY2(lab, qPrintable(error));
        for (const LabDevice& labDevice : lab->devices) {
            // Devices behind a bridge are reached by another exchange, and malformed ones are not
            // meant to match their description. Neither could pass a plain round trip.
            if (labDevice.behindBridge || labDevice.faults.malformed != Malformed::None)
                continue;
            // The row carries the entry's JSON text, not the parsed device, so the test parses it
            // again and a failing row can be traced to its source.
            QTest::addRow("%s: %s", name, qPrintable(labDevice.label()))
                << QJsonDocument(labDevice.source).toJson(QJsonDocument::Compact);
        }
    }
}

void TestSimulatorCodec::labDevicesRoundTrip() {
    QFETCH(QByteArray, source);
    const LabDevice labDevice = device(QJsonDocument::fromJson(source).object());
    const QByteArray reply = encodeDiscoveryReply(labDevice);
    // The expected record is built from the lab's description and not from the reply, so an
    // encoding mistake cannot slip into both sides of the comparison.
    const Device_t expected = labexpect::expectedRecord(labDevice);

    const auto broadcast = decodeAsBroadcast(reply);
    // Returns from the test if nothing was decoded, which makes the dereferences on the next line
    // valid.
    QVERIFY(broadcast);
    QVERIFY2(*broadcast == expected, qPrintable(labexpect::differences(*broadcast, expected)));

    // A range-scan answer is cut from the datagram differently; plain ASCII JSON must not notice.
    if (labDevice.reply == ReplyForm::Json) {
        const auto unicast = discovery::decodeJsonReply(discovery::jsonTextOfUnicastReply(reply));
        QVERIFY(unicast);
        QVERIFY2(*unicast == expected, qPrintable(labexpect::differences(*unicast, expected)));
    }
}

// "carried" says whether the binary reply can hold the serial so that it comes back letter for
// letter. The parser has to refuse the others, since they would return in another spelling.
void TestSimulatorCodec::serialForms_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("carried");

    QTest::newRow("BL five digits") << "2100"
                                    << "12345" << true;
    QTest::newRow("BL zero") << "2100"
                             << "0" << true;
    // For this code the serial travels as a number, and the letters are only its spelling:
    // 12Y34W56 is 123456, with Y after the second digit and W after the fourth.
    QTest::newRow("BL six digits") << "2100"
                                   << "12Y34W56" << true;
    // Without its letters this is 4294967295, the largest value of 32 bits. The next row is one
    // higher and no longer fits.
    QTest::newRow("BL largest") << "2100"
                                << "42Y94W967295" << true;
    QTest::newRow("BL beyond 32 bits") << "2100"
                                       << "42Y94W967296" << false;
    // As a number 0123 is 123, so the zero would be lost on the way back.
    QTest::newRow("BL leading zero") << "2100"
                                     << "0123" << false;
    // Same number as 12Y34W56 above, and that spelling is the one that comes back, so the plain
    // one is refused.
    QTest::newRow("BL six plain digits") << "2100"
                                         << "123456" << false;
    QTest::newRow("ZOLQ as Beamline") << "1600"
                                      << "21Y05W123" << true;
    // This reply holds only the digits, so the letters have to follow from the first pair. The
    // rows pin both ends: 16 and 70 take Y and W, while 15 and 71 take A and X. Using the other
    // letters for a pair, as with 15Y or 16A, is refused.
    QTest::newRow("CT year 16") << "3100"
                                << "16Y05W1234" << true;
    QTest::newRow("CT year 70") << "3100"
                                << "70Y05W1234" << true;
    // The digits are hexadecimal. The form with Y and W is spelled with small letters and the form
    // with A and X with capitals, which is why 0a passes here and 0A is refused in the same form
    // further down.
    QTest::newRow("CT hex digits") << "3100"
                                   << "21Y0aW12fe" << true;
    QTest::newRow("CT year 15 needs letters") << "3100"
                                              << "15Y05W1234" << false;
    QTest::newRow("CT letters 15") << "3100"
                                   << "15A05X123" << true;
    QTest::newRow("CT letters 71") << "3100"
                                   << "71A05X123" << true;
    QTest::newRow("CT letters 12") << "3100"
                                   << "12A34X567" << true;
    QTest::newRow("CT letters, hex first pair") << "3100"
                                                << "1FA34X5C7" << true;
    QTest::newRow("CT letters 16 needs year") << "3100"
                                              << "16A05X123" << false;
    QTest::newRow("CT upper-case year form") << "3100"
                                             << "21Y0AW1234" << false;
    QTest::newRow("TL") << "6100"
                        << "23Y11W0042" << true;
    // The same first pair limit does not hold for this code: 99 keeps its Y and W.
    QTest::newRow("TL year out of CT range") << "6100"
                                             << "99Yf0W00ab" << true;
    QTest::newRow("TL capitals") << "6100"
                                 << "23y11w0042" << false;
}

void TestSimulatorCodec::serialForms() {
    QFETCH(QString, code);
    QFETCH(QString, serial);
    QFETCH(bool, carried);

    // Code and serial are placeholders that the row's values replace. The firmware has four
    // numbers because the codes in this table send it that way.
    QJsonObject source = entry("0000", "", "1.2.0.3");
    source.insert(QStringLiteral("code"), code);
    source.insert(QStringLiteral("serial"), serial);
    QString error;
    const auto labDevice = parseLabDevice(source, &error);
    // Compared as bool in both directions: accepting a serial that cannot be carried is as much a
    // failure as refusing a good one.
    QCOMPARE(bool(labDevice), carried);
    if (!carried) {
        // The message must quote the serial, so that the writer of a lab file can find the entry
        // at fault.
        QVERIFY(error.contains(serial));
        return;
    }
    const Device_t decoded = discovery::decodeBinaryReply(encodeBinaryReply(*labDevice));
    QCOMPARE(decoded.serialNumber, serial);
    QCOMPARE(decoded.firmwareVersion, QStringLiteral("1.2.03"));
}

void TestSimulatorCodec::layoutBytes() {
    // Byte positions checked directly, so that encoder and decoder cannot agree on a wrong layout.
    const QByteArray ps = encodeBinaryReply(device(entry("1100", "21Y05W001", "1.4.2", "M100")));
    // The common head: 12 bytes of text, the code in 2, the MAC in 6, then address, mask and
    // gateway in 4 each, which ends at byte 32.
    QCOMPARE(ps.left(12), QByteArray("MIRAvox Dev:"));
    // The code's four digits are sent as two hexadecimal bytes, so 1100 is 11 00 and not the
    // number 1100.
    QCOMPARE(ps.mid(12, 2), QByteArray::fromHex("1100"));
    QCOMPARE(ps.mid(14, 6), QByteArray::fromHex("020000AABBCC"));
    QCOMPARE(ps.mid(20, 4), QByteArray::fromHex("0A4D0009"));
    // The entry names no netmask, so this also pins the default of 255.255.255.0.
    QCOMPARE(ps.mid(24, 4), QByteArray::fromHex("FFFFFF00"));
    QCOMPARE(ps.mid(28, 4), QByteArray::fromHex("0A4D0001"));
    // From byte 44 this family sends text lines in a fixed order: firmware, serial, module id and
    // two more fields. With their line ends they take 7 + 11 + 6 + 3 + 3 = 30 bytes.
    QCOMPARE(ps.mid(44, 30), QByteArray("1.4.2\r\n21Y05W001\r\nM100\r\nx\r\n0\r\n"));

    const QByteArray bl = encodeBinaryReply(device(entry("2145", "21Y05W123", "1.2.0.3", "RX4A")));
    QCOMPARE(bl.mid(12, 2), QByteArray::fromHex("2145"));
    // Here the module id sits in front of the firmware at a fixed place, not in a text line.
    QCOMPARE(bl.mid(36, 4), QByteArray("RX4A"));
    // One byte for each of the four firmware numbers.
    QCOMPARE(bl.mid(44, 4), QByteArray::fromHex("01020003"));
    // 21Y05W123 is the number 2105123, which is 00201F23 in hexadecimal, sent high byte first.
    QCOMPARE(bl.mid(48, 4), QByteArray::fromHex("00201F23"));
    // The bytes carry 2145 but the client reports 2100, so the code it shows need not be the code
    // that was sent.
    QCOMPARE(discovery::decodeBinaryReply(bl).code, QStringLiteral("2100"));

    const QByteArray ct = encodeBinaryReply(device(entry("3100", "21Y05W1234", "2.4.1.3", "AMPRYX")));
    // Each pair of digits is sent with its halves swapped: 21 05 12 34 becomes 12 50 21 43. The Y
    // and W are not sent.
    QCOMPARE(ct.mid(48, 4), QByteArray::fromHex("12502143"));
    // The length is given so that the closing zero byte is part of the comparison; without it the
    // literal would end at the zero.
    QCOMPARE(ct.mid(52, 7), QByteArray("AMPRYX\0", 7));
}

// One entry is changed step by step, and each insert() replaces the whole faults object, so a step
// sees only the fault set last.
void TestSimulatorCodec::malformedAnswers() {
    QJsonObject source = entry("1100", "21Y05W001", "1.4.2");
    source.insert(QStringLiteral("faults"), QJsonObject{{QStringLiteral("malformed"), QStringLiteral("prefix")}});
    QVERIFY(!decodeAsBroadcast(encodeDiscoveryReply(device(source))));

    source.insert(QStringLiteral("reply"), QStringLiteral("json"));
    source.insert(QStringLiteral("faults"), QJsonObject{{QStringLiteral("malformed"), QStringLiteral("truncated")}});
    // JSON has no partial reading: a text that is cut short is refused as a whole.
    QVERIFY(!decodeAsBroadcast(encodeDiscoveryReply(device(source))));

    // A cut binary reply still decodes: what is missing reads as zeros.
    source.insert(QStringLiteral("reply"), QStringLiteral("binary"));
    // The truncated fault from the step before is still set; only the reply form has changed.
    const auto cut = decodeAsBroadcast(encodeDiscoveryReply(device(source)));
    QVERIFY(cut);
    QCOMPARE(cut->mac, QStringLiteral("02:00:00:AA:BB:CC"));
    // The MAC in bytes 14 to 19 arrived whole, while the address that starts at byte 20 is cut off
    // and reads as zeros.
    QCOMPARE(cut->ip, QStringLiteral("0.0.0.0"));
}

void TestSimulatorCodec::bridgeReply() {
    QJsonObject source = entry("4200", "LD1", "2.1.0");
    source.insert(QStringLiteral("behindBridge"), true);
    // The decoder is handed the sender's address next to the reply. It equals the address in the
    // entry, so one expected value fits both.
    const QHostAddress sender(QStringLiteral("10.77.0.9"));
    const auto decoded = discovery::decodeBridgeReply(encodeBridgeReply(device(source)), sender);
    QVERIFY(decoded);
    QCOMPARE(decoded->mac, QStringLiteral("02:00:00:AA:BB:CC"));
    QCOMPARE(decoded->ip, QStringLiteral("10.77.0.9"));

    source.insert(QStringLiteral("faults"), QJsonObject{{QStringLiteral("malformed"), QStringLiteral("truncated")}});
    // Unlike the binary discovery reply above, a cut bridge reply is refused.
    QVERIFY(!discovery::decodeBridgeReply(encodeBridgeReply(device(source)), sender));
    // The other direction: what the client really sends must be recognised by the simulator, or no
    // lab device would answer it.
    QVERIFY(isBridgeQuery(discovery::bridgeQuery()));
    QVERIFY(isDiscoveryRequest(discovery::discoveryRequest()));
    // The text that opens an answer must not pass for a request.
    QVERIFY(!isDiscoveryRequest("MIRAvox Dev:"));
}

// Each row feeds its pieces in order, as a stream might deliver them, and lists all answers
// expected. Commands end in CR LF, answers in a single CR. An empty identification means that the
// entry gets no such fault.
void TestSimulatorCodec::bridgeDialogue_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("identification");
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArrayList>("answers");

    QTest::newRow("LUMA-DRIVER") << "4200"
                                 << "" << QByteArrayList{"MVER\r\n", "MRG:22\r\n"}
                                 << QByteArrayList{"#MVER:LUMA-DRIVER:x:2.1.0\r", "LD21Y05W007\r"};
    // One piece may hold several commands; each gets its own answer, in order.
    QTest::newRow("both commands at once")
        << "4200"
        << "" << QByteArrayList{"MVER\r\nMRG:22\r\n"} << QByteArrayList{"#MVER:LUMA-DRIVER:x:2.1.0\r", "LD21Y05W007\r"};
    // Even the line end is split here. The command must be kept until it is complete, and the LF
    // that arrives alone must not cause a second answer.
    QTest::newRow("command in pieces") << "4200"
                                       << "" << QByteArrayList{"MV", "ER", "\r", "\n"}
                                       << QByteArrayList{"#MVER:LUMA-DRIVER:x:2.1.0\r"};
    QTest::newRow("bare LF") << "4200"
                             << "" << QByteArrayList{"MVER\n"} << QByteArrayList{"#MVER:LUMA-DRIVER:x:2.1.0\r"};
    QTest::newRow("unknown command") << "4200"
                                     << "" << QByteArrayList{"HELLO\r\n"} << QByteArrayList{};
    // A given identification is sent exactly as written, with only the CR added, so its small
    // letters must survive.
    QTest::newRow("lower-case identification")
        << "4200"
        << "#mver:LUMA-DRIVER:x:2.1.0" << QByteArrayList{"MVER\r\n"} << QByteArrayList{"#mver:LUMA-DRIVER:x:2.1.0\r"};
    // With this code the same two commands stay without an answer.
    QTest::newRow("plain xPort") << "4100"
                                 << "" << QByteArrayList{"MVER\r\n", "MRG:22\r\n"} << QByteArrayList{};
}

void TestSimulatorCodec::bridgeDialogue() {
    QFETCH(QString, code);
    QFETCH(QString, identification);
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArrayList, answers);

    // The expected answers are made of these values: the firmware 2.1.0 ends the MVER answer and
    // the serial is the whole MRG:22 answer.
    QJsonObject source = entry("4200", "LD21Y05W007", "2.1.0");
    source.insert(QStringLiteral("code"), code);
    source.insert(QStringLiteral("behindBridge"), true);
    // An empty text is left out and not inserted, so that the row tests the identification the
    // simulator builds itself.
    if (!identification.isEmpty())
        source.insert(QStringLiteral("faults"), QJsonObject{{QStringLiteral("identification"), identification}});
    // One object serves the whole row, because it holds the unfinished command between calls.
    BridgeDialogue dialogue(device(source));
    QByteArrayList received;
    for (const QByteArray& piece : std::as_const(pieces))
        received += dialogue.receive(piece);
    // Compares the answers of all pieces together, so it does not pin which piece set off which
    // answer.
    QCOMPARE(received, answers);
}

// "message" is only a part of the error that must appear, mostly the key or value at fault, so the
// wording around it may change. The labs are bare arrays of devices, a form the parser takes as
// well as an object with "devices".
void TestSimulatorCodec::labErrors_data() {
    QTest::addColumn<QByteArray>("lab");
    QTest::addColumn<QString>("message");

    QTest::newRow("not JSON") << QByteArray("[{") << "not valid JSON";
    QTest::newRow("no devices") << QByteArray("{\"devs\": []}") << "\"devices\"";
    QTest::newRow("typo in a key")
        << QByteArray(R"([{"code":"1100","mac":"02:00:00:00:00:01","ip":"10.77.0.9","serail":"1"}])")
        << "device 0: unknown key \"serail\"";
    QTest::newRow("bad code") << QByteArray(R"([{"code":"11","mac":"02:00:00:00:00:01","ip":"10.77.0.9"}])")
                              << "\"code\"";
    QTest::newRow("bad MAC") << QByteArray(R"([{"code":"1100","mac":"02:00:00","ip":"10.77.0.9"}])") << "\"mac\"";
    QTest::newRow("IPv6") << QByteArray(R"([{"code":"1100","mac":"02:00:00:00:00:01","ip":"::1"}])") << "\"ip\"";
    // This code sends its firmware as four single bytes, so "1.2" cannot be encoded.
    QTest::newRow("Beamline firmware")
        << QByteArray(R"([{"code":"2100","mac":"02:00:00:00:00:01","ip":"10.77.0.9","firmware":"1.2"}])")
        << "four numbers";
    QTest::newRow("unknown fault")
        << QByteArray(R"([{"code":"1100","mac":"02:00:00:00:00:01","ip":"10.77.0.9","faults":{"tcp":"slow"}}])")
        << "\"slow\"";
    QTest::newRow("flood without a count") << QByteArray(R"([{"code":"1100","mac":"02:00:00:00:00:01","ip":"10.77.0.9",
        "faults":{"flood":{"perSecond":10}}}])")
                                           << "\"count\"";
    QTest::newRow("flood with an unknown key") << QByteArray(R"([{"code":"1100","mac":"02:00:00:00:00:01",
        "ip":"10.77.0.9","faults":{"flood":{"count":10,"rate":5}}}])")
                                               << "\"rate\"";
    QTest::newRow("flood of unknown MACs") << QByteArray(R"([{"code":"1100","mac":"02:00:00:00:00:01",
        "ip":"10.77.0.9","faults":{"flood":{"count":10,"macs":"random"}}}])")
                                           << "\"macs\"";
    QTest::newRow("negative trickle") << QByteArray(R"([{"code":"4200","mac":"02:00:00:00:00:01","ip":"10.77.0.9",
        "behindBridge":true,"faults":{"trickleMs":-5}}])")
                                      << "\"trickleMs\"";
    QTest::newRow("no copies") << QByteArray(R"([{"code":"1100","mac":"02:00:00:00:00:01","ip":"10.77.0.9",
        "copies":{"count":0}}])")
                               << "\"count\"";
    QTest::newRow("copies with an unknown key") << QByteArray(R"([{"code":"1100","mac":"02:00:00:00:00:01",
        "ip":"10.77.0.9","copies":{"count":2,"spread":1}}])")
                                                << "\"spread\"";
    // The copies count up from FF:FF:FF:FF:FF:FE. The second takes the last MAC there is, so the
    // third has none left.
    QTest::newRow("copies past the last MAC") << QByteArray(R"([{"code":"1100","mac":"FF:FF:FF:FF:FF:FE",
        "ip":"10.77.0.9","copies":{"count":3}}])")
                                              << "FF:FF:FF:FF:FF:FF";
    QTest::newRow("copies on a backwards range") << QByteArray(R"([{"code":"1100","mac":"02:00:00:00:00:01",
        "ip":"10.77.0.9","copies":{"count":3,"addresses":["10.77.0.9-10.77.0.2"]}}])")
                                                 << "10.77.0.9-10.77.0.2";
    // The firmware is wrong for this code as in the row further up; having copies must not let an
    // entry past that check.
    QTest::newRow("a copy's entry is checked") << QByteArray(R"([{"code":"2100","mac":"02:00:00:00:00:01",
        "ip":"10.77.0.9","firmware":"1.2","copies":{"count":3}}])")
                                               << "four numbers";
}

void TestSimulatorCodec::labErrors() {
    QFETCH(QByteArray, lab);
    QFETCH(QString, message);
    QString error;
    QVERIFY(!parseLab(lab, &error));
    QVERIFY2(error.contains(message), qPrintable(error));
}

// Two forms, distinct or repeated MACs, valid or not: eight rows.
void TestSimulatorCodec::floodDatagrams_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("distinct");
    QTest::addColumn<bool>("valid");
    for (const char* form : {"binary", "json"}) {
        for (bool distinct : {true, false}) {
            for (bool valid : {true, false})
                QTest::addRow("%s, %s, %s", form, distinct ? "distinct" : "repeated", valid ? "valid" : "invalid")
                    << QString::fromLatin1(form) << distinct << valid;
        }
    }
}

void TestSimulatorCodec::floodDatagrams() {
    // What the client's decoders make of a flood: the device itself with the counted MACs, or nothing.
    QFETCH(QString, form);
    QFETCH(bool, distinct);
    QFETCH(bool, valid);
    // This local variable hides the helper of the same name for the rest of the test.
    const auto device = parseLabDevice(
        QJsonDocument::fromJson(R"({"code":"1100","mac":"0A:FF:00:12:34:56","ip":"10.77.0.90","serial":"21Y05W900",
            "firmware":"1.4.2","moduleId":"M900"})")
            .object(),
        nullptr);
    QVERIFY(device);
    LabDevice flooder = *device;
    // Form and flood are set on the parsed device directly, so the parsing of a flood entry plays
    // no part in this test.
    flooder.reply = form == QLatin1String("json") ? ReplyForm::Json : ReplyForm::Binary;
    ReplyFlood flood;
    // More than 65536, so that the counter in the MACs has to reach its third byte.
    flood.count = 70000;
    flood.distinctMacs = distinct;
    flood.valid = valid;
    const FloodDatagrams datagrams(flooder, flood);
    // One buffer is used for all indexes, so fill() must leave nothing behind from the datagram
    // before.
    QByteArray buffer;
    // The first and last index, and the two where a carry happens: index + 1 is 256 after 255 and
    // 65536 after 65535.
    for (int index : {0, 255, 65535, 69999}) {
        datagrams.fill(index, buffer);
        const discovery::ReplyKind kind = discovery::replyKind(buffer);
        std::optional<Device_t> decoded;
        if (kind == discovery::ReplyKind::Binary)
            decoded = discovery::decodeBinaryReply(buffer);
        else if (kind == discovery::ReplyKind::Json)
            decoded = discovery::decodeJsonReply(discovery::jsonTextOfBroadcastReply(buffer));
        // An invalid datagram may fail at either stage: not recognised as a reply, or recognised
        // and then not decoded.
        QCOMPARE(bool(decoded), valid);
        if (!valid) {
            QVERIFY(buffer.size() < 2048);
            continue;
        }
        // The device's first three bytes stay and index + 1 fills the last three. For 69999 that
        // is 70000, or 011170 in hexadecimal, giving 0A:FF:00:01:11:70. Without distinct MACs each
        // datagram carries the device's own.
        const QString mac = distinct ? QStringLiteral("0A:FF:00:%1:%2:%3")
                                           .arg((index + 1) >> 16, 2, 16, QLatin1Char('0'))
                                           .arg(((index + 1) >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                                           .arg((index + 1) & 0xFF, 2, 16, QLatin1Char('0'))
                                           .toUpper()
                                     : flooder.mac;
        // Apart from the MAC, the flood must describe the same device.
        LabDevice expected = flooder;
        expected.mac = mac;
        QCOMPARE(*decoded, labexpect::expectedRecord(expected));
    }
}

void TestSimulatorCodec::claimedBridgeMacs() {
    const auto bridge = parseLabDevice(QJsonDocument::fromJson(R"({"code":"4100","mac":"00:20:4A:EE:00:00",
        "ip":"10.77.0.70","behindBridge":true,"faults":{"claimMacs":300}})")
                                           .object(),
                                       nullptr);
    QVERIFY(bridge);
    const QList<QByteArray> replies = claimedBridgeReplies(*bridge);
    QCOMPARE(replies.size(), 300);
    // A set drops repeats, so its size of 300 shows that no MAC was claimed twice.
    QSet<QString> macs;
    for (const QByteArray& reply : replies)
        macs.insert(discovery::decodeBridgeReply(reply, bridge->ip)->mac);
    QCOMPARE(macs.size(), 300);
    // The bridge's own MAC is the first claimed and the count runs up from it. The last is 299
    // higher, 12B in hexadecimal, so the carry into the fifth byte is covered too.
    QVERIFY(macs.contains(QStringLiteral("00:20:4A:EE:00:00")));
    QVERIFY(macs.contains(QStringLiteral("00:20:4A:EE:01:2B")));
    // The text stops right before the version and has no CR, so on its own it is an unfinished
    // answer.
    QCOMPARE(trickleHead(*bridge), QByteArray("#MVER:LUMA-DRIVER:x:"));
}

void TestSimulatorCodec::copiesSpreadOverTheirAddresses() {
    QString error;
    const auto lab = parseLab(R"({"devices": [
        {"name": "first", "code": "1100", "mac": "02:00:00:00:00:09", "ip": "10.77.0.9"},
        {"name": "row", "code": "1100", "mac": "02:00:00:00:FF:FE", "ip": "10.77.0.2", "serial": "21Y05W001",
         "firmware": "1.4.2", "moduleId": "M1", "copies": {"count": 7, "addresses": ["10.77.0.2-10.77.0.3", "10.79.0.5"]}},
        {"name": "one address", "code": "1100", "mac": "02:00:00:01:00:00", "ip": "10.78.0.7", "copies": {"count": 2}}
    ]})",
                              &error);
    QVERIFY2(lab, qPrintable(error));
    // An entry with copies is replaced by them: "count" includes the first, so 7 gives seven
    // devices and not eight. They stand in the place of their entry, between its neighbours.
    QCOMPARE(lab->devices.size(), 1 + 7 + 2);
    QStringList rows;
    // One line per device keeps a failure readable. Entries without a serial leave a space at the
    // end of theirs, which the expected lines must keep.
    for (const LabDevice& d : lab->devices)
        rows.append(QStringLiteral("%1 %2 %3 %4").arg(d.name, d.mac, d.ip.toString(), d.serial));
    // The MACs count on across bytes; the addresses take the copies in blocks, so that one address's follow each other.
    QCOMPARE(rows, (QStringList{
                       "first 02:00:00:00:00:09 10.77.0.9 ",
                       "row #1 02:00:00:00:FF:FE 10.77.0.2 21Y05W001",
                       "row #2 02:00:00:00:FF:FF 10.77.0.2 21Y05W001",
                       "row #3 02:00:00:01:00:00 10.77.0.2 21Y05W001",
                       "row #4 02:00:00:01:00:01 10.77.0.3 21Y05W001",
                       "row #5 02:00:00:01:00:02 10.77.0.3 21Y05W001",
                       "row #6 02:00:00:01:00:03 10.77.0.3 21Y05W001",
                       "row #7 02:00:00:01:00:04 10.79.0.5 21Y05W001",
                       "one address #1 02:00:00:01:00:00 10.78.0.7 ",
                       "one address #2 02:00:00:01:00:01 10.78.0.7 ",
                   }));
    // Ten devices share five addresses: three from the row's list and one each from the other two
    // entries. The seven copies fall on their three addresses as 3, 3 and 1.
    QCOMPARE(lab->addresses().size(), 5);
    // Every copy answers as a device of its own.
    QCOMPARE(*decodeAsBroadcast(encodeDiscoveryReply(lab->devices.at(4))),
             labexpect::expectedRecord(lab->devices.at(4)));
}

// Each row names changes to a base entry and whether the encoded reply stays the same. A new field
// that shows in a reply needs a row here.
void TestSimulatorCodec::repliesAreMadeAgainWhenTheirValuesChange_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<bool>("sameReply");
    for (const char* form : {"binary", "json"}) {
        // Adds the row for the form of the current round of the loop, so that both forms go
        // through the same list.
        const auto row = [form](const char* what, const QJsonObject& changes, bool same) {
            QTest::addRow("%s, %s", form, what) << QString::fromLatin1(form) << changes << same;
        };
        row("address", {{"ip", "10.77.0.10"}}, false);
        row("mask", {{"netmask", "255.255.0.0"}}, false);
        row("gateway", {{"gateway", "10.77.0.254"}}, false);
        row("DHCP", {{"dhcp", true}}, false);
        row("firmware", {{"firmware", "1.4.3"}}, false);
        row("serial", {{"serial", "21Y05W002"}}, false);
        row("module id", {{"moduleId", "M101"}}, false);
        row("MAC", {{"mac", "02:00:00:AA:BB:CD"}}, false);
        row("code", {{"code", "1200"}}, false);
        row("malformed", {{"faults", QJsonObject{{"malformed", "prefix"}}}}, false);
        // The name is not sent, so renaming a device must leave its reply alone.
        row("name only", {{"name", "renamed"}}, true);
        // Only faults that alter the bytes count: "malformed" above does, a delay does not.
        row("delay only", {{"faults", QJsonObject{{"delayMs", 5}}}}, true);
    }
    // Not in the shared list because for a JSON base this would be no change at all.
    QTest::addRow("binary, reply form") << "binary" << QJsonObject{{"reply", "json"}} << false;
    // These four values are tried with the JSON form only, where each has to show in the reply.
    QTest::addRow("json, brand") << "json" << QJsonObject{{"brand", "VORUNA"}} << false;
    QTest::addRow("json, group") << "json" << QJsonObject{{"group", "Other"}} << false;
    QTest::addRow("json, description") << "json" << QJsonObject{{"description", "Other"}} << false;
    QTest::addRow("json, extra") << "json" << QJsonObject{{"extra", QJsonObject{{"TEMP", "31"}}}} << false;
}

void TestSimulatorCodec::repliesAreMadeAgainWhenTheirValuesChange() {
    // The simulator sends a device's last reply again while its values are the same: a change that its reply
    // shows (a new address after a configuration message, a new firmware after an update) must not be missed.
    QFETCH(QString, form);
    QFETCH(QJsonObject, changes);
    QFETCH(bool, sameReply);
    QJsonObject base = entry("1100", "21Y05W001", "1.4.2", "M100");
    base.insert(QStringLiteral("reply"), form);
    // Starts from the full base, so a row states only what differs. Keys the base lacks, such as
    // the netmask, are added.
    QJsonObject changed = base;
    for (auto it = changes.begin(); it != changes.end(); ++it)
        changed.insert(it.key(), it.value());
    const LabDevice a = device(base);
    const LabDevice b = device(changed);
    // The encoded bytes decide first whether the row itself is right; then sameReplies() has to
    // come to the same result without them. If it said true for different bytes, an outdated reply
    // would be sent again.
    QCOMPARE(encodeDiscoveryReply(a) == encodeDiscoveryReply(b), sameReply);
    QCOMPARE(sameReplies(a, b), sameReply);
    // A device must match itself, or no reply would ever be reused.
    QVERIFY(sameReplies(b, b));
}

void TestSimulatorCodec::broadcastFrame_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("empty") << QByteArray();
    // An odd length leaves a last byte without a partner wherever data is summed in 16-bit words.
    QTest::newRow("odd length") << QByteArray("abc");
    QTest::newRow("binary reply") << encodeDiscoveryReply(device(entry("1100", "21Y05W001", "1.4.2", "M100")));
    // Longer than the usual 1500 bytes of an Ethernet frame, yet expected in a single frame. The
    // payload is not valid JSON, which does not matter since it is only carried.
    QTest::newRow("long JSON reply") << QByteArray(kJsonReplyPrefix) + QByteArray(1900, 'x');
}

void TestSimulatorCodec::broadcastFrame() {
    // What the lab puts on its links for a broadcast answer is what a UDP socket there would have sent.
    QFETCH(QByteArray, payload);
    const QByteArray mac = QByteArray::fromHex("02aabbccddee");
    // The writer gets a bare pointer and no size, so the buffer must have its full length, headers
    // and payload, before the call.
    QByteArray frame(kFrameHeaderBytes + payload.size(), '\0');
    const quint32 from = QHostAddress(QStringLiteral("10.77.0.21")).toIPv4Address();
    writeBroadcastFrame(frame.data(), mac, from, kDiscoveryPort, 30719, payload);

    // The Ethernet header: six bytes of FF to reach all stations, the sender's MAC, then the type
    // 0x0800 for IPv4. The IP packet starts at byte 14.
    QCOMPARE(frame.left(6), QByteArray(6, char(0xFF)));
    QCOMPARE(frame.mid(6, 6), mac);
    QCOMPARE(qFromBigEndian<quint16>(frame.constData() + 12), quint16(0x0800));
    const QByteArray packet = frame.mid(14);
    // A header whose checksum is right sums to all ones.
    quint32 sum = 0;
    // The ten 16-bit words of a 20-byte IP header, its checksum field included.
    for (int i = 0; i < 20; i += 2)
        sum += qFromBigEndian<quint16>(packet.constData() + i);
    // Carries above 16 bits are added back in at the low end, as this checksum demands: 0x2FFFD
    // becomes 0xFFFD + 2 = 0xFFFF.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    QCOMPARE(sum, 0xFFFFu);
    // Byte 8 of the IP header is the time to live.
    QCOMPARE(quint8(packet.at(8)), quint8(64));
    // The frame is read back with the simulator's own parser. The checks on fixed offsets before
    // it make sure that writer and parser do not merely share a mistake in those fields.
    const std::optional<UdpDatagram> datagram = parseIpv4Udp(packet);
    QVERIFY(datagram);
    QCOMPARE(datagram->source, QHostAddress(QStringLiteral("10.77.0.21")));
    QCOMPARE(datagram->destination, QHostAddress(QHostAddress::Broadcast));
    QCOMPARE(datagram->sourcePort, kDiscoveryPort);
    QCOMPARE(datagram->destinationPort, quint16(30719));
    QCOMPARE(datagram->data, payload);
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSimulatorCodec)
#include "tst_simulator_codec.moc"
