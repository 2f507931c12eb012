// Throughput of the number text and the cost of one pass of the dipole model.
//
//   format_single: <n> numbers/s    over Singles spread evenly across all finite bit patterns
//   compute_dipole: <n> ns/pass     the worked example, from zeroed results each pass
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "calculator/dipole_model.h"
#include "services/number_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs `batch` until at least `budget` has passed; returns the seconds per call of batch.
template <class Batch>
double seconds_per_batch(Batch&& batch, std::chrono::milliseconds budget) {
  batch();  // warm-up
  long batches = 0;
  const auto start = Clock::now();
  auto now = start;
  do {
    batch();
    ++batches;
    now = Clock::now();
  } while (now - start < budget);
  return std::chrono::duration<double>(now - start).count() / static_cast<double>(batches);
}

volatile std::size_t sink_size;
volatile float sink_value;

}  // namespace

int main() {
  using namespace dipolo;

  std::mt19937 random(7);
  std::uniform_int_distribution<std::uint32_t> magnitude(0, 0x7F7FFFFFu);  // finite ones
  std::vector<Single> values(1 << 16);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Single v = std::bit_cast<Single>(magnitude(random));
    values[i] = i % 2 == 0 ? v : -v;
  }
  const double per_batch = seconds_per_batch(
      [&] {
        std::size_t total = 0;
        for (Single v : values) total += format_single(v).size();
        sink_size = total;
      },
      std::chrono::milliseconds(1000));
  std::printf("format_single: %.0f numbers/s\n", static_cast<double>(values.size()) / per_batch);

  DipoleInputs in;
  in.freq_mhz = 7;
  in.wave_fraction = 0.5f;
  in.conductor_size = 14;
  in.line_impedance = 50;
  in.power_w = 100;
  constexpr int kPasses = 10000;
  const double per_passes = seconds_per_batch(
      [&] {
        for (int i = 0; i < kPasses; ++i) {
          DipoleResults r;
          compute_dipole(in, r);
          sink_value = r.q_report;
        }
      },
      std::chrono::milliseconds(1000));
  std::printf("compute_dipole: %.0f ns/pass\n", per_passes / kPasses * 1e9);
  return 0;
}
