#pragma once

#include "cli/command.h"
#include "cli/prometheusformat.h"
#include "core/options.h"
#include "core/records.h"

#include <QList>
#include <QSettings>

#include <functional>
#include <memory>
#include <optional>

// A command that starts with a scan, as every command of kelvora-cli does: the scan options of the configuration
// file, overridden for this run by the command line, and the interfaces the window would use.
class ScanningCommand : public Command {
public:
    ScanningCommand();

protected:
    // The settings file, the scan options and the interfaces, read before runScanning.
    const QSettings& settings() const { return *m_settings; }
    const ScanOptions& scanOptions() const { return m_scanOptions; }
    const QList<interfaces_t>& interfaces() const { return m_interfaces; }

    virtual int runScanning(const QCommandLineParser& parser) = 0;

    // One scan as the window runs it; a scan that had to leave answers out says so on standard error, as the window
    // does in a box.
    QList<Device_t> scan() const;
    // What the last scan measured.
    const ScanFigures& lastScanFigures() const { return m_lastScan; }
    // Scans again, a little apart, until `done` holds for a scan's devices or waitMs have passed (at least one
    // scan); returns the last scan's devices.
    QList<Device_t> scanUntil(int waitMs, const std::function<bool(const QList<Device_t>&)>& done) const;

    // An integer option within [min, max]; nullopt with a usage error written when it is not.
    std::optional<int> intOption(const QCommandLineParser& parser, const QCommandLineOption& option, int fallback,
                                 int min, int max) const;

private:
    int run(const QCommandLineParser& parser) final;
    bool readInterfaces(const QStringList& names);

    std::unique_ptr<QSettings> m_settings;
    ScanOptions m_scanOptions;
    QList<interfaces_t> m_interfaces;
    mutable ScanFigures m_lastScan;

    QCommandLineOption m_interface;
    QCommandLineOption m_range;
    QCommandLineOption m_noRange;
    QCommandLineOption m_time;
    QCommandLineOption m_threads;
    QCommandLineOption m_waitConnected;
    QCommandLineOption m_waitWritten;
    QCommandLineOption m_waitRead;
};
