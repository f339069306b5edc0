/*
 * Takes the arguments after a command's name through to an exit status: execute() has
 * parseArguments() read them, then prints the help, refuses a wrong number of positional arguments
 * or calls run(). addOption() fills m_options, which feeds the parser, the help text and the
 * suggestions for mistyped options, so the three agree. The streams are made at first use and
 * shared by the whole process. Text for standard output waits in the QTextStream and then in
 * stdio, so the functions that check it flush the stream first and stdout after it.
 */
#include "cli/command.h"

#include "cli/suggestions.h"

#include <QFileDevice>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The two leading spaces count: names that take 29 characters share the line with their
// description, names that take 30 push it to the next line.
constexpr int kOptionColumn = 30;
constexpr int kHelpWidth = 79;

// One letter stands for the same option in every command.
const QList<std::pair<QString, QString>> kShortNames{{QStringLiteral("format"), QStringLiteral("f")},
                                                     {QStringLiteral("interface"), QStringLiteral("i")}};

// It is never in m_options, so parseArguments(), helpText() and optionNames() each add it
// themselves.
const QCommandLineOption& helpOption() {
    static const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                         QStringLiteral("Show this help."));
    return help;
}

QString dashed(const QString& name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// The same option under one more name, put first: "-f, --format".
QCommandLineOption withName(const QCommandLineOption& option, const QString& name) {
    // A QCommandLineOption cannot be given more names once it exists, so a new one is built;
    // default values and flags are no constructor arguments here and would be lost without the
    // next two lines.
    QCommandLineOption named(QStringList{name} + option.names(), option.description(), option.valueName());
    named.setDefaultValues(option.defaultValues());
    named.setFlags(option.flags());
    return named;
}

// The argument in which the parser found an option it does not know, as it was typed: "--fromat" for
// "--fromat=json".
QString typedOption(const QString& name, const QStringList& arguments) {
    // The parser reports an unknown name without dashes or value, so the arguments are searched
    // again for it. After a bare "--" everything is positional and cannot be the option.
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--"))
            break;
        if (!argument.startsWith(QLatin1Char('-')))
            continue;
        const QString typed = argument.section(QLatin1Char('='), 0, 0);
        qsizetype dashes = 0;
        while (dashes < typed.size() && typed.at(dashes) == QLatin1Char('-'))
            ++dashes;
        // "-fromat" and "--fromat" both match the name "fromat", and each is returned with the
        // dashes it was typed with.
        if (typed.mid(dashes) == name)
            return typed;
    }
    return dashed(name);
}

// Why standard output did not take all that was written to it, from the last call on it: `done` when that call
// succeeded. Empty when it took everything.
QString standardOutputError(bool done) {
    // Read before any other call can change it. Callers set errno to 0 first, so a value here
    // comes from their own call. stdio's error flag outlasts the write that failed: an earlier
    // failure is still noticed when the last call succeeded, but then errno is 0 and the general
    // text is returned.
    const int error = errno;
    if (done && !std::ferror(stdout))
        return {};
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error))
                      : QStringLiteral("the system took only part of it");
}

} // namespace

QString standardOutputProblem() {
    QTextStream& out = standardOutput();
    out.flush();
    auto* file = qobject_cast<QFileDevice*>(out.device());
    if (file && file->error() != QFileDevice::NoError)
        return file->errorString();
    // Cleared so that an old error from elsewhere is not given as the reason for a failed flush.
    errno = 0;
    return standardOutputError(std::fflush(stdout) == 0);
}

namespace {

// The words of `text` in lines of at most kHelpWidth characters, every line after the first indented by `indent`;
// line ends in the text start new paragraphs.
QString wrapped(const QString& text, int indent, int firstColumn = 0) {
    QStringList lines;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        QString line;
        // What already stands to the left of the text: for the very first line the caller's
        // firstColumn, for later ones the indent that join() puts in.
        int column = lines.isEmpty() ? firstColumn : indent;
        for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // At column 30 a line has room for 49 characters: 40 and a word of 8 make 30 + 40 + 1
            // + 8 = 79 and fit, a word of 9 starts a new line. A word too long for any line is
            // left whole, since an empty line is never broken.
            if (!line.isEmpty() && column + line.size() + 1 + word.size() > kHelpWidth) {
                lines.append(line);
                line.clear();
                column = indent;
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        // Also done for a paragraph without words, which keeps the empty line between two
        // paragraphs.
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n') + QString(indent, QLatin1Char(' ')));
}

QString helpNames(const QCommandLineOption& option) {
    QStringList names;
    for (const QString& name : option.names())
        names.append(dashed(name));
    QString text = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        text += QLatin1Char(' ') + option.valueName();
    return text;
}

} // namespace

QTextStream& standardOutput() {
    static QTextStream stream(stdout);
    return stream;
}

QString writeStandardOutput(const QByteArray& bytes) {
    // Text still held by the stream has to come out before the bytes that bypass it.
    standardOutput().flush();
    errno = 0;
    // After a short write fflush() is not called, so errno still tells why fwrite() stopped. Zero
    // bytes count as written.
    return standardOutputError(std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) ==
                                   size_t(bytes.size()) &&
                               std::fflush(stdout) == 0);
}

QTextStream& standardError() {
    static QTextStream stream(stderr);
    return stream;
}

void Command::addOption(const QCommandLineOption& option, OptionGroup group) {
    // Holds only the options added so far and the help: a command that gives -f or -i to another
    // option has to add that one first.
    const QStringList taken = optionNames();
    QCommandLineOption added = option;
    for (const auto& [longName, letter] : kShortNames) {
        const bool hasLetter = std::any_of(option.names().cbegin(), option.names().cend(),
                                           [](const QString& name) { return name.size() == 1; });
        if (option.names().contains(longName) && !hasLetter && !taken.contains(dashed(letter)))
            added = withName(option, letter);
    }
    m_options.append({added, group});
}

QStringList Command::optionNames() const {
    QStringList names;
    for (const GroupedOption& entry : m_options) {
        for (const QString& name : entry.option.names())
            names.append(dashed(name));
    }
    for (const QString& name : helpOption().names())
        names.append(dashed(name));
    return names;
}

QString Command::helpText() const {
    // One arg() call fills in all three texts, so a "%1" inside a description would not be taken
    // for a placeholder.
    QString text =
        QStringLiteral("Usage: kelvora-cli %1 %2\n\n%3\n").arg(name(), synopsis(), wrapped(description(), 0));
    const auto list = [&text](const QString& heading, const QList<QCommandLineOption>& options) {
        if (options.isEmpty())
            return;
        text += QLatin1Char('\n') + heading + QStringLiteral(":\n");
        for (const QCommandLineOption& option : options) {
            const QString names = QStringLiteral("  ") + helpNames(option);
            // "  -f, --format FORMAT" has 21 characters and gets 9 spaces to reach column 30.
            text += names.size() < kOptionColumn ? names.leftJustified(kOptionColumn)
                                                 : names + QLatin1Char('\n') + QString(kOptionColumn, QLatin1Char(' '));
            text += wrapped(option.description(), kOptionColumn, kOptionColumn) + QLatin1Char('\n');
        }
    };
    QList<QCommandLineOption> own;
    QList<QCommandLineOption> scan;
    for (const GroupedOption& entry : m_options)
        (entry.group == OptionGroup::Own ? own : scan).append(entry.option);
    own.append(helpOption());
    list(QStringLiteral("Options"), own);
    list(QStringLiteral("Scan options (every command that scans takes them)"), scan);
    return text;
}

QString Command::usageError(const QCommandLineParser& parser, const QStringList& arguments) const {
    const QStringList unknown = parser.unknownOptionNames();
    // Other errors, such as an option without its value, keep the parser's own words. Of several
    // unknown options only the first is named.
    if (unknown.isEmpty())
        return parser.errorText();
    const QString typed = typedOption(unknown.constFirst(), arguments);
    QString text = QStringLiteral("Unknown option '%1'").arg(typed);
    const QString suggestion = didYouMean(typed, optionNames());
    if (!suggestion.isEmpty())
        text += QStringLiteral(". ") + suggestion;
    return text;
}

int Command::fail(int status, const QString& text) const {
    standardError() << "kelvora-cli " << name() << ": " << text << Qt::endl;
    return status;
}

QString Command::parseArguments(QCommandLineParser& parser, const QStringList& arguments) const {
    // "-format" is --format: no command has flags of one letter to run together.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Added before the command's options: the parser refuses a name that is already taken, so -h
    // and --help stay with the help.
    parser.addOption(helpOption());
    for (const GroupedOption& entry : m_options)
        parser.addOption(entry.option);
    // The parser takes the program's name first.
    if (parser.parse(QStringList{QStringLiteral("kelvora-cli")} + arguments))
        return {};
    return usageError(parser, arguments) + QStringLiteral(" (see kelvora-cli %1 --help)").arg(name());
}

int Command::execute(const QStringList& arguments) {
    QCommandLineParser parser;
    const QString error = parseArguments(parser, arguments);
    // Comes before the look at --help, so an unknown option beside --help is still a usage error.
    if (!error.isEmpty())
        return fail(kExitUsage, error);
    int status = kExitSuccess;
    const qsizetype given = parser.positionalArguments().size();
    // Tested before the count, so that --help works without the arguments the command otherwise
    // requires.
    if (parser.isSet(helpOption())) {
        standardOutput() << helpText();
    } else if (given != positionalArguments()) {
        return fail(kExitUsage, QStringLiteral("%1 (usage: kelvora-cli %2 %3)")
                                    .arg(given > positionalArguments() ? QStringLiteral("too many arguments")
                                                                       : QStringLiteral("missing arguments"),
                                         name(), synopsis()));
    } else {
        status = run(parser);
    }
    // A result that never reached its file is no success; a failure has said why already.
    const QString problem = standardOutputProblem();
    // Only success is turned into a failure here; any other status from run() is returned
    // unchanged.
    if (!problem.isEmpty() && status == kExitSuccess)
        return failToWriteOutput(problem);
    return status;
}

int Command::failToWriteOutput(const QString& why) const {
    return fail(kExitFailure, QStringLiteral("standard output could not be written: %1").arg(why));
}
