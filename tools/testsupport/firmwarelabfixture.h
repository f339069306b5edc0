#pragma once

#include "simulator/labmodel.h"
#include "testsupport/testnetwork.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

// The simulated devices of a firmware lab as the update tests see them: found by name, handed to the update code as
// a scan would, and what each kept of its updates in KELVORA_IMAGES.
namespace firmwarelab {

inline const labsim::LabDevice& device(const labsim::Lab& lab, const QString& name) {
    for (const labsim::LabDevice& device : lab.devices) {
        if (device.name == name)
            return device;
    }
    qFatal("no lab device %s", qPrintable(name));
}

// The record with what the update code looks at: model code, address and MAC.
inline Device_t target(const labsim::Lab& lab, const QString& name) {
    const labsim::LabDevice& labDevice = device(lab, name);
    Device_t record;
    record.code = labDevice.code;
    record.ip = labDevice.ip.toString();
    record.mac = labDevice.mac;
    return record;
}

// A firmware file with these bytes at `path`; its path.
inline QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// <MAC with dashes><suffix> in the images folder.
inline QString keptFile(const labsim::Lab& lab, const QString& name, const QString& suffix) {
    QString mac = device(lab, name).mac;
    mac.replace(QLatin1Char(':'), QLatin1Char('-'));
    return QDir(testnet::imagesDir()).filePath(mac + suffix);
}

// The device's report of its last update; empty when there is none.
inline QJsonObject report(const labsim::Lab& lab, const QString& name) {
    QFile file(keptFile(lab, name, QStringLiteral(".json")));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

} // namespace firmwarelab
