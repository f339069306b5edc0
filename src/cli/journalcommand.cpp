/*
 * Reads the journal, filtered by time and device, and prints it in one of three formats. run()
 * checks every option before it reads, so a wrong value ends with kExitUsage and no output.
 * Entries go to standard output, while notes about skipped lines or an empty result go to standard
 * error and cannot end up in piped JSON or CSV.
 */
#include "cli/journalcommand.h"

#include "cli/texttable.h"
#include "core/journal.h"

#include <QDir>
#include <QRegularExpression>

namespace {

QString journalTable(const QList<journal::Entry>& entries) {
    QList<QStringList> rows{{QStringLiteral("TIME"), QStringLiteral("USER"), QStringLiteral("PROGRAM"),
                             QStringLiteral("ACTION"), QStringLiteral("MAC ADDRESS"), QStringLiteral("MODEL"),
                             QStringLiteral("CHANGE"), QStringLiteral("RESULT")}};
    for (const journal::Entry& entry : entries) {
        rows.append({entry.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                     entry.user + QLatin1Char('@') + entry.host, entry.program, journal::actionName(entry.action),
                     entry.mac, entry.model, journal::changeText(entry), journal::resultText(entry)});
    }
    return alignedTable(rows);
}

} // namespace

JournalCommand::JournalCommand()
    : m_since(QStringLiteral("since"),
              QStringLiteral("Only entries from this time on: a date (2024-03-05, from local midnight), a local time "
                             "(2024-03-05T14:07), one with its zone (2024-03-05T13:07Z) or a time ago (30m, 12h, 7d)."),
              QStringLiteral("DATE"))
    , m_mac(QStringLiteral("mac"), QStringLiteral("Only the entries of this device (case and separators as you like)."),
            QStringLiteral("MAC"))
    , m_format(QStringLiteral("format"),
               QStringLiteral("table (aligned columns, the default), json (an array of the entries as the journal "
                              "holds them) or csv (with a header line)."),
               QStringLiteral("FORMAT"), QStringLiteral("table")) {
    // The order is that of --help. addOption() stores a copy of m_format that also answers to -f;
    // run() can still ask the parser with the member, because both share the long name.
    for (const QCommandLineOption* option : {&m_since, &m_mac, &m_format})
        addOption(*option);
}

QString JournalCommand::summary() const {
    return QStringLiteral("show the journal of changes and updates");
}

QString JournalCommand::synopsis() const {
    return QStringLiteral("[--since DATE] [--mac MAC] [--format table|json|csv]");
}

QString JournalCommand::description() const {
    // Size and count come from a default Options, like the one run() reads with, so the help
    // follows a change of those defaults.
    return QStringLiteral(
               "Shows the journal that the window and kelvora-cli keep of every configuration change and firmware "
               "update, "
               "oldest first: when (the table shows local time, json and csv UTC), who on which host, with which "
               "program and version, what was done to which "
               "device "
               "(MAC, model, serial number), the values before and after (address, mask, gateway, DHCP, or the "
               "firmware "
               "version), the firmware file's name, size and SHA-256, and the result with its reason. The journal is "
               "$XDG_STATE_HOME/kelvora/journal.jsonl (~/.local/state/kelvora/journal.jsonl when XDG_STATE_HOME is not "
               "set), one JSON object a line; at %1 MiB it becomes journal.jsonl.1, and the %2 files before it are "
               "kept. "
               "Nothing is scanned or sent.")
        .arg(journal::Options().rotateBytes / (1024 * 1024))
        .arg(journal::Options().keepFiles);
}

std::optional<QDateTime> JournalCommand::readSince(const QString& text, const QDateTime& now) {
    const QString trimmedText = text.trimmed();
    // A whole number and one lower-case letter, with nothing between them. Six digits keep the
    // product small: 999999d is 86,399,913,600 seconds, far within qint64.
    static const QRegularExpression ago(QStringLiteral("^(\\d{1,6})([mhd])$"));
    const QRegularExpressionMatch match = ago.match(trimmedText);
    if (match.hasMatch()) {
        const qint64 count = match.captured(1).toLongLong();
        const QChar unit = match.captured(2).at(0);
        const qint64 seconds = unit == QLatin1Char('m') ? 60 : unit == QLatin1Char('h') ? 3600 : 86400;
        // "12h" gives 12 * 3600 = 43,200 seconds before now.
        return now.addSecs(-count * seconds);
    }
    const QDate date = QDate::fromString(trimmedText, Qt::ISODate);
    // Qt also reads the date at the start of a longer text; without the length check
    // "2024-03-05T14:07" would become midnight.
    if (date.isValid() && trimmedText.size() == 10)
        return date.startOfDay();
    const QDateTime time = QDateTime::fromString(trimmedText, Qt::ISODateWithMs);
    // The T is required: "2024-03-05 14:07", with a space, ends in nullopt.
    if (time.isValid() && trimmedText.contains(QLatin1Char('T')))
        return time;
    return std::nullopt;
}

int JournalCommand::run(const QCommandLineParser& parser) {
    // The option's default value makes this "table" when --format is not given.
    const QString format = parser.value(m_format);
    if (format != QLatin1String("table") && format != QLatin1String("json") && format != QLatin1String("csv"))
        return fail(kExitUsage, QStringLiteral("--format: \"%1\" is none of table, json, csv").arg(format));
    journal::Filter filter;
    if (parser.isSet(m_since)) {
        // A time ago is counted from the moment of this call, the default of the second parameter.
        filter.since = readSince(parser.value(m_since));
        if (!filter.since)
            return fail(kExitUsage, QStringLiteral("--since: \"%1\" is no date, time or time ago (2024-03-05, "
                                                   "2024-03-05T14:07, 12h, 7d)")
                                        .arg(parser.value(m_since)));
    }
    if (parser.isSet(m_mac)) {
        // The filter keeps the text as typed, without outer spaces. The check below looks at its
        // normalized form, which must be exactly twelve hex digits with capital letters.
        filter.mac = parser.value(m_mac).trimmed();
        static const QRegularExpression hex(QStringLiteral("^[0-9A-F]{12}$"));
        if (!hex.match(journal::normalizedMac(filter.mac)).hasMatch())
            return fail(kExitUsage, QStringLiteral("--mac: \"%1\" is not a MAC address").arg(parser.value(m_mac)));
    }

    // Serves both the reading and the message about an empty journal, so the path named there is
    // the one that was read.
    const journal::Options options;
    const journal::Reading reading = journal::read(options, filter);
    if (!reading.error.isEmpty())
        return fail(kExitFailure, reading.error);
    // Skipped lines are only mentioned: the other entries are still shown and the status stays
    // kExitSuccess.
    if (reading.unreadableLines > 0)
        standardError() << "kelvora-cli journal: " << reading.unreadableLines
                        << " line(s) of the journal are no entry and were skipped" << Qt::endl;
    QTextStream& out = standardOutput();
    if (format == QLatin1String("json"))
        out << QString::fromUtf8(journal::toJsonArray(reading.entries));
    else if (format == QLatin1String("csv"))
        out << QString::fromUtf8(journal::toCsv(reading.entries, QByteArrayLiteral("\n")));
    else if (!reading.entries.isEmpty())
        out << journalTable(reading.entries);
    // Flushed before the note below, so that on a terminal the note follows the output.
    out.flush();
    // No entries is not a failure. JSON and CSV have still been written by then, whereas the
    // table, header included, is left out.
    if (reading.entries.isEmpty()) {
        // With a filter the journal itself may hold entries, so its path is named only when no
        // filter was given.
        const bool filtered = parser.isSet(m_since) || parser.isSet(m_mac);
        standardError() << (filtered ? QStringLiteral("No journal entries match.")
                                     : QStringLiteral("No journal entries in %1.")
                                           .arg(QDir::toNativeSeparators(
                                               QDir(options.folder).filePath(QLatin1String(journal::kFileName)))))
                        << Qt::endl;
    }
    return kExitSuccess;
}
