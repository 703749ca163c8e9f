#pragma once
// Work on several threads whose results are used in input order: item i is made on
// whichever worker is free, and the calling thread takes the results one after the
// other, 0, 1, 2, ..., as a loop over the items on one thread would. Whatever the
// caller does with a result (writing files, logging) therefore happens in the same
// order and with the same outcome for any number of workers.

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace QOR {

// Calls make(worker, i) for i = 0 .. count - 1 on up to workers threads (worker is
// 0 .. workers - 1, so each thread may keep objects of its own) and use(i, result)
// on the calling thread in index order. Workers run at most lead items ahead of the
// item being used, which bounds the results waiting. With one worker (or one item)
// everything runs on the calling thread: make(0, i), then use(i, result).
//
// An exception from make is raised on the calling thread when its item's turn
// comes; one from use ends the run: the workers finish the item they hold, are
// joined, and the exception leaves RunInInputOrder. A thread that cannot be started
// leaves its share to the others.
template <typename Result, typename Make, typename Use>
void RunInInputOrder(int count, int workers, int lead, Make make, Use use) {
    if (workers > count) workers = count;
    if (workers <= 1) {
        for (int i = 0; i < count; ++i) {
            Result result = make(0, i);
            use(i, result);
        }
        return;
    }
    if (lead < workers) lead = workers;

    struct Slot {
        std::optional<Result> result;
        std::exception_ptr error;
        bool done = false;
    };
    std::vector<Slot> slots(static_cast<size_t>(count));
    std::mutex lock;
    std::condition_variable finished, room;
    int next = 0, used = 0;
    bool stop = false;

    auto loop = [&](int worker) {
        for (;;) {
            int i;
            {
                std::unique_lock<std::mutex> hold(lock);
                room.wait(hold, [&] { return stop || next >= count || next < used + lead; });
                if (stop || next >= count) return;
                i = next++;
            }
            Slot slot;
            try {
                slot.result.emplace(make(worker, i));
            } catch (...) {
                slot.error = std::current_exception();
            }
            slot.done = true;
            {
                std::lock_guard<std::mutex> hold(lock);
                slots[static_cast<size_t>(i)] = std::move(slot);
            }
            finished.notify_all();
        }
    };

    // Joins the workers however the loop below is left.
    struct Threads {
        std::vector<std::thread> list;
        std::mutex& lock;
        std::condition_variable& room;
        bool& stop;
        ~Threads() {
            {
                std::lock_guard<std::mutex> hold(lock);
                stop = true;
            }
            room.notify_all();
            for (std::thread& t : list) t.join();
        }
    } threads{{}, lock, room, stop};
    for (int w = 0; w < workers; ++w) {
        try {
            threads.list.emplace_back(loop, w);
        } catch (const std::system_error&) {
            break;
        }
    }
    if (threads.list.empty()) {
        // Not a single thread: the items are made here, in order.
        for (int i = 0; i < count; ++i) {
            Result result = make(0, i);
            use(i, result);
        }
        return;
    }

    for (int i = 0; i < count; ++i) {
        Slot slot;
        {
            std::unique_lock<std::mutex> hold(lock);
            finished.wait(hold, [&] { return slots[static_cast<size_t>(i)].done; });
            slot = std::move(slots[static_cast<size_t>(i)]);
            slots[static_cast<size_t>(i)] = Slot();
            used = i + 1;
        }
        room.notify_all();
        if (slot.error) std::rethrow_exception(slot.error);
        use(i, *slot.result);
    }
}

}  // namespace QOR
