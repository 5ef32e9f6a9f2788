// The Windows tests' main. GoogleTest, thread-safe on Windows, starts a thread
// to watch each thread that reports a result (a skip, a failure) the first
// time it does. Under Wine a thread killed by the process's exit before its
// start-up is through can crash the process after its verdict, more often the
// busier the machine. So the watcher of the main thread is started here, and
// waited for until it runs code of this program, before any test runs: at the
// exit it only waits, and is ended as safely as any waiting thread.

#include <atomic>
#include <cstdio>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Set while a thread's start is awaited: the thread's first call of this
// program's code signals it.
std::atomic<HANDLE> g_thread_started{nullptr};

void NTAPI OnThreadEvent(PVOID /*module*/, DWORD reason, PVOID /*reserved*/)
{
    const HANDLE started = g_thread_started.load();
    if (reason == DLL_THREAD_ATTACH && started != nullptr) {
        SetEvent(started);
    }
}

// How long a thread may take to start on the busiest machine.
constexpr DWORD kThreadStartMilliseconds = 60000;

// False if GoogleTest started no watcher in that time.
bool StartTheMainThreadsWatcher()
{
#if GTEST_IS_THREADSAFE
    const HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (started == nullptr) {
        return false;
    }
    g_thread_started.store(started);
    {
        // A trace is held per thread: its first one starts the watcher.
        const testing::ScopedTrace trace(__FILE__, __LINE__, "the watcher's start");
    }
    const bool ran = WaitForSingleObject(started, kThreadStartMilliseconds) == WAIT_OBJECT_0;
    g_thread_started.store(nullptr);
    CloseHandle(started);
    return ran;
#else
    return true;
#endif
}

}  // namespace

// The loader calls it in every new thread, once the thread's start-up is
// done, before the thread's own function.
extern "C" __attribute__((section(".CRT$XLY"), used))
const PIMAGE_TLS_CALLBACK listsort_thread_event = OnThreadEvent;

int main(int argc, char** argv)
{
    if (!StartTheMainThreadsWatcher()) {
        std::fputs("GoogleTest's watcher thread did not start\n", stderr);
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
