#include "core/csv.h"
#include "core/devicelist.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

Device_t fullDevice() {
    Device_t device;
    for (int i = 0; i < Device_t::fieldCount; ++i)
        *device.field(i) = QStringLiteral("value %1").arg(i);
    device.description = QStringLiteral("Bipolar, \"quoted\" supply");
    device.extraInfo = {{{QStringLiteral("TEMP"), QStringLiteral("41")}}, {{QStringLiteral("ALPHA"), QString()}}};
    return device;
}

} // namespace

// The device list as scripts and spreadsheets get it from the command line and from File → Export Device List.
class TestDeviceList : public QObject {
    Q_OBJECT

private slots:
    void jsonHasEveryFieldByName() {
        const Device_t device = fullDevice();
        const QJsonArray array = devicelist::toJson({device, Device_t()});
        QCOMPARE(array.size(), 2);
        const QJsonObject object = array.at(0).toObject();
        QCOMPARE(object.keys().size(), Device_t::fieldCount + 1);
        for (int i = 0; i < Device_t::fieldCount; ++i)
            QCOMPARE(object.value(devicelist::fieldNames().at(i)).toString(), *device.field(i));
        QCOMPARE(object.value(QStringLiteral("mac")).toString(), device.mac);
        // The reply's order of the extra properties stays, which an object would lose.
        const QJsonArray extra = object.value(QStringLiteral("extraInfo")).toArray();
        QCOMPARE(extra.size(), 2);
        QCOMPARE(extra.at(0).toObject().value(QStringLiteral("TEMP")).toString(), QStringLiteral("41"));
        QVERIFY(extra.at(1).toObject().contains(QStringLiteral("ALPHA")));
        QVERIFY(array.at(1).toObject().value(QStringLiteral("extraInfo")).toArray().isEmpty());
    }

    void csvReadsBackFieldByField() {
        const Device_t device = fullDevice();
        const csv::Table table = csv::read(devicelist::toCsv({device, Device_t()}));
        QVERIFY(table.error.isEmpty());
        QCOMPARE(table.records.size(), 3);
        QCOMPARE(table.records.at(0).fields, devicelist::fieldNames());
        const QStringList& row = table.records.at(1).fields;
        QCOMPARE(row.size(), Device_t::fieldCount + 1);
        for (int i = 0; i < Device_t::fieldCount; ++i)
            QCOMPARE(row.at(i), *device.field(i));
        QCOMPARE(QJsonDocument::fromJson(row.last().toUtf8()).array(),
                 devicelist::toJson({device}).at(0).toObject().value(QStringLiteral("extraInfo")).toArray());
        QCOMPARE(table.records.at(2).fields, QStringList(Device_t::fieldCount + 1, QString()));
    }
};

QTEST_APPLESS_MAIN(TestDeviceList)
#include "tst_devicelist.moc"
