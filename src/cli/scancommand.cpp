/*
 * Runs one scan and writes its devices in the chosen format to standard output or a file. The
 * options are checked first, then the base class scans, then the whole result is built in memory
 * as bytes before a single write. Messages for people go to standard error, so standard output
 * carries the device data alone and can be piped. Finding no device is still a success.
 */
#include "cli/scancommand.h"

#include "cli/devicetable.h"
#include "core/devicelist.h"

#include <QDir>
#include <QSaveFile>

ScanCommand::ScanCommand()
    : m_format(QStringLiteral("format"),
               QStringLiteral("table (aligned columns, the default), json (an array of objects with the device "
                              "record's field names; dhcp is true, false or null), csv (with a header line) or "
                              "prometheus (the text format of "
                              "node_exporter's textfile collector)."),
               QStringLiteral("FORMAT"), QStringLiteral("table"))
    , m_output(QStringLiteral("output"),
               QStringLiteral("Write the devices into FILE instead of standard output, whole or not at all: into a "
                              "new file in the same folder, renamed to FILE when complete."),
               QStringLiteral("FILE")) {
    addOption(m_format);
    addOption(m_output);
}

QString ScanCommand::summary() const {
    return QStringLiteral("find the devices, as the window's scan does");
}

QString ScanCommand::synopsis() const {
    return QStringLiteral(
        "[--interface NAME]... [--range START-END] [--time MS] [--format table|json|csv|prometheus] [--output FILE]");
}

QString ScanCommand::description() const {
    return QStringLiteral(
        "Broadcasts the discovery request and the serial-bridge query on the interfaces, sweeps the unicast range when "
        "it is on, identifies the instruments behind serial bridges and prints each device once. The devices go to "
        "standard output (or into the --output file); a scan that finds none prints no device there (json an empty "
        "array, csv its header line) and succeeds. "
        "prometheus writes a kelvora_device_info series per device (labels mac, ip, model, family, serial, "
        "firmware), kelvora_devices per family, kelvora_scan_duration_seconds and kelvora_scan_answers_left_out, "
        "also when no device answered.");
}

// The base class calls this after it has read the settings, scan options and interfaces that
// scan() uses.
int ScanCommand::runScanning(const QCommandLineParser& parser) {
    const QString format = parser.value(m_format);
    const QStringList formats{QStringLiteral("table"), QStringLiteral("json"), QStringLiteral("csv"),
                              QStringLiteral("prometheus")};
    // Checked before the scan, so a mistyped format fails at once instead of after the scan time.
    // The match is exact: JSON in capitals is refused.
    if (!formats.contains(format))
        return fail(kExitUsage,
                    QStringLiteral("--format: \"%1\" is none of %2").arg(format, formats.join(QStringLiteral(", "))));
    const QString output = parser.value(m_output);
    // An empty value is refused here because further down an empty name means standard output;
    // --output "" would otherwise print there silently.
    if (parser.isSet(m_output) && output.isEmpty())
        return fail(kExitUsage, QStringLiteral("--output: give the name of a file"));

    // Must come before lastScanFigures() below, which returns what this call stored.
    const QList<Device_t> devices = scan();
    QByteArray text;
    if (format == QLatin1String("json"))
        text = devicelist::toJson(devices);
    else if (format == QLatin1String("csv"))
        text = devicelist::toCsv(devices, QByteArrayLiteral("\n"));
    else if (format == QLatin1String("prometheus"))
        text = prometheusText(devices, lastScanFigures());
    else if (!devices.isEmpty())
        text = deviceTable(devices).toUtf8();
    if (devices.isEmpty())
        standardError() << "No devices found." << Qt::endl;

    if (output.isEmpty()) {
        const QString problem = writeStandardOutput(text);
        return problem.isEmpty() ? kExitSuccess : failToWriteOutput(problem);
    }
    // A reader (the textfile collector) sees the old file or the new one, never half of one.
    QSaveFile file(output);
    // The order matters: commit() puts the new content in place of the old file. A failed open or
    // a short write skips it, and QSaveFile then discards its temporary file and leaves an
    // existing target untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return fail(
            kExitFailure,
            QStringLiteral("%1 could not be written: %2").arg(QDir::toNativeSeparators(output), file.errorString()));
    return kExitSuccess;
}
