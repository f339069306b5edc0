#pragma once

#include "cli/scanningcommand.h"

// kelvora-cli apply-plan: readdresses devices from an address plan in the table dialog's six columns. Every row is
// planned against a fresh scan (netconfig/readdressplan.h) before anything is sent; with any problem, nothing is.
class ApplyPlanCommand : public ScanningCommand {
public:
    ApplyPlanCommand();

    QString name() const override { return QStringLiteral("apply-plan"); }
    QString summary() const override;
    QString synopsis() const override;
    QString description() const override;

protected:
    int positionalArguments() const override { return 1; }
    int runScanning(const QCommandLineParser& parser) override;

private:
    QCommandLineOption m_dryRun;
    QCommandLineOption m_force;
    QCommandLineOption m_noVerify;
    QCommandLineOption m_wait;
};
