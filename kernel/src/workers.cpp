// The kernel's worker pool.  Starting a thread costs tens of microseconds
// here, and a query over a million objects on eight threads lasts a few
// hundred: threads started per query ate a good part of what they were
// meant to win.  So workers are started once, when a caller first needs
// more than are idle, and then sleep between jobs.
//
// Each worker has its own lock and wake-up, so that waking several does not
// make them contend for one line; a caller takes idle workers under the
// pool's lock and wakes them after releasing it.  A worker goes back to the
// idle list before it tells its caller it is done, so that a caller's next
// run finds it idle instead of starting another thread.
//
// A caller takes the lowest-numbered idle workers, in that order: a caller
// that asks for as many helpers as last time gets the same workers in the
// same places, so a query path that gives each place its own part of a class
// (`helperPlace`) finds that part still in the caches of the processor that
// read it last.
//
// Waking a sleeping thread costs 20 to 40 microseconds on this kind of
// virtual machine (the idle processor has to be woken too), so a worker that
// has finished a job watches for the next one for a while before it sleeps,
// and a caller watches its workers finish before it sleeps on them: queries
// that follow each other then hand work over in well under a microsecond.
#include "zkernel/workers.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "relax.h"
#include "zkernel/errors.h"
#include "zkernel/limits.h"
#include "zkernel/threads.h"

namespace zk {
namespace {

struct Worker;

// Whether ready() became true within limit, looking again and again.
template <class Ready>
bool watchFor(std::chrono::microseconds limit, Ready ready) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (unsigned looks = 0;; ++looks) {
    if (ready()) return true;
    relax();
    // The clock costs more than a look: read it every few looks only.
    if (looks % 64 == 63 && std::chrono::steady_clock::now() >= until) return ready();
  }
}

// One caller's run: the workers it took, and how many are at work.
struct Crew {
  explicit Crew(const std::function<void()>& job) : help(job) {}

  // A worker's help has returned (with failure, or null).
  void finish(const std::exception_ptr& failure) { leave(1, failure); }

  void leave(unsigned workers, const std::exception_ptr& failure = nullptr) {
    const std::lock_guard<std::mutex> hold(lock);
    if (failure && !this->failure) this->failure = failure;
    // Notified under the lock: the caller cannot see running reach zero and
    // leave, destroying this crew, until the worker has let go of it.
    if (running.fetch_sub(workers, std::memory_order_acq_rel) == workers) done.notify_one();
  }

  // The workers end their last runs about when the caller ends its own, so
  // it watches for that before it sleeps.  Seeing running reach zero is not
  // enough to leave: the last worker may still hold the lock, so the caller
  // takes it once either way.
  void waitForAll() {
    watchFor(std::chrono::microseconds(kCallerWatchMicroseconds),
             [this] { return running.load(std::memory_order_acquire) == 0; });
    std::unique_lock<std::mutex> hold(lock);
    done.wait(hold, [this] { return running.load(std::memory_order_relaxed) == 0; });
  }

  const std::function<void()>& help;
  std::vector<Worker*> workers;  // woken as a binary tree: the caller wakes the first
  std::mutex lock;
  std::condition_variable done;
  std::atomic<unsigned> running{0};
  std::exception_ptr failure;
};

// A line of its own for each worker's lock and state.
struct alignas(64) Worker {
  std::mutex lock;
  std::condition_variable wake;
  // Set by a caller while the worker is idle, under lock; read without it
  // only by the worker watching for its next job.
  std::atomic<Crew*> crew{nullptr};
  size_t place = 0;   // in crew->workers
  size_t number = 0;  // in the pool, from 0, in the order the workers started
  bool stopping = false;
  std::thread thread;
};

// A worker starts each help as a new thread would: the previous job's error
// handler, silencing or error contexts must not leak into the next caller's.
thread_local unsigned currentPlace = 0;

void freshThreadState() {
  *static_cast<zcmSession*>(zosThreadVariableGet(zcmSessionCurrent)) = zcmSession{nullptr, 0};
  zzResetErrorContext();
}

// Wakes the two workers of crew below node of its tree: the caller is node
// 0, crew.workers[i] node i + 1.  A wake-up costs a few microseconds, and far
// more on a busy machine; a caller that woke fifteen workers one after the
// other began its own work only a hundred microseconds later, so the woken
// wake others.
void wakeBelow(Crew& crew, size_t node) {
  for (size_t place = 2 * node; place <= 2 * node + 1 && place < crew.workers.size(); ++place)
    crew.workers[place]->wake.notify_one();
}

class Pool {
 public:
  // Takes up to count workers for crew, idle ones first, starting new ones
  // for the rest; returns how many it took, all in crew.workers.  Only once
  // the list is whole are they given the crew: a worker reads the list as
  // soon as it has its crew, to wake the ones below it.
  unsigned enlist(unsigned count, Crew& crew) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      // Lowest number last, so that it is taken first.
      std::sort(idle_.begin(), idle_.end(),
                [](const Worker* a, const Worker* b) { return a->number > b->number; });
      while (crew.workers.size() < count && !idle_.empty()) {
        crew.workers.push_back(idle_.back());
        idle_.pop_back();
      }
      while (crew.workers.size() < count && start(crew)) {
      }
    }
    const auto taken = static_cast<unsigned>(crew.workers.size());
    crew.running.store(taken, std::memory_order_relaxed);
    // Last place first: a worker can see its crew before anyone wakes it (a
    // thread just started, a spurious wake-up) and at once wakes the ones
    // below it, so they must have theirs already; one given its crew after
    // that wake-up would sleep on with it, never woken.
    for (size_t place = taken; place-- > 0;) {
      Worker& worker = *crew.workers[place];
      const std::lock_guard<std::mutex> hold(worker.lock);
      worker.place = place;
      worker.crew.store(&crew, std::memory_order_release);
    }
    return taken;
  }

  // The caller's own work is done: workers of crew that have not begun yet
  // would find nothing left, and the caller would wait for them to wake
  // only to go back to sleep.  They go back to the idle list instead.
  unsigned withdraw(Crew& crew) {
    unsigned withdrawn = 0;
    for (Worker* worker : crew.workers) {
      {
        const std::lock_guard<std::mutex> hold(worker->lock);
        if (worker->crew.load() != &crew) continue;
        worker->crew.store(nullptr);
      }
      rest(*worker);
      ++withdrawn;
    }
    if (withdrawn > 0) crew.leave(withdrawn);
    return withdrawn;
  }

  // Stops and joins every worker; the process is ending or the library is
  // being unloaded, so no caller is waiting for one.
  void shutDown() {
    std::vector<std::unique_ptr<Worker>> all;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      all.swap(all_);
    }
    for (const std::unique_ptr<Worker>& worker : all) {
      {
        const std::lock_guard<std::mutex> hold(worker->lock);
        worker->stopping = true;
      }
      worker->wake.notify_one();
    }
    for (std::unique_ptr<Worker>& worker : all) {
      if (worker->thread.get_id() != std::this_thread::get_id()) {
        worker->thread.join();
        continue;
      }
      // The process is exiting from inside a help: this worker cannot join
      // itself, and its state must outlive the call it is still in.
      worker->thread.detach();
      static_cast<void>(worker.release());
    }
  }

  size_t size() {
    const std::lock_guard<std::mutex> hold(lock_);
    return all_.size();
  }

  // Held across fork, so that the child's copy is not caught mid-change.
  std::mutex& lock() { return lock_; }

 private:
  // A new idle worker for crew.workers; false when no thread could start.
  // Under lock_.
  bool start(Crew& crew) {
    try {
      // Room first, so that nothing can fail once the thread runs, and so
      // that a worker going idle never has to allocate.
      all_.reserve(all_.size() + 1);
      idle_.reserve(all_.size() + 1);
      auto worker = std::make_unique<Worker>();
      worker->number = all_.size();
      worker->thread = std::thread(&Pool::serve, this, worker.get());
      crew.workers.push_back(worker.get());
      all_.push_back(std::move(worker));
      return true;
    } catch (const std::system_error&) {
      return false;  // the system's thread limit: the caller goes on with fewer
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  void serve(Worker* self) {
    std::unique_lock<std::mutex> hold(self->lock);
    for (;;) {
      self->wake.wait(hold, [self] { return self->crew.load() != nullptr || self->stopping; });
      Crew* crew = self->crew.exchange(nullptr);
      if (crew == nullptr) return;
      const size_t place = self->place;
      hold.unlock();
      wakeBelow(*crew, place + 1);
      freshThreadState();
      std::exception_ptr failure;
      currentPlace = static_cast<unsigned>(place + 1);
      try {
        crew->help();
      } catch (...) {
        failure = std::current_exception();
      }
      currentPlace = 0;
      rest(*self);
      crew->finish(failure);
      // A caller that withdraws it meanwhile takes the job back under the
      // lock, so what is seen here is only a reason to take the lock.
      watchFor(std::chrono::microseconds(kWorkerWatchMicroseconds),
               [self] { return self->crew.load(std::memory_order_acquire) != nullptr; });
      hold.lock();
    }
  }

  void rest(Worker& worker) {
    const std::lock_guard<std::mutex> hold(lock_);
    idle_.push_back(&worker);  // within the capacity reserved when it started
  }

  std::mutex lock_;
  std::vector<std::unique_ptr<Worker>> all_;
  std::vector<Worker*> idle_;
};

// The process's pool, made on first use.  A forked child has none of the
// parent's threads, so it forgets the parent's pool (without touching its
// threads) and makes its own when asked.
std::mutex poolCreation;
Pool* currentPool = nullptr;

void beforeFork() {
  poolCreation.lock();
  if (currentPool != nullptr) currentPool->lock().lock();
}

void afterForkInParent() {
  if (currentPool != nullptr) currentPool->lock().unlock();
  poolCreation.unlock();
}

void afterForkInChild() {
  currentPool = nullptr;  // its workers do not exist here: left as it is, never freed
  poolCreation.unlock();
}

Pool& pool() {
  const std::lock_guard<std::mutex> hold(poolCreation);
  static const bool forkHandled =
      pthread_atfork(beforeFork, afterForkInParent, afterForkInChild) == 0;
  static_cast<void>(forkHandled);
  if (currentPool == nullptr) currentPool = new Pool;
  return *currentPool;
}

// Joins the workers when the process exits or the library is unloaded, so
// that no worker runs on in code that is about to go away.
struct PoolShutdown {
  ~PoolShutdown() {
    Pool* ending = nullptr;
    {
      const std::lock_guard<std::mutex> hold(poolCreation);
      ending = std::exchange(currentPool, nullptr);
    }
    if (ending == nullptr) return;
    ending->shutDown();
    delete ending;
  }
} poolShutdown;

}  // namespace

unsigned runBeside(unsigned helpers, const std::function<void()>& help,
                   const std::function<void()>& work) {
  Crew crew(help);
  crew.workers.reserve(helpers);
  Pool* workers = helpers == 0 ? nullptr : &pool();
  const unsigned enlisted = workers == nullptr ? 0 : workers->enlist(helpers, crew);
  wakeBelow(crew, 0);
  std::exception_ptr failure;
  try {
    work();
  } catch (...) {
    failure = std::current_exception();
  }
  unsigned ran = enlisted;
  if (enlisted > 0) {
    ran -= workers->withdraw(crew);
    crew.waitForAll();
  }
  if (!failure) failure = crew.failure;
  if (failure) std::rethrow_exception(failure);
  return ran;
}

size_t pooledWorkers() { return pool().size(); }

unsigned helperPlace() { return currentPlace; }

}  // namespace zk
