/* A C caller of the library, run as its own process by the tests:
 *
 *   exports_probe null          null names, then one real lookup; says when
 *                               the configuration center got loaded
 *   exports_probe race N NAME   N threads make their first lookup at once
 *
 * Being C, it also keeps the public header usable from C. */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "domain_service.h"

/* Whether the configuration center is mapped into this process: the
 * library loads it when it builds its manager. */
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

static pthread_barrier_t start;
static const char* raceName;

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

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "null") == 0) return nullNames();
  if (argc == 4 && strcmp(argv[1], "race") == 0) return race(atoi(argv[2]), argv[3]);
  fprintf(stderr, "usage: exports_probe null | race N NAME\n");
  return 2;
}
