#pragma once

#include "cli/scanningcommand.h"

// kelvora-cli scan: the window's scan, its devices printed as a table, JSON or CSV.
class ScanCommand : public ScanningCommand {
public:
    ScanCommand();

    QString name() const override { return QStringLiteral("scan"); }
    QString summary() const override;
    QString synopsis() const override;
    QString description() const override;

protected:
    int runScanning(const QCommandLineParser& parser) override;

private:
    QCommandLineOption m_format;
    QCommandLineOption m_output;
};
