#pragma once

#include "core/options.h"
#include "core/records.h"
#include "ui/batchstatus.h"
#include "ui/devicepictures.h"

#include <QList>
#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class Client;
class QAction;
class QCheckBox;
class QDateTime;
class QLineEdit;
class QPushButton;
class QTableWidgetItem;
class Settings;
class SetupPasswordStore;
class QTimer;

namespace Ui {
class MainWindow;
}
namespace firmware {
class BatchRunner;
struct BatchOutcome;
struct DeviceResult;
enum class FirmwareKind;
} // namespace firmware
namespace journal {
class Journal;
}
namespace netconfig {
struct Readdress;
}

// Durations the window's behaviour fixes; tests may pass shorter ones.
struct MainWindowTimings {
    int logoPageMs = 2000;
    // How long "Copied ..." stays in the status bar.
    int copiedMessageMs = 4000;
    // How long the device list adds rows before the window answers again; a large list appears in such steps.
    int fillStepMs = 25;
    FirmwareDurations firmware;
    ConfigurationWaits configuration;
};

// What the status bar says after a scan. Checks made after the scan add their notes to it.
struct ScanReport {
    int devices = 0;
    int behindBridges = 0;
    int interfaces = 0;
    bool rangeScanned = false;
    QStringList notes;
};

// The program's only window: the device table with its scan and filter, and the information, firmware and
// configuration pages that follow the table's selection.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr, const MainWindowTimings& durations = {});
    ~MainWindow() override;

    void setMainPage(int index);
    void setControlsEnabled(bool enabled);
    void markSelectedPageButton(bool info, bool update, bool config);
    void markFilterButton(bool selected);
    void refreshTheme();

    // Takes list as the devices of a scan and shows them: the second half of onScanDevices.
    void showDevices(const QList<Device_t>& list);
    // Appends the rows of the first count devices after those the table has. A list of up to kRowsPerFillStep devices
    // is there on return; the rows of a larger one follow in steps while the window handles its events.
    void fillDeviceTable(int count);
    static constexpr int kRowsPerFillStep = 256;
    // True until the table has a row for every device of the last scan.
    bool deviceTableFilling() const;
    void applyFilter();
    static QString deviceIconPath(const QString& code, const QString& brand);
    // Family number of a model code: its first digit, with 4 counted as 1; 0 for anything else.
    static int deviceFamilyNumber(const QString& code);
    // The address of a device's web interface: its address read as four decimal fields ("010.077.000.001" is
    // 10.77.0.1), as the configuration page reads one. An empty URL, with the reason in problem, for an address
    // that is none or that no device can have (0.0.0.0/8, loopback, multicast, 240.0.0.0/4).
    static QUrl webInterfaceUrl(const QString& ip, QString* problem = nullptr);
    // The proposed name of a saved update log: update_log_2024_03_05_14_07.txt for 5 March 2024, 14:07.
    static QString updateLogFileName(const QDateTime& when);
    // Where a window goes on its first show: as large as `wanted` but, with its frame, within `available` and
    // centred there; never smaller than `minimum`, and then at the available area's top left. The client area.
    static QRect fittedGeometry(const QSize& wanted, const QSize& minimum, const QRect& available,
                                const QMargins& frame);
    // The status bar text for a finished scan: what was found where, or why likely nothing was.
    static QString scanStatusText(const ScanReport& report);
    // The status bar text while the filter or the search hides devices: "4 of 19 devices shown", then the notes.
    static QString shownDevicesText(int shown, int total, const QStringList& notes = {});
    // One device as a line of text: group, module ID, serial number, MAC, address and firmware, tab-separated.
    static QString deviceRowText(const Device_t& device);
    // True when the search text is empty or found, ignoring case, in what the window shows of the device
    // (a MAC also without its separators).
    static bool matchesSearch(const Device_t& device, const QString& text);

    const QList<Device_t>& deviceList() const { return devices; }
    const Client& discoveryClient() const { return *client; }
    Client& discoveryClient() { return *client; }
    int firmwareUpdateTimeoutMs() const { return updateOptions.timeoutMs; }
    bool manualIpOptionEnabled() const { return manualIpEnabled; }
    const QString& dspBootImage() const { return dspBootImagePath; }
    // The bridge's setup-mode password lives in the keyring; tests hand in a store with a fake keyring.
    SetupPasswordStore& setupPasswordStore();
    void setSetupPasswordStore(std::unique_ptr<SetupPasswordStore> store);
    DevicePictures& devicePictures() { return pictures; }
    // The journal of configuration changes and firmware updates; the first entry that cannot be written is told
    // once, in a box that does not wait for an answer.
    journal::Journal& changeJournal();
    // Where "Gui" sends a device's web address; the desktop's handler unless a test sets another.
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { urlOpener = std::move(opener); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void timeout();
    void onHideFilterComboBox();
    void onHideDevice();
    void onChangeFilterLabel();
    void onScanDevices();
    void onShowAdditionalInfoPage();
    void onWriteAddInfo();
    void onUpdateScanProgressBar(int value);
    void onShowConfigureDevicePage();
    void onSaveNewConfiguration();
    void onEnableSave();
    void onShowDeviceNetwSet();
    void onShowAdvancedNetwConf();
    void onChangeTableNetwSetState();
    void onShowPageFwUpgrade();
    void onChooseFirmware();
    void onButtonUpFwPressed();
    void onButtonUpFwPressed2();
    void onStopUpdateProcedure();
    void onWriteFwUpLog(QString message);
    void onChangeFwProgressBar(int value);
    void onSelectedtoUpdate();
    void onEnableManualIP();
    void onUpdateNextDevice();
    void onCheckFirmwarePath();
    void onRemoveSelectedDev(int index);
    void onDownloadLog();
    void onOpenWebInterface();
    void onShowWebInterface();
    void onShowChangelog();
    void onShowAbout();
    void onShowSupportedDev();
    void onShowSettings();
    void onQuit();
    void onFullScreen();
    void onCheckForUpdates();
    void onShowNetworksTable();
    void onSaveNetworkList(QList<interfaces_t> list);
    void onDeviceContextMenu(const QPoint& position);
    void onCopyDeviceRow();
    void onSearchDevices();
    void onExportDeviceList();
    void onShowJournal();

private:
    void loadStoredSettings();
    void applyApplicationStyleSheet();
    // The information table keeps room for its fixed columns and standard rows: the right-hand pages grow to it
    // instead of hiding values behind a scroll bar.
    void reserveInformationTable();
    void fitIntoScreen();
    // Once, when the window manager's frame is known: the window moves and shrinks into the screen if that frame
    // pushed it out.
    void refitToKnownFrame();
    // The device list keeps room for its columns at their smallest, the selection column included.
    void reserveDeviceList();
    // The list and the pages share the width; the pages get what the information page wants, the list the rest.
    void splitBetweenListAndPages();
    // Only the page shown counts for the room the pages take: the others would make it scroll for nothing.
    void fitPagesToCurrent();
    // The View menu's page entries, F10 and the large pictures.
    void setUpViewMenu();
    // Each page entry of the View menu can be used exactly when its header button can.
    void updatePageActions();
    // Small or large pictures in the list, its rows and its icon column to match; kept for the next start.
    void setLargePictures(bool large);
    void applyPictureSize(bool large);
    void setUpThemeMenu();
    // Puts one of kThemeNames into effect and keeps it for the next start.
    void setTheme(const QString& theme);
    void checkPreviousInstallation();
    // Rebuilds interfaceList from the host, keeping the user's choices by interface name.
    void refreshInterfaces();
    void makeConnections();
    // The information or the configuration page, with its button marked and disabled and the filter off.
    void showDetailPage(QWidget* page, QPushButton* pageButton);
    // The device a table item points to through its user role; nullptr when it points nowhere.
    const Device_t* deviceOfItem(const QTableWidgetItem* item) const;
    const Device_t* currentDevice() const;
    // Selects the device of the last scan with that MAC, once its row is there; false when the scan did not find it.
    bool selectDevice(const QString& mac);
    void selectRow(int row);
    // The first row from firstRow on that shows the device with that MAC; -1 when there is none.
    int rowOfMac(const QString& mac, int firstRow) const;
    // One step of the fill: rows for the next devices, each shown or hidden as the filter and the search say.
    void fillSomeRows();
    void appendDeviceRows(int count, const QList<Device_t>& batch);
    void stopFillingDeviceTable();
    // The devices ticked in the table, in the table's order.
    QList<Device_t> tickedDevices() const;
    void showScanStatus();
    // After the list changed what it shows: how many devices the filter and the search let through, or the scan's
    // summary when they hide none.
    void updateListStatus();
    // "Copied 10.77.0.12" for a while, then the status as it was.
    void showCopied(const QString& what);
    // Shows text in the status bar until the next one; a menu's status tips only cover it for a while.
    void showStatus(const QString& text);
    void restoreStatus(const QString& message);
    // Hides the rows that the search text does not match and shows the others; for the filter off.
    void showSearchedRows();
    // Shows the rows from firstRow on that the filter, when it is on, and the search let through, and hides the others.
    void showMatchingRows(int firstRow);
    void showRowsForSort();
    void hideRowsAfterSort();
    // When the filter or the search hides the selected row, nothing stays selected and the pages say so.
    void clearHiddenSelection();
    // The model, MAC and address of the selected device above the information and configuration pages.
    void showDeviceHeadings();
    void setUpListActions();
    // Adds a note to the status of the last scan, e.g. about a device that did not answer it.
    void addScanNote(const QString& note);

    // Configuration and firmware page operations that construction and the scan call.
    void resetConfigTable();
    void lockConfigCells();
    void lockConfigCell(int row, int column);
    void setConfigValue(int row, const QString& text, bool locked);
    QCheckBox* dhcpBox() const;
    // Scans again until every device sent its new settings answers at them, or timings.configuration.answerWaitMs
    // has passed.
    void scanForReaddressed(const QList<netconfig::Readdress>& sent);
    // Asks once whether to send the unusual values the plan questions; Cancel is the default.
    bool confirmUnusualValues(const netconfig::Readdress& plan);
    // Sends the rows that the table dialog planned for the devices of `before`, scans again, says which devices
    // answer at their new settings and journals each row.
    void applyTableRows(const QList<netconfig::Readdress>& rows, const QList<Device_t>& before);
    void updateFirmwareSelector();
    void updateFirmwareFileFilter();
    // The update from the file named in field, refused with a box when it names none.
    void startFirmwareUpdateFrom(const QLineEdit* field);
    void startFirmwareUpdate(const QString& path);
    // Whether one of the first `count` devices still flagged for the batch is a serial-bridge device.
    bool flaggedSerialBridge(int count) const;
    // Each device of the batch that ended into the journal, and what became of it; `after` is the scan after the
    // batch, nullopt when none was made.
    QList<firmware::DeviceResult> recordUpdateResults(const firmware::BatchOutcome& outcome,
                                                      const std::optional<QList<Device_t>>& after);
    // The chosen or dropped firmware file: remembered folder, progress and log reset.
    void acceptFirmwarePath(QLineEdit* field, const QString& path);
    QTableWidgetItem* rowCheckBox(int row) const;
    // The log empty, and with it the batches it told of, their status and the progress bar's failed state.
    void clearFirmwareLog();
    void resetFirmwareProgress();
    // The firmware page's status table shows the devices of the latest batch; one row, or all of them.
    void showBatchStatus();
    void showBatchDeviceStatus(int index);
    // Everything the end of a batch does, in one place: the progress bar, the scan after it, the devices that stay
    // ticked, the box.
    void finishFirmwareBatch(const firmware::BatchOutcome& outcome);
    // The MACs of the devices still flagged for the batch, and their ticks again after a new list.
    QStringList flaggedMacs() const;
    void tickAgain(const QStringList& macs);

    Ui::MainWindow* ui;
    QList<Device_t> devices;
    QList<bool> updateSelection;
    // The firmware batch of the page, made at its first start.
    firmware::BatchRunner* updateRunner = nullptr;
    // The batches the firmware log tells of, since it was last cleared; the latest last.
    QList<FirmwareBatch> firmwareBatches;
    // What the devices ticked last take; a tick of another kind clears the file fields.
    firmware::FirmwareKind tickedFirmwareKind{};
    Client* client = nullptr;
    // The local addresses that scans and configuration broadcasts use, with the user's ticks.
    QList<interfaces_t> interfaceList;
    std::unique_ptr<QSettings> settings;
    bool filterHidden = false;
    bool selectionUntouched = true;
    bool manualIpEnabled = false;
    bool largePictures = false;
    UpdateOptions updateOptions;
    QString dspBootImagePath; // empty: the built-in boot image
    QString firmwareDir;
    bool themeRefreshing = false;
    bool infoTabSelected = false;
    bool updateTabSelected = false;
    bool configTabSelected = false;
    bool filterButtonSelected = false;

    std::unique_ptr<SetupPasswordStore> setupPasswords;
    std::unique_ptr<journal::Journal> journalWriter;
    QPointer<Settings> settingsDialog;

    ScanReport lastScan;
    bool scanReported = false;
    bool scanRunning = false;
    QString statusText;
    std::function<bool(const QUrl&)> urlOpener;
    bool placedOnScreen = false;
    bool splitMovedByUser = false;
    QAction* copyRowAction = nullptr;
    // The next step of a fill that has more rows to add.
    QTimer* fillTimer = nullptr;
    int fillTarget = 0;
    QSet<QString> fillTexts;
    QSet<const QTableWidgetItem*> hiddenForSort;
    // The device to select when its row comes; dropped by any other selection.
    QString pendingSelection;

    QTimer* homePageTimer = nullptr;
    MainWindowTimings timings;
    DevicePictures pictures;
};
