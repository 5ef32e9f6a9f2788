// Prints the first ten values of this C runtime's rand(), never seeded: the
// values listsort built with the same toolchain shows.

#include <cstdio>
#include <cstdlib>

int main()
{
    for (int i = 0; i < 10; ++i) {
        std::printf("%d\n", std::rand());
    }
    return 0;
}
