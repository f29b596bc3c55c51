/* A C caller of the library, run as its own process by the tests:
 *
 *   exports_probe null          null names, then one real lookup; says when
 *                               the configuration center got loaded
 *   exports_probe race N NAME   N threads make their first lookup at once
 *
 * Being C, it also keeps the public header usable from C. */
#ifdef _WIN32
#include <windows.h>
#else
#define _GNU_SOURCE
#include <pthread.h>
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "domain_service.h"

/* Whether the configuration center is loaded into this process: the
 * library loads it when it builds its manager. */
#ifdef _WIN32
static int centerLoaded(void) { return GetModuleHandleW(L"optionhub.dll") != NULL; }
#else
static int centerLoaded(void) {
  FILE* maps = fopen("/proc/self/maps", "r");
  char line[4096];
  int found = 0;
  if (maps == NULL) return -1;
  while (!found && fgets(line, sizeof line, maps) != NULL)
    found = strstr(line, "/optionhub.dll") != NULL;
  fclose(maps);
  return found;
}
#endif

static void printAnswer(char* answer) {
  printf("%s\n", answer != NULL ? answer : "(null)");
  releaseCharArray(answer);
}

static int nullNames(void) {
  int nulls = getDomainHost(NULL) == NULL && getDomainUrl(NULL) == NULL &&
              getLocalDomainHost(NULL) == NULL && getLocalDomainUrl(NULL) == NULL;
  releaseCharArray(NULL);
  printf("null answers: %s\n", nulls ? "yes" : "no");
  printf("center loaded: %s\n", centerLoaded() ? "yes" : "no");
  printAnswer(getDomainUrl("account"));
  printf("center loaded: %s\n", centerLoaded() ? "yes" : "no");
  return 0;
}

static const char* raceName;

#ifdef _WIN32
/* The threads wait for one event, set once all of them exist. */
static HANDLE start;

static DWORD WINAPI firstLookup(LPVOID slot) {
  WaitForSingleObject(start, INFINITE);
  *(char**)slot = getDomainUrl(raceName);
  return 0;
}

static int race(int threads, const char* name) {
  HANDLE ids[64];
  char* answers[64];
  int i;
  if (threads < 1 || threads > 64) return 2;
  raceName = name;
  start = CreateEventW(NULL, TRUE, FALSE, NULL);
  if (start == NULL) return 1;
  for (i = 0; i < threads; ++i) {
    ids[i] = CreateThread(NULL, 0, firstLookup, &answers[i], 0, NULL);
    if (ids[i] == NULL) return 1;
  }
  SetEvent(start);
  WaitForMultipleObjects((DWORD)threads, ids, TRUE, INFINITE);
  for (i = 0; i < threads; ++i) {
    CloseHandle(ids[i]);
    printAnswer(answers[i]);
  }
  CloseHandle(start);
  return 0;
}
#else
static pthread_barrier_t start;

static void* firstLookup(void* slot) {
  pthread_barrier_wait(&start);
  *(char**)slot = getDomainUrl(raceName);
  return NULL;
}

static int race(int threads, const char* name) {
  pthread_t ids[64];
  char* answers[64];
  int i;
  if (threads < 1 || threads > 64) return 2;
  raceName = name;
  pthread_barrier_init(&start, NULL, (unsigned)threads);
  for (i = 0; i < threads; ++i)
    if (pthread_create(&ids[i], NULL, firstLookup, &answers[i]) != 0) return 1;
  for (i = 0; i < threads; ++i) pthread_join(ids[i], NULL);
  for (i = 0; i < threads; ++i) printAnswer(answers[i]);
  pthread_barrier_destroy(&start);
  return 0;
}
#endif

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "null") == 0) return nullNames();
  if (argc == 4 && strcmp(argv[1], "race") == 0) return race(atoi(argv[2]), argv[3]);
  fprintf(stderr, "usage: exports_probe null | race N NAME\n");
  return 2;
}
