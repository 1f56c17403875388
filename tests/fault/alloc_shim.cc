// An allocator in front of the C library's, preloaded into the program by one
// test. Every call takes the shim's own lock. SIGUSR1 arms it: the next call
// raises SIGSEGV while it holds the lock, as a crash inside the allocator
// would. Any later call into the allocator then waits for the lock forever,
// so a crash path that touches the heap hangs instead of ending.
//
// In the working directory it leaves alloc-shim.pid (the process id, written
// at load) and alloc-shim.fired (created just before the signal).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;  // a normal mutex: taking it twice never returns
volatile sig_atomic_t armed = 0;
volatile sig_atomic_t fired = 0;

void arm(int) { armed = 1; }

// Called with the lock held.
void crashIfArmed() {
  if (!armed || fired) return;
  fired = 1;
  const int fd = ::open("alloc-shim.fired", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) ::close(fd);
  ::raise(SIGSEGV);
}

struct Held {
  Held() {
    pthread_mutex_lock(&lock);
    crashIfArmed();
  }
  ~Held() { pthread_mutex_unlock(&lock); }
};

__attribute__((constructor)) void load() {
  struct sigaction sa {};
  sa.sa_handler = arm;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGUSR1, &sa, nullptr);
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%d", static_cast<int>(::getpid()));
  const int fd = ::open("alloc-shim.pid", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (n > 0 && ::write(fd, text, static_cast<size_t>(n)) != n) ::unlink("alloc-shim.pid");
  ::close(fd);
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  Held held;
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  Held held;
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
  Held held;
  return __libc_realloc(p, size);
}
void free(void* p) {
  if (p == nullptr) return;
  Held held;
  __libc_free(p);
}
void* memalign(size_t alignment, size_t size) {
  Held held;
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  Held held;
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
  Held held;
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}

}  // extern "C"
