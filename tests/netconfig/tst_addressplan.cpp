/*
 * Exercises reading, checking and writing of address plans, the tables that give scanned devices
 * new addresses. Text goes through readAddressPlan, its rows go to checkAddressPlan together with
 * a fixed scan of three devices, and allProblems joins the findings of both steps, which are
 * compared word for word. A row can be read successfully and still be refused by the check, so the
 * tests look at row counts and problems separately. The scan is constant, so no test depends on
 * another.
 */
#include "netconfig/addressplan.h"

#include <QtTest>

using netconfig::PlanProblem;

namespace {

// Code and group are the same for each device because the plans are matched by MAC address: a plan
// row with the family "X" below still finds its device without a problem.
Device_t device(const char* mac, const char* ip) {
    Device_t d;
    d.code = QStringLiteral("1100");
    d.group = QStringLiteral("TORMA-PS");
    d.mac = QString::fromLatin1(mac);
    d.ip = QString::fromLatin1(ip);
    return d;
}

// The scan the plans are checked against.
const QList<Device_t>& scanned() {
    // Built once on first use and handed out by reference. The third device appears in no plan, so
    // it stands for a device that stays at its address, 10.77.0.13.
    static const QList<Device_t> devices{device("02:00:00:00:00:01", "10.77.0.11"),
                                         device("02:00:00:00:00:02", "10.77.0.12"),
                                         device("02:00:00:00:00:03", "10.77.0.13")};
    return devices;
}

// Comparing the rendered texts also pins the line number and wording the user sees, and a failing
// QCOMPARE can print them.
QStringList texts(const QList<PlanProblem>& problems) {
    QStringList out;
    for (const PlanProblem& problem : problems)
        out.append(problem.toString());
    return out;
}

} // namespace

class TestAddressPlan : public QObject {
    Q_OBJECT

private slots:
    void problemsByLine_data();
    void problemsByLine();
    void rowsAsRead();
    void importKindsKeptApart();
    void unusualValuesAreNoProblem();
    void writtenPlanReadsBack();
};

// The "problems" column holds the complete expected list in line order. The "rows" column counts
// what reading kept, whether or not the check later objects to it.
void TestAddressPlan::problemsByLine_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<int>("rows");

    const QByteArray header = "Family,Serial Number,MAC Address,IP Address,Subnet Mask,Gateway\r\n";
    // The second MAC is written with dashes but must match the scanned 02:00:00:00:00:02.
    QTest::newRow("good plan") << header + "TORMA-PS,1,02:00:00:00:00:01,10.77.0.111,255.255.255.0,10.77.0.254\r\n"
                                           "TORMA-PS,2,02-00-00-00-00-02,10.77.0.112,255.255.0.0,10.77.0.254\r\n"
                               << QStringList{} << 2;
    // The middle line splits into eight fields, and it passes because the two beyond the sixth are
    // empty. Rows with nothing but separators are skipped, which leaves one row.
    QTest::newRow("no header, semicolons, spaces, blank rows")
        << QByteArray(";;;;;\r\nX; ;02:00:00:00:00:01 ; 10.77.0.111 ;255.255.255.0;10.77.0.254;;\r\n;;;;;;\r\n")
        << QStringList{} << 1;
    QTest::newRow("addresses swapped within the plan")
        << header + ",,02:00:00:00:00:01,10.77.0.12,255.255.255.0,10.77.0.254\r\n"
                    ",,02:00:00:00:00:02,10.77.0.11,255.255.255.0,10.77.0.254\r\n"
        << QStringList{} << 2;
    // A row with the wrong number of fields is dropped while reading, hence 0 rows. Unlike the
    // empty extra fields above, the seventh field here holds text.
    QTest::newRow("short and long rows")
        << header + ",,02:00:00:00:00:01,10.77.0.111,255.255.255.0\r\n"
                    ",,02:00:00:00:00:02,10.77.0.112,255.255.255.0,10.77.0.254,note\r\n"
        << QStringList{"line 2: 5 fields where a row has six (Family, Serial Number, MAC Address, IP Address, "
                       "Subnet Mask, Gateway)",
                       "line 3: 7 fields where a row has six (Family, Serial Number, MAC Address, IP Address, "
                       "Subnet Mask, Gateway)"}
        << 0;
    QTest::newRow("refused values")
        << header + ",,02:00:00:00:00:01,abc,255.255.255.255,0.0.0.0\r\n"
                    ",,001A2B3C4D5E,10.77.0.112,255.255.255.0,10.77.0.254\r\n"
        << QStringList{"line 2: IP Address \"abc\": not four numbers from 0 to 255 separated by dots",
                       "line 2: Subnet Mask \"255.255.255.255\": 255.255.255.255 cannot be sent to a device",
                       "line 2: Gateway \"0.0.0.0\": 0.0.0.0 cannot be sent to a device",
                       "line 3: the MAC Address \"001A2B3C4D5E\" cannot be read"}
        << 2;
    QTest::newRow("one device twice, one address twice")
        << header + ",,02:00:00:00:00:01,10.77.0.111,255.255.255.0,10.77.0.254\r\n"
                    ",,02:00:00:00:00:01,10.77.0.112,255.255.255.0,10.77.0.254\r\n"
                    ",,02:00:00:00:00:02,10.77.0.111,255.255.255.0,10.77.0.254\r\n"
        << QStringList{"line 3: the device 02:00:00:00:00:01 has a row on line 2 already",
                       "line 4: the IP Address 10.77.0.111 is given on line 2 already"}
        << 3;
    // Addresses are compared by value, so 000 equals 0, but the message quotes the text as the
    // plan has it.
    QTest::newRow("one address written two ways")
        << header + ",,02:00:00:00:00:01,10.77.0.111,255.255.255.0,10.77.0.254\r\n"
                    ",,02:00:00:00:00:02,10.77.000.111,255.255.255.0,10.77.0.254\r\n"
        << QStringList{"line 3: the IP Address 10.77.000.111 is given on line 2 already"} << 2;
    // A leading zero does not mean octal: 013 is 13, the address of the third device. Read as
    // octal it would be 11, the address device 1 has already, and no conflict would be found.
    QTest::newRow("an address that a device keeps")
        << header + ",,02:00:00:00:00:01,10.77.0.013,255.255.255.0,10.77.0.254\r\n"
        << QStringList{"line 2: the IP Address 10.77.0.013 is the address of the device 02:00:00:00:00:03, which the "
                       "plan leaves where it is"}
        << 1;
    QTest::newRow("unknown device")
        << header + ",,02:00:00:00:00:09,10.77.0.119,255.255.255.0,10.77.0.254\r\n"
        << QStringList{"line 2: no device with the MAC Address 02:00:00:00:00:09 answered the scan"} << 1;
    QTest::newRow("quote never closed")
        << header + ",,02:00:00:00:00:01,10.77.0.111,255.255.255.0,10.77.0.254\r\n\"open,,\r\n"
        << QStringList{"line 3: a quoted field is never closed; nothing after it is read"} << 1;
    // Only a header at the top is recognised. Further down it is an ordinary row of six fields, so
    // it counts as a row and its column names are judged as values; family and serial number
    // accept any text here.
    QTest::newRow("header not on the first line")
        << ",,02:00:00:00:00:01,10.77.0.111,255.255.255.0,10.77.0.254\r\n" + header
        << QStringList{"line 2: the MAC Address \"MAC Address\" cannot be read",
                       "line 2: IP Address \"IP Address\": not four numbers from 0 to 255 separated by dots",
                       "line 2: Subnet Mask \"Subnet Mask\": not four numbers from 0 to 255 separated by dots",
                       "line 2: Gateway \"Gateway\": not four numbers from 0 to 255 separated by dots"}
        << 2;
}

// QTEST compares with the named column of the current data row, so each case checks both the
// problems and the number of rows.
void TestAddressPlan::problemsByLine() {
    QFETCH(QByteArray, text);
    const netconfig::AddressPlan plan = netconfig::readAddressPlan(text);
    const netconfig::PlanCheck check = netconfig::checkAddressPlan(plan.rows, scanned());
    QTEST(texts(netconfig::allProblems(plan, check)), "problems");
    QTEST(int(plan.rows.size()), "rows");
}

void TestAddressPlan::rowsAsRead() {
    // The byte order mark needs a literal of its own: a hex escape takes in all hex digits that
    // follow, so "\xBF" joined to "family" would swallow the "fa".
    const netconfig::AddressPlan plan = netconfig::readAddressPlan(
        "\xEF\xBB\xBF"
        "family;serial number;mac address;ip address;subnet mask;gateway\r\n"
        "\r\n"
        "\"TORMA-PS; 1,5 kW\";\"21Y05W1234\";02:00:00:00:00:01;10.77.0.111;255.255.255.0;10.77.0.254\r\n");
    QVERIFY(plan.problems.isEmpty());
    QCOMPARE(plan.rows.size(), 1);
    // The blank line is skipped but still counted, so the number matches what an editor shows.
    QCOMPARE(plan.rows.at(0).line, 3);
    QCOMPARE(plan.rows.at(0).values, (QStringList{"TORMA-PS; 1,5 kW", "21Y05W1234", "02:00:00:00:00:01", "10.77.0.111",
                                                  "255.255.255.0", "10.77.0.254"}));
}

// The table dialog lists rows that match no device apart from the values that cannot be sent.
void TestAddressPlan::importKindsKeptApart() {
    const netconfig::AddressPlan plan =
        netconfig::readAddressPlan(",,02:00:00:00:00:09,10.77.0.119,255.255.255.0,10.77.0.254\n"
                                   ",,02:00:00:00:00:01,10.77.0.300,255.255.255.0,10.77.0.254\n");
    const netconfig::PlanCheck check = netconfig::checkAddressPlan(plan.rows, scanned());
    QCOMPARE(texts(check.unmatched),
             QStringList{"line 1: no device with the MAC Address 02:00:00:00:00:09 answered the scan"});
    QCOMPARE(texts(check.refused),
             QStringList{"line 2: IP Address \"10.77.0.300\": not four numbers from 0 to 255 separated by dots"});
    QVERIFY(check.conflicts.isEmpty());
}

// Questioned values are listed apart and stop nothing: the user confirms them (or --force does).
void TestAddressPlan::unusualValuesAreNoProblem() {
    const netconfig::AddressPlan plan =
        netconfig::readAddressPlan(",,02:00:00:00:00:01,10.77.0.111,255.0.255.0,10.77.0.254\n"
                                   ",,02:00:00:00:00:02,10.77.0.112,255.255.255.0,10.99.0.1\n");
    const netconfig::PlanCheck check = netconfig::checkAddressPlan(plan.rows, scanned());
    // isEmpty must leave the questioned list out of account, as that list has two entries here.
    QVERIFY(check.isEmpty());
    QVERIFY(netconfig::allProblems(plan, check).isEmpty());
    QCOMPARE(texts(check.questioned),
             (QStringList{"line 1: Subnet Mask \"255.0.255.0\": not contiguous: its one bits do not stand together "
                          "from the left as in 255.255.255.0, which few networks use",
                          "line 2: Gateway \"10.99.0.1\": outside the subnet 10.77.0.0/24 of the new address, so the "
                          "device cannot reach it directly"}));
}

// The first family holds a comma and quotes, which the writer has to escape for the reader to get
// the same text back. The second row has just a MAC, and its empty fields must survive as empty
// strings.
void TestAddressPlan::writtenPlanReadsBack() {
    const QList<QStringList> rows{
        {"TORMA-PS, \"new\"", "1", "02:00:00:00:00:01", "10.77.0.111", "255.255.255.0", "10.77.0.254"},
        {"", "", "02:00:00:00:00:02", "", "", ""}};
    const QByteArray text = netconfig::writeAddressPlan(rows);
    QVERIFY(text.startsWith("Family,Serial Number,MAC Address,IP Address,Subnet Mask,Gateway\r\n"));
    const netconfig::AddressPlan plan = netconfig::readAddressPlan(text);
    QVERIFY(plan.problems.isEmpty());
    QCOMPARE(plan.rows.size(), 2);
    QCOMPARE(plan.rows.at(0).values, rows.at(0));
    QCOMPARE(plan.rows.at(1).values, rows.at(1));
    QCOMPARE(plan.rows.at(1).line, 3);
}

QTEST_APPLESS_MAIN(TestAddressPlan)
#include "tst_addressplan.moc"
