#pragma once

#include "cli/scanningcommand.h"

// kelvora-cli check: a scan compared with a plan; every device as planned, missing, not in the plan or otherwise.
class CheckCommand : public ScanningCommand {
public:
    CheckCommand();

    QString name() const override { return QStringLiteral("check"); }
    QString summary() const override;
    QString synopsis() const override;
    QString description() const override;

protected:
    int positionalArguments() const override { return 1; }
    int runScanning(const QCommandLineParser& parser) override;

private:
    QCommandLineOption m_format;
};
