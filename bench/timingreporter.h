#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

// The console report, plus each benchmark's adjusted real time by its function name, for printing ratios.
class TimingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    double time(const std::string& function) const {
        const auto found = times.find(function);
        return found == times.end() ? 0.0 : found->second;
    }

private:
    std::map<std::string, double> times;
};
