/*
 * Checks that one LogCapture gathers the lines that several threads write at the same time.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/Log.h"

TEST(Log, CaptureSeesLinesFromAllThreads) {
  engine::SetLogToStderr(false);
  engine::LogCapture cap;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) engine::LogWarning("line " + std::to_string(t), "ctx");
    });
  for (auto& th : threads) th.join();
  // Four threads with 100 lines each; a lost line would lower the total.
  EXPECT_EQ(cap.Entries().size(), 400u);
  EXPECT_EQ(cap.Count("line 2"), 100u);
  EXPECT_TRUE(cap.Contains("line 1", engine::LogLevel::Warning));
  EXPECT_FALSE(cap.Contains("line 1", engine::LogLevel::Error));
  EXPECT_EQ(cap.Entries()[0].context, "ctx");
}
