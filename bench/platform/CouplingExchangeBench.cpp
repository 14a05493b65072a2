// Time of one coupling input exchange against the node count: the scripted server on a thread
// of this process sends a vector field (x, y, z per node) over loopback, and the participant
// reads, checks and writes it into the program's list. PLEXA_BENCH_MAX_NODES caps the node
// count (default 1000000).

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sysc/SystemCoupling.h"
#include "platform/sysc/testserver/ScriptedServer.h"

namespace {

void InputExchange(benchmark::State& state) {
  const auto nodes = static_cast<std::size_t>(state.range(0));
  std::istringstream script("region plate\ninput efield_in vector\nfill efield_in -1e4\n");
  sysc::testing::ScriptedServer server(sysc::testing::ReadServerScript(script));
  std::thread serving([&server] { server.Run(); });
  {
    std::vector<double> coordinates(3 * nodes, 0.0);
    std::vector<double> field(3 * nodes, 0.0);
    sysc::SystemCoupling participant("", server.Port(), "bench", "");
    participant.registerVolumeMeshAccess([&](const std::string&) {
      return sysc::VolumeMesh(
          sysc::NodeData(sysc::OutputIntegerData(), sysc::OutputVectorData(coordinates)),
          sysc::ElementTypeData(sysc::OutputIntegerData()),
          sysc::ElementNodeConnectivityData(sysc::OutputIntegerData()));
    });
    participant.registerInputVectorDataAccess(
        [&](const std::string&, const std::string&) { return sysc::InputVectorData(field); });
    participant.initializeAnalysis();
    for (auto _ : state) {
      participant.updateInputs();
      benchmark::DoNotOptimize(field.data());
    }
    participant.disconnect();
  }
  serving.join();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(24 * nodes));
}

std::int64_t MaxNodes() {
  const char* text = std::getenv("PLEXA_BENCH_MAX_NODES");
  std::int64_t value = 0;
  if (text != nullptr) std::from_chars(text, text + std::strlen(text), value);
  return value > 0 ? value : 1000000;
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t n = 1000; n <= MaxNodes(); n *= 10) b->Arg(n);
}

BENCHMARK(InputExchange)->Apply(Sizes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
