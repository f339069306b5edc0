/*
 * Keeps the scan, TCP, update and view options in an INI file under fixed keys. loadSettings comes
 * first: it opens the file and fills in missing keys. Numbers, addresses, the theme and the
 * firmware folder fall back to a default when the stored text is unusable, while booleans fall
 * back to false. Writers compare a new value with what the matching reader returns, not with the
 * raw text, so writing the value already in effect leaves the file as it is.
 */
#include "core/configstore.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

// The part before the slash becomes the section in the INI file. Renaming a key orphans the value
// users have stored: the next load finds the new key missing and writes its default.
const QString kScanTime = QStringLiteral("scan/scanTime");
const QString kSendUnicast = QStringLiteral("scan/sendUnicast");
const QString kStartIp = QStringLiteral("scan/startIp");
const QString kEndIp = QStringLiteral("scan/endIp");
const QString kThreadCount = QStringLiteral("tcp/nThreads");
const QString kWaitWritten = QStringLiteral("tcp/waitWritten");
const QString kWaitRead = QStringLiteral("tcp/waitRead");
const QString kWaitConnected = QStringLiteral("tcp/waitConnected");
const QString kUpdateTimeout = QStringLiteral("update/timeout");
const QString kManualIp = QStringLiteral("update/manualIp");
const QString kFirmwareDir = QStringLiteral("update/fwDefaultDir");
const QString kDspBootImage = QStringLiteral("tcp/dspBootImage");
const QString kTheme = QStringLiteral("view/theme");
const QString kLargePictures = QStringLiteral("view/largePictures");

// A missing, empty or non-numeric text, or a number too large for int, gives the fallback. Ranges
// are applied on writing only, so a number edited into the file by hand is returned as it stands.
int readInt(const QSettings& settings, const QString& key, int fallback) {
    bool ok = false;
    const int value = settings.value(key).toString().toInt(&ok);
    return ok ? value : fallback;
}

// QVariant turns any non-empty text except "0" and "false" into true; a stored "maybe" is unusable, not true.
bool readBool(const QSettings& settings, const QString& key) {
    const QString text = settings.value(key).toString().trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1");
}

QHostAddress readAddress(const QSettings& settings, const QString& key, const QHostAddress& fallback) {
    QHostAddress address;
    if (address.setAddress(settings.value(key).toString()))
        return address;
    return fallback;
}

void writeInt(QSettings& settings, const QString& key, int value, int fallback, int min, int max) {
    // A value out of range is dropped, not clamped, so the earlier setting stays in effect.
    if (value >= min && value <= max && value != readInt(settings, key, fallback))
        settings.setValue(key, value);
}

void writeBool(QSettings& settings, const QString& key, bool value) {
    if (value != readBool(settings, key))
        settings.setValue(key, value);
}

void writeAddress(QSettings& settings, const QString& key, const QHostAddress& address, const QHostAddress& fallback) {
    // A null address would be stored as an empty text and silently read back as the default.
    if (address.isNull() || address.isLoopback() || address == QHostAddress(QHostAddress::Broadcast))
        return;
    if (address != readAddress(settings, key, fallback))
        settings.setValue(key, address.toString());
}

// One default-built object of each options type supplies both the values for a new file and the
// fallbacks on reading, so a default is changed in the options type and not here.
const ScanOptions kScanDefaults;
const UpdateOptions kUpdateDefaults;

} // namespace

QString defaultConfigFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

std::unique_ptr<QSettings> loadSettings(const QString& folder) {
    QDir().mkpath(folder);
    auto settings = std::make_unique<QSettings>(folder + QStringLiteral("/kelvoraConfig.ini"), QSettings::IniFormat);

    const auto setDefault = [&settings](const QString& key, const QVariant& value) {
        // An existing key is left alone even when its value is unusable; the readers deal with
        // that each time.
        if (!settings->contains(key))
            settings->setValue(key, value);
    };
    setDefault(kScanTime, kScanDefaults.scanTimeMs);
    setDefault(kSendUnicast, kScanDefaults.sendUnicast);
    // Addresses are stored as text because readAddress parses text.
    setDefault(kStartIp, kScanDefaults.startIp.toString());
    setDefault(kEndIp, kScanDefaults.endIp.toString());
    setDefault(kThreadCount, kScanDefaults.threadCount);
    setDefault(kWaitWritten, kScanDefaults.waitWrittenMs);
    setDefault(kWaitRead, kScanDefaults.waitReadMs);
    setDefault(kWaitConnected, kScanDefaults.waitConnectedMs);
    setDefault(kUpdateTimeout, kUpdateDefaults.timeoutMs);
    setDefault(kManualIp, ConfigDefaults::manualIp);
    // The same folder that readFirmwareDir falls back to, so a new file and a vanished folder lead
    // to the same place.
    setDefault(kFirmwareDir, QDir::homePath());
    setDefault(kTheme, QString::fromLatin1(ConfigDefaults::theme));
    setDefault(kLargePictures, ConfigDefaults::largePictures);
    return settings;
}

ScanOptions readScanOptions(const QSettings& settings) {
    // Starting from default-built options means that a field the store does not keep still has its
    // default.
    ScanOptions options;
    options.scanTimeMs = readScanTime(settings);
    options.sendUnicast = readSendUnicast(settings);
    options.startIp = readStartIp(settings);
    options.endIp = readEndIp(settings);
    options.threadCount = readThreadCount(settings);
    options.waitWrittenMs = readWaitWritten(settings);
    options.waitReadMs = readWaitRead(settings);
    options.waitConnectedMs = readWaitConnected(settings);
    return options;
}

UpdateOptions readUpdateOptions(const QSettings& settings) {
    UpdateOptions options;
    options.timeoutMs = readUpdateTimeout(settings);
    return options;
}

int readScanTime(const QSettings& settings) {
    return readInt(settings, kScanTime, kScanDefaults.scanTimeMs);
}
bool readSendUnicast(const QSettings& settings) {
    return readBool(settings, kSendUnicast);
}
QHostAddress readStartIp(const QSettings& settings) {
    return readAddress(settings, kStartIp, kScanDefaults.startIp);
}
QHostAddress readEndIp(const QSettings& settings) {
    return readAddress(settings, kEndIp, kScanDefaults.endIp);
}
int readThreadCount(const QSettings& settings) {
    return readInt(settings, kThreadCount, kScanDefaults.threadCount);
}
int readWaitWritten(const QSettings& settings) {
    return readInt(settings, kWaitWritten, kScanDefaults.waitWrittenMs);
}
int readWaitRead(const QSettings& settings) {
    return readInt(settings, kWaitRead, kScanDefaults.waitReadMs);
}
int readWaitConnected(const QSettings& settings) {
    return readInt(settings, kWaitConnected, kScanDefaults.waitConnectedMs);
}
int readUpdateTimeout(const QSettings& settings) {
    return readInt(settings, kUpdateTimeout, kUpdateDefaults.timeoutMs);
}
bool readManualIp(const QSettings& settings) {
    return readBool(settings, kManualIp);
}

QString readFirmwareDir(const QSettings& settings) {
    const QString folder = settings.value(kFirmwareDir).toString();
    // The folder may have been removed since it was stored. The home folder is then returned
    // without rewriting the key, so the stored folder is used again once it is back.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QDir::homePath();
}

void writeScanTime(QSettings& settings, int ms) {
    // Both ends of the range are accepted: 1 and 99000 are stored, 0 and 99001 are dropped. The
    // waits and the update timeout below go up to 999000.
    writeInt(settings, kScanTime, ms, kScanDefaults.scanTimeMs, 1, 99000);
}
void writeSendUnicast(QSettings& settings, bool enabled) {
    writeBool(settings, kSendUnicast, enabled);
}
void writeStartIp(QSettings& settings, const QHostAddress& address) {
    writeAddress(settings, kStartIp, address, kScanDefaults.startIp);
}
void writeEndIp(QSettings& settings, const QHostAddress& address) {
    writeAddress(settings, kEndIp, address, kScanDefaults.endIp);
}
void writeThreadCount(QSettings& settings, int count) {
    writeInt(settings, kThreadCount, count, kScanDefaults.threadCount, 1, 50);
}
void writeWaitWritten(QSettings& settings, int ms) {
    writeInt(settings, kWaitWritten, ms, kScanDefaults.waitWrittenMs, 1, 999000);
}
void writeWaitRead(QSettings& settings, int ms) {
    writeInt(settings, kWaitRead, ms, kScanDefaults.waitReadMs, 1, 999000);
}
void writeWaitConnected(QSettings& settings, int ms) {
    writeInt(settings, kWaitConnected, ms, kScanDefaults.waitConnectedMs, 1, 999000);
}
void writeUpdateTimeout(QSettings& settings, int ms) {
    writeInt(settings, kUpdateTimeout, ms, kUpdateDefaults.timeoutMs, 1, 999000);
}
void writeManualIp(QSettings& settings, bool enabled) {
    writeBool(settings, kManualIp, enabled);
}

void writeFirmwareDir(QSettings& settings, const QString& firmwareFilePath) {
    if (firmwareFilePath.isEmpty())
        return;
    // For /data/fw/a.bin this is /data/fw. A relative path is resolved against the current
    // directory. Only the folder has to exist, not the file.
    const QString folder = QFileInfo(firmwareFilePath).absolutePath();
    if (!folder.isEmpty() && QFileInfo(folder).isDir() && folder != readFirmwareDir(settings))
        settings.setValue(kFirmwareDir, folder);
}

QString readDspBootImage(const QSettings& settings) {
    // A missing key reads as an empty text, which is why loadSettings needs no default for it.
    return settings.value(kDspBootImage).toString().trimmed();
}

void writeDspBootImage(QSettings& settings, const QString& path) {
    const QString trimmed = path.trimmed();
    if (trimmed == readDspBootImage(settings))
        return;
    // Removing the key brings the file back to the state of a new one, where the key is absent; an
    // empty text would read the same.
    if (trimmed.isEmpty())
        settings.remove(kDspBootImage);
    else
        settings.setValue(kDspBootImage, trimmed);
}

QString readTheme(const QSettings& settings) {
    const QString theme = settings.value(kTheme).toString();
    // The comparison is case-sensitive, so a stored "dark" reads as the default theme.
    return kThemeNames.contains(theme) ? theme : QString::fromLatin1(ConfigDefaults::theme);
}

void writeTheme(QSettings& settings, const QString& theme) {
    if (kThemeNames.contains(theme) && theme != readTheme(settings))
        settings.setValue(kTheme, theme);
}

bool readLargePictures(const QSettings& settings) {
    return readBool(settings, kLargePictures);
}

void writeLargePictures(QSettings& settings, bool large) {
    writeBool(settings, kLargePictures, large);
}
