// Reactor calculations per second (one node's CKReactor::Solve on the kinetics library) for
// mechanisms of 5 to 51 species: the electron and m neutrals, each of an element of its own, with
// their ions, ionised and recombined by electron impact at 1 eV and exchanging charge with their
// neighbours (fast: about 1e7 /s against a reactor time of 1e-5 s). The argument is the species
// count 1 + 2m. "Limited" keeps the deck's longest step of 5e-7 s; "Free" lets the step grow.
//
//   fluid_reactor_bench --benchmark_filter=Free

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/Constants.h"
#include "core/Log.h"
#include "fluid/CKReactor.h"
#include "platform/kinetics/KineticsDiagnostics.h"
#include "platform/kinetics/KineticsLibrary.h"
#include "support/BenchSupport.h"

namespace {

std::string Mechanism(int neutrals) {
  std::ostringstream m;
  m << "SPECIES\nE 5.485799e-4 -1 0 20.786\n";
  for (int i = 0; i < neutrals; ++i) {
    const double w = 20.0 + i;
    m << "N" << i << " " << w << " 0 0 20.786 X" << i << " 1\n";
    m.precision(12);
    m << "N" << i << "+ " << w - 5.485799e-4 << " 1 1.5e6 20.786 X" << i << " 1\n";
  }
  m << "END\nREACTIONS\n";
  for (int i = 0; i < neutrals; ++i) {
    m << "E + N" << i << " => N" << i << "+ + 2E 3e14 0.5 1.5e6 TE\n";
    m << "N" << i << "+ + E + E => N" << i << " + E 1e25 -4.5 0 TE\n";
    if (i + 1 < neutrals) {
      m << "N" << i << "+ + N" << i + 1 << " <=> N" << i << " + N" << i + 1
        << "+ 1e13 0.5 0 REV 5e12 0.5 0\n";
    }
  }
  m << "END\n";
  return m.str();
}

struct Bench {
  std::filesystem::path directory;
  CKReactor reactor;
  std::vector<double> fractions;
  ~Bench() {
    std::error_code ignored;
    if (!directory.empty()) std::filesystem::remove_all(directory, ignored);
  }
};

// The reactor's log lines (none unless a calculation fails) go nowhere.
std::ostream& QuietLog() {
  static std::ostringstream quiet;
  return quiet;
}

Bench& Prepare(int species, bool limited) {
  return CachedProblem<Bench>(std::pair{species, limited}, [&](Bench& b) {
    KINFinish();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "plexa-reactor.XXXXXX").string();
    b.directory = ::mkdtemp(pattern.data());
    const int neutrals = (species - 1) / 2;
    std::ofstream(b.directory / "chem.inp") << Mechanism(neutrals);
    logStream = &QuietLog();
    CKReactor& k = b.reactor;
    k.gasKineticsFile = (b.directory / "chem.inp").string();
    k.electronSpecies = 0;
    k.reactorTime = 1e-5;
    k.maximumStepTime = limited ? 5e-7 : 0.0;
    std::vector<std::vector<double>> sites;
    if (!k.PreProcess(sites)) std::abort();
    // Neutrals share the gas equally, each ion 1e-6 of its neutral.
    for (int i = 0; i < neutrals; ++i) {
      b.fractions.push_back(1.0 / neutrals);
      b.fractions.push_back(1e-6 / neutrals);
    }
  });
}

void Solve(benchmark::State& state, bool limited) {
  Bench& b = Prepare(static_cast<int>(state.range(0)), limited);
  CKReactor& k = b.reactor;
  long steps = 0;
  for (auto _ : state) {
    k.gasTemperature = 300.0;
    k.pressure = 1e3;
    k.volume = 1.0;
    k.electronTemperature = 1.0 * kelvinPerEv;
    k.electronMassFraction = 1e-12;
    k.previousElectronDensity = 1e10;
    k.Solve(b.fractions);
    steps += kinetics::LastIntegration().steps;
    benchmark::DoNotOptimize(k.gasRates.data());
  }
  state.counters["calls/s"] =
      benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["steps/call"] =
      static_cast<double>(steps) / static_cast<double>(state.iterations());
  if (k.gasRates.empty() || k.gasRates[0] == 0.0) state.SkipWithError("the reactor failed");
}

}  // namespace

BENCHMARK_CAPTURE(Solve, Limited, true)
    ->Arg(5)
    ->Arg(11)
    ->Arg(21)
    ->Arg(51)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Solve, Free, false)
    ->Arg(5)
    ->Arg(11)
    ->Arg(21)
    ->Arg(51)
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return RunBenchmarksInsideMpi(argc, argv); }
