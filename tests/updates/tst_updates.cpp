// The update check without a window: where the tool is looked for, when it may be run, and how each way its run
// ends becomes the result the window shows.
#include "fakeinstallation.h"
#include "updates/tooltrust.h"
#include "updates/updates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using Kind = UpdateCheckResult::Kind;

namespace {

// The first value is the time limit in milliseconds. It must lie between the tools of
// checkResults_data() that sleep 0.3 s and 30 s, and well below the 10 s the tests wait for a
// result.
const UpdateCheckDurations kShortLimits{1500, 20};

// The results of one check, and the object, which is gone once the check has ended.
struct Check {
    Check(QObject* owner, const FakeInstallation& install, UpdateCheckDurations limits = kShortLimits)
        : updates(new Updates(owner, install.programFolder(), limits)) {
        // The lambda keeps this, so a Check must stay where it was built and must not be copied.
        // The result is stored before onResult runs, and both happen while the Updates object
        // still exists.
        QObject::connect(updates, &Updates::signalCheckFinished, updates, [this](const UpdateCheckResult& result) {
            results.append(result);
            if (onResult)
                onResult(*updates, result);
        });
    }
    QPointer<Updates> updates;
    QList<UpdateCheckResult> results;
    std::function<void(Updates&, const UpdateCheckResult&)> onResult;
};

// Both arguments go in with one arg() call, which does not look for markers in the inserted text.
// A toolPath of "%1" therefore survives as a marker: yesAfterTheToolChanged_data() uses this, and
// the real path is filled in later.
QString untrustedText(const QString& toolPath, const QString& problem) {
    return QStringLiteral("The maintenance tool %1 was not run: %2. It is run only when it and its folder belong to "
                          "root or to you and no one else can write to them.")
        .arg(toolPath, problem);
}

// Ownership is set by number, so the user need not exist on the system the test runs on.
constexpr uid_t kOtherUser = 65534;

// The owner as the message is expected to name it: the account name with its number where the
// system knows it, and "user 65534" where getpwuid() returns null.
QString otherOwnerText() {
    const passwd* entry = getpwuid(kOtherUser);
    return entry ? QStringLiteral("%1 (user %2)").arg(QString::fromLocal8Bit(entry->pw_name)).arg(kOtherUser)
                 : QStringLiteral("user %1").arg(kOtherUser);
}

} // namespace

class TestUpdates : public QObject {
    Q_OBJECT

private slots:
    void missingToolReportedAtOnce();
    void toolFoundTwoFoldersUp();
    void checkResults_data();
    void checkResults();
    void toolRunOnlyWhenTrusted_data();
    void toolRunOnlyWhenTrusted();
    void timedOutToolIsEnded();
    void endingTheOwnerEndsARunningCheck();
    void yesAfterTheToolChanged_data();
    void yesAfterTheToolChanged();
    void reasonTexts_data();
    void reasonTexts();
    // Last: ending the event loop leaves the application unable to run further nested loops.
    void startingTheUpdaterEndsEventLoop();
};

// No event loop runs between the call and the comparison, so the result has to be delivered before
// checkForUpdates() returns. The object itself may go later, which is why its end is waited for.
void TestUpdates::missingToolReportedAtOnce() {
    FakeInstallation install;
    QObject owner;
    Check check(&owner, install);
    QVERIFY(check.updates->maintenanceToolPath().isEmpty());

    check.updates->checkForUpdates();
    QCOMPARE(check.results.size(), 1);
    QCOMPARE(check.results.first().kind, Kind::Failed);
    QVERIFY(!check.results.first().richText);
    QCOMPARE(check.results.first().text,
             QStringLiteral("Cannot start maintancetool , please reinstall the application with ONLINE or OFFLINE "
                            "installer and if the issue persists contact the support."));
    QVERIFY(owner.findChildren<CheckUpdatesThread*>().isEmpty());
    QTRY_VERIFY(check.updates.isNull());
}

// From app/bin the tool's folder is two levels up, from app just one, so a search through all
// parent folders would find it in both cases and fail the second half. The expected path is
// canonical because the temporary folder may be reached through a symbolic link.
void TestUpdates::toolFoundTwoFoldersUp() {
    FakeInstallation install;
    install.writeTool("exit 0");
    QObject owner;
    Updates updates(&owner, install.programFolder());
    QCOMPARE(updates.maintenanceToolPath(), QFileInfo(install.toolPath()).canonicalFilePath());
    // One level up is not where the tool lives.
    Updates wrongLevel(&owner, install.root.filePath(QStringLiteral("app")));
    QVERIFY(wrongLevel.maintenanceToolPath().isEmpty());
}

// Each body is the shell code the fake tool runs for --checkupdates. The outcome depends on
// whether its output holds the exact opening tag and on how the process ends, but not on its exit
// status.
void TestUpdates::checkResults_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("text"); // %1: the tool's path

    const QString error = QStringLiteral("Error calling maintenancetool %1. ");
    const QString none = QStringLiteral("No updates available.");
    const QString question =
        QStringLiteral("There are updates, would you like to upgrade (the application will be closed)?");
    QTest::newRow("prints nothing") << QByteArray("exit 0") << true << Kind::NoUpdates << none;
    QTest::newRow("slow but within the limit") << QByteArray("sleep 0.3") << true << Kind::NoUpdates << none;
    // A self-closing tag does not count as the marker, and status 3 does not make the run a
    // failure.
    QTest::newRow("exit status not examined")
        << QByteArray("echo '<updates/>'; exit 3") << true << Kind::NoUpdates << none;
    QTest::newRow("marker is case-sensitive") << QByteArray("echo '<UPDATES>'") << true << Kind::NoUpdates << none;
    QTest::newRow("updates, after other output")
        << QByteArray("echo 'checking'; echo '<updates><update name=\"Kelvora\"/></updates>'") << true
        << Kind::UpdatesAvailable << question;
    QTest::newRow("crash") << QByteArray("kill -SEGV $$") << true << Kind::Failed
                           << error + QStringLiteral("The process crashed some time after starting successfully.");
    // 0 is QProcess::FailedToStart. The file passes the search and the trust check, and the
    // failure shows when the process is to be started.
    QTest::newRow("not executable") << QByteArray("exit 0") << false << Kind::Failed << error + processErrorReason(0);
    // exec puts sleep in the shell's place under the same process id. Without it, ending the shell
    // could leave a sleep of 30 s behind.
    QTest::newRow("longer than the limit")
        << QByteArray("exec sleep 30") << true << Kind::Failed << error + QStringLiteral("Timeout.");
}

void TestUpdates::checkResults() {
    QFETCH(QByteArray, body);
    QFETCH(bool, executable);
    QFETCH(Kind, kind);
    QFETCH(QString, text);

    FakeInstallation install;
    install.writeTool(body, executable);
    QObject owner;
    Check check(&owner, install);
    const QString toolPath = check.updates->maintenanceToolPath();
    check.updates->checkForUpdates();
    QCOMPARE(owner.findChildren<CheckUpdatesThread*>().size(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(check.results.size(), 1, 10000);
    QCOMPARE(check.results.first().kind, kind);
    QCOMPARE(check.results.first().text, text.contains(QStringLiteral("%1")) ? text.arg(toolPath) : text);
    QVERIFY(!check.results.first().richText);
    QTRY_VERIFY(check.updates.isNull());
    // Nobody said yes.
    QVERIFY(!QFile::exists(install.marker()));
}

// Modes are octal: write permission is 020 for the group and 002 for others. So 0702 is refused
// because of others, 0770 because of the group and 0777 because of both. The names in angle
// brackets are filled in at run time, when the temporary folder is known.
void TestUpdates::toolRunOnlyWhenTrusted_data() {
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("fileOfAnother");
    QTest::addColumn<bool>("folderOfAnother");
    QTest::addColumn<QString>("problem"); // empty: the tool runs

    QTest::newRow("only its owner writes") << 0700 << 0700 << false << false << "";
    QTest::newRow("read-only for all, in a folder others read") << 0555 << 0755 << false << false << "";
    QTest::newRow("group can write the file") << 0770 << 0700 << false << false << "it can be written by its group";
    QTest::newRow("others can write the file") << 0702 << 0700 << false << false << "it can be written by others";
    QTest::newRow("anyone can write the file")
        << 0777 << 0755 << false << false << "it can be written by its group and by others";
    QTest::newRow("group can write the folder")
        << 0700 << 0770 << false << false << "its folder <folder> can be written by its group";
    // A clone in /tmp: the sticky bit keeps others from renaming the file, not from adding one there first.
    QTest::newRow("a folder like /tmp") << 0700 << 01777 << false << false
                                        << "its folder <folder> can be written by its group and by others";
    QTest::newRow("the file of another user")
        << 0700 << 0700 << true << false << "it belongs to <other>, neither to root nor to you";
    QTest::newRow("the folder of another user")
        << 0700 << 0755 << false << true << "its folder <folder> belongs to <other>, neither to root nor to you";
}

void TestUpdates::toolRunOnlyWhenTrusted() {
    QFETCH(int, fileMode);
    QFETCH(int, folderMode);
    QFETCH(bool, fileOfAnother);
    QFETCH(bool, folderOfAnother);
    QFETCH(QString, problem);
    const auto filled = [&problem](const QString& folder) {
        return QString(problem)
            .replace(QStringLiteral("<folder>"), folder)
            .replace(QStringLiteral("<other>"), otherOwnerText());
    };
    if ((fileOfAnother || folderOfAnother) && geteuid() != 0)
        QSKIP("giving a file to another user needs root");

    FakeInstallation install;
    install.writeTool("exit 0");
    const QString folder = install.root.path();
    QCOMPARE(::chmod(QFile::encodeName(install.toolPath()).constData(), mode_t(fileMode)), 0);
    // chmod() is called directly because QFileDevice::Permissions has no sticky bit, which the
    // 01777 row needs.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    // A group of -1 leaves the group as it is, so the owner is all that changes.
    if (fileOfAnother)
        QCOMPARE(::chown(QFile::encodeName(install.toolPath()).constData(), kOtherUser, gid_t(-1)), 0);
    if (folderOfAnother)
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), kOtherUser, gid_t(-1)), 0);

    QObject owner;
    Check check(&owner, install);
    const QString toolPath = check.updates->maintenanceToolPath();
    QVERIFY(!toolPath.isEmpty());
    QCOMPARE(toolTrustProblem(toolPath), filled(folder));
    check.updates->checkForUpdates();
    if (problem.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(check.results.size(), 1, 10000);
        QCOMPARE(check.results.first().kind, Kind::NoUpdates);
        QCOMPARE(fileText(install.runs()), QByteArray("--checkupdates"));
    } else {
        // Said at once, and nothing started.
        QCOMPARE(check.results.size(), 1);
        QCOMPARE(check.results.first().kind, Kind::Failed);
        QCOMPARE(check.results.first().text, untrustedText(toolPath, filled(folder)));
        QVERIFY(owner.findChildren<CheckUpdatesThread*>().isEmpty());
        // A process started by mistake would need a moment to write its line. fileText() gives an
        // empty array for a file that was never created, which is what is expected here.
        QTest::qWait(100);
        QCOMPARE(fileText(install.runs()), QByteArray());
    }
    QTRY_VERIFY(check.updates.isNull());
    // The temporary folder must be removable again.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
}

// The script notes its process id and then becomes sleep under the same id, so the file names the
// process that has to end when the 300 ms limit passes.
void TestUpdates::timedOutToolIsEnded() {
    FakeInstallation install;
    const QString pidFile = install.root.filePath(QStringLiteral("pid"));
    install.writeTool("echo $$ > '" + pidFile.toUtf8() + "'; exec sleep 30");
    QObject owner;
    Check check(&owner, install, {300, 20});
    check.updates->checkForUpdates();
    QTRY_COMPARE_WITH_TIMEOUT(check.results.size(), 1, 10000);
    QVERIFY(check.results.first().text.endsWith(QStringLiteral(". Timeout.")));

    QVERIFY(!fileText(pidFile).isEmpty());
    const QString proc = QStringLiteral("/proc/") + QString::fromLatin1(fileText(pidFile));
    // A killed process keeps its /proc entry until its parent has collected its exit status, so
    // this waits for both.
    QTRY_VERIFY(!QFile::exists(proc));
}

// As when the window closes while the tool still runs.
void TestUpdates::endingTheOwnerEndsARunningCheck() {
    FakeInstallation install;
    const QString pidFile = install.root.filePath(QStringLiteral("pid"));
    install.writeTool("echo $$ > '" + pidFile.toUtf8() + "'; exec sleep 30");
    auto owner = std::make_unique<QObject>();
    // The defaults of UpdateCheckDurations, not the short limits: here the run is to end through
    // its owner.
    Check check(owner.get(), install, {});
    check.updates->checkForUpdates();
    // The process id must be there first; otherwise the owner could go before the tool has
    // started, and the test would show nothing.
    QTRY_VERIFY(!fileText(pidFile).isEmpty());
    const QString proc = QStringLiteral("/proc/") + QString::fromLatin1(fileText(pidFile));

    QElapsedTimer clock;
    clock.start();
    owner.reset();
    // Destroying the owner must not wait for the 30 s sleep. The next check has no retry, so the
    // process has to be ended and collected by the time reset() returns.
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(!QFile::exists(proc));
    QTest::qWait(100);
    // The Check outlives the owner, so a result sent during or after the destruction would be
    // recorded here.
    QVERIFY(check.results.isEmpty());
}

// The tool changed while the user read the question; a new start is a new decision.
void TestUpdates::yesAfterTheToolChanged_data() {
    QTest::addColumn<QFileDevice::Permissions>("mode");
    QTest::addColumn<bool>("richText");
    QTest::addColumn<QString>("text"); // %1: the tool's path

    const QFileDevice::Permissions mine = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QTest::newRow("others can write it now")
        << (mine | QFileDevice::ExeOwner | QFileDevice::WriteOther) << false
        << untrustedText(QStringLiteral("%1"), QStringLiteral("it can be written by others"));
    // Here the trust check finds nothing, and the start itself fails. The link is filled in at
    // once, so no marker is left for the tool's path.
    QTest::newRow("no longer executable")
        << mine << true
        << QStringLiteral("The maintancetool is installed properly but an error occurs, check if you have access "
                          "permission and if <a href=\"%1\">QIX Instruments repository</a> is reachable (i.e. "
                          "firewall or proxy is blocking it) and try again later; if the issue persists contact "
                          "the support.")
               .arg(Updates::repositoryUrl());
}

// The permissions change inside onResult, after the check's own run and before startUpdater(), the
// place where a user's Yes would fall. The check thus reports updates, and the refusal has to come
// from the second start.
void TestUpdates::yesAfterTheToolChanged() {
    QFETCH(QFileDevice::Permissions, mode);
    QFETCH(bool, richText);
    QFETCH(QString, text);
    FakeInstallation install;
    install.writeTool("echo '<updates>'");
    QObject owner;
    Check check(&owner, install);
    UpdateCheckResult started;
    check.onResult = [&install, &started, mode](Updates& updates, const UpdateCheckResult& result) {
        QFile::setPermissions(install.toolPath(), mode);
        if (result.kind == Kind::UpdatesAvailable)
            started = updates.startUpdater();
    };
    const QString toolPath = check.updates->maintenanceToolPath();
    check.updates->checkForUpdates();
    QTRY_COMPARE_WITH_TIMEOUT(check.results.size(), 1, 10000);
    QCOMPARE(check.results.first().kind, Kind::UpdatesAvailable);
    QCOMPARE(started.kind, Kind::Failed);
    QCOMPARE(started.richText, richText);
    QCOMPARE(started.text, text.contains(QStringLiteral("%1")) ? text.arg(toolPath) : text);
    QTest::qWait(200);
    QVERIFY(!QFile::exists(install.marker()));
}

// The numbers are those of QProcess::ProcessError, where 0, 3 and 4 have texts of their own. 7 and
// -1 are outside the enum and show that the number, sign included, goes into the general text.
void TestUpdates::reasonTexts_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");
    QTest::newRow("failed to start") << 0
                                     << QStringLiteral("The process failed to start. Either the invoked program is "
                                                       "missing, or you may have insufficient permissions to invoke "
                                                       "the program.");
    QTest::newRow("read error") << 3
                                << QStringLiteral("An error occurred when attempting to read from the process. For "
                                                  "example, the process may not be running.");
    QTest::newRow("write error") << 4
                                 << QStringLiteral("An error occurred when attempting to write to the process. For "
                                                   "example, the process may not be running, or it may have closed "
                                                   "its input channel.");
    QTest::newRow("other") << 7 << QStringLiteral("Unknown error, code error 7");
    QTest::newRow("negative") << -1 << QStringLiteral("Unknown error, code error -1");
}

void TestUpdates::reasonTexts() {
    QFETCH(int, error);
    QFETCH(QString, reason);
    QCOMPARE(processErrorReason(error), reason);
}

void TestUpdates::startingTheUpdaterEndsEventLoop() {
    FakeInstallation install;
    install.writeTool("echo '<updates><update name=\"Kelvora\"/></updates>'");
    QObject owner;
    Check check(&owner, install);
    UpdateCheckResult started;
    check.onResult = [&started](Updates& updates, const UpdateCheckResult&) { started = updates.startUpdater(); };

    QEventLoop loop;
    // The check starts once the loop is running, as a quit before exec() would have no loop to
    // end. The quit gives 0 and the 10 s guard gives 1, so a hang is a failure instead of an
    // endless wait.
    QTimer::singleShot(0, check.updates, &Updates::checkForUpdates);
    QTimer::singleShot(10000, &loop, [&loop] { loop.exit(1); });
    QCOMPARE(loop.exec(), 0);
    QCOMPARE(check.results.size(), 1);
    QCOMPARE(started.kind, Kind::UpdaterStarted);

    // The fake tool moves the finished file into place with mv, so the marker is not seen half
    // written.
    QTRY_COMPARE(fileText(install.marker()), QByteArray("--updater"));
}

QTEST_GUILESS_MAIN(TestUpdates)
#include "tst_updates.moc"
