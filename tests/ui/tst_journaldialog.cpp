// Tools > Journal… and the journal in the window: the entries read-only, newest first, the search, the export,
// and a journal that cannot be written, which is told once without holding up the work.
#include "core/csv.h"
#include "core/journal.h"
#include "testsupport/filedialoganswerer.h"
#include "ui/journaldialog.h"
#include "ui/mainwindow.h"
#include "uitestenv.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

// Model and serial number are the same in every entry made here, so a search can tell the entries
// apart only by the other fields: time, MAC, action, result, reason and what changed.
journal::Entry entry(const char* time, const char* mac, journal::Action action, journal::Result result,
                     const char* reason = "") {
    journal::Entry made;
    made.time = QDateTime::fromString(QString::fromLatin1(time), Qt::ISODate);
    made.action = action;
    made.mac = QString::fromLatin1(mac);
    made.model = QStringLiteral("MERIDIAN-1100");
    made.serialNumber = QStringLiteral("21Y05W201");
    if (action == journal::Action::Configuration) {
        made.before.ip = QStringLiteral("10.77.0.11");
        made.after.ip = QStringLiteral("10.77.0.111");
    } else {
        made.before.firmware = QStringLiteral("1.4.2");
        made.after.firmware = QStringLiteral("1.5.0");
        made.file = {QStringLiteral("ps-1.5.0.updt"), 1024, QString(64, QLatin1Char('b'))};
    }
    made.result = result;
    made.reason = QString::fromLatin1(reason);
    return made;
}

} // namespace

// Qt Test calls init() before each test and each data row, so each starts from its own new folder
// with three entries and may add to it or block it without touching the next.
class TestJournalDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void showsTheJournalReadOnly();
    void search_data();
    void search();
    void exportWritesTheEntriesShown();
    void toolsMenuOpensIt();
    void unwritableJournalWarnsOnce();

private:
    QTableWidget* table(JournalDialog& dialog) const { return childNamed<QTableWidget>(&dialog, "tableJournal"); }
    int visibleRows(JournalDialog& dialog) const;

    // Lives for the whole run and also takes the exported CSV file.
    QTemporaryDir home;
    // Replaced in init(); dropping the old object deletes the old folder with its journal.
    std::unique_ptr<QTemporaryDir> state;
    // Given to the writer in init() and to the dialogs built directly, so both sides use the same
    // journal.
    journal::Options options;
};

void TestJournalDialog::initTestCase() {
    useTemporaryHome(home);
}

void TestJournalDialog::init() {
    state = std::make_unique<QTemporaryDir>();
    QVERIFY(state->isValid());
    // The subfolder's name matters: toolsMenuOpensIt() points XDG_STATE_HOME at the parent and
    // expects the window to find these same entries.
    options.folder = state->filePath(QStringLiteral("kelvora"));
    journal::Journal writer(QStringLiteral("kelvora-cli"), options);
    // Written oldest first, while the dialog lists newest first: row 0 is 7 March, row 1 the
    // failed update, row 2 this one. The first and the last entry share a MAC address, so a search
    // for it finds two.
    QVERIFY(writer.append(entry("2024-03-05T09:00:00Z", "02:4B:56:C1:11:01", journal::Action::Configuration,
                                journal::Result::Succeeded)));
    QVERIFY(writer.append(entry("2024-03-06T09:00:00Z", "02:4B:56:C1:11:02", journal::Action::FirmwareUpdate,
                                journal::Result::Failed, "CRITICAL: update error: checksum mismatch")));
    QVERIFY(writer.append(entry("2024-03-07T09:00:00Z", "02:4B:56:C1:11:01", journal::Action::FirmwareUpdate,
                                journal::Result::Succeeded)));
}

// Rows the search has hidden still count in rowCount(), so each row is asked.
int TestJournalDialog::visibleRows(JournalDialog& dialog) const {
    int rows = 0;
    for (int row = 0; row < table(dialog)->rowCount(); ++row)
        rows += table(dialog)->isRowHidden(row) ? 0 : 1;
    return rows;
}

// Times are written in UTC and shown in local time; the expected text is converted the same way,
// so the test holds in any time zone.
void TestJournalDialog::showsTheJournalReadOnly() {
    JournalDialog dialog(options);
    QTableWidget* shown = table(dialog);
    QCOMPARE(shown->rowCount(), 3);
    // Finds a column by its header, so the checks do not depend on the column order. An unknown
    // header gives -1, for which item() returns null: the names must match exactly.
    const auto column = [shown](const char* header) {
        for (int c = 0; c < shown->columnCount(); ++c) {
            if (shown->horizontalHeaderItem(c)->text() == QLatin1String(header))
                return c;
        }
        return -1;
    };
    // Newest first.
    QCOMPARE(shown->item(0, column("Time"))->text(),
             QDateTime(QDate(2024, 3, 7), QTime(9, 0), Qt::UTC).toLocalTime().toString("yyyy-MM-dd HH:mm:ss"));
    QCOMPARE(shown->item(1, column("MAC Address"))->text(), QStringLiteral("02:4B:56:C1:11:02"));
    QCOMPARE(shown->item(1, column("Result"))->text(), QStringLiteral("failed"));
    QCOMPARE(shown->item(1, column("Reason"))->text(), QStringLiteral("CRITICAL: update error: checksum mismatch"));
    QCOMPARE(shown->item(1, column("Before"))->text(), QStringLiteral("firmware 1.4.2"));
    QCOMPARE(shown->item(2, column("After"))->text(), QStringLiteral("10.77.0.111"));
    QCOMPARE(shown->item(1, column("File"))->text(), QStringLiteral("ps-1.5.0.updt (1024 bytes)"));
    QCOMPARE(shown->editTriggers(), QAbstractItemView::NoEditTriggers);
    // F2 is the usual edit key of an item view. Pressing it on a current cell tests the behaviour
    // as well as the property.
    shown->setCurrentCell(0, column("Reason"));
    QTest::keyClick(shown, Qt::Key_F2);
    QVERIFY(!shown->isPersistentEditorOpen(shown->item(0, column("Reason"))));
    QCOMPARE(childNamed<QLabel>(&dialog, "labelJournalCount")->text(), QStringLiteral("3 entries"));
    QVERIFY(childNamed<QLabel>(&dialog, "labelJournalPath")->text().endsWith(QStringLiteral("journal.jsonl")));
}

// With nothing typed the label gives the plain total; with a search it gives "n of 3", also when n
// is 0.
void TestJournalDialog::search_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("count");

    QTest::newRow("nothing typed") << "" << 3 << "3 entries";
    // The journal holds the address with colons and in upper case, so a match needs both
    // differences ignored.
    QTest::newRow("MAC without separators, lower case") << "024b56c11101" << 2 << "2 of 3 entries shown";
    QTest::newRow("reason") << "CHECKSUM" << 1 << "1 of 3 entries shown";
    QTest::newRow("action") << "configuration" << 1 << "1 of 3 entries shown";
    QTest::newRow("no match") << "10.99." << 0 << "0 of 3 entries shown";
}

void TestJournalDialog::search() {
    QFETCH(QString, text);
    QFETCH(int, rows);
    QFETCH(QString, count);
    JournalDialog dialog(options);
    childNamed<QLineEdit>(&dialog, "lineEditJournalSearch")->setText(text);
    QCOMPARE(visibleRows(dialog), rows);
    // The hidden rows and shownEntries() must agree, since the export is compared with
    // shownEntries().
    QCOMPARE(dialog.shownEntries().size(), rows);
    QCOMPARE(childNamed<QLabel>(&dialog, "labelJournalCount")->text(), count);
    QCOMPARE(childNamed<QPushButton>(&dialog, "exportBtn")->isEnabled(), rows > 0);
}

void TestJournalDialog::exportWritesTheEntriesShown() {
    JournalDialog dialog(options);
    dialog.show();
    childNamed<QLineEdit>(&dialog, "lineEditJournalSearch")->setText(QStringLiteral("02:4B:56:C1:11:01"));
    // Outside the journal's folder, in the home that lasts for the run.
    const QString path = home.filePath(QStringLiteral("journal.csv"));
    QVERIFY(answerFileDialog(
        path, [&dialog] { QMetaObject::invokeMethod(childNamed<QPushButton>(&dialog, "exportBtn"), "released"); }));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Compared byte for byte first, then read back with the CSV reader, which checks the format by
    // another way.
    QCOMPARE(written, journal::toCsv(dialog.shownEntries()));
    const csv::Table read = csv::read(written);
    // The header record and the two entries of the MAC address searched for; record 1 is therefore
    // the newer of the two.
    QCOMPARE(read.records.size(), 3);
    const qsizetype time = journal::csvColumns().indexOf(QStringLiteral("time"));
    // The export keeps UTC with milliseconds, unlike the table, which shows local time.
    QCOMPARE(read.records.at(1).fields.at(time), QStringLiteral("2024-03-07T09:00:00.000Z"));
}

void TestJournalDialog::toolsMenuOpensIt() {
    // Has to be set before the window is built, so that its journal is the one init() filled.
    qputenv("XDG_STATE_HOME", QFile::encodeName(state->path()));
    MainWindowTimings timings;
    timings.logoPageMs = 10;
    MainWindow window(nullptr, timings);
    // What the window itself writes is in the same journal.
    QVERIFY(window.changeJournal().append(entry("2024-03-08T09:00:00Z", "02:4B:56:C1:11:03",
                                                journal::Action::Configuration, journal::Result::Succeeded)));
    auto* action = childNamed<QAction>(&window, "actionJournal");
    QCOMPARE(action->text(), QStringLiteral("&Journal…"));
    QVERIFY(childNamed<QMenu>(&window, "menuTools")->actions().contains(action));
    action->trigger();
    const QList<JournalDialog*> open = window.findChildren<JournalDialog*>();
    // trigger() has returned with the dialog still open, so opening the journal does not block the
    // window.
    QCOMPARE(open.size(), 1);
    QVERIFY(open.constFirst()->isVisible());
    // Three entries from init() and the one just appended, which is the newest and so stands in
    // row 0.
    QCOMPARE(table(*open.constFirst())->rowCount(), 4);
    QCOMPARE(table(*open.constFirst())->item(0, 5)->text(), QStringLiteral("02:4B:56:C1:11:03"));
}

void TestJournalDialog::unwritableJournalWarnsOnce() {
    // A file where the state folder should be: nothing can be made under it, not even by root.
    const QString blocked = state->filePath(QStringLiteral("blocked"));
    QFile blocker(blocked);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    qputenv("XDG_STATE_HOME", QFile::encodeName(blocked));
    MainWindowTimings timings;
    timings.logoPageMs = 10;
    MainWindow window(nullptr, timings);
    window.show();
    // Three failed writes in a row; running the events in between gives each of them the chance to
    // bring up a box.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!window.changeJournal().append(entry("2024-03-08T09:00:00Z", "02:4B:56:C1:11:03",
                                                     journal::Action::Configuration, journal::Result::Succeeded)));
        QCoreApplication::processEvents();
    }
    QList<QMessageBox*> boxes;
    // The comma expression looks the boxes up again at each try. Its outer parentheses keep the
    // comma from splitting the macro's argument.
    QTRY_VERIFY((boxes = window.findChildren<QMessageBox*>(), !boxes.isEmpty()));
    // One more round of events, so that a second box still on its way would be counted.
    QCoreApplication::processEvents();
    boxes = window.findChildren<QMessageBox*>();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.constFirst()->windowTitle(), QStringLiteral("Journal"));
    QVERIFY(boxes.constFirst()->text().contains(QStringLiteral("cannot be written")));
    QVERIFY(boxes.constFirst()->text().contains(QStringLiteral("go on without it")));
    // It does not wait for an answer: the work that wrote the entry goes on.
    QVERIFY(!boxes.constFirst()->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

QTEST_MAIN(TestJournalDialog)
#include "tst_journaldialog.moc"
