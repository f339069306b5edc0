/*
 * Drives the main window's menu entries and the dialogs behind them as a user would, through
 * triggered actions, key clicks and button clicks, then checks the result. Each test gets a fresh
 * window, a removed settings file and an empty in-memory keyring. Values are followed from the
 * dialog's fields into the running window and from there into the settings file, which the window
 * writes only when it is destroyed. Checks on the running window therefore have to come before the
 * file is reopened.
 */
#include "core/configstore.h"
#include "core/secretstore.h"
#include "discovery/client.h"
#include "testsupport/boxanswerer.h"
#include "ui/dialog.h"
#include "ui/mainwindow.h"
#include "ui/settings.h"
#include "ui/theme.h"
#include "ui/uiresources.h"
#include "uitestenv.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Keeps its entries in a map owned by the test. The backend itself is handed over to the window's
// password store, so the map is how a test can still see what was written.
class FakeKeyring : public SecretBackend {
public:
    explicit FakeKeyring(QMap<QString, QString>* entries)
        : store(entries) {}
    std::optional<QString> read(const QString& key) override {
        // A missing key gives nullopt, which keeps it distinct from a key stored with an empty
        // value.
        return store->contains(key) ? std::optional<QString>(store->value(key)) : std::nullopt;
    }
    bool write(const QString& key, const QString& value) override {
        store->insert(key, value);
        return true;
    }
    bool remove(const QString& key) override {
        store->remove(key);
        return true;
    }

private:
    // Not owned; the map has to outlive every window whose store uses this backend.
    QMap<QString, QString>* store;
};

// A keyring that is there but takes nothing, as when the desktop's is locked or gone.
class RefusingKeyring : public SecretBackend {
public:
    std::optional<QString> read(const QString&) override { return std::nullopt; }
    bool write(const QString&, const QString&) override { return false; }
    bool remove(const QString&) override { return false; }
};

void typeInto(QDoubleSpinBox* box, const QString& text) {
    // The box already holds a value, so it is selected first and the typed text replaces it
    // instead of being added to it.
    box->selectAll();
    // Key clicks pass through the box's own input checks, which setValue() would bypass.
    QTest::keyClicks(box, text);
}

} // namespace

class TestMainWindowDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row,
    // with init() and cleanup() around each row.
    void helpEntriesOpenTheirTexts_data();
    void helpEntriesOpenTheirTexts();
    void settingsOpenWithTheRunningValues();
    void appliedValuesTakeEffect_data();
    void appliedValuesTakeEffect();
    void manualIpRowFollowsAtOnce();
    void setupPasswordGoesToTheKeyringOnly();
    void unstoredSetupPasswordIsSaid();
    void secondMenuUseRaisesTheOpenDialog();
    void missingMaintenanceTool();

private:
    template <typename T> T* child(QObject* parent, const char* name) const {
        T* widget = parent->findChild<T*>(QString::fromLatin1(name));
        // A missing child ends the whole run, so callers can use the result without a null check.
        // Where absence is a normal answer, findChild() has to be called directly.
        if (!widget)
            qFatal("no child %s", name);
        return widget;
    }
    Settings* openSettings();
    void apply(Settings* dialog);
    // Destroys the window, which writes its settings to the file, and reopens the file.
    std::unique_ptr<QSettings> storedSettings();

    // Declared before the window and so destroyed after it: the folder still exists while a window
    // writes its settings.
    QTemporaryDir home;
    std::unique_ptr<MainWindow> window;
    // FakeKeyring holds a pointer to this map, so init() clears it in place and the same map
    // serves one window after another.
    QMap<QString, QString> keyring;
};

void TestMainWindowDialogs::initTestCase() {
    useTemporaryHome(home);
    initUiResources();
}

void TestMainWindowDialogs::init() {
    // The window of the preceding test wrote its settings on destruction. The file goes before the
    // new window is built, so that no test starts from another's values.
    QFile::remove(defaultConfigFolder() + QStringLiteral("/kelvoraConfig.ini"));
    keyring.clear();
    window = std::make_unique<MainWindow>();
    window->setSetupPasswordStore(std::make_unique<SetupPasswordStore>(std::make_unique<FakeKeyring>(&keyring)));
}

void TestMainWindowDialogs::cleanup() {
    // Destroys the window while the keyring map is still alive. This does nothing if
    // storedSettings() has already done it.
    window.reset();
}

Settings* TestMainWindowDialogs::openSettings() {
    child<QAction>(window.get(), "actionSettings")->trigger();
    // Exactly one dialog may exist here, so an earlier one must be fully deleted, not just closed,
    // before the next call. apply() waits for that.
    const auto dialogs = window->findChildren<Settings*>();
    if (dialogs.size() != 1)
        qFatal("expected one settings dialog");
    return dialogs.first();
}

void TestMainWindowDialogs::apply(Settings* dialog) {
    // Taken before the click, because the dialog is deleted as a result of it. The QPointer turns
    // null at that moment, and the wait below runs the event loop until then. The caller's pointer
    // is dangling afterwards.
    QPointer<Settings> guard = dialog;
    QTest::mouseClick(child<QPushButton>(dialog, "applyBtn"), Qt::LeftButton);
    QTRY_VERIFY(guard.isNull());
}

std::unique_ptr<QSettings> TestMainWindowDialogs::storedSettings() {
    // Every pointer or reference into the window is invalid after this call, so tests use it as
    // their last step with the window.
    window.reset();
    return loadSettings();
}

void TestMainWindowDialogs::helpEntriesOpenTheirTexts_data() {
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("resource");
    QTest::newRow("changelog") << QByteArray("actionChangelog") << QStringLiteral("Changelog")
                               << TextDialogs::changelog.resource;
    QTest::newRow("about") << QByteArray("actionAbout") << QStringLiteral("About") << TextDialogs::about.resource;
    QTest::newRow("supported devices") << QByteArray("actionShow_supported_devices")
                                       << QStringLiteral("Supported Devices") << TextDialogs::supportedDevices.resource;
}

void TestMainWindowDialogs::helpEntriesOpenTheirTexts() {
    QFETCH(QByteArray, action);
    QFETCH(QString, title);
    QFETCH(QString, resource);
    auto* entry = child<QAction>(window.get(), action.constData());
    // Triggered twice on purpose: unlike the settings entry, a help entry opens another dialog
    // each time, hence the two expected below. The dialogs are not modal, so the first does not
    // block the second.
    entry->trigger();
    entry->trigger();
    const auto dialogs = window->findChildren<Dialog*>();
    QCOMPARE(dialogs.size(), 2);
    for (Dialog* dialog : dialogs) {
        QCOMPARE(dialog->windowTitle(), title);
        QVERIFY(dialog->isVisible() && !dialog->isModal());
        QCOMPARE(child<QTextEdit>(dialog, "textEdit")->toPlainText(), readTextResource(resource));
    }
}

void TestMainWindowDialogs::settingsOpenWithTheRunningValues() {
    Settings* dialog = openSettings();
    // The sizes are checked once the dialog is really on screen, when style and layout have been
    // applied.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // Under the application style sheet every row still fits in the fixed size.
    QCOMPARE(dialog->size(), QSize(600, 430));
    for (const QWidget* control : dialog->findChildren<QWidget*>()) {
        if (qobject_cast<const QAbstractSpinBox*>(control) || qobject_cast<const QLineEdit*>(control) ||
            qobject_cast<const QPushButton*>(control))
            QVERIFY2(control->height() >= control->sizeHint().height(), qPrintable(control->objectName()));
    }
    // Compared as text, so the number of decimals shown is checked too. This field and the
    // time-out are in seconds while the program keeps milliseconds: 0.20 stands for 200 and 120
    // for 120000.
    QCOMPARE(child<QDoubleSpinBox>(dialog, "doubleSpinBoxBroadcastTime")->text(), QStringLiteral("0.20"));
    QCOMPARE(child<QDoubleSpinBox>(dialog, "doubleSpinBoxTimeout")->text(), QStringLiteral("120"));
    QCOMPARE(child<QLineEdit>(dialog, "lineEditStart")->text(), QStringLiteral("192.168.0.1"));
    QCOMPARE(child<QLineEdit>(dialog, "lineEditStop")->text(), QStringLiteral("192.168.0.254"));
    QVERIFY(!child<QCheckBox>(dialog, "checkBoxEnableUnicast")->isChecked());
    QCOMPARE(child<QDoubleSpinBox>(dialog, "doubleSpinBoxThreadsNumber")->value(), 10.0);

    // Apply without changes leaves everything as it was.
    apply(dialog);
    QCOMPARE(window->discoveryClient().options.scanTimeMs, 200);
    QCOMPARE(window->firmwareUpdateTimeoutMs(), 120000);
    QVERIFY(!window->discoveryClient().options.sendUnicast);
}

// What the dialog sets: in the running window, or as the store holds it.
struct SettingValues {
    // The defaults come from the option types themselves, so a test row sets only the fields that
    // differ.
    int scanTimeMs = ScanOptions().scanTimeMs;
    int timeoutMs = UpdateOptions().timeoutMs;
    int threadCount = ScanOptions().threadCount;
    int waitWrittenMs = ScanOptions().waitWrittenMs;
    int waitReadMs = ScanOptions().waitReadMs;
    int waitConnectedMs = ScanOptions().waitConnectedMs;
    bool sendUnicast = ScanOptions().sendUnicast;
    QHostAddress startIp = ScanOptions().startIp;
    QHostAddress endIp = ScanOptions().endIp;

    // Turns the values into readable lines, so that a failed comparison names the setting that
    // differs and shows both values.
    QStringList lines() const {
        return {QStringLiteral("scan time %1 ms").arg(scanTimeMs),
                QStringLiteral("update time-out %1 ms").arg(timeoutMs),
                QStringLiteral("threads %1").arg(threadCount),
                QStringLiteral("wait written %1 ms").arg(waitWrittenMs),
                QStringLiteral("wait read %1 ms").arg(waitReadMs),
                QStringLiteral("wait connected %1 ms").arg(waitConnectedMs),
                QStringLiteral("unicast %1").arg(sendUnicast ? QStringLiteral("on") : QStringLiteral("off")),
                QStringLiteral("range %1 - %2").arg(startIp.toString(), endIp.toString())};
    }
};

// Field name -> text typed into it.
using TypedFields = QList<QPair<QByteArray, QString>>;

void TestMainWindowDialogs::appliedValuesTakeEffect_data() {
    QTest::addColumn<TypedFields>("typed");
    QTest::addColumn<SettingValues>("inEffect");
    QTest::addColumn<SettingValues>("stored");

    SettingValues within;
    // The first two fields are typed in seconds, so 0.25 becomes 250 ms and 60 becomes 60000 ms.
    // The three wait fields are typed in milliseconds and keep their number.
    within.scanTimeMs = 250;
    within.timeoutMs = 60000;
    within.threadCount = 20;
    within.waitWrittenMs = 1500;
    within.waitReadMs = 2500;
    within.waitConnectedMs = 3500;
    // Not among the typed fields: the test itself ticks this box for every row.
    within.sendUnicast = true;
    within.startIp = QHostAddress(QStringLiteral("10.1.0.1"));
    within.endIp = QHostAddress(QStringLiteral("10.1.0.50"));
    QTest::newRow("within the store's ranges: in effect and stored")
        << TypedFields{{"doubleSpinBoxBroadcastTime", "0.25"},
                       {"doubleSpinBoxTimeout", "60"},
                       {"doubleSpinBoxThreadsNumber", "20"},
                       {"doubleSpinBoxWaitForBytesWritten", "1500"},
                       {"doubleSpinBoxWaitForReadyRead", "2500"},
                       {"doubleSpinBoxWaitForConnected", "3500"},
                       {"lineEditStart", "10.1.0.1"},
                       {"lineEditStop", "10.1.0.50"}}
        << within << within;

    // The two waits and the end address that this row does not type stay at their defaults. The
    // typed time-out of 1000 seconds is expected as 1000000 ms.
    SettingValues beyond;
    beyond.scanTimeMs = 0;
    beyond.timeoutMs = 1000000;
    beyond.threadCount = 0;
    beyond.waitConnectedMs = 0;
    beyond.sendUnicast = true;
    beyond.startIp = QHostAddress(QHostAddress::LocalHost);
    // The store keeps its defaults for what lies beyond its ranges, and the unicast switch.
    SettingValues storedDefaults;
    // The one value besides the defaults that is expected in the file, since a switch has no range
    // to fall outside of.
    storedDefaults.sendUnicast = true;
    QTest::newRow("beyond the store's ranges: in effect only") << TypedFields{{"doubleSpinBoxBroadcastTime", "0"},
                                                                              {"doubleSpinBoxTimeout", "1000"},
                                                                              {"doubleSpinBoxThreadsNumber", "0"},
                                                                              {"doubleSpinBoxWaitForConnected", "0"},
                                                                              {"lineEditStart", "127.0.0.1"}}
                                                               << beyond << storedDefaults;
}

void TestMainWindowDialogs::appliedValuesTakeEffect() {
    QFETCH(TypedFields, typed);
    QFETCH(SettingValues, inEffect);
    QFETCH(SettingValues, stored);

    Settings* dialog = openSettings();
    // First: the range fields take input only with the range scan on.
    child<QCheckBox>(dialog, "checkBoxEnableUnicast")->setChecked(true);
    for (const auto& [name, text] : std::as_const(typed)) {
        // The field's type is found by lookup: a spin box if there is one of that name, otherwise
        // a line edit. A name that fits neither stops the run in child().
        if (auto* spinBox = dialog->findChild<QDoubleSpinBox*>(QString::fromLatin1(name))) {
            typeInto(spinBox, text);
        } else {
            auto* field = child<QLineEdit>(dialog, name.constData());
            // The field opens with the running address, which would otherwise be mixed with the
            // typed one.
            field->clear();
            QTest::keyClicks(field, text);
        }
    }
    apply(dialog);

    // A reference into the window, so all reads through it come before storedSettings() destroys
    // the window.
    const Client& client = window->discoveryClient();
    SettingValues running;
    running.scanTimeMs = client.options.scanTimeMs;
    running.timeoutMs = window->firmwareUpdateTimeoutMs();
    running.threadCount = client.options.threadCount;
    running.waitWrittenMs = client.options.waitWrittenMs;
    running.waitReadMs = client.options.waitReadMs;
    running.waitConnectedMs = client.options.waitConnectedMs;
    running.sendUnicast = client.options.sendUnicast;
    running.startIp = client.options.startIp;
    running.endIp = client.options.endIp;
    QCOMPARE(running.lines(), inEffect.lines());

    // From here on only the file counts. The read functions apply the store's ranges, which is why
    // the second row expects defaults here although the window ran with the typed values.
    const auto file = storedSettings();
    SettingValues kept;
    kept.scanTimeMs = readScanTime(*file);
    kept.timeoutMs = readUpdateTimeout(*file);
    kept.threadCount = readThreadCount(*file);
    kept.waitWrittenMs = readWaitWritten(*file);
    kept.waitReadMs = readWaitRead(*file);
    kept.waitConnectedMs = readWaitConnected(*file);
    kept.sendUnicast = readSendUnicast(*file);
    kept.startIp = readStartIp(*file);
    kept.endIp = readEndIp(*file);
    QCOMPARE(kept.lines(), stored.lines());
}

void TestMainWindowDialogs::manualIpRowFollowsAtOnce() {
    auto* row = child<QWidget>(window.get(), "frameManualIp");
    // isHidden() reflects the row's own state, whereas isVisible() would also depend on the window
    // being shown.
    QVERIFY(row->isHidden());
    Settings* dialog = openSettings();
    child<QCheckBox>(dialog, "checkBoxEnable")->setChecked(true);
    apply(dialog);
    QVERIFY(!row->isHidden());
    QVERIFY(window->manualIpOptionEnabled());

    dialog = openSettings();
    // The new dialog has to take its tick from the running window, as nothing has been written to
    // the file yet.
    QVERIFY(child<QCheckBox>(dialog, "checkBoxEnable")->isChecked());
    child<QCheckBox>(dialog, "checkBoxEnable")->setChecked(false);
    apply(dialog);
    QVERIFY(row->isHidden());
    // Last, because it destroys the window and leaves the row pointer dangling.
    QVERIFY(!readManualIp(*storedSettings()));
}

void TestMainWindowDialogs::unstoredSetupPasswordIsSaid() {
    // Replaces the store set by init(), so this window has a keyring that refuses each write.
    window->setSetupPasswordStore(std::make_unique<SetupPasswordStore>(std::make_unique<RefusingKeyring>()));
    const QString secret = QStringLiteral("Zq7-bridge-pass");
    Settings* dialog = openSettings();
    QTest::keyClicks(child<QLineEdit>(dialog, "lineEditSetupPassword"), secret);
    // Has to exist before apply(), during which the warning appears and needs an answer.
    BoxAnswerer boxes;
    apply(dialog);
    // Comparing the whole list also proves that there was exactly one box.
    QCOMPARE(boxes.icons, QList<QMessageBox::Icon>{QMessageBox::Warning});
    QVERIFY2(boxes.texts.value(0).contains(QStringLiteral("could not be stored")), qPrintable(boxes.texts.value(0)));
    // The message must not show the password itself.
    QVERIFY(!boxes.texts.value(0).contains(secret));
    // Still the one this run uses.
    QCOMPARE(window->setupPasswordStore().read(), secret);
}

void TestMainWindowDialogs::setupPasswordGoesToTheKeyringOnly() {
    const QString secret = QStringLiteral("Zq7-bridge-pass");
    Settings* dialog = openSettings();
    QTest::keyClicks(child<QLineEdit>(dialog, "lineEditSetupPassword"), secret);
    apply(dialog);
    QCOMPARE(window->setupPasswordStore().read(), secret);
    // The map is checked directly, past the password store, to show that the password reached the
    // backend as a single entry.
    QCOMPARE(keyring.size(), 1);
    QCOMPARE(keyring.first(), secret);

    // An empty field leaves the stored password alone.
    apply(openSettings());
    QCOMPARE(window->setupPasswordStore().read(), secret);

    const QString iniPath = storedSettings()->fileName();
    QFile ini(iniPath);
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray content = ini.readAll();
    // Shows that the settings were really written; without it, an empty file would pass the next
    // check too.
    QVERIFY(content.contains("[scan]"));
    QVERIFY(!content.contains(secret.toUtf8()));
}

void TestMainWindowDialogs::secondMenuUseRaisesTheOpenDialog() {
    Settings* first = openSettings();
    child<QAction>(window.get(), "actionSettings")->trigger();
    QCOMPARE(window->findChildren<Settings*>().size(), 1);
    // The same object as before, not a replacement for it.
    QCOMPARE(window->findChildren<Settings*>().first(), first);

    // Closed by the frame: dropped, and the next use opens a fresh dialog with the running values.
    QPointer<Settings> closed = first;
    // Would be 5000 ms if it were applied. Closing without Apply has to leave the 200 ms in place,
    // both in the client and in the next dialog.
    typeInto(child<QDoubleSpinBox>(first, "doubleSpinBoxBroadcastTime"), QStringLiteral("5"));
    first->close();
    // The closed dialog must be gone before openSettings() runs again, as that accepts only one.
    QTRY_VERIFY(closed.isNull());
    QCOMPARE(window->discoveryClient().options.scanTimeMs, 200);
    Settings* second = openSettings();
    QCOMPARE(child<QDoubleSpinBox>(second, "doubleSpinBoxBroadcastTime")->text(), QStringLiteral("0.20"));
}

void TestMainWindowDialogs::missingMaintenanceTool() {
    QStringList texts;
    QTimer answerer;
    // A modal message box runs its own event loop and holds up trigger() until it is closed. The
    // timer fires inside that loop, notes the box's title and text and presses OK, so it has to be
    // started beforehand.
    connect(&answerer, &QTimer::timeout, this, [&texts] {
        // The cast gives null both when no modal widget is open and when it is something else; the
        // timer then simply tries again 5 ms later.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texts << box->windowTitle() + QLatin1Char('|') + box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answerer.start(5);
    // The test program has no maintenance tool two folders above it.
    child<QAction>(window.get(), "actionCheck_for_updates")->trigger();
    // More than one entry would mean that a further box followed the first.
    QCOMPARE(texts.size(), 1);
    QVERIFY(texts.first().startsWith(QStringLiteral("Updates|Cannot start maintancetool , please reinstall")));
}

// Supplies main() with a QApplication, which widgets need. The class with Q_OBJECT is defined in
// this source file, so its generated moc code is included below it.
QTEST_MAIN(TestMainWindowDialogs)
#include "tst_mainwindow_dialogs.moc"
