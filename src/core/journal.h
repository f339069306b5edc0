#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The journal of every configuration change and firmware update, from the window and the command line alike: one
// JSON object a line in $XDG_STATE_HOME/kelvora/journal.jsonl, each line flushed to disk before append returns.
namespace journal {

enum class Action {
    Configuration,  // an address, mask, gateway or DHCP change sent to a device
    FirmwareUpdate, // a firmware update of a device
};

enum class Result {
    Succeeded,
    Failed,
    Skipped, // nothing was sent, e.g. the device already had what was asked
};

// A device's values on one side of the change; an empty text is a value not known or not part of the change.
struct DeviceValues {
    QString ip;
    QString netmask;
    QString gateway;
    QString dhcp; // "1" or "0" as Device_t has it; anything else is written as not known
    QString firmware;

    bool isEmpty() const;
    friend bool operator==(const DeviceValues& a, const DeviceValues& b);
};

// The firmware file of an update.
struct FileFacts {
    QString name; // without its folders
    qint64 size = -1;
    QString sha256; // lower-case hexadecimal

    bool isEmpty() const { return name.isEmpty() && size < 0 && sha256.isEmpty(); }
};

// Name, size and SHA-256 of a file, read in pieces; nullopt with the reason when it cannot be read.
std::optional<FileFacts> describeFile(const QString& path, QString* why = nullptr);

struct Entry {
    // Filled by Journal::append when left empty.
    QDateTime time; // UTC
    QString user;
    QString host;
    QString program;
    QString version;

    Action action = Action::Configuration;
    QString mac;
    QString model; // the device's group, as the device list shows it
    QString serialNumber;
    DeviceValues before;
    DeviceValues after;
    FileFacts file;
    Result result = Result::Succeeded;
    QString reason; // why it failed or was skipped; one line

    QJsonObject toJson() const;
    // nullopt for an object that is no entry (no time or no action).
    static std::optional<Entry> fromJson(const QJsonObject& object);
    friend bool operator==(const Entry& a, const Entry& b);
};

QString actionName(Action action);
QString resultName(Result result);

// "$XDG_STATE_HOME/kelvora", or "~/.local/state/kelvora" when the variable is unset or not an absolute path.
QString defaultFolder();
inline constexpr char kFileName[] = "journal.jsonl";

struct Options {
    QString folder = defaultFolder();
    // Before a line would take the file past this size it becomes journal.jsonl.1 (and .1 becomes .2, ...).
    qint64 rotateBytes = 4 * 1024 * 1024;
    // Rotated files kept besides the current one; older ones are deleted.
    int keepFiles = 4;
    // How long append waits for another program's append to finish before it writes without the lock.
    int lockWaitMs = 250;
};

// Appends entries. One per program run (the window keeps one, the command line one per command): the first
// failure to write is told once through the warning function and later failures are silent; the work goes on
// either way. Safe to call from several threads; several programs may append to one file at once, each line
// written whole by one write.
class Journal {
public:
    Journal(QString program, Options options = {});
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Called once, with a sentence in plain words, at the first entry that cannot be written.
    void setWarning(std::function<void(const QString&)> warning);
    // A secret (the bridge's setup password) that must never reach the file: it is cut out of every text.
    // The built-in default password is always cut out.
    void addSecret(const QString& secret);

    // Writes the entry as one line and flushes it to disk; false when it could not (the warning says why).
    bool append(Entry entry);

    QString path() const;
    const Options& options() const { return m_options; }

private:
    bool openFiles(QString* why);
    void closeFile();
    bool write(const QByteArray& line, QString* why);
    QString withoutSecrets(QString text) const;

    QString m_program;
    Options m_options;
    QString m_user;
    QString m_host;
    std::function<void(const QString&)> m_warning;
    QStringList m_secrets;
    bool m_warned = false;
    // Kept open between entries, reopened when another program has rotated the file.
    int m_fileFd = -1;
    int m_lockFd = -1;
    mutable QMutex m_mutex;
};

// The line an entry is written as, without its line end.
QByteArray entryLine(const Entry& entry);

// A MAC text as the filter compares it: without colons, dashes and spaces, in upper case.
QString normalizedMac(const QString& mac);

struct Filter {
    std::optional<QDateTime> since; // entries at or after this time
    QString mac;                    // entries of this device (case and separators aside)

    bool matches(const Entry& entry) const;
};

struct Reading {
    QList<Entry> entries;    // oldest first, across the rotated files
    int unreadableLines = 0; // lines that are no entry, e.g. cut short by a full disk
    QString error;           // why the journal could not be read at all; empty for a journal not written yet
};

Reading read(const Options& options, const Filter& filter = {});

// The entries as a JSON array of the objects as written, or as CSV with a header line.
QByteArray toJsonArray(const QList<Entry>& entries);
QStringList csvColumns();
QStringList csvRow(const Entry& entry);
QByteArray toCsv(const QList<Entry>& entries, const QByteArray& lineEnd = QByteArrayLiteral("\r\n"));
// "10.77.0.11, 255.255.255.0, 10.77.0.254, DHCP off" or "firmware 1.4.2": what the values hold.
QString valuesText(const DeviceValues& values);
// "<before> -> <after>", and the file's name for an update.
QString changeText(const Entry& entry);
// "succeeded", or "failed: <reason>".
QString resultText(const Entry& entry);

} // namespace journal
