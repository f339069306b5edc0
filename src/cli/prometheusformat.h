#pragma once

#include "core/records.h"

#include <QByteArray>
#include <QList>
#include <QString>

class Client;

// What a scan measured besides its devices.
struct ScanFigures {
    double durationSeconds = 0;
    // Answers the scan did not list: beyond the devices a scan keeps, or beyond what one address may answer for.
    qsizetype answersLeftOut = 0;
};

// The answers the last scan of `client` left out; the one place that counts them.
qsizetype answersLeftOut(const Client& client);

// A label value as the Prometheus text format writes it: backslash, double quote and line feed escaped.
QString prometheusLabelValue(const QString& value);

// The scan in the Prometheus text exposition format, for node_exporter's textfile collector: one
// kelvora_device_info series per device, the devices per family (every catalog family, also at 0), the scan's
// duration and the answers it left out.
QByteArray prometheusText(const QList<Device_t>& devices, const ScanFigures& figures);
