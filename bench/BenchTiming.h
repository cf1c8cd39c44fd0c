#pragma once

// Timing shared by the benchmarks: the median of several runs of one piece of work.

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace kestrova::bench {

inline double medianMilliseconds(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int run = 0; run < std::max(runs, 1); ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace kestrova::bench
