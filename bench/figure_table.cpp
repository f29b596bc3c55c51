/*
 * Records the finished benchmark runs as they are reported and at the end condenses them into one
 * Markdown table. ReportRuns stores good runs and error texts while passing everything on to the
 * console; timeNs and counter reduce the stored runs to a median; print builds the rows from these
 * two alone. It must therefore be called after the benchmarks have run. Each row starts out as not
 * measured with an empty verdict and is filled in when the counters it depends on are found, so a
 * filtered run still gives a complete table.
 */
#include "bench/figure_table.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <ostream>
#include <sstream>

#include "tests/support/cpu_affinity.h"

namespace bench {
namespace names {
// These must equal the registered function names letter for letter, since timeNs and counter
// compare them with function_name. A name that matches nothing raises no error; its figure just
// shows as not measured.
const char kBaseline[] = "BM_Baseline";
const char kLookup[] = "BM_GetDomainUrl";
const char kLookupFirstSource[] = "BM_GetDomainUrl_FirstSourceHit";
const char kLookupAgainstBaseline[] = "BM_LookupAgainstBaseline";
const char kScaling[] = "BM_Scaling";
const char kScalingWhilePublishing[] = "BM_Scaling_WhilePublishing";
const char kLatencyWhilePublishing[] = "BM_LookupLatency_WhilePublishing";
const char kSignalToAnswer[] = "BM_SignalToNewAnswer";
const char kColdStartProgramFolder[] = "BM_FirstLookup_ProgramFolder";
const char kColdStartSixSources[] = "BM_FirstLookup_SixSources";
const char kResidentMemory[] = "BM_ResidentMemory_SixSources";
const char kResidentMemoryBuiltIn[] = "BM_ResidentMemory_ProgramFolder";
const char kRefresh[] = "BM_RefreshOnlineCacheFile";
const char kColdStartWine[] = "BM_FirstLookup_Wine";
}  // namespace names

namespace {

// Takes a copy because it sorts. The list must not be empty: for n = 0 the index n / 2 - 1 would
// wrap around. Both callers return before that. With an even count it is the mean of the middle
// two, so 4, 1, 3, 2 gives 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The first three fields are the averages over 1, 5 and 15 minutes. Where the file cannot be read
// the strings stay empty and two spaces come back, which leaves the table usable.
std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// One line of the table, its cells already formatted. An empty verdict leaves the last cell blank,
// so a figure without a measurement counts neither as met nor as missed.
struct Row {
  std::string figure;
  std::string measured;
  std::string goal;
  std::string verdict;
};

const char* verdict(bool met) { return met ? "met" : "**missed**"; }

}  // namespace

void FigureTable::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // With repetitions the library also reports aggregates such as mean and standard deviation.
    // Stored beside the single runs they would distort the medians taken here.
    if (run.run_type != Run::RT_Iteration) continue;
    // A failed run may carry partial times or counters, so it stays out of runs_ and leaves its
    // message, which also makes anyError true.
    if (run.error_occurred) {
      errors_.push_back(run.benchmark_name() + ": " + run.error_message);
      continue;
    }
    runs_.push_back(run);
  }
  // The console gets the full list, aggregates and failed runs included; the filtering above
  // concerns the table alone.
  ConsoleReporter::ReportRuns(runs);
}

// The adjusted time is per iteration in the unit the benchmark chose, so dividing by the unit's
// multiplier gives seconds: 250 in microseconds is 250 / 1e6 * 1e9 = 250000 ns. Empty `args`
// matches runs with whatever arguments. When nothing matches, `value` keeps what the caller put
// there.
bool FigureTable::timeNs(const std::string& function, int threads, double& value,
                         const std::string& args) const {
  std::vector<double> values;
  for (const Run& run : runs_)
    if (run.run_name.function_name == function && run.threads == threads &&
        (args.empty() || run.run_name.args == args))
      values.push_back(run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) *
                       1e9);
  if (values.empty()) return false;
  value = median(values);
  return true;
}

// Runs that lack the counter are passed over, so one that a benchmark sets just under some
// conditions still yields a median of the runs that have it. Unlike timeNs this does not tell runs
// apart by their arguments.
bool FigureTable::counter(const std::string& function, int threads, const std::string& name,
                          double& value) const {
  std::vector<double> values;
  for (const Run& run : runs_) {
    if (run.run_name.function_name != function || run.threads != threads) continue;
    const auto found = run.counters.find(name);
    if (found != run.counters.end()) values.push_back(found->second.value);
  }
  if (values.empty()) return false;
  value = median(values);
  return true;
}

// Each block below builds one row, and the order of the blocks is the order of the table. A
// counter that is needed for the verdict guards the whole row; the others add a remark when they
// exist.
void FigureTable::print(std::ostream& out) const {
  // At least one, where the system cannot tell.
  const unsigned cores = static_cast<unsigned>(std::max(1, testsupport::usableCpus()));
  std::vector<Row> rows;
  const std::string notRun = "not measured";

  // Fetched ahead of the blocks because the first two rows share the one-thread times.
  double lookup1 = 0, baseline1 = 0, lookup8 = 0, baseline8 = 0, first = 0;
  const bool haveLookup1 = timeNs(names::kLookup, 1, lookup1);
  const bool haveBaseline1 = timeNs(names::kBaseline, 1, baseline1);
  {
    Row row{"`getDomainUrl`, 1 thread, built-in hit behind five passing sources", notRun,
            "<= 0.50x baseline", ""};
    double ratio = 0, lookupNs = 0, baselineNs = 0;
    // The three medians are taken separately, so the printed ratio need not be exactly the
    // quotient of the two times beside it.
    if (counter(names::kLookupAgainstBaseline, 1, "ratio", ratio) &&
        counter(names::kLookupAgainstBaseline, 1, "lookup_ns", lookupNs) &&
        counter(names::kLookupAgainstBaseline, 1, "baseline_ns", baselineNs)) {
      row.measured = fixed(ratio, 2) + "x baseline, median of blocks taking turns (" +
                     fixed(lookupNs, 1) + " ns against " + fixed(baselineNs, 1) + " ns)";
      if (haveLookup1 && haveBaseline1)
        row.measured += "; runs of their own " + fixed(lookup1, 1) + " ns against " +
                        fixed(baseline1, 1) + " ns";
      if (timeNs(names::kLookupFirstSource, 1, first))
        row.measured += "; a hit in the first source " + fixed(first, 1) + " ns";
      // The verdict uses the unrounded value: a ratio of 0.504 prints as 0.50x and still misses
      // the goal.
      row.verdict = verdict(ratio <= 0.5);
    }
    rows.push_back(row);
  }
  // Eight threads cannot gain eightfold on fewer cores, so the goal shrinks with them: 4 cores ask
  // for 3.00x, 7 for 5.25x, and from 8 on it stays at 6.00x.
  const double scalingGoal = cores >= 8 ? 6.0 : 0.75 * cores;
  {
    Row row{"aggregate lookups per second, 8 threads, against 1 thread", notRun,
            ">= " + fixed(scalingGoal, 2) + "x (" + std::to_string(cores) + " cores)", ""};
    double ratio = 0, crewRate = 0, oneRate = 0;
    // Asked for with one thread although eight do the lookups: the benchmark itself runs on one
    // thread and starts its own crew.
    if (counter(names::kScaling, 1, "ratio", ratio) &&
        counter(names::kScaling, 1, "crew_mps", crewRate) &&
        counter(names::kScaling, 1, "one_mps", oneRate)) {
      row.measured = fixed(ratio, 2) + "x, median of blocks taking turns (" + fixed(crewRate, 2) +
                     " M/s against " + fixed(oneRate, 2) + " M/s)";
      // The time per lookup at 8 threads counts the lookups of all of them together, so the
      // quotient is the gain in throughput: 80 ns against 16 ns is 5x.
      if (haveLookup1 && timeNs(names::kLookup, 8, lookup8))
        row.measured += "; runs of their own " + fixed(lookup1 / lookup8, 2) + "x";
      if (haveBaseline1 && timeNs(names::kBaseline, 8, baseline8))
        row.measured += "; baseline " + fixed(baseline1 / baseline8, 2) + "x";
      row.verdict = verdict(ratio >= scalingGoal);
    }
    rows.push_back(row);
  }
  {
    Row row{"the same while another process publishes and signals a new online document every "
            "10 ms",
            notRun, ">= 5x, and 99.9th percentile of one lookup <= 50 us", ""};
    double ratio = 0, crewRate = 0, p999 = 0, p99 = 0, publishes = 0, changes = 0;
    const bool haveRate = counter(names::kScalingWhilePublishing, 1, "ratio", ratio) &&
                          counter(names::kScalingWhilePublishing, 1, "crew_mps", crewRate);
    // This benchmark is registered with eight threads, unlike the rate's, hence the 8 here and the
    // 1 above.
    const bool haveLatency = counter(names::kLatencyWhilePublishing, 8, "p99.9_us", p999);
    // One half is enough to show the row, but the goal has two parts, so a missing half makes the
    // verdict a miss.
    if (haveRate || haveLatency) {
      std::ostringstream text;
      bool met = true;
      if (haveRate) {
        text << fixed(ratio, 2) << "x, median of blocks taking turns (" << fixed(crewRate, 2)
             << " M/s)";
        met = met && ratio >= 5;
        if (counter(names::kScalingWhilePublishing, 1, "publishes", publishes) &&
            counter(names::kScalingWhilePublishing, 1, "answer_changes_seen", changes))
          text << ", " << fixed(publishes, 0) << " documents published, the probe's answer seen to "
               << "change " << fixed(changes, 0) << " times in samples of one thread";
      } else {
        met = false;
      }
      if (haveLatency) {
        text << "; one lookup: 99.9th percentile " << fixed(p999, 1) << " us";
        if (counter(names::kLatencyWhilePublishing, 8, "p99_us", p99))
          text << ", 99th " << fixed(p99, 1) << " us";
        // The percentile is the upper edge of a histogram bucket, so it errs upwards: a lookup of
        // 49500 ns falls in the bucket that ends at 50176 ns and reads as 50.2 us, over the limit.
        met = met && p999 <= 50;
      } else {
        met = false;
      }
      double reload = 0;
      // The argument "1" selects the built-in sized document, the kind published during these
      // runs; "0" would be the small one.
      if (timeNs(names::kRefresh, 1, reload, "1"))
        text << "; one reload of such a document " << fixed(reload / 1e6, 2) << " ms";
      row.measured = text.str();
      row.verdict = verdict(met);
    }
    rows.push_back(row);
  }
  {
    Row row{"`dlopen` and first lookup, build's program folder, in a host that has the C++ "
            "runtime loaded",
            notRun, "<= 1.0 ms, and <= 3x the floor", ""};
    double cxxHost = 0, floor = 0;
    // A floor of zero would make the quotient below meaningless, so the row then stays unmeasured.
    if (counter(names::kColdStartProgramFolder, 1, "in_cxx_host_ms", cxxHost) &&
        counter(names::kColdStartProgramFolder, 1, "floor_cxx_ms", floor) && floor > 0) {
      row.measured = fixed(cxxHost, 2) + " ms, " + fixed(cxxHost / floor, 2) +
                     "x the floor (a trivial library loaded and called, and the configuration "
                     "center loaded, in the same host: " +
                     fixed(floor, 2) + " ms)";
      // Which limit binds depends on the machine: with a floor of 0.2 ms it is 0.6 ms, and from a
      // floor of about 0.33 ms on it is the fixed 1.0 ms.
      row.verdict = verdict(cxxHost <= 1.0 && cxxHost <= 3 * floor);
    }
    rows.push_back(row);
  }
  {
    Row row{"the same in a new process that loads nothing (C host), over that process", notRun,
            "<= 1.5 ms", ""};
    double added = 0, loaded = 0, lookup = 0, dependencies = 0, alone = 0;
    if (counter(names::kColdStartProgramFolder, 1, "added_ms", added)) {
      std::ostringstream text;
      text << fixed(added, 2) << " ms";
      // Gathered first, because which remarks exist is known only after the lookups, and the
      // brackets and semicolons depend on their number.
      std::vector<std::string> parts;
      if (counter(names::kColdStartProgramFolder, 1, "load_ms", loaded) &&
          counter(names::kColdStartProgramFolder, 1, "first_lookup_ms", lookup))
        parts.push_back("loading " + fixed(loaded, 2) + " ms, first lookup " + fixed(lookup, 2) +
                        " ms");
      if (counter(names::kColdStartProgramFolder, 1, "dependencies_ms", dependencies) &&
          counter(names::kColdStartProgramFolder, 1, "library_alone_ms", alone))
        parts.push_back("of the loading, the libraries it needs " + fixed(dependencies, 2) +
                        " ms, itself " + fixed(alone, 2) + " ms");
      double floor = 0;
      if (counter(names::kColdStartProgramFolder, 1, "floor_c_ms", floor) && floor > 0)
        parts.push_back(fixed(added / floor, 2) + "x the floor of a C host, " + fixed(floor, 2) +
                        " ms");
      // Two parts come out as " (a; b)", a single one as " (a)", and none leaves the text without
      // brackets.
      for (size_t i = 0; i < parts.size(); ++i)
        text << (i == 0 ? " (" : "; ") << parts[i] << (i + 1 == parts.size() ? ")" : "");
      row.measured = text.str();
      row.verdict = verdict(added <= 1.5);
    }
    rows.push_back(row);
  }
  {
    Row row{"first lookup with six sources, Linux: loading and first lookup in a new C host",
            notRun, "<= 5 ms on a quiet machine, and <= 0.55x the base in the same turns", ""};
    double addedSix = 0, loaded = 0, lookup = 0, cxxHost = 0, againstBase = 0, base = 0;
    if (counter(names::kColdStartSixSources, 1, "added_ms", addedSix)) {
      std::ostringstream text;
      text << fixed(addedSix, 2) << " ms";
      if (counter(names::kColdStartSixSources, 1, "load_ms", loaded) &&
          counter(names::kColdStartSixSources, 1, "first_lookup_ms", lookup))
        text << " (loading " << fixed(loaded, 2) << " ms, first lookup " << fixed(lookup, 2)
             << " ms)";
      if (counter(names::kColdStartSixSources, 1, "in_cxx_host_ms", cxxHost))
        text << "; in a host that has the C++ runtime loaded " << fixed(cxxHost, 2) << " ms";
      // Kept for the verdict as well as for the text: the goal includes the comparison with the
      // base.
      const bool paired = counter(names::kColdStartSixSources, 1, "against_base", againstBase) &&
                          counter(names::kColdStartSixSources, 1, "base_added_ms", base);
      if (paired)
        text << "; " << fixed(againstBase, 2)
             << "x the base (snapshot walk, each registry read on its own, shared JsonCpp) "
                "from main to the answer, median of the turns; the base "
             << fixed(base, 2) << " ms";
      double processes = 0;
      if (counter(names::kColdStartSixSources, 1, "processes", processes))
        text << "; " << fixed(processes, 0) << " processes on the machine";
      row.measured = text.str();
      // Without the base figures the row shows its time but is a miss, even at 4 ms.
      row.verdict = verdict(addedSix <= 5 && paired && againstBase <= 0.55);
    }
    rows.push_back(row);
  }
  {
    // No goal: Wine is not Windows; the figures stand beside the Linux ones.
    Row row{"the same for `domainsvc.dll` under 32-bit Wine (not Windows): `LoadLibrary` and "
            "first lookup with six sources in a C host that has user32.dll loaded; a reload",
            wineStatus_.empty() ? notRun : "not measured: " + wineStatus_,
            "none (Wine, for comparison)", ""};
    double added = 0, loaded = 0, lookup = 0, reload = 0;
    // Until these are found the cell keeps its starting text, which gives the reason from
    // setWineStatus if one was set.
    if (counter(names::kColdStartWine, 1, "added_ms", added) &&
        counter(names::kColdStartWine, 1, "load_ms", loaded) &&
        counter(names::kColdStartWine, 1, "first_lookup_ms", lookup)) {
      row.measured = fixed(added, 2) + " ms (loading " + fixed(loaded, 2) + " ms, first lookup " +
                     fixed(lookup, 2) + " ms)";
      if (counter(names::kColdStartWine, 1, "reload_ms", reload))
        row.measured += "; one reload of a built-in sized online document on the caller's "
                        "thread " + fixed(reload, 2) + " ms";
      // A label in place of a judgement, as there is no goal to compare with.
      row.verdict = "Wine";
    }
    rows.push_back(row);
  }
  {
    Row row{"from `SetEvent` in another process to the first lookup that sees a small new "
            "document",
            notRun, "median <= 1 ms, 99th percentile <= 20 ms", ""};
    double medianUs = 0, p99Us = 0, rounds = 0;
    if (counter(names::kSignalToAnswer, 1, "median_us", medianUs) &&
        counter(names::kSignalToAnswer, 1, "p99_us", p99Us)) {
      row.measured = "median " + fixed(medianUs / 1000, 3) + " ms, 99th percentile " +
                     fixed(p99Us / 1000, 3) + " ms";
      if (counter(names::kSignalToAnswer, 1, "rounds", rounds))
        row.measured += " (" + fixed(rounds, 0) + " rounds)";
      double reload = 0;
      // The argument "0" is the small document, the size whose signal is timed in this row, so the
      // two figures can be set against each other.
      if (timeNs(names::kRefresh, 1, reload, "0"))
        row.measured += "; one reload of it on the caller's thread " + fixed(reload / 1e6, 3) +
                        " ms";
      // Compared in microseconds as the counters deliver them: 1000 us is the 1 ms goal, 20000 us
      // the 20 ms one.
      row.verdict = verdict(medianUs <= 1000 && p99Us <= 20000);
    }
    rows.push_back(row);
  }
  {
    Row row{"private memory added by a manager with all six sources loaded, after the first lookup",
            notRun, "<= 1 MB private", ""};
    double total = 0, loaded = 0, manager = 0, managerFiles = 0;
    // All in KB. The private share is the manager's growth less its file-backed part: 1800 KB with
    // 1000 KB of files leaves 800 KB, shown as 0.78 MB. Loading the library is reported too but
    // does not count towards the goal.
    if (counter(names::kResidentMemory, 1, "added_kb", total) &&
        counter(names::kResidentMemory, 1, "dlopen_kb", loaded) &&
        counter(names::kResidentMemory, 1, "manager_kb", manager) &&
        counter(names::kResidentMemory, 1, "manager_file_kb", managerFiles)) {
      // The file-backed share is clean pages of the libraries' files,
      // shared with every process that maps them.
      row.measured = fixed((manager - managerFiles) / 1024, 2) + " MB private; beside it " +
                     fixed(managerFiles / 1024, 2) +
                     " MB shared clean pages of the libraries' files (" +
                     fixed(manager / 1024, 2) +
                     " MB resident in all from after loading to after the first lookup); "
                     "loading the library " +
                     fixed(loaded / 1024, 2) + " MB, so " + fixed(total / 1024, 2) +
                     " MB from before loading";
      double builtIn = 0;
      // This is the whole growth, file-backed pages included, so it compares with the resident
      // figure above and not with the private one.
      if (counter(names::kResidentMemoryBuiltIn, 1, "manager_kb", builtIn))
        row.measured += "; the manager of the build's program folder (built-in source only) " +
                        fixed(builtIn / 1024, 2) + " MB";
      row.verdict = verdict(manager - managerFiles <= 1024);
    }
    rows.push_back(row);
  }

  const std::time_t now = std::time(nullptr);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  // The blank line before the header is needed for Markdown to see a table. The cells go out
  // unescaped, so row texts must hold no pipe or line break.
  out << "\nFigures (" << date << ", " << cores << " usable cores, load average " << loadAverage()
      << "):\n\n| figure | measured | goal | |\n|---|---|---|---|\n";
  for (const Row& row : rows)
    out << "| " << row.figure << " | " << row.measured << " | " << row.goal << " | "
        << row.verdict << " |\n";
  // The leading line break makes a blank line, which ends the table and sets each error apart as
  // its own paragraph.
  for (const std::string& error : errors_) out << "\nerror: " << error << '\n';
  out << std::flush;
}

}  // namespace bench
