#pragma once

#include <QFile>
#include <QString>

#include <thread>

// What else the machine was doing while a benchmark measured: "load 3.21 3.80 4.02 on 15 cores".
inline QString machineLoad() {
    QFile file(QStringLiteral("/proc/loadavg"));
    const QString averages = file.open(QIODevice::ReadOnly)
                                 ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                 : QStringLiteral("unknown");
    return QStringLiteral("load %1 on %2 cores").arg(averages).arg(std::thread::hardware_concurrency());
}
