#pragma once

#include "cli/scanningcommand.h"

// kelvora-cli update: the firmware page's batch for the devices named by address or MAC, one after the other or
// several at once, with the page's procedures, lock rules and messages; then a scan shows each device's firmware
// before and after, and the journal keeps each device's update.
class UpdateCommand : public ScanningCommand {
public:
    UpdateCommand();

    QString name() const override { return QStringLiteral("update"); }
    QString summary() const override;
    QString synopsis() const override;
    QString description() const override;

protected:
    int runScanning(const QCommandLineParser& parser) override;

private:
    QCommandLineOption m_file;
    QCommandLineOption m_ip;
    QCommandLineOption m_mac;
    QCommandLineOption m_timeout;
    QCommandLineOption m_log;
    QCommandLineOption m_wait;
    QCommandLineOption m_jobs;
    QCommandLineOption m_continueOnError;
    QCommandLineOption m_targetVersion;
};
