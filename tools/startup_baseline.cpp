// The baseline of the startup benchmark: one line written with iostream, by a
// program that loads the user's locale, as every program that writes in the
// user's character set must.

#include <clocale>  // with locale_t and newlocale, as POSIX adds them
#include <iostream>

int main()
{
    const locale_t user = newlocale(LC_CTYPE_MASK, "", locale_t{});
    std::cout << "listsort" << std::endl;
    if (user != locale_t{}) {
        freelocale(user);
    }
    return 0;
}
