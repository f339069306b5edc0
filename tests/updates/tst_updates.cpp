#include "updates/updates.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    Qt::TextFormat format = Qt::AutoText;
    bool linksOpen = false;
};

// Answers every modal message box as it appears, so the code under test never blocks.
class BoxAnswerer : public QObject {
public:
    using Answer = std::function<QMessageBox::StandardButton(const SeenBox&)>;

    explicit BoxAnswerer(Answer chooser = {})
        : answer(std::move(chooser)) {
        connect(&timer, &QTimer::timeout, this, &BoxAnswerer::poll);
        timer.start(5);
    }
    QList<SeenBox> seen;

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        SeenBox s;
        s.title = box->windowTitle();
        s.text = box->text();
        s.icon = box->icon();
        s.buttons = box->standardButtons();
        s.defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        s.format = box->textFormat();
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            s.linksOpen = label->openExternalLinks();
        seen << s;
        const QMessageBox::StandardButton choice = answer ? answer(s) : QMessageBox::Ok;
        box->button(choice)->click();
    }

    Answer answer;
    QTimer timer;
};

// <root>/maintenancetool with the program folder two levels below it.
class FakeInstallation {
public:
    FakeInstallation() { QDir(root.path()).mkpath(QStringLiteral("app/bin")); }

    QString programFolder() const { return root.filePath(QStringLiteral("app/bin")); }
    QString toolPath() const { return root.filePath(QStringLiteral("maintenancetool")); }
    QString marker() const { return root.filePath(QStringLiteral("updater-started")); }

    // The tool answers "--checkupdates" with checkBody and records an "--updater" start in the marker file.
    void writeTool(const QByteArray& checkBody, bool executable = true) const {
        QFile tool(toolPath());
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\n"
                   "if [ \"$1\" = --updater ]; then echo \"$@\" > '" +
                   marker().toUtf8() + ".tmp' && mv '" + marker().toUtf8() + ".tmp' '" + marker().toUtf8() +
                   "'; exit 0; fi\n"
                   "[ \"$1\" = --checkupdates ] || exit 9\n" +
                   checkBody + "\n");
        tool.close();
        QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (executable)
            mode |= QFileDevice::ExeOwner;
        QVERIFY(tool.setPermissions(mode));
    }

    QTemporaryDir root;
};

// What a fake tool wrote to path so far, without surrounding white space.
QByteArray fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

const UpdateCheckDurations kShortLimits{1500, 20};

} // namespace

class TestUpdates : public QObject {
    Q_OBJECT

private slots:
    void missingToolReportedAtOnce();
    void toolFoundTwoFoldersUp();
    void checkResults_data();
    void checkResults();
    void timedOutToolIsEnded();
    void closingTheWindowEndsARunningCheck();
    void decliningStartsNothing();
    void updaterThatCannotStart();
    void reasonTexts_data();
    void reasonTexts();
    // Last: ending the event loop leaves the application unable to run further nested loops.
    void acceptingStartsUpdaterAndEndsEventLoop();
};

void TestUpdates::missingToolReportedAtOnce() {
    FakeInstallation install;
    QWidget window;
    BoxAnswerer answerer;
    QPointer<Updates> updates = new Updates(&window, install.programFolder(), kShortLimits);
    QVERIFY(updates->maintenanceToolPath().isEmpty());

    updates->checkForUpdates();
    QCOMPARE(answerer.seen.size(), 1);
    const SeenBox& box = answerer.seen.first();
    QCOMPARE(box.title, QStringLiteral("Updates"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.text, QStringLiteral("Cannot start maintancetool , please reinstall the application with ONLINE or "
                                      "OFFLINE installer and if the issue persists contact the support."));
    QVERIFY(window.findChildren<CheckUpdatesThread*>().isEmpty());
    QTRY_VERIFY(updates.isNull());
}

void TestUpdates::toolFoundTwoFoldersUp() {
    FakeInstallation install;
    install.writeTool("exit 0");
    QWidget window;
    Updates updates(&window, install.programFolder());
    QCOMPARE(updates.maintenanceToolPath(), QFileInfo(install.toolPath()).canonicalFilePath());
    // One level up is not where the tool lives.
    Updates wrongLevel(&window, install.root.filePath(QStringLiteral("app")));
    QVERIFY(wrongLevel.maintenanceToolPath().isEmpty());
}

void TestUpdates::checkResults_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("text"); // %1: the tool's path

    const QString error = QStringLiteral("Error calling maintenancetool %1. ");
    QTest::newRow("prints nothing") << QByteArray("exit 0") << true << int(QMessageBox::Information)
                                    << QStringLiteral("No updates available.");
    QTest::newRow("slow but within the limit")
        << QByteArray("sleep 0.3") << true << int(QMessageBox::Information) << QStringLiteral("No updates available.");
    QTest::newRow("exit status not examined")
        << QByteArray("echo '<updates/>'; exit 3") << true << int(QMessageBox::Information)
        << QStringLiteral("No updates available.");
    QTest::newRow("marker is case-sensitive") << QByteArray("echo '<UPDATES>'") << true << int(QMessageBox::Information)
                                              << QStringLiteral("No updates available.");
    QTest::newRow("crash") << QByteArray("kill -SEGV $$") << true << int(QMessageBox::Critical)
                           << error + QStringLiteral("The process crashed some time after starting successfully.");
    QTest::newRow("not executable") << QByteArray("exit 0") << false << int(QMessageBox::Critical)
                                    << error + processErrorReason(0);
    QTest::newRow("longer than the limit")
        << QByteArray("exec sleep 30") << true << int(QMessageBox::Critical) << error + QStringLiteral("Timeout.");
}

void TestUpdates::checkResults() {
    QFETCH(QByteArray, body);
    QFETCH(bool, executable);
    QFETCH(int, icon);
    QFETCH(QString, text);

    FakeInstallation install;
    install.writeTool(body, executable);
    QWidget window;
    BoxAnswerer answerer;
    QPointer<Updates> updates = new Updates(&window, install.programFolder(), kShortLimits);
    const QString toolPath = updates->maintenanceToolPath();
    updates->checkForUpdates();
    QCOMPARE(window.findChildren<CheckUpdatesThread*>().size(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 10000);
    const SeenBox& box = answerer.seen.first();
    QCOMPARE(box.title, QStringLiteral("Updates"));
    QCOMPARE(int(box.icon), icon);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.text, text.contains(QStringLiteral("%1")) ? text.arg(toolPath) : text);
    QTRY_VERIFY(updates.isNull());
    QVERIFY(!QFile::exists(install.marker()));
}

void TestUpdates::timedOutToolIsEnded() {
    FakeInstallation install;
    const QString pidFile = install.root.filePath(QStringLiteral("pid"));
    install.writeTool("echo $$ > '" + pidFile.toUtf8() + "'; exec sleep 30");
    QWidget window;
    BoxAnswerer answerer;
    auto* updates = new Updates(&window, install.programFolder(), {300, 20});
    updates->checkForUpdates();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 10000);
    QVERIFY(answerer.seen.first().text.endsWith(QStringLiteral(". Timeout.")));

    QVERIFY(!fileText(pidFile).isEmpty());
    const QString proc = QStringLiteral("/proc/") + QString::fromLatin1(fileText(pidFile));
    QTRY_VERIFY(!QFile::exists(proc));
}

void TestUpdates::closingTheWindowEndsARunningCheck() {
    FakeInstallation install;
    const QString pidFile = install.root.filePath(QStringLiteral("pid"));
    install.writeTool("echo $$ > '" + pidFile.toUtf8() + "'; exec sleep 30");
    auto window = std::make_unique<QWidget>();
    BoxAnswerer answerer;
    auto* updates = new Updates(window.get(), install.programFolder());
    updates->checkForUpdates();
    QTRY_VERIFY(!fileText(pidFile).isEmpty());
    const QString proc = QStringLiteral("/proc/") + QString::fromLatin1(fileText(pidFile));

    QElapsedTimer clock;
    clock.start();
    window.reset();
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(!QFile::exists(proc));
    QTest::qWait(100);
    QVERIFY(answerer.seen.isEmpty());
}

void TestUpdates::decliningStartsNothing() {
    FakeInstallation install;
    install.writeTool("echo '<updates><update name=\"Kelvora\" version=\"2.4.0\"/></updates>'");
    QWidget window;
    BoxAnswerer answerer([](const SeenBox&) { return QMessageBox::No; });
    QPointer<Updates> updates = new Updates(&window, install.programFolder(), kShortLimits);
    updates->checkForUpdates();

    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 10000);
    const SeenBox& question = answerer.seen.first();
    QCOMPARE(question.title, QStringLiteral("Updates"));
    QCOMPARE(question.text,
             QStringLiteral("There are updates, would you like to upgrade (the application will be closed)?"));
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.defaultButton, QMessageBox::No);
    QTRY_VERIFY(updates.isNull());
    QTest::qWait(200);
    QVERIFY(!QFile::exists(install.marker()));
    QCOMPARE(answerer.seen.size(), 1);
}

void TestUpdates::updaterThatCannotStart() {
    FakeInstallation install;
    install.writeTool("echo '<updates>'");
    QWidget window;
    // The tool vanishes between the check and the answer.
    BoxAnswerer answerer([&install](const SeenBox& box) {
        if (box.buttons & QMessageBox::Yes) {
            QFile::remove(install.toolPath());
            return QMessageBox::Yes;
        }
        return QMessageBox::Ok;
    });
    auto* updates = new Updates(&window, install.programFolder(), kShortLimits);
    updates->checkForUpdates();

    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 2, 10000);
    const SeenBox& failure = answerer.seen.last();
    QCOMPARE(failure.icon, QMessageBox::Critical);
    QCOMPARE(failure.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(failure.format, Qt::RichText);
    QVERIFY(failure.linksOpen);
    QCOMPARE(failure.text,
             QStringLiteral("The maintancetool is installed properly but an error occurs, check if you have access "
                            "permission and if <a href=\"%1\">QIX Instruments repository</a> is reachable (i.e. "
                            "firewall or proxy is blocking it) and try again later; if the issue persists contact "
                            "the support.")
                 .arg(Updates::repositoryUrl()));
}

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

void TestUpdates::acceptingStartsUpdaterAndEndsEventLoop() {
    FakeInstallation install;
    install.writeTool("echo 'checking'; echo '<updates><update name=\"Kelvora\"/></updates>'");
    QWidget window;
    BoxAnswerer answerer([](const SeenBox&) { return QMessageBox::Yes; });
    auto* updates = new Updates(&window, install.programFolder(), kShortLimits);

    QEventLoop loop;
    QTimer::singleShot(0, updates, &Updates::checkForUpdates);
    QTimer::singleShot(10000, &loop, [&loop] { loop.exit(1); });
    QCOMPARE(loop.exec(), 0);
    QCOMPARE(answerer.seen.size(), 1);

    QTRY_COMPARE(fileText(install.marker()), QByteArray("--updater"));
}

QTEST_MAIN(TestUpdates)
#include "tst_updates.moc"
