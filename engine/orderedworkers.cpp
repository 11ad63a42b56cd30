// A small thread pool whose results are consumed in submission order.
#include "engine/orderedworkers.h"

#include <algorithm>

namespace vorlanth {

// FWorkers is at least 1, and no thread is started for 0 or 1 thread.
OrderedWorkers::OrderedWorkers(unsigned threads) : FWorkers(std::max(threads, 1u)) {
  if (threads <= 1) return;
  FThreads.reserve(threads);
  for (unsigned worker = 0; worker < threads; ++worker)
    FThreads.emplace_back([this, worker] { Serve(worker); });
}

OrderedWorkers::~OrderedWorkers() {
  {
    std::lock_guard lock(FLock);
    // Clearing FWaiting keeps the jobs that have not started from running; each worker returns
    // once it finishes its current job.
    FStopping = true;
    FWaiting.clear();
  }
  FWorkGiven.notify_all();
  for (std::thread& thread : FThreads)
    thread.join();
}

// A job's exception is stored and rethrown by FinishOldest on the consuming thread. Clearing Work
// releases what the job captured.
void OrderedWorkers::Run(Slot& slot, unsigned worker) {
  try {
    slot.Work(worker);
  } catch (...) {
    slot.Failure = std::current_exception();
  }
  slot.Work = nullptr;
}

void OrderedWorkers::Submit(Job job) {
  auto slot = std::make_unique<Slot>();
  slot->Work = std::move(job);
  // Without threads the job runs here, so the slot is done before Submit returns.
  if (FThreads.empty()) {
    Run(*slot, 0);
    slot->Done = true;
    FOrder.push_back(std::move(slot));
    return;
  }
  {
    std::lock_guard lock(FLock);
    FWaiting.push_back(slot.get());
    FOrder.push_back(std::move(slot));
  }
  FWorkGiven.notify_one();
}

bool OrderedWorkers::OldestDone() {
  std::lock_guard lock(FLock);
  return !FOrder.empty() && FOrder.front()->Done;
}

void OrderedWorkers::FinishOldest() {
  std::unique_ptr<Slot> slot;
  {
    std::unique_lock lock(FLock);
    // This needs a pending slot; Done is set under FLock in Serve, so this check cannot miss it.
    FWorkDone.wait(lock, [this] { return FOrder.front()->Done; });
    slot = std::move(FOrder.front());
    FOrder.pop_front();
  }
  if (slot->Failure) std::rethrow_exception(slot->Failure);
}

void OrderedWorkers::Serve(unsigned worker) {
  std::unique_lock lock(FLock);
  for (;;) {
    FWorkGiven.wait(lock, [this] { return FStopping || !FWaiting.empty(); });
    if (FStopping) return;
    Slot* slot = FWaiting.front();
    FWaiting.pop_front();
    lock.unlock();
    // The lock is released while the job runs, so that the other workers and the consumer can go
    // on.
    Run(*slot, worker);
    lock.lock();
    slot->Done = true;
    FWorkDone.notify_all();
  }
}

}  // namespace vorlanth
