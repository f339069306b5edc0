#pragma once

#include "core/firmwaredurations.h"
#include "testsupport/hexwriter.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

// The simulator's serial bridges as the tests see them: short waits, the state each bridge writes into
// KELVORA_BRIDGE_STATE, and DSP firmware files with the flash they must leave.
namespace bridgetest {

// Short waits, each still longer than what the simulated part needs (pages take 20 ms, an erase 100 ms); the
// waits of the other procedures stay as given. The page pause leaves a slow simulator (under TSan, on a loaded
// machine) the time to read a page's last packet apart from the next page: read together, the next page is lost
// as a busy DSP loses it.
inline FirmwareDurations fastDurations(FirmwareDurations d = {}) {
    d.bridgeSettleSteps = 1;
    d.bridgeSettleStepMs = 50;
    d.setupConnectMs = 2000;
    d.setupTextPauseMs = 5;
    d.setupQuietMs = 150;
    d.setupSavePauseMs = 50;
    d.setupPromptTotalMs = 20000;
    d.gpioConnectMs = 2000;
    d.gpioCommandPauseMs = 5;
    d.gpioAnswerMs = 500;
    d.bootConnectAttempts = 3;
    d.bootConnectMs = 2000;
    d.bootConnectPauseMs = 50;
    d.bootConnectTotalMs = 6000;
    d.bootSettleMs = 20;
    d.autobaudAnswerMs = 500;
    d.imageAnswerMs = 100;
    d.drainQuietMs = 150;
    d.writtenMs = 5000;
    d.disconnectMs = 500;
    d.programConnectMs = 2000;
    d.eraseSettleMs = 20;
    d.replyFirstWaitMs = 500;
    d.eraseQuietMs = 300;
    d.pagePauseMs = 200;
    return d;
}

// Each bridge writes into a folder named after its MAC without separators.
inline QString stateFile(QString mac, const QString& name) {
    mac.remove(QLatin1Char(':')).remove(QLatin1Char('-'));
    return qEnvironmentVariable("KELVORA_BRIDGE_STATE") + QLatin1Char('/') + mac.toUpper() + QLatin1Char('/') + name;
}

inline QByteArray readState(const QString& mac, const QString& name) {
    QFile file(stateFile(mac, name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QJsonObject readJson(const QString& mac, const QString& name) {
    return QJsonDocument::fromJson(readState(mac, name)).object();
}

inline constexpr quint32 kFlashFirstWord = 0x3E8000;
inline constexpr int kFlashBytes = 0x11000 * 2;

inline QByteArray pattern(int size, int seed) {
    QByteArray data;
    for (int i = 0; i < size; ++i)
        data.append(char((seed * 71 + i * 13 + i / 256) & 0xFF));
    return data;
}

// Two blocks, the second across a 64 Ki-word boundary, and the flash as the DSP must hold them.
struct Firmware {
    QList<QPair<quint32, QByteArray>> blocks;
    QString path;
    QByteArray flash() const {
        QByteArray image(kFlashBytes, char(0xFF));
        for (const auto& [word, data] : blocks)
            image.replace(qsizetype(word - kFlashFirstWord) * 2, data.size(), data);
        return image;
    }
};

inline Firmware writeFirmware(const QString& path, int seed) {
    Firmware firmware;
    firmware.blocks = {{0x3E8000, pattern(1500, seed)}, {0x3EFF80, pattern(700, seed + 1)}};
    firmware.path = path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(hexwriter::file(firmware.blocks)) <= 0)
        qFatal("cannot write %s", qPrintable(path));
    return firmware;
}

} // namespace bridgetest
