#ifndef BRINDLOW_BENCH_BENCHGOAL_H
#define BRINDLOW_BENCH_BENCHGOAL_H

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// The goals a benchmark measures itself against. Runs record their figures
// (the ratio to the peer measured in the same run, or a figure of its own);
// after the runs printGoals() lists each goal with the median of its
// figures and whether it is met, so a run says so without reading numbers.
// A goal that has to hold on every run (holdOnEveryRun) is judged by its
// worst run instead.
namespace BenchGoal {

enum class Kind { AtLeast, AtMost };

struct Goal
{
    Kind kind = Kind::AtLeast;
    double target = 0;
    std::string unit;
    std::vector<double> figures;
    std::string detail;
    // For a ratio: our figure and the peer's of each run, so that the goal
    // line shows their medians beside the median ratio (not the last run's).
    std::vector<double> ours;
    std::vector<double> peers;
    std::string ratioOf;   // the unit of ours and the peer's figures
    bool everyRun = false; // judged by the worst run, not the median
};

inline std::map<std::string, Goal> &goals()
{
    static std::map<std::string, Goal> all;
    return all;
}

// One figure towards the goal `what`: at least or at most `target`.
inline void record(const std::string &what, double figure, Kind kind, double target,
                   const std::string &unit = {}, const std::string &detail = {})
{
    Goal &goal = goals()[what];
    goal.kind = kind;
    goal.target = target;
    goal.unit = unit;
    goal.figures.push_back(figure);
    if (!detail.empty())
        goal.detail = detail;
}

// The ratio of our figure to the peer's towards `what`. Both are "more is
// better" figures (throughputs) for Kind::AtLeast and "less is better"
// (times, memory) for Kind::AtMost; the ratio is ours over the peer's.
inline void recordRatio(const std::string &what, double ours, double peer, Kind kind, double target,
                        const std::string &unit)
{
    record(what, peer > 0 ? ours / peer : 0, kind, target, "x");
    Goal &goal = goals()[what];
    goal.ours.push_back(ours);
    goal.peers.push_back(peer);
    goal.ratioOf = unit;
}

// Makes `what` a goal that every run has to meet: its line shows and judges
// the worst run's figure.
inline void holdOnEveryRun(const std::string &what)
{
    goals()[what].everyRun = true;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// What a goal line adds in brackets: the medians of ours and the peer's for
// a ratio, the range of the figures when there are several runs, and the
// goal's own detail.
inline std::string goalDetail(const Goal &goal)
{
    std::string text;
    char part[200];
    if (!goal.ours.empty()) {
        std::snprintf(part, sizeof part, "ours %.4g %s, peer %.4g %s (medians)", median(goal.ours),
                      goal.ratioOf.c_str(), median(goal.peers), goal.ratioOf.c_str());
        text += part;
    }
    if (goal.figures.size() > 1) {
        const auto [low, high] = std::minmax_element(goal.figures.begin(), goal.figures.end());
        std::snprintf(part, sizeof part, "%s%zu runs %.4g-%.4g", text.empty() ? "" : "; ",
                      goal.figures.size(), *low, *high);
        text += part;
    }
    if (goal.everyRun)
        text += (text.empty() ? "" : "; ") + std::string("every run");
    if (!goal.detail.empty())
        text += (text.empty() ? "" : "; ") + goal.detail;
    return text;
}

inline bool met(const Goal &goal, double figure)
{
    return goal.kind == Kind::AtLeast ? figure >= goal.target : figure <= goal.target;
}

// The figure a goal is judged by: the median of its runs, or for a goal of
// every run the worst of them.
inline double judgedFigure(const Goal &goal)
{
    if (!goal.everyRun || goal.figures.empty())
        return median(goal.figures);
    const auto [low, high] = std::minmax_element(goal.figures.begin(), goal.figures.end());
    return goal.kind == Kind::AtLeast ? *low : *high;
}

// Prints every goal recorded; returns how many are not met.
inline int printGoals()
{
    int notMet = 0;
    if (goals().empty())
        return 0;
    std::printf("\nGoals (median of the runs; the worst run where marked \"every run\"):\n");
    for (const auto &[what, goal] : goals()) {
        const double figure = judgedFigure(goal);
        const bool ok = met(goal, figure);
        notMet += ok ? 0 : 1;
        const std::string detail = goalDetail(goal);
        const bool detailed = !detail.empty();
        std::printf("  %-40s %10.4g %-3s goal %s %g %-3s %s%s%s%s\n", what.c_str(), figure, goal.unit.c_str(),
                    goal.kind == Kind::AtLeast ? ">=" : "<=", goal.target, goal.unit.c_str(),
                    ok ? "met" : "not met", detailed ? "  (" : "", detail.c_str(), detailed ? ")" : "");
    }
    std::fflush(stdout);
    return notMet;
}

} // namespace BenchGoal

#endif // BRINDLOW_BENCH_BENCHGOAL_H
