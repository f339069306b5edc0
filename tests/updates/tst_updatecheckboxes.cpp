// The update check as the window shows it: one box per outcome, with its title, icon, buttons and text format,
// the question whether to upgrade, and the updater started only on Yes.
#include "fakeinstallation.h"
#include "ui/updatecheckboxes.h"
#include "updates/updates.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

// A copy of what a box shows, taken while it is open: the tests compare it after the box has been
// answered and may be gone. The NoButton defaults stand for a box without a default or escape
// button.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
    Qt::TextFormat format = Qt::AutoText;
    bool linksOpen = false;
};

// Answers every modal message box as it appears, so the code under test never blocks.
class BoxAnswerer : public QObject {
public:
    using Answer = std::function<QMessageBox::StandardButton(const SeenBox&)>;

    // Without a chooser each box gets Ok. The timer needs just a running event loop, and a modal
    // box runs its own, so polling goes on while the call that opened the box is still blocked in
    // it.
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
        s.escapeButton = box->escapeButton() ? box->standardButton(box->escapeButton()) : QMessageBox::NoButton;
        s.format = box->textFormat();
        // Whether links open belongs to the label inside the box, not to QMessageBox, so the label
        // is looked up by the name Qt gives it.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            s.linksOpen = label->openExternalLinks();
        seen << s;
        const QMessageBox::StandardButton choice = answer ? answer(s) : QMessageBox::Ok;
        // The chosen button must be one the box has: button() returns null for a standard button
        // that was not added.
        box->button(choice)->click();
    }

    Answer answer;
    QTimer timer;
};

const UpdateCheckDurations kShortLimits{1500, 20};

} // namespace

class TestUpdateCheckBoxes : public QObject {
    Q_OBJECT

private slots:
    void oneBoxPerOutcome_data();
    void oneBoxPerOutcome();
    void decliningStartsNothing();
    void updaterThatCannotStart();
    // Last: ending the event loop leaves the application unable to run further nested loops.
    void acceptingStartsUpdaterAndEndsEventLoop();
};

// The text is compared by its beginning, because some messages go on with the tool's path, which
// lies in a temporary folder and differs from run to run.
void TestUpdateCheckBoxes::oneBoxPerOutcome_data() {
    QTest::addColumn<bool>("toolThere");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QFileDevice::Permissions>("mode");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QString>("textStart");

    const QFileDevice::Permissions mine = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QTest::newRow("no tool") << false << QByteArray() << mine << QMessageBox::Critical
                             << "Cannot start maintancetool , please reinstall";
    QTest::newRow("no updates") << true << QByteArray("exit 0") << mine << QMessageBox::Information
                                << "No updates available.";
    // $$ is the shell's own process id, so the script dies from a signal. An exit with a status,
    // even a non-zero one, is not a crash to QProcess.
    QTest::newRow("crash") << true << QByteArray("kill -SEGV $$") << mine << QMessageBox::Critical
                           << "Error calling maintenancetool ";
    // The path in the text stays text, whatever it holds.
    QTest::newRow("others can write the tool") << true << QByteArray("exit 0") << (mine | QFileDevice::WriteOther)
                                               << QMessageBox::Critical << "The maintenance tool ";
}

void TestUpdateCheckBoxes::oneBoxPerOutcome() {
    QFETCH(bool, toolThere);
    QFETCH(QByteArray, body);
    QFETCH(QFileDevice::Permissions, mode);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QString, textStart);

    FakeInstallation install;
    if (toolThere) {
        install.writeTool(body);
        // writeTool() leaves the file to its owner alone, so the row's mode has to be set after
        // it; WriteOther would otherwise be lost.
        QVERIFY(QFile::setPermissions(install.toolPath(), mode));
    }
    QWidget window;
    BoxAnswerer answerer;
    // The Updates object is gone once its outcome has been shown; QPointer turns null then, which
    // the test waits for below.
    QPointer<Updates> updates = new Updates(&window, install.programFolder(), kShortLimits);
    runUpdateCheck(&window, updates);

    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 10000);
    // This refers into the list, and another box could make the list reallocate, so it is read
    // before the event loop runs again.
    const SeenBox& box = answerer.seen.first();
    QCOMPARE(box.title, QStringLiteral("Updates"));
    QCOMPARE(box.icon, icon);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.format, Qt::PlainText);
    QVERIFY2(box.text.startsWith(textStart), qPrintable(box.text));
    QTRY_VERIFY(updates.isNull());
    QTest::qWait(100);
    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY(!QFile::exists(install.marker()));
}

void TestUpdateCheckBoxes::decliningStartsNothing() {
    FakeInstallation install;
    install.writeTool("echo '<updates><update name=\"Kelvora\" version=\"2.4.0\"/></updates>'");
    QWidget window;
    BoxAnswerer answerer([](const SeenBox&) { return QMessageBox::No; });
    QPointer<Updates> updates = new Updates(&window, install.programFolder(), kShortLimits);
    runUpdateCheck(&window, updates);

    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 10000);
    const SeenBox& question = answerer.seen.first();
    QCOMPARE(question.title, QStringLiteral("Updates"));
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.text,
             QStringLiteral("There are updates, would you like to upgrade (the application will be closed)?"));
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    // Enter presses the default button and Escape the escape button, so with No as both, neither
    // key closes the application by accident.
    QCOMPARE(question.defaultButton, QMessageBox::No);
    QCOMPARE(question.escapeButton, QMessageBox::No);
    QTRY_VERIFY(updates.isNull());
    // The updater would be a separate process and write its marker a little later, so an immediate
    // look would prove nothing.
    QTest::qWait(200);
    QVERIFY(!QFile::exists(install.marker()));
    QCOMPARE(answerer.seen.size(), 1);
}

void TestUpdateCheckBoxes::updaterThatCannotStart() {
    FakeInstallation install;
    install.writeTool("echo '<updates>'");
    QWidget window;
    // The tool can no longer be executed when the user answers.
    BoxAnswerer answerer([&install](const SeenBox& box) {
        // Yes is on the question but not on the failure box, which offers Ok alone. Taking the
        // execute permission away here falls between the finished check and the updater's start,
        // so the first run works and the second fails.
        if (box.buttons & QMessageBox::Yes) {
            QFile::setPermissions(install.toolPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return QMessageBox::Yes;
        }
        return QMessageBox::Ok;
    });
    runUpdateCheck(&window, new Updates(&window, install.programFolder(), kShortLimits));

    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 2, 10000);
    const SeenBox& failure = answerer.seen.last();
    QCOMPARE(failure.title, QStringLiteral("Updates"));
    QCOMPARE(failure.icon, QMessageBox::Critical);
    QCOMPARE(failure.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(failure.format, Qt::RichText);
    QVERIFY(failure.linksOpen);
    QVERIFY(failure.text.contains(
        QStringLiteral("<a href=\"%1\">QIX Instruments repository</a>").arg(Updates::repositoryUrl())));
}

void TestUpdateCheckBoxes::acceptingStartsUpdaterAndEndsEventLoop() {
    FakeInstallation install;
    install.writeTool("echo '<updates><update name=\"Kelvora\"/></updates>'");
    QWidget window;
    BoxAnswerer answerer([](const SeenBox&) { return QMessageBox::Yes; });
    auto* updates = new Updates(&window, install.programFolder(), kShortLimits);

    QEventLoop loop;
    // Queued so that the check starts inside the loop it has to end. Quitting the application
    // makes exec() return 0, while the 10 s guard makes it return 1, so a check that hangs fails
    // the comparison.
    QTimer::singleShot(0, &window, [&window, updates] { runUpdateCheck(&window, updates); });
    QTimer::singleShot(10000, &loop, [&loop] { loop.exit(1); });
    QCOMPARE(loop.exec(), 0);
    QCOMPARE(answerer.seen.size(), 1);

    // The updater runs on its own after the loop has ended, so its marker is waited for. The
    // equality also shows that --updater was its sole argument.
    QTRY_COMPARE(fileText(install.marker()), QByteArray("--updater"));
}

QTEST_MAIN(TestUpdateCheckBoxes)
#include "tst_updatecheckboxes.moc"
