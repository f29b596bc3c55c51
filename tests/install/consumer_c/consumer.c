/* An outside C program of the library, built with pkg-config against an
 * installed tree: prints the URL root and the host of the service named by
 * its argument, and whether a null name gives null. */
#include <stdio.h>

#include <domain_service.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: consumer NAME\n");
    return 2;
  }
  char* url = getDomainUrl(argv[1]);
  char* host = getDomainHost(argv[1]);
  char* none = getDomainUrl(NULL);
  printf("%s %s %s\n", url ? url : "(null)", host ? host : "(null)", none ? "not-null" : "null");
  releaseCharArray(url);
  releaseCharArray(host);
  releaseCharArray(none);
  return url && host ? 0 : 1;
}
