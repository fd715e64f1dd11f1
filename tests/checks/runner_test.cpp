/*
 * Tests how chunk_size sizes runs under two plans for a given processor count, and how
 * run_in_chunks splits a list into runs and joins their answers. Tasks report each entry through a
 * shared ProgressCounter that sends events to a RecordingSink. The tests check that progress
 * counts up in order while runs finish out of order, that a throwing run loses only its own
 * answers, and that sink failures are swallowed.
 */
#include "checks/runner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "checks/fake_sink.hpp"

namespace lumtra::checks {
namespace {

using testing::expected_progress;
using testing::RecordingSink;

// Runs as written in the worked examples: "4×12 + 1×2".
std::string runs(std::size_t n, std::size_t chunk) {
  // For n = 50 and chunk 12, 50 / 12 gives 4 full runs and 50 % 12 leaves a last run of 2, so the
  // result is "4×12 + 1×2".
  std::string out = std::to_string(n / chunk) + "×" + std::to_string(chunk);
  if (n % chunk != 0) out += " + 1×" + std::to_string(n % chunk);
  return out;
}

// Small lists may stay a single run, and the plans differ there: 8 processors with n = 10 give
// 1×10 under plan A but 2×5 under plan B.
TEST(ChunkSize, WorkedExamples) {
  struct Row {
    unsigned p;
    std::size_t n;
    const char* plan_a;
    const char* plan_b;
  } rows[] = {
      {1, 1, "1×1", "1×1"},
      {1, 7, "1×7", "1×7"},
      {1, 1000, "1×1000", "1×1000"},
      {2, 5, "2×2 + 1×1", "1×5"},
      {4, 16, "4×4", "2×8"},
      {4, 50, "4×12 + 1×2", "2×25"},
      {8, 3, "1×3", "1×3"},
      {8, 5, "1×5", "1×5"},
      {8, 8, "1×8", "2×4"},
      {8, 10, "1×10", "2×5"},
      {8, 11, "1×11", "2×5 + 1×1"},
      {8, 16, "2×8", "4×4"},
      {8, 17, "2×8 + 1×1", "4×4 + 1×1"},
      {8, 50, "6×8 + 1×2", "4×12 + 1×2"},
      {8, 64, "8×8", "4×16"},
      {8, 65, "8×8 + 1×1", "4×16 + 1×1"},
      {8, 100, "8×12 + 1×4", "4×25"},
      {16, 1000, "16×62 + 1×8", "8×125"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.p) + " processors, n=" + std::to_string(row.n));
    EXPECT_EQ(runs(row.n, chunk_size(row.n, ChunkPlan::A, row.p)), row.plan_a);
    EXPECT_EQ(runs(row.n, chunk_size(row.n, ChunkPlan::B, row.p)), row.plan_b);
  }
}

TEST(ChunkSize, NeverMoreThanTPlusOneRuns) {
  for (unsigned p : {1u, 2u, 3u, 5u, 8u, 12u}) {
    for (std::size_t n = 1; n <= 300; ++n) {
      std::size_t a = chunk_size(n, ChunkPlan::A, p);
      std::size_t b = chunk_size(n, ChunkPlan::B, p);
      ASSERT_GE(a, 1u);
      // (n + a - 1) / a is the run count rounded up: n = 17 and a = 8 give 3 runs, within 8 + 1.
      ASSERT_LE((n + a - 1) / a, p + 1) << p << " " << n;
      // Plan B is held to half the processors, at least one, plus one run.
      ASSERT_LE((n + b - 1) / b, std::max(1u, p / 2) + 1) << p << " " << n;
    }
  }
}

// A chunk task over ints: each entry after `delay(i)`, answering i * 10 unless i % 3 == 0, one
// progress step per entry; entry `fault` throws.
auto int_task(std::shared_ptr<ProgressCounter> counter, int fault = -1) {
  return [counter, fault](std::vector<int> run) {
    std::vector<int> answers;
    for (int i : run) {
      if (i == fault) throw std::runtime_error("fault");
      // Entry 0 waits 400 microseconds and entry 39 only 10, so later runs finish first; entries
      // up to 40 keep the wait from going negative.
      std::this_thread::sleep_for(std::chrono::microseconds(400 - 10 * i));
      if (i % 3 != 0) answers.push_back(i * 10);
      // Stepping after each entry means the faulting entry, and any after it in its run, never
      // count.
      counter->step();
    }
    return answers;
  };
}

std::vector<int> ints(int n) {
  std::vector<int> items;
  for (int i = 0; i < n; ++i) items.push_back(i);
  return items;
}

// Later entries finish sooner, so later runs end first; events must still count 1..n in order and
// answers keep input order.
TEST(RunInChunks, EventsCountUpAndAnswersKeepInputOrder) {
  for (unsigned processors : {1u, 4u, 8u, 16u}) {
    SCOPED_TRACE(processors);
    std::vector<int> items = ints(40);
    auto sink = std::make_shared<RecordingSink>();
    auto counter = std::make_shared<ProgressCounter>(sink, "e://progress", items.size());
    counter->send_start();
    auto answers =
        run_in_chunks(items, chunk_size(items.size(), ChunkPlan::B, processors), int_task(counter));
    std::vector<int> expected;
    for (int i : items) {
      if (i % 3 != 0) expected.push_back(i * 10);
    }
    EXPECT_EQ(answers, expected);
    EXPECT_EQ(sink->payloads("e://progress"), expected_progress(items.size()));
    // The sink holds one event more than there are entries.
    EXPECT_EQ(sink->events().size(), items.size() + 1);
  }
}

TEST(RunInChunks, ThrowingTaskLosesOnlyItsRun) {
  std::vector<int> items = ints(16);
  auto sink = std::make_shared<RecordingSink>();
  auto counter = std::make_shared<ProgressCounter>(sink, "e://progress", items.size());
  counter->send_start();
  // 8 processors, plan B: four runs of four; the second run throws at its second entry.
  auto answers = run_in_chunks(items, chunk_size(16, ChunkPlan::B, 8), int_task(counter, 5));
  // Runs 0–3, 8–11 and 12–15 keep their multiples of ten except for entries 0, 3, 9, 12 and 15;
  // the whole run 4–7 is lost, including 40 from entry 4, which finished before the fault.
  EXPECT_EQ(answers, (std::vector<int>{10, 20, 80, 100, 110, 130, 140}));
  // The twelve entries of the other runs and the one before the fault: progress stops at 13.
  EXPECT_EQ(sink->payloads("e://progress"), expected_progress(16, 13));
}

class ThrowingSink : public EventSink {
 public:
  void emit(std::string_view, const nlohmann::json&) override { throw std::runtime_error("gone"); }
};

TEST(RunInChunks, FailedSendsAreIgnored) {
  // Every emit throws, from send_start onward, yet the run still completes: entries 0 to 4 give
  // 10, 20 and 40.
  auto counter = std::make_shared<ProgressCounter>(std::make_shared<ThrowingSink>(), "e", 5);
  counter->send_start();
  EXPECT_EQ(run_in_chunks(ints(5), 2, int_task(counter)), (std::vector<int>{10, 20, 40}));
}

TEST(RunInChunks, TasksWorkOnCopies) {
  std::vector<std::string> items = {"a", "b", "c"};
  auto answers = run_in_chunks(items, 2, [](std::vector<std::string> run) {
    for (std::string& s : run) s += "!";
    return run;
  });
  EXPECT_EQ(answers, (std::vector<std::string>{"a!", "b!", "c!"}));
  // Each task gets its run by copy, so appending to the strings leaves the caller's vector
  // unchanged.
  EXPECT_EQ(items, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ProgressPayload, JsonForm) {
  EXPECT_EQ(write_progress_payload({3, 10}).dump(), R"({"progress":3,"total":10})");
}

}  // namespace
}  // namespace lumtra::checks
