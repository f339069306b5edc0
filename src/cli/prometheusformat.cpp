/*
 * Builds the metrics text for one scan from its device list and figures, and counts the answers
 * that the scan did not list. prometheusText() makes a single pass over the devices, writing a
 * series for each and counting families on the way, then appends the family totals and the two
 * scan figures. Each metric's HELP and TYPE lines come before its samples. Device texts go through
 * prometheusLabelValue() so that they cannot break the line format.
 */
#include "cli/prometheusformat.h"

#include "core/constants.h"
#include "discovery/catalog.h"
#include "discovery/client.h"

#include <QMap>
#include <QStringList>

namespace {

// A device whose code the catalog does not know; the placeholder the device records use.
const QString kUnknownFamily = QStringLiteral("Unknown");

QString familyOf(const Device_t& device) {
    const QString family = catalogFamily(device.code);
    return family.isEmpty() ? kUnknownFamily : family;
}

// %1 stands twice in the pattern, so the one name fills both lines.
QString header(const char* name, const char* help) {
    return QStringLiteral("# HELP %1 %2\n# TYPE %1 gauge\n").arg(QLatin1String(name), QLatin1String(help));
}

} // namespace

qsizetype answersLeftOut(const Client& client) {
    qsizetype leftOut = client.droppedDevices();
    // For an address that sent 300 devices of which 256 were listed, 44 are added to the dropped
    // ones.
    for (const discovery::FloodingAddress& flood : client.floodingAddresses())
        leftOut += flood.devices - flood.listed;
    return leftOut;
}

QString prometheusLabelValue(const QString& value) {
    QString escaped;
    escaped.reserve(value.size());
    // One pass over the input, so a backslash added for a quote is not escaped again: a"b becomes
    // a\"b.
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            escaped += QStringLiteral("\\\\");
        else if (c == QLatin1Char('"'))
            escaped += QStringLiteral("\\\"");
        else if (c == QLatin1Char('\n'))
            escaped += QStringLiteral("\\n");
        else
            escaped += c;
    }
    return escaped;
}

QByteArray prometheusText(const QList<Device_t>& devices, const ScanFigures& figures) {
    QString text = header("kelvora_device_info", "A device that answered the scan, with what it reports; always 1.");
    QMap<QString, int> perFamily;
    // Seeding with 0 keeps a family's series present when none of its devices answered.
    for (int i = 0; i < familyNames.size(); ++i)
        perFamily.insert(familyNames.value(i), 0);
    for (const Device_t& device : devices) {
        const QString family = familyOf(device);
        // The unknown family is not seeded here; operator[] creates an entry from 0 the first time
        // a family missing from the map turns up.
        ++perFamily[family];
        const QList<std::pair<const char*, QString>> labels{{"mac", device.mac},
                                                            {"ip", device.ip},
                                                            {"model", device.group},
                                                            {"family", family},
                                                            {"serial", device.serialNumber},
                                                            {"firmware", device.firmwareVersion}};
        QStringList pairs;
        // Name and value go in with one arg() call, so a %1 inside a device's own text is not
        // taken for a placeholder.
        for (const auto& [name, value] : labels)
            pairs.append(QStringLiteral("%1=\"%2\"").arg(QLatin1String(name), prometheusLabelValue(value)));
        text += QStringLiteral("kelvora_device_info{%1} 1\n").arg(pairs.join(QLatin1Char(',')));
    }
    text += header("kelvora_devices", "Devices that answered the scan, per catalog family.");
    // QMap iterates in key order, so the families come out sorted, whatever order the devices
    // answered in.
    for (auto it = perFamily.cbegin(); it != perFamily.cend(); ++it)
        text +=
            QStringLiteral("kelvora_devices{family=\"%1\"} %2\n").arg(prometheusLabelValue(it.key())).arg(it.value());
    text += header("kelvora_scan_duration_seconds", "How long the scan took, bridge identification included.");
    // Fixed notation with three decimals: 2.5 is written as 2.500, never with an exponent.
    text += QStringLiteral("kelvora_scan_duration_seconds %1\n").arg(figures.durationSeconds, 0, 'f', 3);
    text += header("kelvora_scan_answers_left_out",
                   "Answers the scan received but did not list (too many devices, or too many from one address).");
    text += QStringLiteral("kelvora_scan_answers_left_out %1\n").arg(figures.answersLeftOut);
    return text.toUtf8();
}
