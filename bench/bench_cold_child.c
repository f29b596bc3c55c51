/* The new process of the start-up and memory figures. It links nothing of
 * the library (nor the C++ runtime), so loading the library costs it what
 * it costs a host that has not loaded it yet.
 *
 *   bench_cold_child none              prints the time main was reached
 *   bench_cold_child load LIB NAME [DEPENDENCY...]
 *                                      loads the dependencies given, then
 *                                      LIB, looks NAME up once, and prints
 *                                      the times main was reached, the
 *                                      dependencies and the library were
 *                                      loaded and the answer was in hand
 *                                      (CLOCK_MONOTONIC, ns)
 *   bench_cold_child floor TRIVIAL CENTER [DEPENDENCY...]
 *                                      loads the dependencies given, then
 *                                      the trivial library, calls it once,
 *                                      and loads the configuration center:
 *                                      prints the times main was reached,
 *                                      the dependencies were loaded and
 *                                      all was done (the floor the first
 *                                      lookup is set against)
 *   bench_cold_child memory LIB NAME   prints the resident size (KiB) before
 *                                      loading, after loading and after
 *                                      the first lookup, then the same
 *                                      three for its file-backed part
 *   bench_cold_child document LIB NAME PATH LARGE SMALL
 *                                      looks NAME up (building the chain),
 *                                      makes the source of PATH adopt the
 *                                      document text in file LARGE, then the
 *                                      one in SMALL (refreshDomainConfig),
 *                                      and prints the resident size (KiB)
 *                                      before LARGE, its peak while LARGE
 *                                      was taken, after LARGE and after SMALL
 * Exit 0 only when the lookup answered. */
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef char* (*Lookup)(const char*);
typedef void (*Release)(char*);
typedef void (*Refresh)(const char*, const char*);

static long long nowNs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

/* The file `path` of /proc into `text` (of `size` bytes) as a C string,
 * read without the C library's buffered files so that the reading itself
 * allocates nothing. */
static int readProcText(const char* path, char* text, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  ssize_t got;
  if (fd < 0) return 0;
  got = read(fd, text, size - 1);
  close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  return 1;
}

/* Resident and file-backed resident pages from /proc/self/statm, in KiB. */
static int residentKb(long* resident, long* fileBacked) {
  char text[128];
  char* field;
  const long pageKb = sysconf(_SC_PAGESIZE) / 1024;
  if (!readProcText("/proc/self/statm", text, sizeof text)) return 0;
  field = strchr(text, ' ');
  if (field == NULL) return 0;
  *resident = strtol(field + 1, &field, 10) * pageKb;
  *fileBacked = strtol(field, NULL, 10) * pageKb;
  return 1;
}

/* The peak resident size so far (VmHWM of /proc/self/status), in KiB. */
static int peakKb(long* peak) {
  char text[4096];
  const char* field;
  if (!readProcText("/proc/self/status", text, sizeof text)) return 0;
  field = strstr(text, "VmHWM:");
  if (field == NULL) return 0;
  *peak = strtol(field + 6, NULL, 10);
  return 1;
}

/* The whole file as a C string, or NULL. */
static char* readText(const char* path) {
  FILE* file = fopen(path, "rb");
  char* text;
  long size;
  if (file == NULL) return NULL;
  if (fseek(file, 0, SEEK_END) != 0 || (size = ftell(file)) < 0 || fseek(file, 0, SEEK_SET) != 0 ||
      (text = malloc((size_t)size + 1)) == NULL) {
    fclose(file);
    return NULL;
  }
  if (fread(text, 1, (size_t)size, file) != (size_t)size) {
    fclose(file);
    free(text);
    return NULL;
  }
  fclose(file);
  text[size] = '\0';
  return text;
}

static int lookUp(const char* library, const char* name, long long* loadedAt) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  Lookup url;
  Release release;
  char* answer;
  if (handle == NULL) return 0;
  /* POSIX's way of taking a function from dlsym within ISO C. */
  *(void**)&url = dlsym(handle, "getDomainUrl");
  *(void**)&release = dlsym(handle, "releaseCharArray");
  if (url == NULL || release == NULL) return 0;
  if (loadedAt != NULL) *loadedAt = nowNs();
  answer = url(name);
  if (answer == NULL) return 0;
  release(answer);
  return 1;
}

int main(int argc, char** argv) {
  const long long started = nowNs();
  if (argc == 2 && strcmp(argv[1], "none") == 0) {
    printf("%lld\n", started);
    return 0;
  }
  if (argc >= 4 && strcmp(argv[1], "load") == 0) {
    long long dependencies, loaded = 0;
    int i;
    for (i = 4; i < argc; ++i)
      if (dlopen(argv[i], RTLD_NOW | RTLD_LOCAL) == NULL) return 1;
    dependencies = nowNs();
    if (!lookUp(argv[2], argv[3], &loaded)) return 1;
    printf("%lld %lld %lld %lld\n", started, dependencies, loaded, nowNs());
    return 0;
  }
  if (argc >= 4 && strcmp(argv[1], "floor") == 0) {
    long long dependencies;
    int (*trivial)(void);
    void* handle;
    int i;
    for (i = 4; i < argc; ++i)
      if (dlopen(argv[i], RTLD_NOW | RTLD_LOCAL) == NULL) return 1;
    dependencies = nowNs();
    handle = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) return 1;
    *(void**)&trivial = dlsym(handle, "benchTrivial");
    if (trivial == NULL || trivial() != 1) return 1;
    if (dlopen(argv[3], RTLD_NOW | RTLD_LOCAL) == NULL) return 1;
    printf("%lld %lld %lld\n", started, dependencies, nowNs());
    return 0;
  }
  if (argc == 4 && strcmp(argv[1], "memory") == 0) {
    long resident[3], fileBacked[3];
    void* handle;
    if (!residentKb(&resident[0], &fileBacked[0])) return 1;
    handle = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL || !residentKb(&resident[1], &fileBacked[1])) return 1;
    if (!lookUp(argv[2], argv[3], NULL) || !residentKb(&resident[2], &fileBacked[2])) return 1;
    printf("%ld %ld %ld %ld %ld %ld\n", resident[0], resident[1], resident[2], fileBacked[0],
           fileBacked[1], fileBacked[2]);
    return 0;
  }
  if (argc == 7 && strcmp(argv[1], "document") == 0) {
    long before, peak, loaded, after, unused;
    void* handle;
    Refresh refresh;
    char* large = readText(argv[5]);
    char* small = readText(argv[6]);
    if (large == NULL || small == NULL || !lookUp(argv[2], argv[3], NULL)) return 1;
    handle = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    *(void**)&refresh = handle != NULL ? dlsym(handle, "refreshDomainConfig") : NULL;
    if (refresh == NULL || !residentKb(&before, &unused)) return 1;
    refresh(argv[4], large);
    free(large);
    if (!peakKb(&peak) || !residentKb(&loaded, &unused)) return 1;
    refresh(argv[4], small);
    if (!residentKb(&after, &unused)) return 1;
    printf("%ld %ld %ld %ld\n", before, peak, loaded, after);
    return 0;
  }
  return 2;
}
