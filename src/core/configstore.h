#pragma once

#include "core/options.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

// The defaults of the keys that no procedure's options hold; those of the others are the options' own.
namespace ConfigDefaults {
inline constexpr bool manualIp = false;
inline constexpr char theme[] = "System";
inline constexpr bool largePictures = false;
} // namespace ConfigDefaults

// The colour schemes the View menu offers; "System" follows the desktop.
inline const QStringList kThemeNames{QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")};

// The folder the INI file lives in: the user's configuration folder followed by MIRAvox/Kelvora.
QString defaultConfigFolder();

// Opens "<folder>/kelvoraConfig.ini", creating the folder and every missing key with its default.
std::unique_ptr<QSettings> loadSettings(const QString& folder = defaultConfigFolder());

// Every value of a procedure's options that the store keeps, read as the per-key operations below read it.
ScanOptions readScanOptions(const QSettings& settings);
UpdateOptions readUpdateOptions(const QSettings& settings);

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
// The device list's large pictures (View → Large Pictures) instead of the small ones.
bool readLargePictures(const QSettings& settings);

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
void writeLargePictures(QSettings& settings, bool large);
