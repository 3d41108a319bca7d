// The reference process start: a C++ hello world.
#include <cstdio>

int main() {
    std::puts("hello, world");
    return 0;
}
