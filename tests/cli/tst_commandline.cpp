// How kelvora-cli reads its command line, without running a command: suggestions for slips, the options' short
// letters, unknown options named as typed, and each command's own options first in its help.
#include "cli/commandline.h"
#include "cli/suggestions.h"

#include <QtTest>

namespace {

// A command as another one would be added: options of its own, one of them with a name that has a letter.
class ReportCommand : public Command {
public:
    // The initialiser list builds both options before the body hands them to addOption. Only
    // "format" has a default, "text". Neither declares a short letter here, yet the row "-f in
    // another command" expects -f to work, so the letter has to come from the code that commands
    // share.
    ReportCommand()
        : m_output(QStringLiteral("output"), QStringLiteral("Where to write."), QStringLiteral("FILE"))
        , m_format(QStringLiteral("format"), QStringLiteral("How to write."), QStringLiteral("FORMAT"),
                   QStringLiteral("text")) {
        addOption(m_output);
        addOption(m_format);
    }
    QString name() const override { return QStringLiteral("report"); }
    QString summary() const override { return {}; }
    QString synopsis() const override { return {}; }
    QString description() const override { return {}; }

protected:
    // The tests here only parse arguments or build help text, so this result is never looked at.
    int run(const QCommandLineParser&) override { return 0; }

private:
    QCommandLineOption m_output;
    QCommandLineOption m_format;
};

// Gives the caller ownership of a fresh command, or null for an unknown name. "report" is tested
// first because ReportCommand exists only in this file and allCommands() cannot supply it.
std::unique_ptr<Command> commandNamed(const QString& name) {
    if (name == QLatin1String("report"))
        return std::make_unique<ReportCommand>();
    // The loop variable is a non-const reference so that the match can be moved out of the list.
    // The explicit std::move is needed because returning a reference would otherwise try to copy a
    // unique_ptr, which does not compile.
    for (auto& command : allCommands()) {
        if (command->name() == name)
            return std::move(command);
    }
    return nullptr;
}

} // namespace

// Qt Test runs each slot ending in _data first and then its namesake once per row. QFETCH and
// QTEST find a column by its name and type, so a change to addColumn has to be repeated in the
// test that reads it.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void closeMatches_data();
    void closeMatches();
    void argumentsAsParsed_data();
    void argumentsAsParsed();
    void unknownCommand_data();
    void unknownCommand();
    void helpListsTheCommandsOwnOptionsFirst();
};

void TestCommandLine::closeMatches_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QStringList>("matches");
    const QStringList commands{"scan", "set-ip", "apply-plan", "update", "help"};
    // Long names and single letters stand side by side here, so the rows also show that a letter
    // is never offered as a suggestion.
    const QStringList options{
        "--format", "-f",        "--interface", "-i", "--wait-connected", "--wait-written", "--wait-read",
        "--time",   "--threads", "--help",      "-h"};
    // A swap of neighbours has to count as one slip. As two separate edits it would be refused,
    // since "--tmei" below shows that two are too many for a word of four letters.
    QTest::newRow("two letters swapped") << "scna" << commands << QStringList{"scan"};
    QTest::newRow("a letter missing") << "updat" << commands << QStringList{"update"};
    QTest::newRow("a letter too many") << "sett-ip" << commands << QStringList{"set-ip"};
    QTest::newRow("capitals") << "SCAN" << commands << QStringList{"scan"};
    QTest::newRow("another word") << "reboot" << commands << QStringList{};
    QTest::newRow("option, swapped letters") << "--fromat" << options << QStringList{"--format"};
    QTest::newRow("option with one dash") << "-fromat" << options << QStringList{"--format"};
    // "wait" is far from each full name in edits, but it begins all three. They come back in the
    // order of the candidates.
    QTest::newRow("beginning of several")
        << "--wait" << options << QStringList{"--wait-connected", "--wait-written", "--wait-read"};
    // "tim" both begins "time" and lacks one letter of it, yet the name may be listed only once.
    QTest::newRow("closest only") << "--tim" << options << QStringList{"--time"};
    // "-x" is one replaced letter away from "-f", "-i" and "-h", so distance alone would suggest
    // all three.
    QTest::newRow("single letters are never close") << "-x" << options << QStringList{};
    // "tame" becomes "time" or "name" by replacing one letter. A tie keeps both, in the order of
    // the candidates.
    QTest::newRow("equally close") << "--tame" << QStringList{"--time", "--name"} << QStringList{"--time", "--name"};
    // Getting from "tmei" to "time" takes an inserted i after the t and the last i removed: two
    // edits.
    QTest::newRow("two edits are too many for four letters") << "--tmei" << QStringList{"--time"} << QStringList{};
    // "frmatt" lacks the o and has a t too many. The same two edits are allowed here because the
    // word is longer.
    QTest::newRow("two edits in a longer word") << "--frmatt" << QStringList{"--format"} << QStringList{"--format"};
    // With the dashes taken off nothing is left, and an empty text would count as the beginning of
    // every option.
    QTest::newRow("nothing typed") << "--" << options << QStringList{};
}

void TestCommandLine::closeMatches() {
    QFETCH(QString, typed);
    QFETCH(QStringList, candidates);
    // The leading :: is required: inside the class, the plain name finds the test slot and hides
    // the function under test.
    QTEST(::closeMatches(typed, candidates), "matches");
}

// Rows that expect an error leave option and values empty, because the test reads those two only
// when error is empty.
void TestCommandLine::argumentsAsParsed_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("values");
    // The beginning of the usage error; empty when the arguments are usable.
    QTest::addColumn<QString>("error");
    const QStringList none;
    QTest::newRow("-f") << "scan" << QStringList{"-f", "json"} << "format" << QStringList{"json"} << "";
    QTest::newRow("-f=") << "scan" << QStringList{"-f=csv"} << "format" << QStringList{"csv"} << "";
    QTest::newRow("--format=") << "scan" << QStringList{"--format=csv"} << "format" << QStringList{"csv"} << "";
    // This must not be read as -f with the value "ormat".
    QTest::newRow("one dash, whole name")
        << "scan" << QStringList{"-format", "json"} << "format" << QStringList{"json"} << "";
    QTest::newRow("format's default") << "scan" << none << "format" << QStringList{"table"} << "";
    // Both spellings feed one option, and its values keep the order in which they were typed.
    QTest::newRow("-i, twice") << "scan" << QStringList{"-i", "lab0", "--interface", "lab1"} << "interface"
                               << QStringList{"lab0", "lab1"} << "";
    QTest::newRow("-i in set-ip") << "set-ip" << QStringList{"02:4B:56:11:00:01", "-i", "lab1"} << "interface"
                                  << QStringList{"lab1"} << "";
    QTest::newRow("-i in update") << "update" << QStringList{"-i", "lab0"} << "interface" << QStringList{"lab0"} << "";
    QTest::newRow("-h") << "apply-plan" << QStringList{"-h"} << "help" << none << "";
    // A command added later gets the letters of its options' names too.
    QTest::newRow("-f in another command")
        << "report" << QStringList{"-f", "prometheus"} << "format" << QStringList{"prometheus"} << "";

    QTest::newRow("mistyped") << "scan" << QStringList{"--fromat", "json"} << "" << none
                              << "Unknown option '--fromat'. Did you mean '--format'? (see kelvora-cli scan --help)";
    // The message quotes the name only, so "=json" has to be cut off before the name is reported
    // and compared.
    QTest::newRow("mistyped, with its value") << "scan" << QStringList{"--fromat=json"} << "" << none
                                              << "Unknown option '--fromat'. Did you mean '--format'?";
    // The option is quoted with the single dash that was typed, while the suggestion carries the
    // two dashes it needs.
    QTest::newRow("one dash") << "scan" << QStringList{"-interfase", "lab0"} << "" << none
                              << "Unknown option '-interfase'. Did you mean '--interface'?";
    QTest::newRow("nothing close") << "scan" << QStringList{"--colour"} << "" << none
                                   << "Unknown option '--colour' (see kelvora-cli scan --help)";
    QTest::newRow("a letter the command does not have") << "update" << QStringList{"-f", "x.updt"} << "" << none
                                                        << "Unknown option '-f' (see kelvora-cli update --help)";
    QTest::newRow("mistyped, apply-plan") << "apply-plan" << QStringList{"--dryrun", "plan.csv"} << "" << none
                                          << "Unknown option '--dryrun'. Did you mean '--dry-run'?";
    // Only the first "--mack" is an option; the one after "--" is an ordinary argument.
    QTest::newRow("before the end of options") << "set-ip" << QStringList{"--mack", "--", "--mack"} << "" << none
                                               << "Unknown option '--mack'. Did you mean '--mask'?";
    QTest::newRow("an option added later") << "report" << QStringList{"--outptu", "x"} << "" << none
                                           << "Unknown option '--outptu'. Did you mean '--output'?";
    QTest::newRow("missing value") << "scan" << QStringList{"-f"} << "" << none << "Missing value after '-f'.";
}

void TestCommandLine::argumentsAsParsed() {
    QFETCH(QString, command);
    QFETCH(QStringList, arguments);
    QFETCH(QString, option);
    QFETCH(QStringList, values);
    QFETCH(QString, error);
    const std::unique_ptr<Command> parsing = commandNamed(command);
    QVERIFY(parsing);
    QCommandLineParser parser;
    const QString found = parsing->parseArguments(parser, arguments);
    if (error.isEmpty()) {
        QVERIFY2(found.isEmpty(), qPrintable(found));
        // An option left out may still have its default: for "format's default" isSet is false but
        // values holds "table". For "-h" no value is expected, so there isSet itself must be true.
        QVERIFY(parser.isSet(option) || !values.isEmpty());
        QCOMPARE(parser.values(option), values);
    } else {
        // Only the beginning is compared, so a row may leave out the closing pointer to the help.
        QVERIFY2(found.startsWith(error), qPrintable(found));
    }
}

void TestCommandLine::unknownCommand_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::newRow("swapped letters")
        << "scna"
        << "kelvora-cli: no command \"scna\". Did you mean \"scan\"? (see kelvora-cli --help)";
    QTest::newRow("nothing close") << "reboot"
                                   << "kelvora-cli: no command \"reboot\" (see kelvora-cli --help)";
    QTest::newRow("help") << "hepl"
                          << "kelvora-cli: no command \"hepl\". Did you mean \"help\"? (see kelvora-cli --help)";
    QTest::newRow("a general option")
        << "--verison"
        << "kelvora-cli: Unknown option '--verison'. Did you mean '--version'? (see kelvora-cli --help)";
    // The suggestion is missing although commands know --format: before a command is named, only
    // the general options count.
    QTest::newRow("a command's option first") << "--format=json"
                                              << "kelvora-cli: Unknown option '--format' (see kelvora-cli --help)";
}

void TestCommandLine::unknownCommand() {
    QFETCH(QString, typed);
    QTEST(unknownCommandText(typed), "text");
}

// Each command's own options first, then the scan options that all share, each named with its letter.
void TestCommandLine::helpListsTheCommandsOwnOptionsFirst() {
    for (const auto& command : allCommands()) {
        const QString help = command->helpText();
        // indexOf gives -1 when the heading is missing, which the check own > 0 below catches
        // together with a heading at the very start.
        const qsizetype own = help.indexOf(QStringLiteral("\nOptions:\n"));
        const qsizetype helpLine = help.indexOf(QStringLiteral("\n  -h, --help "));
        const qsizetype scan = help.indexOf(QStringLiteral("\nScan options"));
        const qsizetype interface = help.indexOf(QStringLiteral("\n  -i, --interface NAME "));
        // A command that scans nothing (journal) has no scan options at all.
        if (scan < 0)
            QVERIFY2(own > 0 && own < helpLine && interface < 0, qPrintable(help));
        else
            QVERIFY2(own > 0 && own < helpLine && helpLine < scan && scan < interface, qPrintable(help));
        // Every line of the first list is an option of the command's own.
        for (const QString& line : help.mid(own, helpLine - own).split(QLatin1Char('\n'))) {
            // The space after each name keeps a longer option that merely begins alike from
            // matching.
            for (const char* shared : {"--interface ", "--range ", "--time ", "--threads ", "--wait-read "})
                QVERIFY2(!line.contains(QLatin1String(shared)),
                         qPrintable(command->name() + QStringLiteral(": ") + line));
        }
    }
    QVERIFY(commandNamed(QStringLiteral("scan"))->helpText().contains(QStringLiteral("\n  -f, --format FORMAT ")));
}

// No application object is created, so nothing tested here may depend on one.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
