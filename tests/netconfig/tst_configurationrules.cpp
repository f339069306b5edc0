/*
 * Checks the table of rules that turns a device code into what may be edited: the address, the
 * mask with the gateway, and DHCP. Each case feeds one code to configurationRules and compares
 * every rule, then passes the result on to configurationSentText for the message shown after
 * sending.
 */
#include "netconfig/configurationrules.h"

#include <QtTest>

using netconfig::ValueCell;

// Lets ValueCell be a table column. The macro has to stand outside any namespace and before the
// first use of the type with QTest.
Q_DECLARE_METATYPE(netconfig::ValueCell)

// What the configuration page and the command line let a user change on each kind of device.
class TestConfigurationRules : public QObject {
    Q_OBJECT

private slots:
    // In each case here an Unknown mask and gateway go together with "fixed". The recovery codes
    // 1F80 and 2180 lock everything, although 1100 and 2100 start with the same digit, so the
    // first digit alone does not decide.
    void rulesPerDeviceKind_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<ValueCell>("address");
        QTest::addColumn<ValueCell>("netmaskAndGateway");
        QTest::addColumn<bool>("dhcp");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<QString>("sentText");

        const QString wait = QStringLiteral("Wait for the configuration to be applied");
        QTest::newRow("xPort bridge") << "4100" << ValueCell::Editable << ValueCell::Unknown << false << true << false
                                      << wait;
        QTest::newRow("LUMA-DRIVER bridge")
            << "4200" << ValueCell::Editable << ValueCell::Unknown << false << true << false << wait;
        // The one case that needs a restart, and therefore the one with a different text after
        // sending.
        QTest::newRow("GPIO tester") << "6100" << ValueCell::Editable << ValueCell::Unknown << false << true << true
                                     << "IP changed! reboot device to apply.";
        QTest::newRow("power supply recovery")
            << "1F80" << ValueCell::Locked << ValueCell::Locked << false << false << false << wait;
        QTest::newRow("beamline recovery")
            << "2180" << ValueCell::Locked << ValueCell::Locked << false << false << false << wait;
        QTest::newRow("power supply") << "1100" << ValueCell::Editable << ValueCell::Editable << true << false << false
                                      << wait;
        QTest::newRow("ZOLQ") << "1600" << ValueCell::Editable << ValueCell::Editable << true << false << false << wait;
        QTest::newRow("beamline") << "2100" << ValueCell::Editable << ValueCell::Editable << false << false << false
                                  << wait;
        QTest::newRow("current transducer")
            << "3100" << ValueCell::Editable << ValueCell::Editable << false << false << false << wait;
        // A code that is not known still allows address, mask and gateway to be edited, but DHCP
        // is not offered.
        QTest::newRow("unknown code") << "9999" << ValueCell::Editable << ValueCell::Editable << false << false << false
                                      << wait;
    }

    void rulesPerDeviceKind() {
        QFETCH(QString, code);
        const netconfig::ConfigurationRules rules = netconfig::configurationRules(code);
        QTEST(rules.address, "address");
        QTEST(rules.netmaskAndGateway, "netmaskAndGateway");
        QTEST(rules.dhcpOffered, "dhcp");
        QTEST(rules.fixedNetmaskAndGateway, "fixed");
        QTEST(rules.restartNeeded, "restart");
        // Takes the rules rather than the code, so the text cannot disagree with restartNeeded.
        QTEST(netconfig::configurationSentText(rules), "sentText");
    }
};

QTEST_APPLESS_MAIN(TestConfigurationRules)
#include "tst_configurationrules.moc"
