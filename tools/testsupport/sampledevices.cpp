/*
 * Builds fixed device records for tests that need a scan result without running a scan. The device
 * helper fills the common fields, sampleDevices makes seven records with it, and manySampleDevices
 * repeats those in turn, replacing the fields that must differ. The results depend only on the
 * arguments, so they are the same in every run.
 */
#include "testsupport/sampledevices.h"

namespace {

Device_t device(const char* code, const char* moduleId, const char* group, const char* description, const char* ip,
                const char* mac, const char* firmware, const char* dhcp) {
    Device_t d;
    d.code = QString::fromLatin1(code);
    d.moduleId = QString::fromLatin1(moduleId);
    d.group = QString::fromLatin1(group);
    d.description = QString::fromLatin1(description);
    // Taken from the last two MAC bytes without their colon: 00:1A:2B:00:01:20 gives SN-0120.
    // Samples therefore need different last bytes to get different serial numbers.
    d.serialNumber = QStringLiteral("SN-") + QString::fromLatin1(mac).right(5).remove(QLatin1Char(':'));
    d.firmwareVersion = QString::fromLatin1(firmware);
    d.mac = QString::fromLatin1(mac);
    d.ip = QString::fromLatin1(ip);
    d.netmask = QStringLiteral("255.255.255.0");
    d.gateway = QStringLiteral("192.168.0.1");
    d.dhcp = QString::fromLatin1(dhcp);
    return d;
}

} // namespace

QList<Device_t> sampleDevices() {
    QList<Device_t> list{
        device("1100", "TORMA-PS 20-10", "TORMA-PS", "Bipolar Power Supply", "192.168.0.10", "00:1A:2B:00:00:10",
               "2.4.1", "0"),
        device("1200", "OMBRA 5-20", "OMBRA", "Power Supply", "192.168.0.2", "00:1A:2B:00:00:02", "1.9.0", "1"),
        device("2100", "AMPRYX-4", "AMPRYX", "Picoammeter", "192.168.0.31", "00:1A:2B:00:00:31", "3.0.2", "NA"),
        device("4200", "LUMA-DRIVER", "LUMA", "Power Supply behind a serial bridge", "192.168.0.44",
               "00:1A:2B:00:00:44", "1.2", "NA"),
        device("3100", "CELLVAR", "CELLVAR", "Current Transducer", "192.168.0.120", "00:1A:2B:00:01:20", "1.0.7", "0"),
        device("1600", "ZOLQ", "ZOLQ", "Quench Detection System", "192.168.0.9", "00:1A:2B:00:00:09", "0.8.3", "0"),
    };
    Device_t json = device("1900", "TORMA-BI-1K5", "TORMA-BI-1K5", "Bipolar Power Supply 1.5 kW", "192.168.0.15",
                           "00:1A:2B:00:00:15", "4.1.0", "1");
    json.brand = QStringLiteral("PELLANOX");
    json.extraInfo = {{{QStringLiteral("UPTIME"), QStringLiteral("3 d 04:12")}},
                      {{QStringLiteral("TEMP"), QStringLiteral("41.5 C")}},
                      {{QStringLiteral("CHANNELS"), QStringLiteral("2")}}};
    // Lands between OMBRA and AMPRYX, so the one record given a brand and extraInfo sits inside
    // the list, not at its end.
    list.insert(2, json);
    return list;
}

QList<Device_t> manySampleDevices(int count) {
    const QList<Device_t> lab = sampleDevices();
    QList<Device_t> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        Device_t device = lab.at(i % lab.size());
        const int host = (i * 40503) % 65536;
        device.ip = QStringLiteral("10.%1.%2.%3").arg(1 + i / 65536).arg(host / 256).arg(host % 256);
        // The four bytes of i, highest first: i = 258 gives 02:5C:00:00:01:02.
        device.mac = QStringLiteral("02:5C:%1:%2:%3:%4")
                         .arg(i >> 24, 2, 16, QLatin1Char('0'))
                         .arg((i >> 16) & 255, 2, 16, QLatin1Char('0'))
                         .arg((i >> 8) & 255, 2, 16, QLatin1Char('0'))
                         .arg(i & 255, 2, 16, QLatin1Char('0'))
                         .toUpper();
        device.serialNumber = QStringLiteral("21Y05W%1").arg(i, 6, 10, QLatin1Char('0'));
        // Copying a sample only shares its text buffers, as Qt strings are implicitly shared;
        // building from pointer and size forces a new buffer. The ip, mac and serial number are
        // new texts already.
        for (QString* field : {&device.code, &device.moduleId, &device.group, &device.description, &device.brand,
                               &device.firmwareVersion, &device.netmask, &device.gateway, &device.dhcp})
            *field = QString(field->constData(), field->size());
        list.append(device);
    }
    return list;
}
