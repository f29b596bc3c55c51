/* The Windows host of the Wine figures: a C program that imports
 * user32.dll, as the suite's window programs do, so that loading the
 * library costs it what it costs such a program.
 *
 *   bench_wine_host load DLL NAME
 *       loads DLL, looks NAME up once, and prints the microseconds
 *       LoadLibrary took and the first lookup took
 *   bench_wine_host reload DLL NAME FILE COUNT
 *       the same, then COUNT calls of refreshDomainConfig(FILE); prints
 *       the median microseconds of one
 * Exit 0 only when the lookup answered. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef char*(__cdecl* Lookup)(const char*);
typedef void(__cdecl* Release)(char*);
typedef void(__cdecl* Refresh)(const char*, const char*);

static double nowUs(void) {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return (double)count.QuadPart * 1e6 / (double)frequency.QuadPart;
}

static int byValue(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y ? 1 : 0;
}

int main(int argc, char** argv) {
  double before, loaded, answered;
  HMODULE library;
  Lookup url;
  Release release;
  char* answer;
  /* Uses user32, so that it is imported and loaded before main. */
  if (GetSystemMetrics(SM_CXSCREEN) < 0) return 1;
  if (argc < 4) return 2;
  before = nowUs();
  library = LoadLibraryA(argv[2]);
  loaded = nowUs();
  if (library == NULL) return 1;
  url = (Lookup)(void (*)(void))GetProcAddress(library, "getDomainUrl");
  release = (Release)(void (*)(void))GetProcAddress(library, "releaseCharArray");
  if (url == NULL || release == NULL) return 1;
  answer = url(argv[3]);
  answered = nowUs();
  if (answer == NULL) return 1;
  release(answer);
  if (strcmp(argv[1], "load") == 0 && argc == 4) {
    printf("%.1f %.1f\n", loaded - before, answered - loaded);
    return 0;
  }
  if (strcmp(argv[1], "reload") == 0 && argc == 6) {
    const int count = atoi(argv[5]);
    Refresh refresh = (Refresh)(void (*)(void))GetProcAddress(library, "refreshDomainConfig");
    double* times;
    int i;
    if (refresh == NULL || count <= 0) return 1;
    times = (double*)malloc(sizeof(double) * (size_t)count);
    if (times == NULL) return 1;
    for (i = 0; i < count; ++i) {
      const double start = nowUs();
      refresh(argv[4], NULL);
      times[i] = nowUs() - start;
    }
    qsort(times, (size_t)count, sizeof(double), byValue);
    printf("%.1f\n", count % 2 ? times[count / 2] : (times[count / 2 - 1] + times[count / 2]) / 2);
    free(times);
    return 0;
  }
  return 2;
}
