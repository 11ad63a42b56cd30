// Jobs run on a few threads and handed back in the order they were given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vorlanth {

// Runs jobs on worker threads while their results are taken in the order of submission, so
// that work done concurrently is used exactly as if it had been done one job after another.
// A job receives the number of the worker that runs it (0 .. Workers() - 1), for state of
// its own per worker. With one thread no thread is made: each job runs inside Submit.
class OrderedWorkers {
 public:
  using Job = std::function<void(unsigned worker)>;

  explicit OrderedWorkers(unsigned threads);
  // Jobs not yet started are dropped; running ones are waited for.
  ~OrderedWorkers();
  OrderedWorkers(const OrderedWorkers&) = delete;
  OrderedWorkers& operator=(const OrderedWorkers&) = delete;

  unsigned Workers() const { return FWorkers; }
  // Jobs given and not yet finished by FinishOldest.
  size_t Pending() const { return FOrder.size(); }
  void Submit(Job job);
  // Whether the oldest pending job has run.
  bool OldestDone();
  // Waits for the oldest pending job and forgets it; rethrows what the job threw. Needs a
  // pending job.
  void FinishOldest();

 private:
  struct Slot {
    Job Work;
    bool Done = false;
    std::exception_ptr Failure;
  };
  static void Run(Slot& slot, unsigned worker);
  void Serve(unsigned worker);

  unsigned FWorkers;
  std::deque<std::unique_ptr<Slot>> FOrder;  // every pending job, oldest first
  std::mutex FLock;
  std::condition_variable FWorkGiven;
  std::condition_variable FWorkDone;
  std::deque<Slot*> FWaiting;  // jobs not yet started, oldest first
  bool FStopping = false;
  std::vector<std::thread> FThreads;
};

}  // namespace vorlanth
