// Does nothing for a minute: a process for tests to find by name, in a
// session or as a user of their choosing.
#include <chrono>
#include <thread>

int main() {
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}
