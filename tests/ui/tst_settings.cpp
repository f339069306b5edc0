/*
 * Drives the Settings dialog as a user would: load() fills it through its setters, keys and clicks
 * change widgets found by object name, and a button press turns the state into signals. SignalLog
 * writes twelve of those signals down as text, so one list comparison covers names, values and
 * order together. Tests create the log after loading and editing, which keeps it to what the
 * button press emits. The boot image path has a signal of its own that the log does not connect,
 * so its test listens to it directly.
 */
#include "ui/settings.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The starting state that load() puts into a dialog. A test overrides just the members it is
// about. The two times are in milliseconds while the dialog shows seconds, so 120000 appears as
// 120.
struct Loaded {
    float scanMs = 200;
    float updateMs = 120000;
    bool manualIp = false;
    // Off by default, and then Apply reports no addresses. A test about the range has to turn it
    // on before loading.
    bool unicast = false;
    QString start = QStringLiteral("10.0.0.1");
    QString end = QStringLiteral("10.0.0.9");
    int threads = 10;
    int written = 1000;
    int read = 1000;
    int connected = 1000;
};

// Loads in the order the main window uses.
void load(Settings& dialog, const Loaded& v) {
    dialog.setScanTime(v.scanMs);
    dialog.setUpdateTimeout(v.updateMs);
    dialog.setManualIp(v.manualIp);
    dialog.setUnicast(v.unicast);
    // The text has to be a valid address: QHostAddress turns one it cannot parse into a null
    // address without complaint.
    dialog.setStartIp(QHostAddress(v.start));
    dialog.setEndIp(QHostAddress(v.end));
    dialog.setThreads(v.threads);
    dialog.setWaitWritten(v.written);
    dialog.setWaitRead(v.read);
    dialog.setWaitConnected(v.connected);
}

// Every emission of the dialog as "name(value)", in order.
class SignalLog {
public:
    // Connects one lambda per signal. The lambdas hold this, so the log must stay at one place in
    // memory for as long as it is connected.
    explicit SignalLog(Settings& dialog) {
        // The outer lambda takes the entry name and returns the slot itself. It keeps the bare
        // pointer, which is sound because the names passed in are string literals that live as
        // long as the program.
        auto number = [this](const char* name) { return [this, name](int v) { add(name, QString::number(v)); }; };
        auto flag = [this](const char* name) {
            return [this, name](bool v) { add(name, v ? QStringLiteral("true") : QStringLiteral("false")); };
        };
        auto address = [this](const char* name) {
            return [this, name](const QHostAddress& v) { add(name, v.toString()); };
        };
        // These connections have no receiver object, so Qt would not end them when the log is
        // destroyed. Their handles are kept for the destructor. The order of the connect calls has
        // no influence on the order of the entries, which follows the emissions.
        connections << QObject::connect(&dialog, &Settings::signalChangeBroadcastTime, number("broadcastTime"));
        connections << QObject::connect(&dialog, &Settings::signalChangeTimeout, number("timeout"));
        connections << QObject::connect(&dialog, &Settings::signalChangeFlagManualIP, flag("manualIp"));
        connections << QObject::connect(&dialog, &Settings::signalChangeFlagUnicast, flag("unicast"));
        connections << QObject::connect(&dialog, &Settings::signalChangeStartIp, address("startIp"));
        connections << QObject::connect(&dialog, &Settings::signalChangeEndIp, address("endIp"));
        // The signal carries no value, and the empty string makes the entry read "close()".
        connections << QObject::connect(&dialog, &Settings::signalClose, [this] { add("close", {}); });
        connections << QObject::connect(&dialog, &Settings::signalChangeNumbeOfThreads, number("threads"));
        connections << QObject::connect(&dialog, &Settings::signalChangeWaitForBytesWritten, number("written"));
        connections << QObject::connect(&dialog, &Settings::signalChangeWaitForReadyRead, number("read"));
        connections << QObject::connect(&dialog, &Settings::signalChangeWaitForConnected, number("connected"));
        connections << QObject::connect(&dialog, &Settings::signalChangeSetupPassword,
                                        [this](const QString& v) { add("password", v); });
    }
    // A dialog can outlive its log, as in setupPassword(), where a first log ends in an inner
    // block and Apply is pressed again later. Without the disconnect that press would write into a
    // destroyed object.
    ~SignalLog() {
        for (const auto& connection : connections)
            QObject::disconnect(connection);
    }
    QStringList entries;

private:
    void add(const char* name, const QString& value) {
        // Both places are filled in one call, so a value that itself contains something like %2 is
        // not expanded again.
        entries << QStringLiteral("%1(%2)").arg(QLatin1String(name), value);
    }
    QList<QMetaObject::Connection> connections;
};

// Finds a widget at any depth by object name and type; a widget with the right name but another
// type counts as missing too. A miss ends the whole run through qFatal, so callers use the result
// without a null check.
template <typename T> T* child(Settings& dialog, const char* name) {
    auto* widget = dialog.findChild<T*>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// Replaces the content of a spin box through key events, so its range and decimals apply as they
// do for a user. Selecting first matters, since the keys would otherwise be added to the old
// number.
void typeInto(QDoubleSpinBox* box, const QString& text) {
    box->selectAll();
    QTest::keyClicks(box, text);
}

// Clicks with the mouse instead of calling click handlers, because a disabled button has to
// swallow the press. addressFieldsGuardApply() depends on that.
void pressApply(Settings& dialog) {
    QTest::mouseClick(child<QPushButton>(dialog, "applyBtn"), Qt::LeftButton);
}

} // namespace

// Each test function builds its own dialog, so the tests share no state and may run in any order.
// A function ending in _data supplies the rows for the one named without that ending.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void loadingShowsTheValues();
    void applyWithoutChanges_data();
    void applyWithoutChanges();
    void secondsAndMilliseconds_data();
    void secondsAndMilliseconds();
    void everyChangeInItsOrder();
    void addressFieldsGuardApply_data();
    void addressFieldsGuardApply();
    void largeRangeIsAnnounced_data();
    void largeRangeIsAnnounced();
    void cancelEmitsOnlyClose();
    void bothRefusedFieldsAreNamed();
    void everySettingExplainsItself();
    void buttonKeys();
    void setupPassword();
    void dspBootImage();
};

// The three wait times differ from one another, so two setters wired to each other's boxes would
// show up.
void TestSettings::loadingShowsTheValues() {
    Settings dialog;
    Loaded v;
    v.scanMs = 1500;
    v.updateMs = 90000;
    v.manualIp = true;
    v.unicast = true;
    v.threads = 25;
    v.written = 300;
    v.read = 400;
    v.connected = 2500;
    load(dialog, v);

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
    QCOMPARE(dialog.size(), QSize(600, 430));
    // The text is compared, not the value, to fix the number of decimals as well: 1500 ms has to
    // read 1.50, and 90000 ms has to read 90 with no decimals.
    QCOMPARE(child<QDoubleSpinBox>(dialog, "doubleSpinBoxBroadcastTime")->text(), QStringLiteral("1.50"));
    QCOMPARE(child<QDoubleSpinBox>(dialog, "doubleSpinBoxTimeout")->text(), QStringLiteral("90"));
    QVERIFY(child<QCheckBox>(dialog, "checkBoxEnable")->isChecked());
    QVERIFY(child<QCheckBox>(dialog, "checkBoxEnableUnicast")->isChecked());
    QCOMPARE(child<QLineEdit>(dialog, "lineEditStart")->text(), v.start);
    QCOMPARE(child<QLineEdit>(dialog, "lineEditStop")->text(), v.end);
    QVERIFY(child<QLineEdit>(dialog, "lineEditStart")->isEnabled());
    QVERIFY(child<QLineEdit>(dialog, "lineEditStop")->isEnabled());
    // Thread count and wait times go in and out without conversion, unlike the two times above,
    // which are divided by 1000.
    QCOMPARE(child<QDoubleSpinBox>(dialog, "doubleSpinBoxThreadsNumber")->value(), 25.0);
    QCOMPARE(child<QDoubleSpinBox>(dialog, "doubleSpinBoxWaitForBytesWritten")->value(), 300.0);
    QCOMPARE(child<QDoubleSpinBox>(dialog, "doubleSpinBoxWaitForReadyRead")->value(), 400.0);
    QCOMPARE(child<QDoubleSpinBox>(dialog, "doubleSpinBoxWaitForConnected")->value(), 2500.0);

    // The range fields follow the unicast flag also when it arrives through the setter and not
    // through a click on the check box.
    dialog.setUnicast(false);
    QVERIFY(!child<QLineEdit>(dialog, "lineEditStart")->isEnabled());
    QVERIFY(!child<QLineEdit>(dialog, "lineEditStop")->isEnabled());
}

// Apply reports the unicast flag even when nobody touched it, and both addresses with it while it
// is on. The other settings are reported only when changed, so none of them may appear in these
// lists.
void TestSettings::applyWithoutChanges_data() {
    QTest::addColumn<bool>("unicast");
    QTest::addColumn<float>("updateMs");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("unicast off") << false << 120000.f
                                 << QStringList{QStringLiteral("unicast(false)"), QStringLiteral("close()")};
    QTest::newRow("unicast on") << true << 120000.f
                                << QStringList{QStringLiteral("unicast(true)"), QStringLiteral("startIp(10.0.0.1)"),
                                               QStringLiteral("endIp(10.0.0.9)"), QStringLiteral("close()")};
    // The form's own initial value: the control does not change, the value must still count as unchanged.
    QTest::newRow("value the form already shows")
        << false << 20000.f << QStringList{QStringLiteral("unicast(false)"), QStringLiteral("close()")};
}

void TestSettings::applyWithoutChanges() {
    QFETCH(bool, unicast);
    QFETCH(float, updateMs);
    QFETCH(QStringList, expected);
    Settings dialog;
    Loaded v;
    v.unicast = unicast;
    v.updateMs = updateMs;
    load(dialog, v);
    SignalLog log(dialog);
    pressApply(dialog);
    // Comparing the complete list makes an extra signal fail as surely as a missing one.
    QCOMPARE(log.entries, expected);
}

// An empty "typed" leaves the loaded value alone, "shown" is the text of the box before Apply, and
// "emitted" is the first signal after it.
void TestSettings::secondsAndMilliseconds_data() {
    QTest::addColumn<QByteArray>("spinBox");
    QTest::addColumn<float>("loadedMs");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("emitted");

    // The box holds two decimals, so 1234 ms becomes 1.23 s. Apply then reports 1230 although
    // nothing was typed, because the rounded value is what the user saw.
    QTest::newRow("1234 ms shows as 1.23 s") << QByteArray("doubleSpinBoxBroadcastTime") << 1234.f << QString()
                                             << QStringLiteral("1.23") << QStringLiteral("broadcastTime(1230)");
    QTest::newRow("0.25 s typed") << QByteArray("doubleSpinBoxBroadcastTime") << 200.f << QStringLiteral("0.25")
                                  << QStringLiteral("0.25") << QStringLiteral("broadcastTime(250)");
    // The decimal 99.99 has no exact binary form, so a conversion that cuts off instead of
    // rounding could give 99989.
    QTest::newRow("99.99 s typed") << QByteArray("doubleSpinBoxBroadcastTime") << 200.f << QStringLiteral("99.99")
                                   << QStringLiteral("99.99") << QStringLiteral("broadcastTime(99990)");
    // 150 s is more than the box can hold. It stops at 99.99, and Apply reports that limit in
    // place of the loaded value.
    QTest::newRow("scan time beyond the box") << QByteArray("doubleSpinBoxBroadcastTime") << 150000.f << QString()
                                              << QStringLiteral("99.99") << QStringLiteral("broadcastTime(99990)");
    QTest::newRow("update timeout typed") << QByteArray("doubleSpinBoxTimeout") << 120000.f << QStringLiteral("45")
                                          << QStringLiteral("45") << QStringLiteral("timeout(45000)");
    // Zero is within the range of the box and is passed on as 0, not replaced by a minimum.
    QTest::newRow("update timeout 0") << QByteArray("doubleSpinBoxTimeout") << 120000.f << QStringLiteral("0")
                                      << QStringLiteral("0") << QStringLiteral("timeout(0)");
}

void TestSettings::secondsAndMilliseconds() {
    QFETCH(QByteArray, spinBox);
    QFETCH(float, loadedMs);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, emitted);

    Settings dialog;
    Loaded v;
    // The row's widget name also decides which member takes the loaded time. The other time keeps
    // its default and stays unchanged, so it adds no entry of its own.
    if (spinBox == "doubleSpinBoxBroadcastTime")
        v.scanMs = loadedMs;
    else
        v.updateMs = loadedMs;
    load(dialog, v);
    auto* box = child<QDoubleSpinBox>(dialog, spinBox.constData());
    if (!typed.isEmpty())
        typeInto(box, typed);
    QCOMPARE(box->text(), shown);

    SignalLog log(dialog);
    pressApply(dialog);
    // The two times are reported ahead of the unicast flag, so the changed one is entry 0. On an
    // empty log value(0) gives an empty string, and the comparison fails cleanly instead of
    // reading out of range.
    QCOMPARE(log.entries.value(0), emitted);
}

// Changes every setting that the log covers except the range end, then fixes the complete order of
// the signals.
void TestSettings::everyChangeInItsOrder() {
    Settings dialog;
    load(dialog, Loaded{});
    typeInto(child<QDoubleSpinBox>(dialog, "doubleSpinBoxBroadcastTime"), QStringLiteral("1.5"));
    typeInto(child<QDoubleSpinBox>(dialog, "doubleSpinBoxTimeout"), QStringLiteral("300"));
    child<QCheckBox>(dialog, "checkBoxEnable")->setChecked(true);
    typeInto(child<QDoubleSpinBox>(dialog, "doubleSpinBoxThreadsNumber"), QStringLiteral("5"));
    typeInto(child<QDoubleSpinBox>(dialog, "doubleSpinBoxWaitForBytesWritten"), QStringLiteral("100"));
    typeInto(child<QDoubleSpinBox>(dialog, "doubleSpinBoxWaitForReadyRead"), QStringLiteral("200"));
    typeInto(child<QDoubleSpinBox>(dialog, "doubleSpinBoxWaitForConnected"), QStringLiteral("9000"));
    // This has to come before the typing below: the address field is disabled while unicast is
    // off, and a disabled widget ignores keys.
    child<QCheckBox>(dialog, "checkBoxEnableUnicast")->setChecked(true);
    auto* start = child<QLineEdit>(dialog, "lineEditStart");
    start->clear();
    QTest::keyClicks(start, QStringLiteral("172.16.0.1"));
    QTest::keyClicks(child<QLineEdit>(dialog, "lineEditSetupPassword"), QStringLiteral("n3w pass"));

    SignalLog log(dialog);
    pressApply(dialog);
    // The end address appears although it was not edited, because unicast is on. The addresses
    // follow the flag they depend on, the password comes after them, and close() is last.
    const QStringList expected{
        QStringLiteral("broadcastTime(1500)"), QStringLiteral("timeout(300000)"),
        QStringLiteral("manualIp(true)"),      QStringLiteral("threads(5)"),
        QStringLiteral("written(100)"),        QStringLiteral("read(200)"),
        QStringLiteral("connected(9000)"),     QStringLiteral("unicast(true)"),
        QStringLiteral("startIp(172.16.0.1)"), QStringLiteral("endIp(10.0.0.9)"),
        QStringLiteral("password(n3w pass)"),  QStringLiteral("close()"),
    };
    QCOMPARE(log.entries, expected);
}

void TestSettings::addressFieldsGuardApply_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("applyEnabled");
    // Both fields get the same six texts. addRow() puts the field into the row name, for instance
    // "lineEditStart IPv6", which keeps the names unique.
    for (const char* field : {"lineEditStart", "lineEditStop"}) {
        const QByteArray name(field);
        QTest::addRow("%s IPv4", field) << name << QStringLiteral("192.168.1.20") << true;
        QTest::addRow("%s IPv6", field) << name << QStringLiteral("fe80::1") << false;
        // QHostAddress can convert a mapped address to IPv4, so a check that relied on the
        // conversion alone would accept this one.
        QTest::addRow("%s IPv4-mapped IPv6", field) << name << QStringLiteral("::ffff:10.0.0.1") << false;
        QTest::addRow("%s host name", field) << name << QStringLiteral("device.local") << false;
        QTest::addRow("%s octet too large", field) << name << QStringLiteral("192.168.1.300") << false;
        // An empty text types no keys, so the field stays as clear() left it.
        QTest::addRow("%s empty", field) << name << QString() << false;
    }
}

void TestSettings::addressFieldsGuardApply() {
    QFETCH(QByteArray, field);
    QFETCH(QString, text);
    QFETCH(bool, applyEnabled);

    Settings dialog;
    Loaded v;
    // The range is checked only while unicast is on. With it off, Apply would be enabled for each
    // row.
    v.unicast = true;
    load(dialog, v);
    auto* apply = child<QPushButton>(dialog, "applyBtn");
    auto* edited = child<QLineEdit>(dialog, field.constData());
    auto* other = child<QLineEdit>(dialog, field == "lineEditStart" ? "lineEditStop" : "lineEditStart");
    QVERIFY(apply->isEnabled());

    edited->clear();
    QTest::keyClicks(edited, text);
    QCOMPARE(apply->isEnabled(), applyEnabled);
    // Beside a disabled Apply a line names the refused field and its text; the field itself is marked.
    auto* note = child<QLabel>(dialog, "labelApplyNote");
    // Text in the note and an enabled Apply exclude each other, which is why one flag serves for
    // both comparisons.
    QCOMPARE(!note->text().isEmpty(), !applyEnabled);
    if (!applyEnabled) {
        QCOMPARE(note->text(), QStringLiteral("The range %1 \"%2\" is not an IPv4 address.")
                                   .arg(field == "lineEditStart" ? "start" : "end", text));
        // Comparing with the untouched field, not with a fixed colour, keeps the check independent
        // of the palette in use.
        QVERIFY(edited->palette().color(QPalette::Base) != other->palette().color(QPalette::Base));
    }

    // Editing the other, valid field must not let an invalid one through.
    QTest::keyClicks(other, QStringLiteral("0"));
    other->backspace();
    QCOMPARE(apply->isEnabled(), applyEnabled);

    auto* unicast = child<QCheckBox>(dialog, "checkBoxEnableUnicast");
    unicast->setChecked(false);
    QVERIFY(apply->isEnabled());
    QVERIFY(note->text().isEmpty());
    // The attribute is set on a widget with a palette of its own. It has to be gone, not merely
    // hidden by normal colours, so that the field follows the application's palette again.
    QVERIFY(!edited->testAttribute(Qt::WA_SetPalette));
    // The text stayed in the field, so turning unicast back on has to judge it again without any
    // edit.
    unicast->setChecked(true);
    QCOMPARE(apply->isEnabled(), applyEnabled);

    if (!applyEnabled) {
        SignalLog log(dialog);
        pressApply(dialog);
        // Not even close() may be logged: a refused range leaves the dialog open.
        QVERIFY(log.entries.isEmpty());
    }
}

void TestSettings::largeRangeIsAnnounced_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("unicast");
    QTest::addColumn<bool>("noteShown");

    QTest::newRow("default /24") << "192.168.0.1"
                                 << "192.168.0.254" << true << false;
    // End minus start is 65536 here and brings no note. In the next row the end is one higher, the
    // difference is 65537, and the note appears.
    QTest::newRow("exactly the limit") << "10.0.0.1"
                                       << "10.1.0.1" << true << false;
    QTest::newRow("one over the limit") << "10.0.0.1"
                                        << "10.1.0.2" << true << true;
    QTest::newRow("a /8") << "10.0.0.1"
                          << "10.255.255.254" << true << true;
    // With unicast off the range is not used, so even a very large one needs no announcement.
    QTest::newRow("a /8, unicast off") << "10.0.0.1"
                                       << "10.255.255.254" << false << false;
}

// A scan asks at most 65,536 addresses of a range; the dialog says so while such a range is entered.
void TestSettings::largeRangeIsAnnounced() {
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(bool, unicast);
    QFETCH(bool, noteShown);

    Settings dialog;
    Loaded v;
    v.unicast = unicast;
    v.start = start;
    v.end = end;
    load(dialog, v);
    // Without this, isVisible() would be false for the label in each row, since a child of a
    // hidden window is not visible.
    dialog.show();
    auto* note = child<QLabel>(dialog, "labelRangeNote");
    QCOMPARE(note->isVisible(), noteShown);
    QCOMPARE(note->text().contains(QStringLiteral("65536")), noteShown);
}

// Two refused fields share one sentence in the plural, and the start is named first.
void TestSettings::bothRefusedFieldsAreNamed() {
    Settings dialog;
    Loaded v;
    v.unicast = true;
    load(dialog, v);
    child<QLineEdit>(dialog, "lineEditStart")->setText(QStringLiteral("router"));
    // Of these 26 characters the note keeps the first 15 and adds three dots.
    child<QLineEdit>(dialog, "lineEditStop")->setText(QStringLiteral("10.0.0.1234567890123456789"));
    QVERIFY(!child<QPushButton>(dialog, "applyBtn")->isEnabled());
    // A long slip is cut, so that the line keeps beside the buttons.
    QCOMPARE(child<QLabel>(dialog, "labelApplyNote")->text(),
             QStringLiteral("The range start \"router\" and end \"10.0.0.12345678...\" are not IPv4 addresses."));
}

// Every row of the dialog says in plain words what its setting does, on its label and on its control.
void TestSettings::everySettingExplainsItself() {
    Settings dialog;
    int rows = 0;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        // The labels that head a row are recognised by their minimum width of 190. If the layout
        // changes that number, it has to change here as well.
        if (label->minimumWidth() == 190) {
            ++rows;
            QVERIFY2(!label->toolTip().isEmpty(), qPrintable(label->text()));
        }
    }
    // Guards against a loop that matched nothing and therefore passed without looking at a single
    // label.
    QVERIFY(rows >= 10);
    QList<QWidget*> controls;
    for (QWidget* widget : dialog.findChildren<QWidget*>()) {
        // A spin box contains a line edit of its own. It is no separate control, so a widget whose
        // parent is a spin box is left out.
        const bool inSpinBox = qobject_cast<QAbstractSpinBox*>(widget->parentWidget());
        if (!inSpinBox && (qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QCheckBox*>(widget) ||
                           qobject_cast<QLineEdit*>(widget) || qobject_cast<QPushButton*>(widget)))
            controls << widget;
    }
    QVERIFY(controls.size() >= 13);
    for (const QWidget* control : controls)
        QVERIFY2(!control->toolTip().isEmpty(), qPrintable(control->objectName()));
    QVERIFY(child<QLabel>(dialog, "labelWaitForReadyRead")->toolTip().contains(QStringLiteral("answer")));
}

// Leaves one changed number and one typed password behind, so a Cancel that applied anything would
// add an entry.
void TestSettings::cancelEmitsOnlyClose() {
    Settings dialog;
    load(dialog, Loaded{});
    typeInto(child<QDoubleSpinBox>(dialog, "doubleSpinBoxBroadcastTime"), QStringLiteral("3"));
    QTest::keyClicks(child<QLineEdit>(dialog, "lineEditSetupPassword"), QStringLiteral("secret"));
    SignalLog log(dialog);
    QTest::mouseClick(child<QPushButton>(dialog, "closeBtn"), Qt::LeftButton);
    QCOMPARE(log.entries, QStringList{QStringLiteral("close()")});
}

// Return and Enter press the focused button here, while Space does not. A plain QPushButton reacts
// to Space, so the dialog has to provide this itself.
void TestSettings::buttonKeys() {
    Settings dialog;
    load(dialog, Loaded{});
    auto* apply = child<QPushButton>(dialog, "applyBtn");
    auto* cancel = child<QPushButton>(dialog, "closeBtn");
    // In a QDialog an autoDefault button can be pressed by a Return typed into some other field,
    // so both properties have to be off.
    QVERIFY(!apply->isDefault() && !apply->autoDefault());
    QVERIFY(!cancel->isDefault() && !cancel->autoDefault());

    SignalLog log(dialog);
    QTest::keyClick(apply, Qt::Key_Space);
    QVERIFY(log.entries.isEmpty());
    QTest::keyClick(cancel, Qt::Key_Return);
    QCOMPARE(log.entries, QStringList{QStringLiteral("close()")});
    QTest::keyClick(apply, Qt::Key_Enter);
    // One entry comes from Cancel and two from Apply, which reports unicast(false) before close().
    QCOMPARE(log.entries.size(), 3);
    QCOMPARE(log.entries.last(), QStringLiteral("close()"));
}

// The password only goes out of the dialog: the field starts empty with a placeholder, and an
// empty field on Apply means that nothing is reported.
void TestSettings::setupPassword() {
    Settings dialog;
    load(dialog, Loaded{});
    auto* field = child<QLineEdit>(dialog, "lineEditSetupPassword");
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QVERIFY(field->text().isEmpty());
    QCOMPARE(field->placeholderText(), QStringLiteral("unchanged"));

    {
        // The block ends this log before the second one is made, so each records one press of
        // Apply.
        SignalLog log(dialog);
        pressApply(dialog);
        QVERIFY(!log.entries.join(QString()).contains(QStringLiteral("password")));
    }

    QTest::keyClicks(field, QStringLiteral("Kx9!pass"));
    // displayText() is what appears on screen, with the mask characters in place of the typed
    // ones.
    QVERIFY(!field->displayText().contains(QStringLiteral("Kx9")));
    SignalLog log(dialog);
    pressApply(dialog);
    // Takes the last two entries, since unicast(false) stands before them.
    QCOMPARE(log.entries.mid(log.entries.size() - 2),
             (QStringList{QStringLiteral("password(Kx9!pass)"), QStringLiteral("close()")}));
    // The field is emptied by Apply. As an empty field reports nothing, a second Apply does not
    // send the same password again.
    QVERIFY(field->text().isEmpty());
}

// The path has a setter that load() does not call. Unlike the password, an emptied path is a
// change and is reported as an empty string.
void TestSettings::dspBootImage() {
    Settings dialog;
    load(dialog, Loaded{});
    dialog.setDspBootImage(QStringLiteral("/opt/maker/boot.bin"));
    auto* field = child<QLineEdit>(dialog, "lineEditDspBootImage");
    QCOMPARE(field->text(), QStringLiteral("/opt/maker/boot.bin"));
    QVERIFY(child<QPushButton>(dialog, "chooseDspBootImageBtn"));
    QVERIFY(child<QLabel>(dialog, "labelDspBootImage")->text() == QStringLiteral("DSP boot image"));
    QStringList unchanged;
    QObject::connect(&dialog, &Settings::signalChangeDspBootImage,
                     [&unchanged](const QString& path) { unchanged << path; });
    pressApply(dialog);
    QCOMPARE(unchanged, QStringList());

    // One path with a space in it and one empty path, each in a fresh dialog so that the loaded
    // path is the same starting point for both.
    for (const QString& path : {QStringLiteral("/home/lab/luma boot.bin"), QString()}) {
        Settings edited;
        load(edited, Loaded{});
        edited.setDspBootImage(QStringLiteral("/opt/maker/boot.bin"));
        auto* input = child<QLineEdit>(edited, "lineEditDspBootImage");
        input->clear();
        QTest::keyClicks(input, path);
        QStringList changes;
        QObject::connect(&edited, &Settings::signalChangeDspBootImage,
                         [&changes](const QString& value) { changes << value; });
        pressApply(edited);
        // One list with one element checks the value and also that Apply reports it a single time.
        QCOMPARE(changes, QStringList{path});
    }
}

// The include below is needed because the class with Q_OBJECT is declared in a source file, so its
// generated code has to be compiled in here.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
