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

class FakeKeyring : public SecretBackend {
public:
    explicit FakeKeyring(QMap<QString, QString>* entries)
        : store(entries) {}
    std::optional<QString> read(const QString& key) override {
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
    box->selectAll();
    QTest::keyClicks(box, text);
}

} // namespace

class TestMainWindowDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void helpEntriesOpenTheirTexts_data();
    void helpEntriesOpenTheirTexts();
    void settingsOpenWithTheRunningValues();
    void appliedValuesTakeEffectAndAreStored();
    void valuesBeyondTheStoreTakeEffectOnly();
    void manualIpRowFollowsAtOnce();
    void setupPasswordGoesToTheKeyringOnly();
    void unstoredSetupPasswordIsSaid();
    void secondMenuUseRaisesTheOpenDialog();
    void missingMaintenanceTool();

private:
    template <typename T> T* child(QObject* parent, const char* name) const {
        T* widget = parent->findChild<T*>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no child %s", name);
        return widget;
    }
    Settings* openSettings();
    void apply(Settings* dialog);
    // Destroys the window, which writes its settings to the file, and reopens the file.
    std::unique_ptr<QSettings> storedSettings();

    QTemporaryDir home;
    std::unique_ptr<MainWindow> window;
    QMap<QString, QString> keyring;
};

void TestMainWindowDialogs::initTestCase() {
    useTemporaryHome(home);
    initUiResources();
}

void TestMainWindowDialogs::init() {
    QFile::remove(defaultConfigFolder() + QStringLiteral("/kelvoraConfig.ini"));
    keyring.clear();
    window = std::make_unique<MainWindow>();
    window->setSetupPasswordStore(std::make_unique<SetupPasswordStore>(std::make_unique<FakeKeyring>(&keyring)));
}

void TestMainWindowDialogs::cleanup() {
    window.reset();
}

Settings* TestMainWindowDialogs::openSettings() {
    child<QAction>(window.get(), "actionSettings")->trigger();
    const auto dialogs = window->findChildren<Settings*>();
    if (dialogs.size() != 1)
        qFatal("expected one settings dialog");
    return dialogs.first();
}

void TestMainWindowDialogs::apply(Settings* dialog) {
    QPointer<Settings> guard = dialog;
    QTest::mouseClick(child<QPushButton>(dialog, "applyBtn"), Qt::LeftButton);
    QTRY_VERIFY(guard.isNull());
}

std::unique_ptr<QSettings> TestMainWindowDialogs::storedSettings() {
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
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // Under the application style sheet every row still fits in the fixed size.
    QCOMPARE(dialog->size(), QSize(600, 430));
    for (const QWidget* control : dialog->findChildren<QWidget*>()) {
        if (qobject_cast<const QAbstractSpinBox*>(control) || qobject_cast<const QLineEdit*>(control) ||
            qobject_cast<const QPushButton*>(control))
            QVERIFY2(control->height() >= control->sizeHint().height(), qPrintable(control->objectName()));
    }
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

void TestMainWindowDialogs::appliedValuesTakeEffectAndAreStored() {
    Settings* dialog = openSettings();
    typeInto(child<QDoubleSpinBox>(dialog, "doubleSpinBoxBroadcastTime"), QStringLiteral("0.25"));
    typeInto(child<QDoubleSpinBox>(dialog, "doubleSpinBoxTimeout"), QStringLiteral("60"));
    typeInto(child<QDoubleSpinBox>(dialog, "doubleSpinBoxThreadsNumber"), QStringLiteral("20"));
    typeInto(child<QDoubleSpinBox>(dialog, "doubleSpinBoxWaitForBytesWritten"), QStringLiteral("1500"));
    typeInto(child<QDoubleSpinBox>(dialog, "doubleSpinBoxWaitForReadyRead"), QStringLiteral("2500"));
    typeInto(child<QDoubleSpinBox>(dialog, "doubleSpinBoxWaitForConnected"), QStringLiteral("3500"));
    child<QCheckBox>(dialog, "checkBoxEnableUnicast")->setChecked(true);
    auto* start = child<QLineEdit>(dialog, "lineEditStart");
    start->clear();
    QTest::keyClicks(start, QStringLiteral("10.1.0.1"));
    auto* stop = child<QLineEdit>(dialog, "lineEditStop");
    stop->clear();
    QTest::keyClicks(stop, QStringLiteral("10.1.0.50"));
    apply(dialog);

    const Client& client = window->discoveryClient();
    QCOMPARE(client.options.scanTimeMs, 250);
    QCOMPARE(window->firmwareUpdateTimeoutMs(), 60000);
    QCOMPARE(client.options.threadCount, 20);
    QCOMPARE(client.options.waitWrittenMs, 1500);
    QCOMPARE(client.options.waitReadMs, 2500);
    QCOMPARE(client.options.waitConnectedMs, 3500);
    QVERIFY(client.options.sendUnicast);
    QCOMPARE(client.options.startIp, QHostAddress(QStringLiteral("10.1.0.1")));
    QCOMPARE(client.options.endIp, QHostAddress(QStringLiteral("10.1.0.50")));

    const auto stored = storedSettings();
    QCOMPARE(readScanTime(*stored), 250);
    QCOMPARE(readUpdateTimeout(*stored), 60000);
    QCOMPARE(readThreadCount(*stored), 20);
    QCOMPARE(readWaitWritten(*stored), 1500);
    QCOMPARE(readWaitRead(*stored), 2500);
    QCOMPARE(readWaitConnected(*stored), 3500);
    QVERIFY(readSendUnicast(*stored));
    QCOMPARE(readStartIp(*stored), QHostAddress(QStringLiteral("10.1.0.1")));
    QCOMPARE(readEndIp(*stored), QHostAddress(QStringLiteral("10.1.0.50")));
}

void TestMainWindowDialogs::valuesBeyondTheStoreTakeEffectOnly() {
    Settings* dialog = openSettings();
    typeInto(child<QDoubleSpinBox>(dialog, "doubleSpinBoxBroadcastTime"), QStringLiteral("0"));
    typeInto(child<QDoubleSpinBox>(dialog, "doubleSpinBoxTimeout"), QStringLiteral("1000"));
    typeInto(child<QDoubleSpinBox>(dialog, "doubleSpinBoxThreadsNumber"), QStringLiteral("0"));
    typeInto(child<QDoubleSpinBox>(dialog, "doubleSpinBoxWaitForConnected"), QStringLiteral("0"));
    child<QCheckBox>(dialog, "checkBoxEnableUnicast")->setChecked(true);
    auto* start = child<QLineEdit>(dialog, "lineEditStart");
    start->clear();
    QTest::keyClicks(start, QStringLiteral("127.0.0.1"));
    apply(dialog);

    const Client& client = window->discoveryClient();
    QCOMPARE(client.options.scanTimeMs, 0);
    QCOMPARE(window->firmwareUpdateTimeoutMs(), 1000000);
    QCOMPARE(client.options.threadCount, 0);
    QCOMPARE(client.options.waitConnectedMs, 0);
    QCOMPARE(client.options.startIp, QHostAddress(QHostAddress::LocalHost));

    const auto stored = storedSettings();
    const ScanOptions scanDefaults;
    QCOMPARE(readScanTime(*stored), scanDefaults.scanTimeMs);
    QCOMPARE(readUpdateTimeout(*stored), UpdateOptions().timeoutMs);
    QCOMPARE(readThreadCount(*stored), scanDefaults.threadCount);
    QCOMPARE(readWaitConnected(*stored), scanDefaults.waitConnectedMs);
    QCOMPARE(readStartIp(*stored), scanDefaults.startIp);
    QVERIFY(readSendUnicast(*stored));
}

void TestMainWindowDialogs::manualIpRowFollowsAtOnce() {
    auto* row = child<QWidget>(window.get(), "frameManualIp");
    QVERIFY(row->isHidden());
    Settings* dialog = openSettings();
    child<QCheckBox>(dialog, "checkBoxEnable")->setChecked(true);
    apply(dialog);
    QVERIFY(!row->isHidden());
    QVERIFY(window->manualIpOptionEnabled());

    dialog = openSettings();
    QVERIFY(child<QCheckBox>(dialog, "checkBoxEnable")->isChecked());
    child<QCheckBox>(dialog, "checkBoxEnable")->setChecked(false);
    apply(dialog);
    QVERIFY(row->isHidden());
    QVERIFY(!readManualIp(*storedSettings()));
}

void TestMainWindowDialogs::unstoredSetupPasswordIsSaid() {
    window->setSetupPasswordStore(std::make_unique<SetupPasswordStore>(std::make_unique<RefusingKeyring>()));
    const QString secret = QStringLiteral("Zq7-bridge-pass");
    Settings* dialog = openSettings();
    QTest::keyClicks(child<QLineEdit>(dialog, "lineEditSetupPassword"), secret);
    BoxAnswerer boxes;
    apply(dialog);
    QCOMPARE(boxes.icons, QList<QMessageBox::Icon>{QMessageBox::Warning});
    QVERIFY2(boxes.texts.value(0).contains(QStringLiteral("could not be stored")), qPrintable(boxes.texts.value(0)));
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
    QCOMPARE(keyring.size(), 1);
    QCOMPARE(keyring.first(), secret);

    // An empty field leaves the stored password alone.
    apply(openSettings());
    QCOMPARE(window->setupPasswordStore().read(), secret);

    const QString iniPath = storedSettings()->fileName();
    QFile ini(iniPath);
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray content = ini.readAll();
    QVERIFY(content.contains("[scan]"));
    QVERIFY(!content.contains(secret.toUtf8()));
}

void TestMainWindowDialogs::secondMenuUseRaisesTheOpenDialog() {
    Settings* first = openSettings();
    child<QAction>(window.get(), "actionSettings")->trigger();
    QCOMPARE(window->findChildren<Settings*>().size(), 1);
    QCOMPARE(window->findChildren<Settings*>().first(), first);

    // Closed by the frame: dropped, and the next use opens a fresh dialog with the running values.
    QPointer<Settings> closed = first;
    typeInto(child<QDoubleSpinBox>(first, "doubleSpinBoxBroadcastTime"), QStringLiteral("5"));
    first->close();
    QTRY_VERIFY(closed.isNull());
    QCOMPARE(window->discoveryClient().options.scanTimeMs, 200);
    Settings* second = openSettings();
    QCOMPARE(child<QDoubleSpinBox>(second, "doubleSpinBoxBroadcastTime")->text(), QStringLiteral("0.20"));
}

void TestMainWindowDialogs::missingMaintenanceTool() {
    QStringList texts;
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, this, [&texts] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texts << box->windowTitle() + QLatin1Char('|') + box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answerer.start(5);
    // The test program has no maintenance tool two folders above it.
    child<QAction>(window.get(), "actionCheck_for_updates")->trigger();
    QCOMPARE(texts.size(), 1);
    QVERIFY(texts.first().startsWith(QStringLiteral("Updates|Cannot start maintancetool , please reinstall")));
}

QTEST_MAIN(TestMainWindowDialogs)
#include "tst_mainwindow_dialogs.moc"
