#include "cli/command.h"

#include <cstdio>

namespace {

constexpr int kOptionColumn = 30;
constexpr int kHelpWidth = 79;

// The words of `text` in lines of at most kHelpWidth characters, every line after the first indented by `indent`;
// line ends in the text start new paragraphs.
QString wrapped(const QString& text, int indent, int firstColumn = 0) {
    QStringList lines;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        QString line;
        int column = lines.isEmpty() ? firstColumn : indent;
        for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (!line.isEmpty() && column + line.size() + 1 + word.size() > kHelpWidth) {
                lines.append(line);
                line.clear();
                column = indent;
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n') + QString(indent, QLatin1Char(' ')));
}

QString optionNames(const QCommandLineOption& option) {
    QStringList names;
    for (const QString& name : option.names())
        names.append(name.size() == 1 ? QStringLiteral("-") + name : QStringLiteral("--") + name);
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

QTextStream& standardError() {
    static QTextStream stream(stderr);
    return stream;
}

void Command::addOption(const QCommandLineOption& option) {
    m_options.append(option);
}

QString Command::helpText() const {
    QString text = QStringLiteral("Usage: kelvora-cli %1 %2\n\n%3\n\nOptions:\n")
                       .arg(name(), synopsis(), wrapped(description(), 0));
    QList<QCommandLineOption> shown = m_options;
    shown.append(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                    QStringLiteral("Show this help.")));
    for (const QCommandLineOption& option : shown) {
        const QString names = QStringLiteral("  ") + optionNames(option);
        text += names.size() < kOptionColumn ? names.leftJustified(kOptionColumn)
                                             : names + QLatin1Char('\n') + QString(kOptionColumn, QLatin1Char(' '));
        text += wrapped(option.description(), kOptionColumn, kOptionColumn) + QLatin1Char('\n');
    }
    return text;
}

int Command::fail(int status, const QString& text) const {
    standardError() << "kelvora-cli " << name() << ": " << text << Qt::endl;
    return status;
}

int Command::execute(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOption(help);
    for (const QCommandLineOption& option : std::as_const(m_options))
        parser.addOption(option);
    // The parser takes the program's name first.
    if (!parser.parse(QStringList{QStringLiteral("kelvora-cli")} + arguments))
        return fail(kExitUsage, parser.errorText() + QStringLiteral(" (see kelvora-cli %1 --help)").arg(name()));
    if (parser.isSet(help)) {
        standardOutput() << helpText() << Qt::flush;
        return kExitSuccess;
    }
    const qsizetype given = parser.positionalArguments().size();
    if (given != positionalArguments()) {
        return fail(kExitUsage, QStringLiteral("%1 (usage: kelvora-cli %2 %3)")
                                    .arg(given > positionalArguments() ? QStringLiteral("too many arguments")
                                                                       : QStringLiteral("missing arguments"),
                                         name(), synopsis()));
    }
    return run(parser);
}
