// Placeholder until the Linux host lands.
#include <cstdio>

int main() {
  std::puts("quorvane: the Linux host is not built yet");
  return 0;
}
