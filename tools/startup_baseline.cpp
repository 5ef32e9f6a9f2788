// The baseline of the startup benchmark: one line written with iostream.

#include <iostream>

int main()
{
    std::cout << "listsort" << std::endl;
    return 0;
}
