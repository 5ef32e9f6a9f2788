// listsort: fills a doubly linked list with ten pseudo-random integers, shows
// it, sorts it, shows it again and waits for a key.

#include <cstdlib>
#include <iostream>
#include <list>
#include <string>
#include <string_view>

#include "console_text.h"
#include "output_check.h"
#include "platform.h"  // getch: the console of the system this is built for

namespace {

// The headings, held in Windows-1251 as the program has always kept them;
// RecodeForConsole turns them into what the console shows.

// "Исходное содержимое списка:\n"
constexpr std::string_view kFirstHeading =
    "\xC8\xF1\xF5\xEE\xE4\xED\xEE\xE5 "          // Исходное
    "\xF1\xEE\xE4\xE5\xF0\xE6\xE8\xEC\xEE\xE5 "  // содержимое
    "\xF1\xEF\xE8\xF1\xEA\xE0:\n";               // списка:

// "Отсортированное содержимое списка:\n"
constexpr std::string_view kSecondHeading =
    "\xCE\xF2\xF1\xEE\xF0\xF2\xE8\xF0\xEE\xE2\xE0\xED\xED\xEE\xE5 "  // Отсортированное
    "\xF1\xEE\xE4\xE5\xF0\xE6\xE8\xEC\xEE\xE5 "                      // содержимое
    "\xF1\xEF\xE8\xF1\xEA\xE0:\n";                                   // списка:

}  // namespace

int main()
{
    std::list<int> values;

    // No seeding: every run shows the generator's first ten values.
    for (int i = 0; i < 10; ++i) {
        // NOLINTNEXTLINE(cert-msc30-c,cert-msc50-cpp): that sequence is what the run shows
        values.push_back(std::rand());
    }

    std::cout << RecodeForConsole(std::string(kFirstHeading));
    for (const int value : values) {
        std::cout << value << " ";
    }
    std::cout << std::endl << std::endl;

    values.sort();

    std::cout << RecodeForConsole(std::string(kSecondHeading));
    for (const int value : values) {
        std::cout << value << " ";
    }

    // Every write above went on regardless of the ones before it; only now,
    // before the wait, does the run look at whether they all arrived, so
    // that a failure is reported while the user still looks.
    const int status = CheckStandardOutput();

    getch();

    return status;
}
