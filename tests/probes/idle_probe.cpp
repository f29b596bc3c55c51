// Does nothing for a minute: a process for tests to find by name, in a
// session or as a user of their choosing. With a number, ends at once with
// that exit code instead.
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc > 1) return std::atoi(argv[1]);
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}
