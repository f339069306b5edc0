#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

// The exit statuses of kelvora-cli.
enum ExitStatus {
    kExitSuccess = 0, // everything asked for was done
    kExitFailure = 1, // something failed; standard error names it
    kExitUsage = 2,   // the command line is wrong: nothing was sent
    // 128 + the signal's number (130 SIGINT, 143 SIGTERM): an update was interrupted
};

// Results go to standard output, everything else (errors, notes, progress) to standard error.
QTextStream& standardOutput();
// The bytes as they are, past the stream's encoding (a list of 65,536 devices is tens of megabytes), after what the
// stream holds. Why they could not all be written (a full disk), or empty.
QString writeStandardOutput(const QByteArray& bytes);
// Why what went through standardOutput() did not all reach it (a full disk); empty when it did.
QString standardOutputProblem();
QTextStream& standardError();

// One subcommand: its options, its help and what it does. execute() parses the arguments after the command's name,
// answers --help, and otherwise runs the command.
class Command {
public:
    virtual ~Command() = default;

    virtual QString name() const = 0;
    // One line for the list of commands.
    virtual QString summary() const = 0;
    // The arguments after the name as the usage line shows them.
    virtual QString synopsis() const = 0;
    // What the command does, for --help; paragraphs separated by empty lines.
    virtual QString description() const = 0;

    int execute(const QStringList& arguments);
    // Reads the arguments after the command's name into parser; what is wrong with them, or empty when the parser
    // took them. Unknown options are named as typed, with the options they may have meant.
    QString parseArguments(QCommandLineParser& parser, const QStringList& arguments) const;
    QString helpText() const;
    // Every name this command's options answer to, with their dashes: "--format", "-f", "--help", ...
    QStringList optionNames() const;

protected:
    // The command's own options come first in its help, those that a kind of command shares after them.
    enum class OptionGroup { Own, Scan };

    // Options are added in the constructor and shown by --help in that order, each group under its heading. The
    // options named "format" and "interface" also answer to -f and -i in every command that has them, unless the
    // command gives that letter to another option.
    void addOption(const QCommandLineOption& option, OptionGroup group = OptionGroup::Own);
    // How many positional arguments the command takes.
    virtual int positionalArguments() const { return 0; }
    virtual int run(const QCommandLineParser& parser) = 0;

    // Writes "kelvora-cli NAME: text" to standard error and returns the status.
    int fail(int status, const QString& text) const;
    // kExitFailure, with why the result did not reach standard output. A command that writes there only through
    // standardOutput() need not call it: execute() checks the stream.
    int failToWriteOutput(const QString& why) const;

private:
    struct GroupedOption {
        QCommandLineOption option;
        OptionGroup group;
    };
    // The text of the error in arguments that the parser refused.
    QString usageError(const QCommandLineParser& parser, const QStringList& arguments) const;

    QList<GroupedOption> m_options;
};
