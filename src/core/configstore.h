#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

namespace ConfigDefaults {
inline constexpr int scanTimeMs = 200;
inline constexpr bool sendUnicast = false;
inline constexpr char startIp[] = "192.168.0.1";
inline constexpr char endIp[] = "192.168.0.254";
inline constexpr int threadCount = 10;
inline constexpr int waitWrittenMs = 1000;
inline constexpr int waitReadMs = 1000;
inline constexpr int waitConnectedMs = 1000;
inline constexpr int updateTimeoutMs = 120000;
inline constexpr bool manualIp = false;
inline constexpr char theme[] = "System";
} // namespace ConfigDefaults

// The colour schemes the View menu offers; "System" follows the desktop.
inline const QStringList kThemeNames{QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")};

// The folder the INI file lives in: the user's configuration folder followed by MIRAvox/Kelvora.
QString defaultConfigFolder();

// Opens "<folder>/kelvoraConfig.ini", creating the folder and every missing key with its default.
std::unique_ptr<QSettings> loadSettings(const QString& folder = defaultConfigFolder());

int readScanTime(const QSettings& settings);
bool readSendUnicast(const QSettings& settings);
QHostAddress readStartIp(const QSettings& settings);
QHostAddress readEndIp(const QSettings& settings);
int readThreadCount(const QSettings& settings);
int readWaitWritten(const QSettings& settings);
int readWaitRead(const QSettings& settings);
int readWaitConnected(const QSettings& settings);
int readUpdateTimeout(const QSettings& settings);
bool readManualIp(const QSettings& settings);
QString readFirmwareDir(const QSettings& settings);
// The DSP boot image file chosen by the user; empty for the built-in one. Absent from a new file.
QString readDspBootImage(const QSettings& settings);
// One of kThemeNames; "System" for anything else.
QString readTheme(const QSettings& settings);

// Each write drops a value outside its accepted range, or equal to the current read value, silently.
void writeScanTime(QSettings& settings, int ms);
void writeSendUnicast(QSettings& settings, bool enabled);
void writeStartIp(QSettings& settings, const QHostAddress& address);
void writeEndIp(QSettings& settings, const QHostAddress& address);
void writeThreadCount(QSettings& settings, int count);
void writeWaitWritten(QSettings& settings, int ms);
void writeWaitRead(QSettings& settings, int ms);
void writeWaitConnected(QSettings& settings, int ms);
void writeUpdateTimeout(QSettings& settings, int ms);
void writeManualIp(QSettings& settings, bool enabled);
// Takes the path of a chosen firmware file and stores the folder that holds it.
void writeFirmwareDir(QSettings& settings, const QString& firmwareFilePath);
// Any path is kept (it is checked when an update needs it); an empty one means the built-in image.
void writeDspBootImage(QSettings& settings, const QString& path);
void writeTheme(QSettings& settings, const QString& theme);
