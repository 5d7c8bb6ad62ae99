#include <cstdio>

int main() {
  std::fputs("zhulan-preview: the window layer is not built yet\n", stderr);
  return 1;
}
