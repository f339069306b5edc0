/*
 * Keeps a journal of device changes and firmware updates, one JSON object per line in a file
 * rotated by size, and reads it back. Journal::append fills in missing fields, hides secrets and
 * cuts long texts, then passes the line to Journal::write, which makes sure its open file is still
 * the current one, rotates when needed and syncs the line to disk. A separate lock file keeps
 * programs that share the folder from rotating at the same time. The free function read goes from
 * the oldest rotated file to the current one, and the remaining functions turn entries into text,
 * JSON or CSV.
 */
#include "core/journal.h"

#include "core/csv.h"
#include "core/secretstore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace journal {

namespace {

// Longer texts (a device's or a log's) are cut: an entry stays a line a person can read.
constexpr qsizetype kMaxTextLength = 2000;
// A line longer than this is no entry of ours; reading skips it rather than holding it.
constexpr qint64 kMaxLineBytes = 1024 * 1024;
// flock has no time limit of its own, so the lock is tried again at this interval.
constexpr int kLockPollMs = 2;
const QString kHidden = QStringLiteral("********");

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The name of the effective user, or the user number as text when no name is found. getpwuid_r can
// return 0 and still leave found null, so both are checked. sysconf may give -1 for no fixed
// limit, and then 16384 bytes are taken.
QString userName() {
    const uid_t uid = ::geteuid();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    QByteArray buffer(size > 0 ? int(size) : 16384, Qt::Uninitialized);
    passwd record{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &record, buffer.data(), size_t(buffer.size()), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

// Index 0 is the file being written and 1 the one rotated last; a higher number is older.
QString rotatedPath(const QString& folder, int index) {
    const QString base = QDir(folder).filePath(QString::fromLatin1(kFileName));
    return index == 0 ? base : base + QLatin1Char('.') + QString::number(index);
}

// Moves each file up by one number, from the highest down, so that none overwrites one not yet
// moved. With keepFiles 3, number 3 is deleted, 2 becomes 3, 1 becomes 2 and the current file
// becomes 1. With keepFiles 0 the loop does not run and the current file itself is deleted. A
// number not in use just fails to rename. The caller holds the lock and has closed its descriptor.
void rotate(const Options& options) {
    const QByteArray oldest = QFile::encodeName(rotatedPath(options.folder, std::max(options.keepFiles, 0)));
    ::unlink(oldest.constData());
    for (int index = options.keepFiles - 1; index >= 0; --index) {
        const QByteArray from = QFile::encodeName(rotatedPath(options.folder, index));
        const QByteArray to = QFile::encodeName(rotatedPath(options.folder, index + 1));
        ::rename(from.constData(), to.constData());
    }
}

// Waits at most waitMs for the lock; false when another program keeps it longer.
bool lockWithin(int fd, int waitMs) {
    // The first try comes before any wait, so a waitMs of 0 tries once; with 5 there are tries
    // after 0, 2, 4 and 6 ms of sleep.
    for (int waited = 0;; waited += kLockPollMs) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        // A lock held elsewhere or a signal is worth another try; other errors do not pass by
        // waiting.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (waited >= waitMs)
            return false;
        QThread::msleep(kLockPollMs);
    }
}

// Leaves out empty values, so a missing key means that the value is not known. dhcp becomes true
// or false, and a text other than "1" or "0" is left out as well. valuesOfJson is the reverse and
// gives an empty text for a missing key.
QJsonObject valuesJson(const DeviceValues& values) {
    QJsonObject object;
    const auto put = [&object](const char* key, const QString& value) {
        if (!value.isEmpty())
            object.insert(QLatin1String(key), value);
    };
    put("ip", values.ip);
    put("netmask", values.netmask);
    put("gateway", values.gateway);
    if (values.dhcp == QLatin1String("1") || values.dhcp == QLatin1String("0"))
        object.insert(QLatin1String("dhcp"), values.dhcp == QLatin1String("1"));
    put("firmware", values.firmware);
    return object;
}

DeviceValues valuesOfJson(const QJsonObject& object) {
    DeviceValues values;
    values.ip = object.value(QLatin1String("ip")).toString();
    values.netmask = object.value(QLatin1String("netmask")).toString();
    values.gateway = object.value(QLatin1String("gateway")).toString();
    const QJsonValue dhcp = object.value(QLatin1String("dhcp"));
    if (dhcp.isBool())
        values.dhcp = dhcp.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    values.firmware = object.value(QLatin1String("firmware")).toString();
    return values;
}

QString dhcpText(const QString& dhcp) {
    if (dhcp == QLatin1String("1"))
        return QStringLiteral("on");
    if (dhcp == QLatin1String("0"))
        return QStringLiteral("off");
    return QString();
}

} // namespace

bool DeviceValues::isEmpty() const {
    return ip.isEmpty() && netmask.isEmpty() && gateway.isEmpty() && dhcp.isEmpty() && firmware.isEmpty();
}

bool operator==(const DeviceValues& a, const DeviceValues& b) {
    return a.ip == b.ip && a.netmask == b.netmask && a.gateway == b.gateway && a.dhcp == b.dhcp &&
           a.firmware == b.firmware;
}

// A new field of Entry has to be added here too, or entries that differ only in it count as equal.
bool operator==(const Entry& a, const Entry& b) {
    return a.time == b.time && a.user == b.user && a.host == b.host && a.program == b.program &&
           a.version == b.version && a.action == b.action && a.mac == b.mac && a.model == b.model &&
           a.serialNumber == b.serialNumber && a.before == b.before && a.after == b.after &&
           a.file.name == b.file.name && a.file.size == b.file.size && a.file.sha256 == b.file.sha256 &&
           a.result == b.result && a.reason == b.reason;
}

std::optional<FileFacts> describeFile(const QString& path, QString* why) {
    QFile file(path);
    const QFileInfo info(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = info.isFile() ? file.errorString() : QStringLiteral("no such file");
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the open file to its end in pieces, so a large image is not held in memory.
    if (!hash.addData(&file)) {
        if (why)
            *why = file.errorString();
        return std::nullopt;
    }
    return FileFacts{info.fileName(), file.size(), QString::fromLatin1(hash.result().toHex())};
}

// The journal stores these names and Entry::fromJson compares with them, as with those of
// resultName: after a change of a name, entries already written with the old one are no longer
// read.
QString actionName(Action action) {
    switch (action) {
    case Action::Configuration:
        return QStringLiteral("configuration");
    case Action::FirmwareUpdate:
        return QStringLiteral("firmware-update");
    }
    return QString();
}

QString resultName(Result result) {
    switch (result) {
    case Result::Succeeded:
        return QStringLiteral("succeeded");
    case Result::Failed:
        return QStringLiteral("failed");
    case Result::Skipped:
        return QStringLiteral("skipped");
    }
    return QString();
}

QJsonObject Entry::toJson() const {
    QJsonObject object;
    object.insert(QLatin1String("time"), time.toUTC().toString(Qt::ISODateWithMs));
    object.insert(QLatin1String("user"), user);
    object.insert(QLatin1String("host"), host);
    object.insert(QLatin1String("program"), program);
    object.insert(QLatin1String("version"), version);
    object.insert(QLatin1String("action"), actionName(action));
    object.insert(QLatin1String("mac"), mac);
    object.insert(QLatin1String("model"), model);
    object.insert(QLatin1String("serialNumber"), serialNumber);
    object.insert(QLatin1String("before"), valuesJson(before));
    object.insert(QLatin1String("after"), valuesJson(after));
    if (!file.isEmpty()) {
        QJsonObject facts;
        facts.insert(QLatin1String("name"), file.name);
        // A negative size means not known; fromJson gives -1 back when the key is missing.
        if (file.size >= 0)
            facts.insert(QLatin1String("size"), file.size);
        facts.insert(QLatin1String("sha256"), file.sha256);
        object.insert(QLatin1String("file"), facts);
    }
    object.insert(QLatin1String("result"), resultName(result));
    object.insert(QLatin1String("reason"), reason);
    return object;
}

// Refuses an entry whose time, action or result cannot be understood. Other texts that are missing
// or of another JSON type become empty, so an entry with fewer keys can still be read.
std::optional<Entry> Entry::fromJson(const QJsonObject& object) {
    Entry entry;
    entry.time = QDateTime::fromString(object.value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
    if (!entry.time.isValid())
        return std::nullopt;
    entry.time = entry.time.toUTC();
    const QString action = object.value(QLatin1String("action")).toString();
    if (action == actionName(Action::Configuration))
        entry.action = Action::Configuration;
    else if (action == actionName(Action::FirmwareUpdate))
        entry.action = Action::FirmwareUpdate;
    else
        return std::nullopt;
    const QString result = object.value(QLatin1String("result")).toString();
    for (const Result candidate : {Result::Succeeded, Result::Failed, Result::Skipped}) {
        if (result == resultName(candidate))
            entry.result = candidate;
    }
    // Without a matching candidate, the name of entry.result differs from the text read, and the
    // entry is refused.
    if (result != resultName(entry.result))
        return std::nullopt;
    entry.user = object.value(QLatin1String("user")).toString();
    entry.host = object.value(QLatin1String("host")).toString();
    entry.program = object.value(QLatin1String("program")).toString();
    entry.version = object.value(QLatin1String("version")).toString();
    entry.mac = object.value(QLatin1String("mac")).toString();
    entry.model = object.value(QLatin1String("model")).toString();
    entry.serialNumber = object.value(QLatin1String("serialNumber")).toString();
    entry.before = valuesOfJson(object.value(QLatin1String("before")).toObject());
    entry.after = valuesOfJson(object.value(QLatin1String("after")).toObject());
    const QJsonObject file = object.value(QLatin1String("file")).toObject();
    entry.file.name = file.value(QLatin1String("name")).toString();
    // The number passes through a double, which is exact for whole numbers up to 2 to the power of
    // 53.
    entry.file.size = file.contains(QLatin1String("size")) ? qint64(file.value(QLatin1String("size")).toDouble()) : -1;
    entry.file.sha256 = file.value(QLatin1String("sha256")).toString();
    entry.reason = object.value(QLatin1String("reason")).toString();
    return entry;
}

// The compact form has no line breaks, and those inside texts are escaped, so an entry is one
// line. append adds the line feed.
QByteArray entryLine(const Entry& entry) {
    return QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact);
}

// An XDG_STATE_HOME that is unset or relative is ignored, and .local/state in the home folder
// takes its place.
QString defaultFolder() {
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    const QString base = QDir::isAbsolutePath(state) ? state : QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(base + QStringLiteral("/kelvora"));
}

// User and host are looked up once and serve all entries that do not bring their own. The default
// setup password counts as a secret from the start; further ones come through addSecret.
Journal::Journal(QString program, Options options)
    : m_program(std::move(program))
    , m_options(std::move(options))
    , m_user(userName())
    , m_host(QSysInfo::machineHostName()) {
    addSecret(SetupPasswordStore::defaultPassword());
}

// append calls this function while it holds m_mutex, so the function should return soon and not
// call back into the same journal.
void Journal::setWarning(std::function<void(const QString&)> warning) {
    QMutexLocker locker(&m_mutex);
    m_warning = std::move(warning);
}

void Journal::addSecret(const QString& secret) {
    QMutexLocker locker(&m_mutex);
    // An empty secret must stay out: replacing an empty text would put kHidden between all
    // characters.
    if (!secret.isEmpty() && !m_secrets.contains(secret))
        m_secrets.append(secret);
}

QString Journal::path() const {
    return rotatedPath(m_options.folder, 0);
}

// Called with m_mutex held, which guards m_secrets. The secrets are replaced before the cut; the
// other way round, a secret lying across the limit would leave its first part in the text.
QString Journal::withoutSecrets(QString text) const {
    for (const QString& secret : m_secrets)
        text.replace(secret, kHidden);
    if (text.size() > kMaxTextLength)
        text = text.left(kMaxTextLength) + QStringLiteral("…");
    return text;
}

// Works on its own copy of the entry, and the mutex lets several threads share one Journal.
// Returns false when the line could not be written; only the first failure gives a warning, so a
// full disk does not repeat it for each device.
bool Journal::append(Entry entry) {
    QMutexLocker locker(&m_mutex);
    if (!entry.time.isValid())
        entry.time = QDateTime::currentDateTimeUtc();
    if (entry.user.isEmpty())
        entry.user = m_user;
    if (entry.host.isEmpty())
        entry.host = m_host;
    if (entry.program.isEmpty())
        entry.program = m_program;
    if (entry.version.isEmpty())
        entry.version = QStringLiteral(KELVORA_VERSION);
    // dhcp needs no replacing here, since valuesJson writes it only as true or false. A new text
    // field of Entry belongs in this list.
    for (QString* text :
         {&entry.user, &entry.host, &entry.program, &entry.version, &entry.mac, &entry.model, &entry.serialNumber,
          &entry.before.ip, &entry.before.netmask, &entry.before.gateway, &entry.before.firmware, &entry.after.ip,
          &entry.after.netmask, &entry.after.gateway, &entry.after.firmware, &entry.file.name, &entry.reason})
        *text = withoutSecrets(*text);

    QString why;
    if (write(entryLine(entry) + '\n', &why))
        return true;
    if (!m_warned) {
        m_warned = true;
        if (m_warning)
            m_warning(QStringLiteral("The journal %1 cannot be written (%2); changes and updates go on without it.")
                          .arg(QDir::toNativeSeparators(path()), why));
    }
    return false;
}

Journal::~Journal() {
    for (const int fd : {m_fileFd, m_lockFd}) {
        if (fd >= 0)
            ::close(fd);
    }
}

// Makes a missing folder, opens the lock file once and the journal anew. m_fileFd must be -1 on
// entry, or the old descriptor would be lost. A lock file that cannot be opened is no failure:
// write then goes on without the lock and does not rotate.
bool Journal::openFiles(QString* why) {
    const QString& folder = m_options.folder;
    if (!QFileInfo(folder).isDir()) {
        // Only its owner reads what was changed where.
        if (!QDir().mkpath(folder)) {
            *why = QStringLiteral("its folder cannot be made");
            return false;
        }
        // Only a folder made here gets these permissions; one that already exists keeps its own.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // A lock file of its own: the journal itself is renamed under a waiting writer by a rotation.
    if (m_lockFd < 0) {
        const QByteArray lockPath = QFile::encodeName(QDir(folder).filePath(QStringLiteral("journal.lock")));
        m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
    // Read and write: the last byte tells whether the file ends in a whole line.
    const QByteArray name = QFile::encodeName(path());
    // O_APPEND puts each write at the end the file has at that moment, also when other programs
    // have it open.
    m_fileFd = ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (m_fileFd < 0) {
        *why = systemError(errno);
        return false;
    }
    return true;
}

// The -1 makes the next write open the file again, so a failed write does not leave a bad
// descriptor in use. The lock file stays open.
void Journal::closeFile() {
    if (m_fileFd >= 0)
        ::close(m_fileFd);
    m_fileFd = -1;
}

// The order matters: the lock comes first, because the check of the file and its size hold only
// while no other program rotates. When the lock is not had in time, the line is still written but
// the file is not rotated, so it can grow past rotateBytes until a later write gets the lock.
bool Journal::write(const QByteArray& line, QString* why) {
    if (m_fileFd < 0 && !openFiles(why))
        return false;
    const bool locked = m_lockFd >= 0 && lockWithin(m_lockFd, m_options.lockWaitMs);
    const auto unlock = qScopeGuard([this, locked] {
        if (locked)
            ::flock(m_lockFd, LOCK_UN);
    });

    // Another program may have rotated the file since: write to the one the name stands for now.
    const QByteArray name = QFile::encodeName(path());
    struct stat status {};
    struct stat byName {};
    // A renamed file keeps its inode while the name leads to another file or to none. The device
    // is compared too, as inode numbers are unique only within one file system.
    if (::fstat(m_fileFd, &status) != 0 || ::stat(name.constData(), &byName) != 0 || byName.st_ino != status.st_ino ||
        byName.st_dev != status.st_dev) {
        closeFile();
        if (!openFiles(why) || ::fstat(m_fileFd, &status) != 0) {
            // openFiles gives its own reason; an empty one means that fstat failed.
            if (why->isEmpty())
                *why = systemError(errno);
            closeFile();
            return false;
        }
    }
    // Rotating without the lock could rename the file under another program's rotation.
    if (locked && status.st_size > 0 && status.st_size + line.size() > m_options.rotateBytes) {
        // The new line counts towards the size: with a limit of 1000, 900 bytes and a line of 200
        // rotate, 800 and 200 do not. An empty file is never rotated, so a line longer than the
        // limit still finds a place.
        closeFile();
        rotate(m_options);
        // status has to describe the new file, since its size is used below to find the last byte.
        if (!openFiles(why) || ::fstat(m_fileFd, &status) != 0) {
            closeFile();
            return false;
        }
    }
    QByteArray data = line;
    // A line cut short earlier (a full disk) must not swallow this one.
    char last = '\n';
    // The line feed put in front makes the cut piece a line of its own, which read counts as
    // unreadable, while the new entry stays whole.
    if (status.st_size > 0 && ::pread(m_fileFd, &last, 1, status.st_size - 1) == 1 && last != '\n')
        data.prepend('\n');
    // One call for the whole line with its line feed, so that with O_APPEND it stays in one piece
    // beside other writers.
    const ssize_t written = ::write(m_fileFd, data.constData(), size_t(data.size()));
    if (written != ssize_t(data.size())) {
        *why = written < 0 ? systemError(errno) : QStringLiteral("the disk took only part of the line");
        closeFile();
        return false;
    }
    // Success is reported only after the sync; when the sync fails, the line may still stand in
    // the file.
    if (::fdatasync(m_fileFd) != 0) {
        *why = systemError(errno);
        closeFile();
        return false;
    }
    return true;
}

// Makes spellings comparable: "00:1a-2b" and "001A2B" both give "001A2B". Other separators, such
// as dots, stay.
QString normalizedMac(const QString& mac) {
    QString bare;
    for (const QChar c : mac) {
        if (c != QLatin1Char(':') && c != QLatin1Char('-') && !c.isSpace())
            bare.append(c.toUpper());
    }
    return bare;
}

// An entry made exactly at since still matches. An empty mac matches every device; otherwise the
// whole address must be equal, not a part of it.
bool Filter::matches(const Entry& entry) const {
    if (since && entry.time < *since)
        return false;
    return mac.isEmpty() || normalizedMac(entry.mac) == normalizedMac(mac);
}

// Returns the entries in the order of the files and their lines, without sorting by time. A file
// or line that cannot be read does not stop the reading: lines are counted in unreadableLines, and
// error holds the last file that could not be opened.
Reading read(const Options& options, const Filter& filter) {
    Reading reading;
    // The rotated files, oldest first, then the current one.
    QList<int> indexes;
    const QString prefix = QString::fromLatin1(kFileName) + QLatin1Char('.');
    const QStringList names = QDir(options.folder).entryList({prefix + QLatin1Char('*')}, QDir::Files);
    for (const QString& fileName : names) {
        bool numbered = false;
        // Only a positive number after the dot marks a rotated file; other suffixes are passed
        // over. Files numbered above keepFiles are read as well.
        const int index = fileName.mid(prefix.size()).toInt(&numbered);
        if (numbered && index > 0)
            indexes.append(index);
    }
    // Sorted as numbers, so that 10 comes before 9 and 2, which an order by name would not give.
    std::sort(indexes.begin(), indexes.end(), std::greater<int>());
    indexes.append(0);

    for (const int index : std::as_const(indexes)) {
        QFile file(rotatedPath(options.folder, index));
        // No current file yet, or one renamed since the folder was listed, is not an error.
        if (!file.exists())
            continue;
        if (!file.open(QIODevice::ReadOnly)) {
            reading.error = QStringLiteral("%1 cannot be read: %2")
                                .arg(QDir::toNativeSeparators(file.fileName()), file.errorString());
            continue;
        }
        while (!file.atEnd()) {
            const QByteArray line = file.readLine(kMaxLineBytes);
            if (line.trimmed().isEmpty())
                continue;
            // readLine stops at kMaxLineBytes, so a piece without a line feed before the end of
            // the file is the start of a longer line. A last line without a line feed goes on to
            // the parser, as it may be a whole entry.
            if (!line.endsWith('\n') && !file.atEnd()) {
                // Longer than any entry: skip the rest of it.
                ++reading.unreadableLines;
                // Reads on piece by piece until one ends in a line feed; the long line counts
                // once, however many pieces it has.
                while (!file.atEnd() && !file.readLine(kMaxLineBytes).endsWith('\n')) {
                }
                continue;
            }
            const QJsonDocument document = QJsonDocument::fromJson(line);
            const std::optional<Entry> entry =
                document.isObject() ? Entry::fromJson(document.object()) : std::optional<Entry>();
            if (!entry) {
                ++reading.unreadableLines;
                continue;
            }
            if (filter.matches(*entry))
                reading.entries.append(*entry);
        }
    }
    return reading;
}

// For example "firmware 1.2 -> firmware 1.3, image.bin"; a side without values shows as "?".
QString changeText(const Entry& entry) {
    QString text = valuesText(entry.before) + QStringLiteral(" -> ") + valuesText(entry.after);
    if (!entry.file.name.isEmpty())
        text += QStringLiteral(", ") + entry.file.name;
    return text;
}

QString resultText(const Entry& entry) {
    return entry.reason.isEmpty() ? resultName(entry.result)
                                  : resultName(entry.result) + QStringLiteral(": ") + entry.reason;
}

// Joins the known values with commas. Addresses stand bare, while DHCP and firmware carry a label;
// a dhcp value other than "1" or "0" is left out.
QString valuesText(const DeviceValues& values) {
    QStringList parts;
    for (const QString* value : {&values.ip, &values.netmask, &values.gateway}) {
        if (!value->isEmpty())
            parts.append(*value);
    }
    if (!dhcpText(values.dhcp).isEmpty())
        parts.append(QStringLiteral("DHCP ") + dhcpText(values.dhcp));
    if (!values.firmware.isEmpty())
        parts.append(QStringLiteral("firmware ") + values.firmware);
    return parts.isEmpty() ? QStringLiteral("?") : parts.join(QStringLiteral(", "));
}

QByteArray toJsonArray(const QList<Entry>& entries) {
    QJsonArray array;
    for (const Entry& entry : entries)
        array.append(entry.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

// The order is fixed by csvRow: nine general columns, five values before, the same five after,
// three for the file, then result and reason. A column added here needs its value at the same
// place there.
QStringList csvColumns() {
    return {QStringLiteral("time"),          QStringLiteral("user"),           QStringLiteral("host"),
            QStringLiteral("program"),       QStringLiteral("version"),        QStringLiteral("action"),
            QStringLiteral("mac"),           QStringLiteral("model"),          QStringLiteral("serialNumber"),
            QStringLiteral("ipBefore"),      QStringLiteral("netmaskBefore"),  QStringLiteral("gatewayBefore"),
            QStringLiteral("dhcpBefore"),    QStringLiteral("firmwareBefore"), QStringLiteral("ipAfter"),
            QStringLiteral("netmaskAfter"),  QStringLiteral("gatewayAfter"),   QStringLiteral("dhcpAfter"),
            QStringLiteral("firmwareAfter"), QStringLiteral("fileName"),       QStringLiteral("fileSize"),
            QStringLiteral("fileSha256"),    QStringLiteral("result"),         QStringLiteral("reason")};
}

// What is not known becomes an empty field, such as a negative file size or a dhcp that is neither
// "1" nor "0", so each row keeps all 24 columns.
QStringList csvRow(const Entry& entry) {
    QStringList row{entry.time.toUTC().toString(Qt::ISODateWithMs),
                    entry.user,
                    entry.host,
                    entry.program,
                    entry.version,
                    actionName(entry.action),
                    entry.mac,
                    entry.model,
                    entry.serialNumber};
    for (const DeviceValues* values : {&entry.before, &entry.after})
        row << values->ip << values->netmask << values->gateway << dhcpText(values->dhcp) << values->firmware;
    row << entry.file.name << (entry.file.size >= 0 ? QString::number(entry.file.size) : QString()) << entry.file.sha256
        << resultName(entry.result) << entry.reason;
    return row;
}

// The header goes in as the first row, so an empty list still gives the column names. csv::write
// does the quoting, and the fields are passed as they are.
QByteArray toCsv(const QList<Entry>& entries, const QByteArray& lineEnd) {
    QList<QStringList> rows{csvColumns()};
    for (const Entry& entry : entries)
        rows.append(csvRow(entry));
    return csv::write(rows, QLatin1Char(','), lineEnd);
}

} // namespace journal
