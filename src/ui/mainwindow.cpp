// The window's shell: building the form, loading the settings, the wiring, the logo page, the key rule,
// full screen, quit, the theme and the offer to remove an older installation.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "core/configstore.h"
#include "core/journal.h"
#include "core/secretstore.h"
#include "discovery/client.h"
#include "firmware/batchrunner.h"
#include "netconfig/hostinterfaces.h"
#include "ui/buttonkeyrule.h"
#include "ui/networkinterfaces.h"
#include "ui/tablesizes.h"
#include "ui/theme.h"
#include "ui/uiresources.h"

#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyleHints>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

// The rows of every device's information: module ID to DHCP.
constexpr int kStandardInfoRows = 10;
// The fewest rows the device list shows, however small the window.
constexpr int kFewestListRows = 3;
const QMargins kUsualFrame(2, 32, 2, 2);
// The narrowest the pages get beside the list; a page that needs more scrolls.
constexpr int kPagesMinimumWidth = 300;
// The list's columns: the selection check boxes, the stretched text columns, at least as wide as their header
// texts with the sheet's padding of 6 px a side and the sort indicator, and the firmware version, which starts at
// the header's default.
constexpr int kSelectionColumnWidth = 80;
constexpr int kFirstStretchedColumn = 2;
constexpr int kStretchedColumns = 3;
constexpr int kHeaderTextPadding = 12;
// The configuration table's rows and the widest value it shows.
constexpr int kConfigRows = 4;
const QString kWidestAddress = QStringLiteral("255.255.255.255");
// Room for the picture of the icon column and the rows, small and large.
constexpr int kSmallIconColumnWidth = 52;
constexpr int kLargeIconColumnWidth = 96;
constexpr int kSmallRowHeight = 48;
constexpr int kLargeRowHeight = 96;

// The room a header section needs for its text, with the sort indicator that any section may show.
int headerRoom(const QHeaderView* header, const QString& text) {
    return header->fontMetrics().horizontalAdvance(text) + kHeaderTextPadding +
           header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
}

// True when folder is the program's own folder or holds it: removing it would remove the running program.
bool holdsProgram(const QString& folder, const QString& programFolder) {
    const QString oldPath = QFileInfo(folder).canonicalFilePath();
    const QString ownPath = QFileInfo(programFolder).canonicalFilePath();
    if (oldPath.isEmpty() || ownPath.isEmpty())
        return QFileInfo(folder).absoluteFilePath() == QFileInfo(programFolder).absoluteFilePath();
    return ownPath == oldPath || ownPath.startsWith(oldPath + QLatin1Char('/'));
}

} // namespace

MainWindow::MainWindow(QWidget* parent, const MainWindowTimings& durations)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , settings(loadSettings())
    , firmwareDir(QDir::currentPath())
    , urlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); })
    , timings(durations) {
    initUiResources();
    client = new Client;
    refreshInterfaces();

    installReadableStyle();
    ui->setupUi(this);
    tintButtonIcons(this);
    installButtonKeyRule(this, this);

    loadStoredSettings();

    ui->frameManualIp->setVisible(manualIpEnabled);
    onHideFilterComboBox();
    ui->progressBar->setValue(0);
    ui->progressBarFirmware->setValue(0);
    lockConfigCells();
    updateFirmwareSelector();
    markSelectedPageButton(true, false, false);
    resetConfigTable();

    QHeaderView* header = ui->tableWidgetDeviceFirstTable->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->resizeSection(0, kSelectionColumnWidth);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    for (int section = 2; section <= 4; ++section)
        header->setSectionResizeMode(section, QHeaderView::Stretch);
    applyPictureSize(largePictures);
    ui->tableWidgetDeviceFirstTable->hideColumn(0);
    ui->frameDevIP->hide();
    ui->frameWeb->hide();
    ui->tableInfo->setColumnWidth(0, 150);
    ui->tableInfo->setColumnWidth(1, 280);

    // The pages scroll when they must; a stop of its own in the Tab order would only hide the focus.
    ui->scrollAreaPageRight->setFocusPolicy(Qt::NoFocus);
    ui->devicePageSplitter->setStretchFactor(0, 1);
    ui->devicePageSplitter->setStretchFactor(1, 0);
    // Until the user moves the splitter, the pages keep what the information page wants at any window size.
    ui->devicePageSplitter->installEventFilter(this);
    connect(ui->devicePageSplitter, &QSplitter::splitterMoved, this, [this] { splitMovedByUser = true; });
    // The selection column comes and goes with the firmware page; the list's room follows it.
    connect(header, &QHeaderView::sectionResized, this, [this](int section) {
        if (section == 0)
            reserveDeviceList();
    });
    connect(ui->stackedWidgetPageRight, &QStackedWidget::currentChanged, this, &MainWindow::fitPagesToCurrent);
    fitPagesToCurrent();

    setUpThemeMenu();
    setUpViewMenu();
    applyApplicationStyleSheet();

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this, &MainWindow::refreshTheme);
#endif

    checkPreviousInstallation();

    homePageTimer = new QTimer(this);
    connect(homePageTimer, &QTimer::timeout, this, &MainWindow::timeout);
    homePageTimer->start(timings.logoPageMs);

    setMainPage(1);
    makeConnections();
    setUpListActions();
}

MainWindow::~MainWindow() {
    // Updates still running stop now, all at once, and are waited for; the journal keeps that they were cut.
    if (updateRunner && updateRunner->isRunning())
        recordUpdateResults(updateRunner->abandon(firmwareUpgrade::StopCause::WindowClosing), std::nullopt);
    delete updateRunner;
    delete client;
    delete ui;
}

void MainWindow::loadStoredSettings() {
    client->options = readScanOptions(*settings);
    updateOptions = readUpdateOptions(*settings);
    // The procedures' own waits are no settings; tests shorten them through the timings.
    updateOptions.durations = timings.firmware;
    manualIpEnabled = readManualIp(*settings);
    firmwareDir = readFirmwareDir(*settings);
    dspBootImagePath = readDspBootImage(*settings);
    largePictures = readLargePictures(*settings);
}

void MainWindow::makeConnections() {
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    connect(ui->scanBtn, &QPushButton::released, this, &MainWindow::onScanDevices);
    connect(ui->infoBtn, &QPushButton::released, this, &MainWindow::onShowAdditionalInfoPage);
    connect(ui->updateBtn, &QPushButton::released, this, &MainWindow::onShowPageFwUpgrade);
    connect(ui->configBtn, &QPushButton::released, this, &MainWindow::onShowConfigureDevicePage);
    connect(client, &Client::signalUpdateProgressBar, this, &MainWindow::onUpdateScanProgressBar);
    connect(table, &QTableWidget::itemSelectionChanged, this, &MainWindow::onWriteAddInfo);
    connect(table, &QTableWidget::itemSelectionChanged, this, &MainWindow::onShowDeviceNetwSet);
    connect(table, &QTableWidget::itemSelectionChanged, this, &MainWindow::onEnableSave);
    connect(ui->saveConfBtn, &QPushButton::released, this, &MainWindow::onSaveNewConfiguration);
    connect(ui->chooseFirmwareBtn, &QPushButton::released, this, &MainWindow::onChooseFirmware);
    connect(ui->chooseFirmware2Btn, &QPushButton::released, this, &MainWindow::onChooseFirmware);
    connect(ui->updateFwBtn, &QPushButton::released, this, &MainWindow::onButtonUpFwPressed);
    connect(ui->updateFw2Btn, &QPushButton::released, this, &MainWindow::onButtonUpFwPressed2);
    connect(ui->dowloadLog, &QPushButton::released, this, &MainWindow::onDownloadLog);
    connect(ui->filterBtn, &QPushButton::released, this, &MainWindow::onHideFilterComboBox);
    connect(ui->comboBoxDeviceFilter, &QComboBox::currentTextChanged, this, &MainWindow::onHideDevice);
    connect(table, &QTableWidget::itemSelectionChanged, this, &MainWindow::onChangeFilterLabel);
    connect(ui->actionChangelog, &QAction::triggered, this, &MainWindow::onShowChangelog);
    connect(ui->actionAbout, &QAction::triggered, this, &MainWindow::onShowAbout);
    connect(ui->actionShow_supported_devices, &QAction::triggered, this, &MainWindow::onShowSupportedDev);
    connect(ui->actionSelect_network_interfaces, &QAction::triggered, this, &MainWindow::onShowNetworksTable);
    connect(ui->actionSettings, &QAction::triggered, this, &MainWindow::onShowSettings);
    connect(ui->actionNew_Scan, &QAction::triggered, this, &MainWindow::onScanDevices);
    connect(ui->actionQuit, &QAction::triggered, this, &MainWindow::onQuit);
    connect(ui->actionExport_device_list, &QAction::triggered, this, &MainWindow::onExportDeviceList);
    connect(ui->actionJournal, &QAction::triggered, this, &MainWindow::onShowJournal);
    connect(ui->actionToogle_Full_Screen, &QAction::triggered, this, &MainWindow::onFullScreen);
    connect(ui->actionApply_Filter, &QAction::triggered, this, &MainWindow::onHideFilterComboBox);
    connect(ui->actionCheck_for_updates, &QAction::triggered, this, &MainWindow::onCheckForUpdates);
    connect(ui->actionAdvanced_network_config, &QAction::triggered, this, &MainWindow::onShowAdvancedNetwConf);
    connect(ui->checkBoxManualIP, &QCheckBox::stateChanged, this, &MainWindow::onEnableManualIP);
    connect(ui->lineEditFirmware1, &QLineEdit::textChanged, this, &MainWindow::onCheckFirmwarePath);
    connect(ui->lineEditFirmware2, &QLineEdit::textChanged, this, &MainWindow::onCheckFirmwarePath);
    connect(ui->webBtn, &QPushButton::released, this, &MainWindow::onOpenWebInterface);
    connect(table, &QTableWidget::itemSelectionChanged, this, &MainWindow::onShowWebInterface);
}

void MainWindow::timeout() {
    homePageTimer->stop();
    setMainPage(0);
}

void MainWindow::setMainPage(int index) {
    ui->stackedWidget->setCurrentIndex(index);
    QCoreApplication::processEvents();
}

void MainWindow::setControlsEnabled(bool enabled) {
    if (!ui->checkBoxManualIP->isChecked())
        ui->tableWidgetDeviceFirstTable->setEnabled(enabled);
    ui->scanBtn->setEnabled(enabled);
    ui->actionNew_Scan->setEnabled(enabled);
    const QList<QWidget*> controls{ui->infoBtn,
                                   ui->configBtn,
                                   ui->updateBtn,
                                   ui->updateFwBtn,
                                   ui->updateFw2Btn,
                                   ui->chooseFirmwareBtn,
                                   ui->chooseFirmware2Btn,
                                   ui->lineEditFirmware1,
                                   ui->lineEditFirmware2,
                                   ui->tableDeviceConfig,
                                   ui->saveConfBtn,
                                   ui->checkBoxManualIP,
                                   ui->lineEditSetManualIP};
    for (QWidget* control : controls)
        control->setEnabled(enabled);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose)
        refitToKnownFrame();
    if (watched == ui->devicePageSplitter && event->type() == QEvent::Resize && !splitMovedByUser)
        splitBetweenListAndPages();
    if (event->type() == QEvent::EnabledChange &&
        (watched == ui->infoBtn || watched == ui->updateBtn || watched == ui->configBtn))
        updatePageActions();
    // The table itself would copy only the current cell.
    if (watched == ui->tableWidgetDeviceFirstTable && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        onCopyDeviceRow();
        return true;
    }
    return applyButtonKeyRule(watched, event) || QMainWindow::eventFilter(watched, event);
}

void MainWindow::onFullScreen() {
    if (isFullScreen()) {
        showNormal();
        ui->actionToogle_Full_Screen->setText(QStringLiteral("Toogle F&ull Screen"));
    } else {
        showFullScreen();
        ui->actionToogle_Full_Screen->setText(QStringLiteral("Show &Normal"));
    }
}

void MainWindow::onQuit() {
    QCoreApplication::quit();
}

void MainWindow::checkPreviousInstallation() {
    const QString oldFolder = QDir::homePath() + QStringLiteral("/MIRAvox/Kelvora");
    if (!QFileInfo(oldFolder).isDir())
        return;
    if (holdsProgram(oldFolder, QCoreApplication::applicationDirPath()))
        return;
    const QString path = QFileInfo(oldFolder).absoluteFilePath();
    const auto answer = QMessageBox::question(
        this, QStringLiteral("Previous Installation Found"),
        QStringLiteral("A previous installation was found in:\n%1\n\nDo you want to remove it?").arg(path),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // A symbolic link is removed itself; following it would empty a folder somewhere else.
    const QFileInfo info(path);
    const bool removed = info.isSymLink() ? QFile::remove(path) : QDir(path).removeRecursively();
    if (!removed)
        QMessageBox::warning(this, QStringLiteral("Error"),
                             QStringLiteral("Unable to remove old installation at:\n%1").arg(path), QMessageBox::Ok);
}

void MainWindow::applyApplicationStyleSheet() {
    qApp->setStyleSheet(readStyleSheet(kApplicationStyleSheet));
    reserveInformationTable();
    reserveDeviceList();
}

void MainWindow::reserveInformationTable() {
    QTableWidget* info = ui->tableInfo;
    info->ensurePolished();
    info->horizontalHeader()->ensurePolished();
    info->setMinimumSize(roomForCells(info, info->horizontalHeader()->length(), kStandardInfoRows));
    // The configuration page shows its four rows and an address in full; it scrolls as a whole when it must.
    QTableWidget* config = ui->tableDeviceConfig;
    config->ensurePolished();
    const int labels = config->horizontalHeader()->defaultSectionSize();
    const int value = config->fontMetrics().horizontalAdvance(kWidestAddress) + kHeaderTextPadding;
    config->setMinimumSize(roomForCells(config, labels + value, kConfigRows));
    // The stretched value column never shrinks below its own size: give it the address's room, not the default.
    config->horizontalHeader()->resizeSection(1, value);
    // Beside the list with its selection column the pages keep room for the firmware page's controls, also while a
    // vertical scroll bar takes its share. The other pages have the selection column's room too; a page that needs
    // more than it gets scrolls.
    const int pages = std::max(kPagesMinimumWidth, ui->updateContainer->minimumSizeHint().width());
    ui->scrollAreaPageRight->setMinimumWidth(pages + ui->scrollAreaPageRight->verticalScrollBar()->sizeHint().width());
    // The pages' minimum sizes changed while they were hidden.
    for (QWidget* container : {static_cast<QWidget*>(ui->updateContainer),
                               static_cast<QWidget*>(ui->pageConfigureContainer), static_cast<QWidget*>(info)})
        container->updateGeometry();
}

void MainWindow::reserveDeviceList() {
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    table->ensurePolished();
    QHeaderView* header = table->horizontalHeader();
    header->ensurePolished();
    const auto titleRoom = [table, header](int column) {
        const QTableWidgetItem* title = table->horizontalHeaderItem(column);
        return title ? headerRoom(header, title->text()) : 0;
    };
    header->resizeSection(1, std::max(largePictures ? kLargeIconColumnWidth : kSmallIconColumnWidth, titleRoom(1)));
    // The stretched columns share their room equally: each gets as much as the widest header needs.
    int textColumn = header->minimumSectionSize();
    for (int column = kFirstStretchedColumn; column < kFirstStretchedColumn + kStretchedColumns; ++column)
        textColumn = std::max(textColumn, titleRoom(column));
    const int withoutSelection = header->sectionSize(1) + kStretchedColumns * textColumn + header->defaultSectionSize();
    const QSize withSelection = roomForCells(table, kSelectionColumnWidth + withoutSelection, kFewestListRows);
    table->setMinimumSize(table->isColumnHidden(0) ? roomForCells(table, withoutSelection, kFewestListRows)
                                                   : withSelection);
    // The window's width does not change with the page: without the selection column the pages take the room.
    int around = 0;
    for (const QFrame* frame : {static_cast<QFrame*>(ui->devicePageLeft), ui->frameDeviceFirstTable}) {
        const QMargins margins = frame->layout()->contentsMargins();
        around += margins.left() + margins.right() + 2 * frame->frameWidth();
    }
    QSplitter* splitter = ui->devicePageSplitter;
    splitter->setMinimumWidth(withSelection.width() + around + splitter->handleWidth() +
                              ui->devicePageRight->minimumSizeHint().width());
}

void MainWindow::fitPagesToCurrent() {
    QWidget* current = ui->stackedWidgetPageRight->currentWidget();
    for (int i = 0; i < ui->stackedWidgetPageRight->count(); ++i) {
        QWidget* page = ui->stackedWidgetPageRight->widget(i);
        const QSizePolicy::Policy policy = page == current ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        page->setSizePolicy(policy, policy);
    }
    ui->stackedWidgetPageRight->updateGeometry();
}

void MainWindow::splitBetweenListAndPages() {
    QSplitter* splitter = ui->devicePageSplitter;
    const QScrollArea* area = ui->scrollAreaPageRight;
    const QMargins around = ui->devicePageRight->layout()->contentsMargins();
    // The information page whole, with room for a vertical scroll bar should the window be too low for it.
    const int wanted = ui->pageInfo->minimumSizeHint().width() + 2 * area->frameWidth() +
                       area->verticalScrollBar()->sizeHint().width() + around.left() + around.right();
    const int total = splitter->width() - splitter->handleWidth();
    const int fewest = ui->devicePageRight->minimumSizeHint().width();
    const int pages =
        std::clamp(wanted, fewest, std::max(fewest, total - ui->devicePageLeft->minimumSizeHint().width()));
    splitter->setSizes({total - pages, pages});
}

QRect MainWindow::fittedGeometry(const QSize& wanted, const QSize& minimum, const QRect& available,
                                 const QMargins& frame) {
    const QSize room = available.size().shrunkBy(frame);
    const QSize size = wanted.boundedTo(room).expandedTo(minimum);
    const int x = available.x() + frame.left() + std::max(0, (room.width() - size.width()) / 2);
    const int y = available.y() + frame.top() + std::max(0, (room.height() - size.height()) / 2);
    return {QPoint(x, y), size};
}

void MainWindow::fitIntoScreen() {
    const QScreen* shownOn = screen();
    if (!shownOn)
        return;
    // Before the window manager has framed the window its frame is unknown: reckon with a usual title bar.
    QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (frame.isNull())
        frame = kUsualFrame;
    setGeometry(fittedGeometry(size(), minimumSizeHint(), shownOn->availableGeometry(), frame));
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!placedOnScreen) {
        placedOnScreen = true;
        fitIntoScreen();
        splitBetweenListAndPages();
        // The window manager's real frame is known once the window is on the screen.
        if (windowHandle())
            windowHandle()->installEventFilter(this);
    }
}

void MainWindow::refitToKnownFrame() {
    QWindow* shown = windowHandle();
    if (!shown || shown->frameMargins().isNull())
        return;
    shown->removeEventFilter(this);
    // A title bar taller than reckoned with would push the window's bottom off a small screen.
    const QScreen* shownOn = screen();
    if (shownOn && !isMaximized() && !isFullScreen() && !shownOn->availableGeometry().contains(frameGeometry()))
        setGeometry(fittedGeometry(size(), minimumSizeHint(), shownOn->availableGeometry(), shown->frameMargins()));
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        refreshTheme();
}

void MainWindow::refreshTheme() {
    if (themeRefreshing)
        return;
    themeRefreshing = true;
    applyApplicationStyleSheet();
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        tintButtonIcons(window);
    markSelectedPageButton(infoTabSelected, updateTabSelected, configTabSelected);
    markFilterButton(filterButtonSelected);
    themeRefreshing = false;
}

void MainWindow::setUpThemeMenu() {
    auto* group = new QActionGroup(this);
    const QList<QAction*> actions{ui->actionThemeSystem, ui->actionThemeLight, ui->actionThemeDark};
    const QString stored = readTheme(*settings);
    for (int i = 0; i < actions.size(); ++i) {
        QAction* action = actions.at(i);
        const QString theme = kThemeNames.at(i);
        group->addAction(action);
        action->setChecked(theme == stored);
        connect(action, &QAction::triggered, this, [this, theme] { setTheme(theme); });
    }
    // "System" at start-up leaves the palette the desktop gave.
    if (stored != kThemeNames.constFirst())
        applyTheme(stored);
}

void MainWindow::setTheme(const QString& theme) {
    writeTheme(*settings, theme);
    applyTheme(theme);
}

void MainWindow::setUpViewMenu() {
    // The pages are reached from the keyboard through the menu; the header buttons keep no shortcut of their own.
    const QList<std::pair<QAction*, QPushButton*>> pages{{ui->actionInfo_Page, ui->infoBtn},
                                                         {ui->actionFirmware_Page, ui->updateBtn},
                                                         {ui->actionConfig_Page, ui->configBtn}};
    for (const auto& [action, button] : pages)
        connect(action, &QAction::triggered, button, &QPushButton::click);
    updatePageActions();

    ui->actionLarge_Pictures->setChecked(largePictures);
    connect(ui->actionLarge_Pictures, &QAction::toggled, this, &MainWindow::setLargePictures);

    // F10 opens the menu bar, as on other desktops; Alt and a menu's letter open that menu.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this,
            [this] { menuBar()->setActiveAction(menuBar()->actions().constFirst()); });
}

void MainWindow::updatePageActions() {
    ui->actionInfo_Page->setEnabled(ui->infoBtn->isEnabled());
    ui->actionFirmware_Page->setEnabled(ui->updateBtn->isEnabled());
    ui->actionConfig_Page->setEnabled(ui->configBtn->isEnabled());
}

void MainWindow::setLargePictures(bool large) {
    largePictures = large;
    writeLargePictures(*settings, large);
    applyPictureSize(large);
}

void MainWindow::applyPictureSize(bool large) {
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    pictures.setPictureSize(large ? DevicePictures::kLargePictureSize : DevicePictures::kSmallPictureSize);
    table->setIconSize(pictures.pictureSize());
    // Hidden rows would keep their old height when shown again: all rows take the new one, then the filter and
    // the search hide theirs again. One row at a time, the header would work out every row's position each time.
    table->verticalHeader()->setUpdatesEnabled(false);
    for (int row = 0; row < table->rowCount(); ++row)
        table->setRowHidden(row, false);
    table->verticalHeader()->setUpdatesEnabled(true);
    table->verticalHeader()->setDefaultSectionSize(large ? kLargeRowHeight : kSmallRowHeight);
    {
        // A picture is no text the list sorts by: the view only has to draw the rows again.
        const QSignalBlocker quiet(table->model());
        for (int row = 0; row < table->rowCount(); ++row) {
            QTableWidgetItem* item = table->item(row, 1);
            const Device_t* device = deviceOfItem(item);
            if (!device)
                continue;
            const QPixmap picture = pictures.picture(deviceIconPath(device->code, device->brand));
            item->setData(Qt::DecorationRole, picture.isNull() ? QVariant() : QVariant(picture));
        }
    }
    table->viewport()->update();
    if (table->rowCount() > 0)
        applyFilter();
    reserveDeviceList();
}

void MainWindow::markSelectedPageButton(bool info, bool update, bool config) {
    infoTabSelected = info;
    updateTabSelected = update;
    configTabSelected = config;
    const QString selected = readStyleSheet(kSelectedButtonStyleSheet);
    ui->infoBtn->setStyleSheet(info ? selected : QString());
    ui->updateBtn->setStyleSheet(update ? selected : QString());
    ui->configBtn->setStyleSheet(config ? selected : QString());
}

void MainWindow::showDetailPage(QWidget* page, QPushButton* pageButton) {
    ui->checkBoxManualIP->setChecked(false);
    ui->infoBtn->setEnabled(pageButton != ui->infoBtn);
    ui->updateBtn->setEnabled(true);
    ui->configBtn->setEnabled(pageButton != ui->configBtn);
    markSelectedPageButton(pageButton == ui->infoBtn, false, pageButton == ui->configBtn);
    // Both pages show one device: the family filter would only hide what the user may want to pick.
    filterHidden = false;
    onHideFilterComboBox();
    ui->stackedWidgetPageRight->setCurrentWidget(page);
    ui->tableWidgetDeviceFirstTable->hideColumn(0);
}

void MainWindow::markFilterButton(bool selected) {
    filterButtonSelected = selected;
    ui->filterBtn->setStyleSheet(selected ? readStyleSheet(kSelectedButtonStyleSheet) : QString());
}

void MainWindow::onShowNetworksTable() {
    auto* dialog = new NetworkInterfaces(this);
    connect(dialog, &NetworkInterfaces::signalUpdateNetworkList, this, [this, dialog](QList<interfaces_t> list) {
        onSaveNetworkList(list);
        dialog->deleteLater();
    });
    connect(dialog, &NetworkInterfaces::signalClose, dialog, &QObject::deleteLater);
    // Closed by the frame's button or Escape: the choices are dropped and the hidden dialog is not kept.
    connect(dialog, &QDialog::rejected, dialog, &QObject::deleteLater);
    refreshInterfaces();
    dialog->fillInterfaceTable(interfaceList);
    dialog->show();
}

void MainWindow::onSaveNetworkList(QList<interfaces_t> list) {
    interfaceList = list;
}

void MainWindow::refreshInterfaces() {
    interfaceList = netconfig::refreshedInterfaces(interfaceList);
}
