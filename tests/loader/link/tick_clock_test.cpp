#include "link/tick_clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "link/bootloader_link.h"

namespace quilmet {
namespace {

TEST(TickClock, AdvanceSaturatesAtTheLargestValue) {
  TickClock clock;
  clock.Set(TickClock::kMax - 1);
  clock.Advance();
  EXPECT_EQ(clock.Get(), TickClock::kMax);
  clock.Advance();
  EXPECT_EQ(clock.Get(), TickClock::kMax);
}

TEST(TickClock, ConcurrentAdvancesAreNotLost) {
  TickClock clock;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&clock] {
      for (int i = 0; i < 10000; ++i) clock.Advance();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(clock.Get(), 40000);
}

TEST(TickClock, FreeFunctionsDriveTheProcessClock) {
  SetTickCounter(TickClock::kMax);
  AdvanceTickCounter();
  EXPECT_EQ(GetTickCounter(), TickClock::kMax);
  SetTickCounter(0);
  AdvanceTickCounter();
  EXPECT_EQ(GetTickCounter(), 1);
  EXPECT_EQ(ProcessTickClock().Get(), 1);
  SetTickCounter(0);
}

TEST(BaudRateTable, MapsEveryIndexAndFallsBackTo9600) {
  const struct {
    int index;
    int rate;
  } cases[] = {{0, 2400},    {1, 4800},  {2, 9600},  {3, 14400},   {4, 19200},
               {5, 38400},   {6, 56000}, {7, 57600}, {8, 115200},  {9, 128000},
               {10, 256000}, {-1, 9600}, {11, 9600}, {-100, 9600}, {1000, 9600}};
  for (const auto& c : cases) EXPECT_EQ(BaudRateTable(c.index), c.rate) << "index " << c.index;
}

TEST(SpeedListIndex, FindsEachRateOfTheListAndNothingElse) {
  for (int index = 0; index < kSpeedListSize; ++index) {
    EXPECT_EQ(SpeedListIndex(BaudRateTable(index)), index) << "index " << index;
  }
  for (const int baud : {0, -9600, 9601, 300, 230400}) EXPECT_EQ(SpeedListIndex(baud), -1) << baud;
}

}  // namespace
}  // namespace quilmet
