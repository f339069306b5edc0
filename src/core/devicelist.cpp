#include "core/devicelist.h"

#include "core/csv.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace devicelist {

namespace {

QJsonArray extraInfoJson(const Device_t& device) {
    QJsonArray extra;
    for (const QMap<QString, QString>& property : device.extraInfo) {
        QJsonObject object;
        for (auto it = property.cbegin(); it != property.cend(); ++it)
            object.insert(it.key(), it.value());
        extra.append(object);
    }
    return extra;
}

} // namespace

const QStringList& fieldNames() {
    static const QStringList names{
        QStringLiteral("code"),
        QStringLiteral("moduleId"),
        QStringLiteral("group"),
        QStringLiteral("description"),
        QStringLiteral("brand"),
        QStringLiteral("serialNumber"),
        QStringLiteral("firmwareVersion"),
        QStringLiteral("mac"),
        QStringLiteral("ip"),
        QStringLiteral("netmask"),
        QStringLiteral("gateway"),
        QStringLiteral("dhcp"),
        QStringLiteral("extraInfo"),
    };
    return names;
}

QJsonArray toJson(const QList<Device_t>& devices) {
    QJsonArray array;
    for (const Device_t& device : devices) {
        QJsonObject object;
        for (int i = 0; i < Device_t::fieldCount; ++i)
            object.insert(fieldNames().at(i), *device.field(i));
        object.insert(fieldNames().at(Device_t::fieldCount), extraInfoJson(device));
        array.append(object);
    }
    return array;
}

QByteArray toCsv(const QList<Device_t>& devices, const QByteArray& lineEnd) {
    QList<QStringList> rows{fieldNames()};
    for (const Device_t& device : devices) {
        QStringList row;
        for (int i = 0; i < Device_t::fieldCount; ++i)
            row.append(*device.field(i));
        const QJsonArray extra = extraInfoJson(device);
        row.append(extra.isEmpty() ? QString()
                                   : QString::fromUtf8(QJsonDocument(extra).toJson(QJsonDocument::Compact)));
        rows.append(row);
    }
    return csv::write(rows, QLatin1Char(','), lineEnd);
}

} // namespace devicelist
