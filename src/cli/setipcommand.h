#pragma once

#include "cli/scanningcommand.h"

// kelvora-cli set-ip: one device's new network settings, planned as the configuration page plans them
// (netconfig/readdressplan.h), sent as the page sends them, and verified by scanning until the device answers at
// its new address.
class SetIpCommand : public ScanningCommand {
public:
    SetIpCommand();

    QString name() const override { return QStringLiteral("set-ip"); }
    QString summary() const override;
    QString synopsis() const override;
    QString description() const override;

protected:
    int positionalArguments() const override { return 1; }
    int runScanning(const QCommandLineParser& parser) override;

private:
    QCommandLineOption m_ip;
    QCommandLineOption m_mask;
    QCommandLineOption m_gateway;
    QCommandLineOption m_dhcp;
    QCommandLineOption m_direct;
    QCommandLineOption m_force;
    QCommandLineOption m_noVerify;
    QCommandLineOption m_wait;
};
