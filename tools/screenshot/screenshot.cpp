// kelvora_screenshot SCENE OUTPUT.png [--dark] [--minimum] [--firmware DIR]
// Starts the main window, scans the lab of the private network it runs in, plays one scene as a user would and
// saves the window, the dialog or the box the scene ends on as a picture. Scenes: see kScenes below.
#include "testsupport/netnscheck.h"
#include "ui/mainwindow.h"

#include "core/configstore.h"
#include "ui/dialog.h"
#include "ui/networkinterfaces.h"
#include "ui/newnetwsettings.h"
#include "ui/settings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Nothing a scene waits for takes this long; a scene that does has gone wrong and must not hang the script.
constexpr int kSceneLimitMs = 150000;
constexpr int kPollMs = 50;

template <typename T> T* child(QObject* parent, const char* name) {
    auto* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        std::fprintf(stderr, "kelvora_screenshot: no %s in the window\n", name);
        std::exit(1);
    }
    return found;
}

// As the button's own press does it, but from the event loop: a box it opens must not block the steps.
void clickLater(QAbstractButton* button) {
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

QMessageBox* openBox() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

void answerBox(QMessageBox::StandardButton answer) {
    if (QMessageBox* box = openBox())
        clickLater(box->button(answer));
}

// A scene as a list of steps, each run once what it waits for holds. Modal boxes run nested event loops in
// which later steps go on.
class Steps : public QObject {
public:
    using Check = std::function<bool()>;
    using Action = std::function<void()>;

    void add(const QString& waitingFor, Check ready, Action action) {
        steps.append({waitingFor, std::move(ready), std::move(action)});
    }
    void then(Action action) {
        add(
            QString(), [] { return true; }, std::move(action));
    }
    void pause(int ms) {
        // Counted from the moment the step before it has run.
        auto until = std::make_shared<std::optional<QDeadlineTimer>>();
        add(
            QString(),
            [until, ms] {
                if (!*until)
                    *until = QDeadlineTimer(ms);
                return (*until)->hasExpired();
            },
            [] {});
    }

    void start() {
        connect(&timer, &QTimer::timeout, this, [this] { next(); });
        timer.start(kPollMs);
    }

private:
    struct Step {
        QString waitingFor;
        Check ready;
        Action action;
    };

    void next() {
        if (steps.isEmpty())
            return;
        if (limit.hasExpired()) {
            std::fprintf(stderr, "kelvora_screenshot: gave up waiting for %s\n",
                         qPrintable(steps.constFirst().waitingFor));
            QCoreApplication::exit(1);
            return;
        }
        if (!steps.constFirst().ready())
            return;
        // Taken off before it runs: the action may open a box whose event loop calls next() again.
        const Step step = steps.takeFirst();
        step.action();
    }

    QList<Step> steps;
    QTimer timer;
    QDeadlineTimer limit{kSceneLimitMs};
};

class Scene {
public:
    Scene(MainWindow& shown, const QString& firmwareFolder, const QString& output, bool smallest)
        : window(shown)
        , firmware(firmwareFolder)
        , picture(output)
        , minimum(smallest)
        , table(child<QTableWidget>(&window, "tableWidgetDeviceFirstTable")) {}

    Steps steps;

    void scan() {
        clickLater(child<QPushButton>(&window, "scanBtn"));
        steps.pause(200);
        steps.add(
            QStringLiteral("the scan"), [this] { return scanFinished(); }, [] {});
    }

    bool scanFinished() const { return child<QPushButton>(&window, "scanBtn")->isEnabled() && table->rowCount() > 0; }

    const Device_t& deviceOfRow(int row) const {
        return window.deviceList().at(table->item(row, 1)->data(Qt::UserRole).toInt());
    }

    void select(const std::function<bool(const Device_t&)>& wanted) {
        for (int row = 0; row < table->rowCount(); ++row) {
            if (!table->isRowHidden(row) && wanted(deviceOfRow(row))) {
                table->selectRow(row);
                return;
            }
        }
    }

    void tick(const std::function<bool(const Device_t&)>& wanted) {
        for (int row = 0; row < table->rowCount(); ++row) {
            if (wanted(deviceOfRow(row)))
                table->item(row, 0)->setCheckState(Qt::Checked);
        }
    }

    QString firmwareFile(const char* name) const { return QDir(firmware).filePath(QString::fromLatin1(name)); }

    bool logHas(const char* line) const {
        return child<QPlainTextEdit>(&window, "plainTextEditFirmware")
            ->toPlainText()
            .contains(QString::fromLatin1(line));
    }

    // Runs action once a box with this text is open.
    void whenBox(const QString& text, Steps::Action action) {
        steps.add(
            QStringLiteral("the box \"%1\"").arg(text), [text] { return openBox() && openBox()->text() == text; },
            std::move(action));
    }

    void save(const QPixmap& taken, const QSize& size) {
        const bool saved = taken.save(picture, "PNG", 0);
        std::fprintf(saved ? stdout : stderr, "%s %s (%dx%d)\n", saved ? "saved" : "cannot save", qPrintable(picture),
                     size.width(), size.height());
        QCoreApplication::exit(saved ? 0 : 1);
    }

    void grab(QWidget* shown) { save(shown->grab(), shown->size()); }

    // The window as the screen shows it, with the menus that are open over it.
    void grabScreen() {
        const QRect area = window.frameGeometry();
        save(window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()), area.size());
    }

    // Taken before `after` runs, e.g. before the box in the picture is answered.
    void grabThen(QWidget* shown, const Steps::Action& after) {
        const QPixmap taken = shown->grab();
        const QSize size = shown->size();
        after();
        save(taken, size);
    }

    // A dialog at its own size, or at the smallest it allows.
    void grabDialog(QDialog* dialog) {
        if (minimum)
            dialog->resize(dialog->minimumSizeHint().expandedTo(dialog->minimumSize()));
        QTimer::singleShot(300, dialog, [this, dialog] { grab(dialog); });
    }

    MainWindow& window;
    QString firmware;
    QString picture;
    bool minimum;
    QTableWidget* table;
};

bool hasExtraInfo(const Device_t& device) {
    return !device.extraInfo.isEmpty();
}

bool isCode(const Device_t& device, const char* code) {
    return device.code == QLatin1String(code);
}

void playMain(Scene& scene) {
    scene.steps.then([&scene] { scene.grab(&scene.window); });
}

void playList(Scene& scene) {
    scene.steps.then([&scene] {
        child<QAction>(&scene.window, "actionApply_Filter")->trigger();
        child<QComboBox>(&scene.window, "comboBoxDeviceFilter")->setCurrentIndex(0);
        child<QLineEdit>(&scene.window, "lineEditSearch")->setText(QStringLiteral("Bi-1K5"));
    });
    scene.steps.pause(300);
    scene.steps.then([&scene] {
        int shown = 0;
        for (int row = 0; row < scene.table->rowCount(); ++row) {
            if (scene.table->isRowHidden(row) || ++shown < 2)
                continue;
            QWidget* cells = scene.table->viewport();
            const QPoint at = scene.table->visualItemRect(scene.table->item(row, 2)).center();
            QCoreApplication::postEvent(cells,
                                        new QContextMenuEvent(QContextMenuEvent::Mouse, at, cells->mapToGlobal(at)));
            return;
        }
    });
    scene.steps.add(
        QStringLiteral("the context menu"), [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
        [&scene] {
            QWidget* menu = QApplication::activePopupWidget();
            scene.grabScreen();
            menu->close();
        });
}

void playConfig(Scene& scene) {
    scene.steps.then([&scene] {
        child<QPushButton>(&scene.window, "configBtn")->click();
        scene.select([](const Device_t& device) {
            return device.code.startsWith(QLatin1Char('1')) && device.dhcp == QLatin1String("0");
        });
    });
    scene.steps.pause(200);
    scene.steps.then([&scene] {
        child<QTableWidget>(&scene.window, "tableDeviceConfig")->item(0, 1)->setText(QStringLiteral("10.77.0.111"));
    });
    scene.steps.pause(200);
    scene.steps.then([&scene] { scene.grab(&scene.window); });
}

// A plan for the four TORMA-Bi-1K5 of rack 2, one with a mask typed wrong and one for a device not in the lab.
void playTable(Scene& scene) {
    const QString plan = QDir::home().filePath(QStringLiteral("rack2.csv"));
    scene.steps.then([&scene, plan] {
        QFile file(plan);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "kelvora_screenshot: cannot write %s\n", qPrintable(plan));
            QCoreApplication::exit(1);
            return;
        }
        file.write("Family,Serial Number,MAC Address,IP Address,Subnet Mask,Gateway\n"
                   "TORMA-Bi-1K5,22Y14W010,02:4B:56:19:00:01,10.77.0.101,255.255.255.0,10.77.0.1\n"
                   "TORMA-Bi-1K5,22Y14W011,02:4B:56:19:00:02,10.77.0.102,255.255.255.0,10.77.0.1\n"
                   "TORMA-Bi-1K5,22Y15W002,02:4B:56:19:00:03,10.77.0.103,255.255.255.0,10.77.0.1\n"
                   "TORMA-Bi-1K5,22Y16W003,02:4B:56:19:00:04,10.77.0.104,255.255.256.0,10.77.0.1\n"
                   "TORMA-Bi-1K5,22Y16W004,02:4B:56:19:00:05,10.77.0.105,255.255.255.0,10.77.0.1\n");
        file.close();
        child<QAction>(&scene.window, "actionAdvanced_network_config")->trigger();
        clickLater(child<QPushButton>(scene.window.findChild<NewNetwSettings*>(), "importBtn"));
    });
    scene.steps.add(
        QStringLiteral("the file dialog"), [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
        [plan] {
            auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // As typed into its name field: the file list may still be loading.
            child<QLineEdit>(files, "fileNameEdit")->setText(plan);
            static_cast<QDialog*>(files)->accept();
        });
    scene.steps.add(
        QStringLiteral("the import box"), [] { return openBox(); }, [] { answerBox(QMessageBox::Ok); });
    scene.steps.then([&scene] { scene.grabDialog(scene.window.findChild<NewNetwSettings*>()); });
}

void startUpdate(Scene& scene) {
    clickLater(child<QPushButton>(&scene.window, "updateFwBtn"));
}

// The four TORMA-Bi-1K5 in one batch, shot after the success box: each with its new firmware in the batch's status
// and in the list of the scan before the box.
void playFirmware(Scene& scene) {
    scene.steps.then([&scene] {
        child<QPushButton>(&scene.window, "updateBtn")->click();
        scene.tick([](const Device_t& device) { return isCode(device, "1900"); });
        child<QLineEdit>(&scene.window, "lineEditFirmware1")->setText(scene.firmwareFile("power-supply.updt"));
        startUpdate(scene);
    });
    scene.whenBox(QStringLiteral("Device succesfuly updated!"), [] { answerBox(QMessageBox::Ok); });
    scene.steps.pause(500);
    scene.steps.add(
        QStringLiteral("the scan after the batch"), [&scene] { return scene.scanFinished(); },
        [&scene] { scene.grab(&scene.window); });
}

// An address typed in the manual field, and the file for it.
void typeManualAddress(Scene& scene, const QString& address) {
    child<QPushButton>(&scene.window, "updateBtn")->click();
    child<QCheckBox>(&scene.window, "checkBoxManualIP")->setChecked(true);
    child<QLineEdit>(&scene.window, "lineEditSetManualIP")->setText(address);
    child<QLineEdit>(&scene.window, "lineEditFirmware1")->setText(scene.firmwareFile("power-supply.updt"));
}

// Ready to send: while the update runs the whole window is locked.
void playManual(Scene& scene) {
    scene.steps.then([&scene] { typeManualAddress(scene, QStringLiteral("10.77.0.11")); });
    scene.steps.pause(200);
    scene.steps.then([&scene] { scene.grab(&scene.window); });
}

// An address that nobody answers: the box at the end of the failed batch over the page with its status, the failed
// progress bar and the log, shot as the screen shows them.
void playFailed(Scene& scene) {
    scene.steps.then([&scene] {
        typeManualAddress(scene, QStringLiteral("10.77.0.99"));
        startUpdate(scene);
    });
    scene.whenBox(QStringLiteral("ERROR: Updating failed!"), [] {});
    scene.steps.pause(300);
    scene.steps.then([&scene] { scene.grabScreen(); });
}

// The LUMA-DRIVER behind its bridge, each DSP in its field, shot while the Communication DSP is written.
void playDsp(Scene& scene) {
    scene.steps.then([&scene] {
        child<QPushButton>(&scene.window, "updateBtn")->click();
        const auto luma = [](const Device_t& device) { return isCode(device, "4200"); };
        scene.select(luma);
        scene.tick(luma);
        child<QLineEdit>(&scene.window, "lineEditFirmware1")
            ->setText(scene.firmwareFile("Luma_Driver_Communication_DSP.hex"));
        child<QLineEdit>(&scene.window, "lineEditFirmware2")
            ->setText(scene.firmwareFile("Luma_Driver_Control_DSP.hex"));
        startUpdate(scene);
    });
    scene.steps.add(
        QStringLiteral("the DSP's writing"), [&scene] { return scene.logHas("Write memory..."); }, [] {});
    scene.steps.pause(3000);
    scene.steps.then([&scene] { scene.grab(&scene.window); });
}

template <typename T> void playDialog(Scene& scene, const char* action) {
    scene.steps.then([&scene, action] { child<QAction>(&scene.window, action)->trigger(); });
    scene.steps.pause(300);
    scene.steps.then([&scene] { scene.grabDialog(scene.window.findChild<T*>()); });
}

void playTheme(Scene& scene) {
    scene.steps.then([&scene] {
        child<QMenuBar>(&scene.window, "menuBar")
            ->setActiveAction(child<QMenu>(&scene.window, "menuView")->menuAction());
    });
    scene.steps.pause(300);
    scene.steps.then([&scene] {
        auto* view = child<QMenu>(&scene.window, "menuView");
        QAction* themes = child<QMenu>(&scene.window, "menuTheme")->menuAction();
        view->setActiveAction(themes);
        child<QMenu>(&scene.window, "menuTheme")->popup(view->mapToGlobal(view->actionGeometry(themes).topRight()));
    });
    scene.steps.pause(300);
    scene.steps.then([&scene] {
        scene.grabScreen();
        child<QMenu>(&scene.window, "menuTheme")->close();
        child<QMenu>(&scene.window, "menuView")->close();
    });
}

// Through the maintenance tool that the script puts two folders above this program.
void playUpdate(Scene& scene) {
    scene.steps.then([&scene] { child<QAction>(&scene.window, "actionCheck_for_updates")->trigger(); });
    scene.steps.add(
        QStringLiteral("the update box"), [] { return openBox(); },
        [&scene] { scene.grabThen(openBox(), [] { answerBox(QMessageBox::No); }); });
}

struct SceneEntry {
    const char* name;
    void (*play)(Scene&);
    // The setting that shows the manual address field, on before the window reads it.
    bool manualAddress = false;
};

// In the order of the README's tour.
const SceneEntry kScenes[] = {
    {"main", playMain},
    {"list", playList},
    {"config", playConfig},
    {"table", playTable},
    {"firmware", playFirmware},
    {"manual", playManual, true},
    {"failed", playFailed, true},
    {"dsp", playDsp},
    {"settings", [](Scene& scene) { playDialog<Settings>(scene, "actionSettings"); }},
    {"interfaces", [](Scene& scene) { playDialog<NetworkInterfaces>(scene, "actionSelect_network_interfaces"); }},
    {"theme", playTheme},
    {"update", playUpdate},
    {"about", [](Scene& scene) { playDialog<Dialog>(scene, "actionAbout"); }},
};

const SceneEntry* sceneNamed(const QString& name) {
    for (const SceneEntry& entry : kScenes) {
        if (name == QLatin1String(entry.name))
            return &entry;
    }
    return nullptr;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("MIRAvox"));
    QApplication::setApplicationName(QStringLiteral("Kelvora"));
    // Xvfb starts the pointer in the middle of the screen, where it would mark a table cell as hovered.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        QCursor::setPos(screen->geometry().bottomRight());
    const QStringList args = QApplication::arguments();
    const SceneEntry* scene = args.size() >= 3 ? sceneNamed(args.at(1)) : nullptr;
    if (!scene) {
        std::fprintf(stderr, "usage: kelvora_screenshot SCENE OUTPUT.png [--dark] [--minimum] [--firmware DIR]\n"
                             "scenes:");
        for (const SceneEntry& entry : kScenes)
            std::fprintf(stderr, " %s", entry.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    QString why;
    if (!inPrivateNetworkNamespace(&why)) {
        std::fprintf(stderr, "refusing to scan outside a private network namespace: %s\n", qPrintable(why));
        return 2;
    }
    const bool minimum = args.contains(QStringLiteral("--minimum"));
    const int firmwareArg = args.indexOf(QStringLiteral("--firmware"));
    const QString firmware = firmwareArg > 0 && firmwareArg + 1 < args.size()
                                 ? args.at(firmwareArg + 1)
                                 : QDir::home().filePath(QStringLiteral("firmware"));
    if (scene->manualAddress)
        writeManualIp(*loadSettings(), true);

    MainWindowTimings timings;
    timings.logoPageMs = 100;
    MainWindow window(nullptr, timings);
    window.show();
    // The form's size, or the smallest, at the screen's corner: the window's own fit to the screen keeps room
    // for a frame that Xvfb, without a window manager, does not draw.
    window.setGeometry(QRect(QPoint(0, 0), minimum ? window.minimumSizeHint() : QSize(1280, 720)));
    // Through the View menu, as a user picks it.
    if (args.contains(QStringLiteral("--dark")))
        child<QAction>(&window, "actionThemeDark")->trigger();

    Scene shot(window, firmware, args.at(2), minimum);
    shot.steps.pause(300);
    shot.scan();
    // The device with properties of its own shows the most of the information page.
    shot.steps.then([&shot] { shot.select(hasExtraInfo); });
    scene->play(shot);
    shot.steps.start();
    return app.exec();
}
