#include "start_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace firmware_test {

HexBytes Burned(const HexBytes& program) {
  HexBytes chip = program;
  for (uint32_t w = 0; w < 0x2000; ++w)
    if (!chip.count(2 * w)) SetWord(chip, w, 0x3FFF);
  return chip;
}

const std::vector<std::string>& ComparedPorts() {
  static const std::vector<std::string> ports{"porta", "portb", "portd", "trisa", "trisb", "trisd"};
  return ports;
}

GpsimRun BurnedRun(const std::string& processor, const HexBytes& program) {
  GpsimRun burned;
  burned.processor = processor;
  burned.image = Burned(program);
  burned.stop_cycle = static_cast<uint64_t>(kCompareCycles + 10000);
  burned.trace = true;
  burned.logged = ComparedPorts();
  return burned;
}

StartTrace TraceFrom(const GpsimResult& r, uint64_t start) {
  StartTrace out;
  std::istringstream trace(r.trace);
  uint64_t cycle = 0;
  std::string pc_text;
  while (trace >> cycle >> pc_text) {
    int pc = std::stoi(pc_text, nullptr, 16);
    if (cycle < start || static_cast<double>(cycle - start) >= kCompareCycles) continue;
    if (pc == static_cast<int>(kSlot) + 4 || pc == static_cast<int>(kSlot) + 5) continue;
    if (pc >= static_cast<int>(kSlot)) pc -= static_cast<int>(kSlot);
    if (out.pcs.empty() || out.pcs.back() != pc) out.pcs.push_back(pc);
  }
  for (const RegisterWrite& w : WritesTo(r.log, ComparedPorts()))
    if (w.cycle >= start && static_cast<double>(w.cycle - start) < kCompareCycles)
      out.ports.emplace_back(w.name, w.value);
  return out;
}

uint64_t SlotStart(const GpsimResult& r) {
  std::istringstream trace(r.trace);
  uint64_t cycle = 0;
  std::string pc_text;
  while (trace >> cycle >> pc_text)
    if (std::stoi(pc_text, nullptr, 16) == static_cast<int>(kSlot)) return cycle;
  return 0;
}

void ExpectStartsAsBurned(const GpsimResult& direct, const GpsimResult& through) {
  const uint64_t start = SlotStart(through);
  ASSERT_GT(start, 0u) << "the program never started from the slot";

  StartTrace a = TraceFrom(direct, 0), b = TraceFrom(through, start);
  ASSERT_GT(a.pcs.size(), 1000u);
  // The trace of the burned chip begins a cycle or two after reset: its first
  // words are checked in the loaded run only.
  const auto first = std::find(b.pcs.begin(), b.pcs.begin() + 4, a.pcs.front());
  ASSERT_NE(first, b.pcs.begin() + 4);
  b.pcs.erase(b.pcs.begin(), first);
  ASSERT_FALSE(a.ports.empty());
  // The slot's jump to 0x0004 takes two cycles where a burned chip runs on:
  // the same steps, the loaded run at most a few behind at the end.
  const size_t pcs = std::min(a.pcs.size(), b.pcs.size());
  const size_t ports = std::min(a.ports.size(), b.ports.size());
  EXPECT_GE(pcs + 8, a.pcs.size());
  EXPECT_GE(ports + 4, a.ports.size());
  a.pcs.resize(pcs);
  b.pcs.resize(pcs);
  a.ports.resize(ports);
  b.ports.resize(ports);
  EXPECT_EQ(a.pcs, b.pcs);
  EXPECT_EQ(a.ports, b.ports);
}

}  // namespace firmware_test
