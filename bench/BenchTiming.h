#pragma once

// Timing shared by the benchmarks: the median of several runs of one piece of work, medians of
// several pieces of work run in interleaved rounds (so that a burst of load on the machine falls on
// every side alike), and the summary line scripts/bench gathers into its closing table.

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace kestrova::bench {

inline double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

inline double elapsedMilliseconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

inline double medianMilliseconds(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int run = 0; run < std::max(runs, 1); ++run) {
        times.push_back(elapsedMilliseconds(work));
    }
    return median(std::move(times));
}

// Runs every piece of work once per round, in the given order, for `rounds` rounds, and returns each
// piece's median in milliseconds, in the given order.
inline std::vector<double> interleavedMedians(int rounds, const std::vector<std::function<void()>>& works)
{
    std::vector<std::vector<double>> times(works.size());
    for (int round = 0; round < std::max(rounds, 1); ++round) {
        for (size_t i = 0; i < works.size(); ++i) {
            times[i].push_back(elapsedMilliseconds(works[i]));
        }
    }
    std::vector<double> medians;
    for (std::vector<double>& piece : times) {
        medians.push_back(median(std::move(piece)));
    }
    return medians;
}

// Whether a ratio meets a target written as "<= N.Nx ..." or ">= N.Nx ...": "met" or "MISSED"; "-" for
// a target of another form (the benchmark then says it itself).
inline std::string verdict(double ratio, const std::string& target)
{
    if (target.size() < 4 || (target.compare(0, 2, "<=") != 0 && target.compare(0, 2, ">=") != 0)) {
        return "-";
    }
    char* end = nullptr;
    const double bound = std::strtod(target.c_str() + 2, &end);
    if (end == target.c_str() + 2 || *end != 'x' || !(ratio > 0.0 && ratio < 1e9)) {
        return "-";
    }
    const bool met = target[0] == '<' ? ratio <= bound : ratio >= bound;
    return met ? "met" : "MISSED";
}

// One row of the table scripts/bench prints at the end: what was measured, our figure, the peer's
// (with its name), ours / peer, the target, and whether it was met. Lower is better unless the
// metric says otherwise. Without an explicit verdict it is read from a target of the form
// "<= N.Nx" or ">= N.Nx".
inline void summary(const std::string& metric, const std::string& ours, const std::string& peer, double ratio,
                    const std::string& target, const std::string& verdictText = {})
{
    char ratioText[32] = "-";
    if (ratio > 0.0 && ratio < 1e9) {
        std::snprintf(ratioText, sizeof ratioText, "%.2f", ratio);
    }
    const std::string met = verdictText.empty() ? verdict(ratio, target) : verdictText;
    std::printf("SUMMARY\t%s\t%s\t%s\t%s\t%s\t%s\n", metric.c_str(), ours.c_str(), peer.c_str(), ratioText,
                target.c_str(), met.c_str());
    std::fflush(stdout);
}

inline std::string milliseconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", value);
    return text;
}

} // namespace kestrova::bench
