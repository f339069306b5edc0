#include "cli/scancommand.h"

#include "cli/devicetable.h"
#include "core/devicelist.h"

#include <cstdio>

namespace {

// The text as it is, past the text stream: a list of 65,536 devices is tens of megabytes.
void writeBytes(QTextStream& out, const QByteArray& bytes) {
    out.flush();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

ScanCommand::ScanCommand()
    : m_format(QStringLiteral("format"),
               QStringLiteral("table (aligned columns, the default), json (an array of objects with the device "
                              "record's field names; dhcp is true, false or null) or csv (with a header line)."),
               QStringLiteral("FORMAT"), QStringLiteral("table")) {
    addOption(m_format);
}

QString ScanCommand::summary() const {
    return QStringLiteral("find the devices, as the window's scan does");
}

QString ScanCommand::synopsis() const {
    return QStringLiteral("[--interface NAME]... [--range START-END] [--time MS] [--format table|json|csv]");
}

QString ScanCommand::description() const {
    return QStringLiteral(
        "Broadcasts the discovery request and the serial-bridge query on the interfaces, sweeps the unicast range when "
        "it is on, identifies the instruments behind serial bridges and prints each device once. The devices go to "
        "standard output; a scan that finds none prints nothing there and succeeds.");
}

int ScanCommand::runScanning(const QCommandLineParser& parser) {
    const QString format = parser.value(m_format);
    if (format != QLatin1String("table") && format != QLatin1String("json") && format != QLatin1String("csv"))
        return fail(kExitUsage, QStringLiteral("--format: \"%1\" is none of table, json, csv").arg(format));

    const QList<Device_t> devices = scan();
    QTextStream& out = standardOutput();
    if (format == QLatin1String("json"))
        writeBytes(out, devicelist::toJson(devices));
    else if (format == QLatin1String("csv"))
        writeBytes(out, devicelist::toCsv(devices, QByteArrayLiteral("\n")));
    else if (!devices.isEmpty())
        out << deviceTable(devices);
    out.flush();
    if (devices.isEmpty())
        standardError() << "No devices found." << Qt::endl;
    return kExitSuccess;
}
