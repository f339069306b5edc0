/*
 * Lets the user edit scan and connection settings and reports them as signals. The owner first
 * loads the present values through the setters, most of which keep a shown copy beside the
 * control, while the change slots keep the edited copy. onApply compares the two and emits a
 * signal for a difference; the unicast flag goes out each time, the range only with unicast
 * ticked. The range fields are checked as they change, and a refused one disables Apply. Apply and
 * Close both end in signalClose, which leaves hiding the dialog to the receiver.
 */
#include "ui/settings.h"
#include "ui_settings.h"

#include "discovery/addressrange.h"
#include "ui/buttonkeyrule.h"
#include "ui/theme.h"
#include "ui/uiresources.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

namespace {

// setAddress also takes IPv6 text such as "::1", so the protocol is checked as well. Empty text is
// refused.
bool isIpv4Text(const QString& text) {
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol;
}

void markRefused(QLineEdit* field, bool refused) {
    // Only the mark is set: the other colours keep following the dialog, also through a theme change.
    QPalette palette;
    // The colour is derived from the parent's palette, since the field's own Base may still be the
    // refused colour from the last call. When the field is not refused, the empty palette goes in
    // and the field inherits its colours again.
    if (refused)
        palette.setColor(QPalette::Base, refusedBackground(field->parentWidget()->palette()));
    field->setPalette(palette);
}

// A typed value as the note beside Apply quotes it: long slips are cut, so the note keeps to its line.
QString shortened(const QString& text) {
    // Text of 18 characters stays whole; 19 become the first 15 and three dots, 18 again.
    constexpr int kShown = 18;
    return text.size() > kShown ? text.left(kShown - 3) + QStringLiteral("...") : text;
}

} // namespace

Settings::Settings(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::Settings) {
    initUiResources();
    ui->setupUi(this);
    ui->labelRangeNote->hide();
    tintButtonIcons(this);
    installButtonKeyRule(this, this);

    connect(ui->doubleSpinBoxBroadcastTime, &QDoubleSpinBox::textChanged, this, &Settings::onChangeBroadcastTime);
    connect(ui->doubleSpinBoxTimeout, &QDoubleSpinBox::textChanged, this, &Settings::onChangeTimeout);
    connect(ui->checkBoxEnable, &QCheckBox::stateChanged, this, &Settings::onChangeChangeFlagManualIP);
    connect(ui->checkBoxEnableUnicast, &QCheckBox::stateChanged, this, &Settings::onChangeChangeFlagUnicast);
    connect(ui->applyBtn, &QPushButton::released, this, &Settings::onApply);
    connect(ui->closeBtn, &QPushButton::released, this, &Settings::onClose);
    connect(ui->lineEditStart, &QLineEdit::textChanged, this, &Settings::onIpLineEditTextChanged);
    connect(ui->lineEditStop, &QLineEdit::textChanged, this, &Settings::onIpLineEditTextChanged);
    connect(ui->doubleSpinBoxThreadsNumber, &QDoubleSpinBox::textChanged, this, &Settings::onChangeNumbeOfThreads);
    connect(ui->doubleSpinBoxWaitForBytesWritten, &QDoubleSpinBox::textChanged, this,
            &Settings::onChangeWaitForBytesWritten);
    connect(ui->doubleSpinBoxWaitForReadyRead, &QDoubleSpinBox::textChanged, this, &Settings::onChangeWaitForReadyRead);
    connect(ui->doubleSpinBoxWaitForConnected, &QDoubleSpinBox::textChanged, this, &Settings::onChangeWaitForConnected);
    connect(ui->chooseDspBootImageBtn, &QPushButton::released, this, &Settings::onChooseDspBootImage);
}

Settings::~Settings() {
    delete ui;
}

// Each loader also takes the edited value from its control, so a value the control already showed (and thus
// raised no change signal for) is not reported as changed on "Apply".
void Settings::setScanTime(float ms) {
    // The spin box works in seconds: 2500 ms is shown as 2.5, and onChangeBroadcastTime turns it
    // back into 2500. With the shown copy equal to that, Apply sends nothing.
    shownScanTimeMs = ms;
    ui->doubleSpinBoxBroadcastTime->setValue(ms / 1000.0);
    onChangeBroadcastTime();
}

void Settings::setUpdateTimeout(float ms) {
    shownUpdateTimeoutMs = ms;
    ui->doubleSpinBoxTimeout->setValue(ms / 1000.0);
    onChangeTimeout();
}

void Settings::setManualIp(bool enabled) {
    shownManualIp = enabled;
    ui->checkBoxEnable->setChecked(enabled);
    onChangeChangeFlagManualIP();
}

void Settings::setUnicast(bool enabled) {
    // No shown copy is kept, because onApply sends this flag whether or not it changed. The slot
    // is called directly because setChecked raises no signal when the box already has that state,
    // and the range fields could then be left enabled or disabled wrongly.
    ui->checkBoxEnableUnicast->setChecked(enabled);
    onChangeChangeFlagUnicast();
}

// A changed text leads to updateApplyEnabled through textChanged, so each address is judged as it
// arrives, and setUnicast, setStartIp and setEndIp may be called in any order.
void Settings::setStartIp(const QHostAddress& address) {
    ui->lineEditStart->setText(address.toString());
}

void Settings::setEndIp(const QHostAddress& address) {
    ui->lineEditStop->setText(address.toString());
}

void Settings::setThreads(int count) {
    shownThreads = count;
    ui->doubleSpinBoxThreadsNumber->setValue(count);
    onChangeNumbeOfThreads();
}

void Settings::setWaitWritten(int ms) {
    shownWaitWrittenMs = ms;
    ui->doubleSpinBoxWaitForBytesWritten->setValue(ms);
    onChangeWaitForBytesWritten();
}

void Settings::setWaitRead(int ms) {
    shownWaitReadMs = ms;
    ui->doubleSpinBoxWaitForReadyRead->setValue(ms);
    onChangeWaitForReadyRead();
}

void Settings::setWaitConnected(int ms) {
    shownWaitConnectedMs = ms;
    ui->doubleSpinBoxWaitForConnected->setValue(ms);
    onChangeWaitForConnected();
}

void Settings::setDspBootImage(const QString& path) {
    shownDspBootImage = path;
    ui->lineEditDspBootImage->setText(path);
}

bool Settings::eventFilter(QObject* watched, QEvent* event) {
    if (applyButtonKeyRule(watched, event))
        return true;
    return QDialog::eventFilter(watched, event);
}

void Settings::onChangeBroadcastTime() {
    newScanTimeMs = ui->doubleSpinBoxBroadcastTime->value() * 1000;
}

void Settings::onChangeTimeout() {
    newUpdateTimeoutMs = ui->doubleSpinBoxTimeout->value() * 1000;
}

void Settings::onChangeChangeFlagManualIP() {
    newManualIp = ui->checkBoxEnable->isChecked();
}

void Settings::onChangeChangeFlagUnicast() {
    const bool enabled = ui->checkBoxEnableUnicast->isChecked();
    ui->lineEditStart->setEnabled(enabled);
    ui->lineEditStop->setEnabled(enabled);
    updateApplyEnabled();
}

void Settings::onApply() {
    // The shown copies stay as loaded here and only the setters renew them, so a second Apply
    // without a reload compares with the old values again.
    if (newScanTimeMs != shownScanTimeMs)
        emit signalChangeBroadcastTime(static_cast<int>(newScanTimeMs));
    if (newUpdateTimeoutMs != shownUpdateTimeoutMs)
        emit signalChangeTimeout(static_cast<int>(newUpdateTimeoutMs));
    if (newManualIp != shownManualIp)
        emit signalChangeFlagManualIP(newManualIp);
    if (newThreads != shownThreads)
        emit signalChangeNumbeOfThreads(newThreads);
    if (newWaitWrittenMs != shownWaitWrittenMs)
        emit signalChangeWaitForBytesWritten(newWaitWrittenMs);
    if (newWaitReadMs != shownWaitReadMs)
        emit signalChangeWaitForReadyRead(newWaitReadMs);
    if (newWaitConnectedMs != shownWaitConnectedMs)
        emit signalChangeWaitForConnected(newWaitConnectedMs);

    const bool unicast = ui->checkBoxEnableUnicast->isChecked();
    emit signalChangeFlagUnicast(unicast);
    if (unicast) {
        emit signalChangeStartIp(QHostAddress(ui->lineEditStart->text()));
        emit signalChangeEndIp(QHostAddress(ui->lineEditStop->text()));
    }

    // Trimmed first, so blanks typed around the path are no change. Emptying a filled field is
    // one, and sends an empty path.
    const QString bootImage = ui->lineEditDspBootImage->text().trimmed();
    if (bootImage != shownDspBootImage)
        emit signalChangeDspBootImage(bootImage);

    // The password is taken as typed, blanks included, and the field is emptied before the signal
    // goes out, so the text is not still there when the dialog is used again. An empty field sends
    // nothing.
    const QString password = ui->lineEditSetupPassword->text();
    ui->lineEditSetupPassword->clear();
    if (!password.isEmpty())
        emit signalChangeSetupPassword(password);

    emit signalClose();
}

void Settings::onClose() {
    // No edit is undone: the controls keep what was typed until a setter overwrites it.
    emit signalClose();
}

void Settings::onIpLineEditTextChanged(const QString& text) {
    Q_UNUSED(text)
    if (qobject_cast<QLineEdit*>(sender()))
        updateApplyEnabled();
}

void Settings::onChangeNumbeOfThreads() {
    newThreads = static_cast<int>(ui->doubleSpinBoxThreadsNumber->value());
}

void Settings::onChangeWaitForBytesWritten() {
    newWaitWrittenMs = static_cast<int>(ui->doubleSpinBoxWaitForBytesWritten->value());
}

void Settings::onChangeWaitForReadyRead() {
    newWaitReadMs = static_cast<int>(ui->doubleSpinBoxWaitForReadyRead->value());
}

void Settings::onChangeWaitForConnected() {
    newWaitConnectedMs = static_cast<int>(ui->doubleSpinBoxWaitForConnected->value());
}

void Settings::onChooseDspBootImage() {
    const QString current = ui->lineEditDspBootImage->text().trimmed();
    // The file dialog opens in the folder of the present path. Cancelling returns an empty string
    // and leaves the field alone; a choice only fills the field, and onApply sends it.
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("DSP boot image"), current.isEmpty() ? QString() : QFileInfo(current).absolutePath());
    if (!path.isEmpty())
        ui->lineEditDspBootImage->setText(path);
}

// Both range fields are judged, not only the one that changed: Apply must never send an address that is not IPv4.
// Beside a disabled Apply, a line says which field holds what and why it is refused.
void Settings::updateApplyEnabled() {
    const bool unicast = ui->checkBoxEnableUnicast->isChecked();
    const QString start = ui->lineEditStart->text();
    const QString end = ui->lineEditStop->text();
    // With unicast off both flags are false, whatever the fields hold, so a range that will not be
    // sent does not block Apply.
    const bool badStart = unicast && !isIpv4Text(start);
    const bool badEnd = unicast && !isIpv4Text(end);
    markRefused(ui->lineEditStart, badStart);
    markRefused(ui->lineEditStop, badEnd);

    // The note doubles as the verdict: empty means Apply may be pressed. The two-value arg() fills
    // both places in one pass, so a "%2" typed into the start field is shown as typed.
    QString note;
    if (badStart && badEnd)
        note = QStringLiteral("The range start \"%1\" and end \"%2\" are not IPv4 addresses.")
                   .arg(shortened(start), shortened(end));
    else if (badStart)
        note = QStringLiteral("The range start \"%1\" is not an IPv4 address.").arg(shortened(start));
    else if (badEnd)
        note = QStringLiteral("The range end \"%1\" is not an IPv4 address.").arg(shortened(end));
    // Empty, the note still takes the room left of the buttons and keeps them on the right.
    ui->labelApplyNote->setText(note);
    ui->applyBtn->setEnabled(note.isEmpty());
    updateRangeNote(note.isEmpty() && unicast);
}

// A scan sends at most kMaxRangeAddresses requests; say so before the user relies on a larger range.
void Settings::updateRangeNote(bool rangeValid) {
    // Without a valid range the count is 0 and the fields are not parsed. The label shows only
    // while the note has text.
    const quint64 count = rangeValid ? discovery::rangeAddressCount(QHostAddress(ui->lineEditStart->text().trimmed()),
                                                                    QHostAddress(ui->lineEditStop->text().trimmed()))
                                     : 0;
    const QString note = discovery::rangeLimitNote(count);
    ui->labelRangeNote->setText(note);
    ui->labelRangeNote->setVisible(!note.isEmpty());
}
