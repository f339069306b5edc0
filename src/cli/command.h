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
    QString helpText() const;

protected:
    // Options are added in the constructor and shown by --help in that order.
    void addOption(const QCommandLineOption& option);
    // How many positional arguments the command takes.
    virtual int positionalArguments() const { return 0; }
    virtual int run(const QCommandLineParser& parser) = 0;

    // Writes "kelvora-cli NAME: text" to standard error and returns the status.
    int fail(int status, const QString& text) const;

private:
    QList<QCommandLineOption> m_options;
};
