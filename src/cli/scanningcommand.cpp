/*
 * Prepares and runs the scans that the derived commands build on. run() loads the settings, lays
 * the command line's values over them, picks the interfaces and then hands over to runScanning();
 * a usage error on the way ends the command before any scan. scan() and scanUntil() use the
 * options and interfaces stored by then, so they belong inside runScanning(). Each scan also
 * replaces the stored figures, which describe the latest one.
 */
#include "cli/scanningcommand.h"

#include "core/addresses.h"
#include "core/configstore.h"
#include "discovery/addressrange.h"
#include "discovery/client.h"
#include "discovery/devicekeeper.h"
#include "netconfig/hostinterfaces.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace {

// Between two scans that wait for devices to show up: room for the devices, and little traffic.
constexpr int kRescanPauseMs = 500;

// "START-END": two addresses, the lower first.
std::optional<std::pair<quint32, quint32>> readRange(const QString& text) {
    // Exactly two parts are needed: a lone address gives one and a-b-c gives three, and both are
    // refused.
    const QStringList ends = text.split(QLatin1Char('-'));
    if (ends.size() != 2)
        return std::nullopt;
    const std::optional<quint32> start = addresses::readIpv4(ends.at(0));
    const std::optional<quint32> end = addresses::readIpv4(ends.at(1));
    if (!start || !end || *start > *end)
        return std::nullopt;
    return std::pair{*start, *end};
}

} // namespace

ScanningCommand::ScanningCommand()
    : m_interface(QStringLiteral("interface"),
                  QStringLiteral("Scan and send on this interface only; give it again for more. Default: every "
                                 "interface with an IPv4 address."),
                  QStringLiteral("NAME"))
    , m_range(QStringLiteral("range"),
              QStringLiteral("Also ask every address from START to END (the unicast range scan)."),
              QStringLiteral("START-END"))
    , m_noRange(QStringLiteral("no-range"), QStringLiteral("No unicast range scan, whatever the settings say."))
    , m_time(QStringLiteral("time"),
             QStringLiteral("Scan time in milliseconds (setting scan/scanTime); 80 steps of MS/80 are spent "
                            "listening."),
             QStringLiteral("MS"))
    , m_threads(QStringLiteral("threads"),
                QStringLiteral("Serial bridges identified at once, 1 to 50 (setting tcp/nThreads)."),
                QStringLiteral("N"))
    , m_waitConnected(QStringLiteral("wait-connected"),
                      QStringLiteral("Wait for a bridge's TCP connection, in ms (setting tcp/waitConnected)."),
                      QStringLiteral("MS"))
    , m_waitWritten(QStringLiteral("wait-written"),
                    QStringLiteral("Wait for a command to a bridge to be written, in ms (setting tcp/waitWritten)."),
                    QStringLiteral("MS"))
    , m_waitRead(QStringLiteral("wait-read"),
                 QStringLiteral("Wait for a bridge's answer, in ms (setting tcp/waitRead)."), QStringLiteral("MS")) {
    // The members are registered by reference to the same objects that run() later asks the parser
    // about, so a new option needs both a member and a place in this list.
    for (const QCommandLineOption* option :
         {&m_interface, &m_range, &m_noRange, &m_time, &m_threads, &m_waitConnected, &m_waitWritten, &m_waitRead})
        addOption(*option, OptionGroup::Scan);
}

// An empty result means that the error has already been written, so callers just return
// kExitUsage. The fallback is returned without a range check; min and max apply to text from the
// command line.
std::optional<int> ScanningCommand::intOption(const QCommandLineParser& parser, const QCommandLineOption& option,
                                              int fallback, int min, int max) const {
    if (!parser.isSet(option))
        return fallback;
    const QString text = parser.value(option);
    bool ok = false;
    // Spaces around the number are accepted, while 5.5, 10ms or a number too large for int clears
    // ok.
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < min || value > max) {
        fail(kExitUsage, QStringLiteral("--%1: \"%2\" is not a whole number from %3 to %4")
                             .arg(option.names().constFirst(), text)
                             .arg(min)
                             .arg(max));
        return std::nullopt;
    }
    return value;
}

// Without names the host's entries are taken as they come, with the selection they already carry.
bool ScanningCommand::readInterfaces(const QStringList& names) {
    const QList<interfaces_t> host = netconfig::hostInterfaceEntries();
    if (names.isEmpty()) {
        m_interfaces = host;
        return true;
    }
    // Entries can share a name, so each name is collected once for the error message.
    QStringList known;
    for (const interfaces_t& entry : host) {
        if (!known.contains(entry.name))
            known.append(entry.name);
    }
    // All names are checked before m_interfaces changes; one unknown name fails the command rather
    // than scanning on the rest.
    for (const QString& name : names) {
        if (!known.contains(name)) {
            fail(kExitUsage,
                 QStringLiteral("no interface \"%1\" with an IPv4 address; there are: %2")
                     .arg(name, known.isEmpty() ? QStringLiteral("none") : known.join(QStringLiteral(", "))));
            return false;
        }
    }
    m_interfaces.clear();
    // A copy of each entry is changed and kept. Interfaces that were not named stay in the list
    // with selected false, so code that walks the list has to look at that flag.
    for (interfaces_t entry : host) {
        entry.selected = names.contains(entry.name);
        m_interfaces.append(entry);
    }
    return true;
}

int ScanningCommand::run(const QCommandLineParser& parser) {
    // The settings object is kept as a member because settings() hands out a reference to it
    // during runScanning().
    m_settings = loadSettings();
    m_scanOptions = readScanOptions(*m_settings);
    ScanOptions& options = m_scanOptions;

    // The ranges the settings dialog and the store accept.
    const std::optional<int> time = intOption(parser, m_time, options.scanTimeMs, 0, 99000);
    const std::optional<int> threads = intOption(parser, m_threads, options.threadCount, 1, 50);
    const std::optional<int> connected = intOption(parser, m_waitConnected, options.waitConnectedMs, 1, 999000);
    const std::optional<int> written = intOption(parser, m_waitWritten, options.waitWrittenMs, 1, 999000);
    const std::optional<int> read = intOption(parser, m_waitRead, options.waitReadMs, 1, 999000);
    if (!time || !threads || !connected || !written || !read)
        return kExitUsage;
    options.scanTimeMs = *time;
    options.threadCount = *threads;
    options.waitConnectedMs = *connected;
    options.waitWrittenMs = *written;
    options.waitReadMs = *read;

    if (parser.isSet(m_range) && parser.isSet(m_noRange))
        return fail(kExitUsage, QStringLiteral("--range and --no-range exclude each other"));
    // The command line wins over the settings in both directions: --no-range turns the sweep off,
    // and --range turns it on and replaces both ends.
    if (parser.isSet(m_noRange))
        options.sendUnicast = false;
    if (parser.isSet(m_range)) {
        const QString text = parser.value(m_range);
        const std::optional<std::pair<quint32, quint32>> range = readRange(text);
        if (!range)
            return fail(
                kExitUsage,
                QStringLiteral("--range: \"%1\" is not two IPv4 addresses, the lower first, joined by -").arg(text));
        options.sendUnicast = true;
        options.startIp = QHostAddress(range->first);
        options.endIp = QHostAddress(range->second);
    }
    // Looks at the final state, so a range that comes from the settings gets its note too. The
    // note is printed and the command goes on.
    if (options.sendUnicast) {
        const QString note = discovery::rangeLimitNote(discovery::rangeAddressCount(options.startIp, options.endIp));
        if (!note.isEmpty())
            standardError() << note << Qt::endl;
    }

    if (!readInterfaces(parser.values(m_interface)))
        return kExitUsage;
    return runScanning(parser);
}

// The client lives for this call alone, so its figures and warnings are taken before it goes.
QList<Device_t> ScanningCommand::scan() const {
    Client client;
    client.options = m_scanOptions;
    QElapsedTimer clock;
    clock.start();
    const QList<Device_t> devices = client.scan(m_interfaces);
    // Measured right after the scan, before the warnings are printed. Nanoseconds become seconds:
    // 2500000000 gives 2.5. The member is mutable because this method is const.
    m_lastScan = {double(clock.nsecsElapsed()) / 1e9, answersLeftOut(client)};
    for (const QString& warning : client.scanWarnings())
        standardError() << warning << Qt::endl;
    return devices;
}

QList<Device_t> ScanningCommand::scanUntil(int waitMs, const std::function<bool(const QList<Device_t>&)>& done) const {
    // A negative time would make QDeadlineTimer wait forever, so it is raised to 0, which means
    // one scan.
    const QDeadlineTimer deadline(std::max(waitMs, 0));
    QList<Device_t> devices = scan();
    // The deadline is looked at between scans and does not cut one short, so the call can take
    // longer than waitMs by about a scan.
    while (!done(devices) && !deadline.hasExpired()) {
        // With 200 ms left it sleeps 200, not 500. One more scan follows even if the time ran out
        // during the sleep, so a device that appeared late is still seen.
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(deadline.remainingTime(), kRescanPauseMs)));
        devices = scan();
    }
    return devices;
}
