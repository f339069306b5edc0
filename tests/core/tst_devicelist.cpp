/*
 * Checks how a list of devices is exported as JSON and as CSV by parsing the output again with
 * Qt's JSON parser and the project's CSV reader. One filled device serves as the common fixture,
 * and single tests change the fields they are about. The two formats are held to different rules:
 * JSON turns the DHCP text into true, false or null, while CSV keeps the text and puts the extra
 * properties as JSON into its last column.
 */
#include "core/csv.h"
#include "core/devicelist.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Numbers each field first, so that no two hold the same text and a swapped column would show.
// Description and dhcp are then overwritten, the first with a comma and quotes that need escaping,
// the second with a value that JSON writes as true. TEMP comes before ALPHA on purpose of order:
// sorting the properties would reverse them.
Device_t fullDevice() {
    Device_t device;
    for (int i = 0; i < Device_t::fieldCount; ++i)
        *device.field(i) = QStringLiteral("value %1").arg(i);
    device.description = QStringLiteral("Bipolar, \"quoted\" supply");
    device.dhcp = QStringLiteral("1");
    device.extraInfo = {{{QStringLiteral("TEMP"), QStringLiteral("41")}}, {{QStringLiteral("ALPHA"), QString()}}};
    return device;
}

// Broken JSON only prints a warning, which does not fail a test by itself. The returned array is
// then empty, and the caller's comparisons are what fail.
QJsonArray parsed(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        qWarning("not a JSON array: %s", qPrintable(error.errorString()));
    return document.array();
}

// Device text that a writer of its own can get wrong.
void textCases() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("readBack");
    const auto row = [](const char* name, const QString& text, const QString& readBack) {
        QTest::newRow(name) << text << readBack;
    };
    // A null string in the readBack column means that the text must return unchanged;
    // textReadsBack() replaces it with the text.
    const QString same;
    row("plain", QStringLiteral("TORMA-PS"), same);
    row("quotes and backslashes", QStringLiteral("a \"b\" c\\d \\\"e"), same);
    row("comma", QStringLiteral("rack 3, left"), same);
    row("line ends and tab", QStringLiteral("one\r\ntwo\nthree\rfour\tfive"), same);
    row("control characters", QString::fromUtf16(u"\u0001\u0008\u000c\u001f\u007f end"), same);
    row("accents and CJK", QString::fromUtf16(u"Gr\u00fc\u00dfe \u00e9t\u00e9 \u4e2d\u6587"), same);
    row("outside the BMP", QString::fromUtf16(u"probe \U0001F600 \U00010348"), same);
    row("right-to-left override", QString::fromUtf16(u"abc\u202Etxt.exe"), same);
    // Half of a surrogate pair cannot be encoded in UTF-8, so each one comes back as the
    // replacement character U+FFFD. The literal is split because the b after D800 would be read as
    // a further hex digit.
    row("lone surrogates",
        QString::fromUtf16(u"a\xD800"
                           u"b\xDC00"),
        QString::fromUtf16(u"a\uFFFDb\uFFFD"));
    row("empty", QString(), same);
}

} // namespace

// The device list as scripts and spreadsheets get it from the command line and from File → Export Device List.
class TestDeviceList : public QObject {
    Q_OBJECT

private slots:
    void jsonHasEveryFieldByName() {
        const Device_t device = fullDevice();
        const QByteArray json = devicelist::toJson({device, Device_t()});
        const QJsonArray array = parsed(json);
        QCOMPARE(array.size(), 2);
        const QJsonObject object = array.at(0).toObject();
        // The extra key is extraInfo, which is not counted among the plain fields.
        QCOMPARE(object.keys().size(), Device_t::fieldCount + 1);
        // Stops before the last field, dhcp, because that one is written as a boolean and is
        // compared separately below.
        for (int i = 0; i < Device_t::fieldCount - 1; ++i)
            QCOMPARE(object.value(devicelist::fieldNames().at(i)).toString(), *device.field(i));
        // Uses the key as a literal, since the loop takes its names from fieldNames() and would
        // not notice a renamed key that scripts rely on.
        QCOMPARE(object.value(QStringLiteral("mac")).toString(), device.mac);
        QCOMPARE(object.value(QStringLiteral("dhcp")), QJsonValue(true));
        // The reply's order of the extra properties stays, which an object would lose.
        const QJsonArray extra = object.value(QStringLiteral("extraInfo")).toArray();
        QCOMPARE(extra.size(), 2);
        QCOMPARE(extra.at(0).toObject().value(QStringLiteral("TEMP")).toString(), QStringLiteral("41"));
        QVERIFY(extra.at(1).toObject().contains(QStringLiteral("ALPHA")));
        QVERIFY(array.at(1).toObject().value(QStringLiteral("extraInfo")).toArray().isEmpty());
        // Indented as Qt indents, one field a line.
        QVERIFY(json.startsWith("[\n    {\n        \"code\": \"value 0\",\n        \"moduleId\": "));
        QVERIFY(json.endsWith("    }\n]\n"));
        // An empty list is still a valid array, with its brackets on separate lines.
        QCOMPARE(devicelist::toJson({}), QByteArray("[\n]\n"));
    }

    // Exactly 1 and 0 become booleans. Everything else is null, even 1 followed by a space, so the
    // text is neither trimmed nor interpreted.
    void jsonDhcpIsABoolean_data() {
        QTest::addColumn<QString>("dhcp");
        QTest::addColumn<QJsonValue>("written");
        QTest::newRow("on") << "1" << QJsonValue(true);
        QTest::newRow("off") << "0" << QJsonValue(false);
        QTest::newRow("unknown") << "Unknown" << QJsonValue(QJsonValue::Null);
        QTest::newRow("bridge") << "NA" << QJsonValue(QJsonValue::Null);
        QTest::newRow("not reported") << "" << QJsonValue(QJsonValue::Null);
        QTest::newRow("a device's own text") << "yes" << QJsonValue(QJsonValue::Null);
        QTest::newRow("one with a space") << "1 " << QJsonValue(QJsonValue::Null);
    }

    void jsonDhcpIsABoolean() {
        QFETCH(QString, dhcp);
        QFETCH(QJsonValue, written);
        Device_t device = fullDevice();
        device.dhcp = dhcp;
        const QJsonObject object = parsed(devicelist::toJson({device})).at(0).toObject();
        // A null value must be written out: a script can then count on the key being there even
        // when the state is unknown.
        QVERIFY(object.contains(QStringLiteral("dhcp")));
        QCOMPARE(object.value(QStringLiteral("dhcp")), written);
        // The CSV keeps the text.
        QCOMPARE(csv::read(devicelist::toCsv({device})).records.at(1).fields.at(11), dhcp);
    }

    void textReadsBack_data() { textCases(); }

    void textReadsBack() {
        QFETCH(QString, text);
        QFETCH(QString, readBack);
        if (readBack.isNull())
            readBack = text;
        Device_t device = fullDevice();
        device.description = text;
        // The doubled text puts the end of one copy against the start of the next, for example a
        // backslash or surrogate beside a different neighbour, and tells this field from the
        // description.
        device.mac = text + text;
        // The same text is used as property name and as value, so names have to be escaped too.
        device.extraInfo = {{{text, text}}};

        const QJsonObject object = parsed(devicelist::toJson({device})).at(0).toObject();
        QCOMPARE(object.value(QStringLiteral("description")).toString(), readBack);
        QCOMPARE(object.value(QStringLiteral("mac")).toString(), readBack + readBack);
        const QJsonObject extra = object.value(QStringLiteral("extraInfo")).toArray().at(0).toObject();
        QCOMPARE(extra.value(readBack).toString(), readBack);

        const csv::Table table = csv::read(devicelist::toCsv({device}));
        QVERIFY(table.error.isEmpty());
        QCOMPARE(table.records.size(), 2);
        const QStringList& row = table.records.at(1).fields;
        // The positions are those of the CSV columns: 3 is the description, 7 the mac and 12 the
        // extra properties.
        QCOMPARE(row.at(3), readBack);
        QCOMPARE(row.at(7), readBack + readBack);
        // This cell passes through two encodings, JSON inside CSV. It is therefore unquoted by the
        // CSV reader first and parsed as JSON afterwards.
        QCOMPARE(QJsonDocument::fromJson(row.at(12).toUtf8()).array().at(0).toObject().value(readBack).toString(),
                 readBack);
    }

    void csvReadsBackFieldByField() {
        const Device_t device = fullDevice();
        const csv::Table table = csv::read(devicelist::toCsv({device, Device_t()}));
        QVERIFY(table.error.isEmpty());
        // The header and one record for each of the two devices.
        QCOMPARE(table.records.size(), 3);
        QCOMPARE(table.records.at(0).fields, devicelist::fieldNames());
        const QStringList& row = table.records.at(1).fields;
        QCOMPARE(row.size(), Device_t::fieldCount + 1);
        for (int i = 0; i < Device_t::fieldCount; ++i)
            QCOMPARE(row.at(i), *device.field(i));
        // Both exports must carry the same extra properties in the same order, as array comparison
        // depends on order.
        QCOMPARE(QJsonDocument::fromJson(row.last().toUtf8()).array(),
                 parsed(devicelist::toJson({device})).at(0).toObject().value(QStringLiteral("extraInfo")).toArray());
        // A device without data still gives a full row of empty cells, and its last cell is empty
        // rather than an empty JSON array.
        QCOMPARE(table.records.at(2).fields, QStringList(Device_t::fieldCount + 1, QString()));
        // The last cell holds JSON with quotes in it, so it is itself quoted and the row ends in a
        // quote before the line end.
        QVERIFY(devicelist::toCsv({device}, "\n").endsWith("\"\n"));
        // With LF chosen, no CR may remain, neither after the header nor within the JSON cell.
        QVERIFY(!devicelist::toCsv({device}, "\n").contains('\r'));
    }
};

QTEST_APPLESS_MAIN(TestDeviceList)
#include "tst_devicelist.moc"
