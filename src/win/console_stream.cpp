#include "console_stream.h"

#include <cerrno>
#include <iostream>
#include <string>

#include "wide_text.h"

ConsoleStreamBuf::ConsoleStreamBuf(HANDLE console) : console_(console)
{
    // One byte short of the buffer, so that overflow always has room for
    // the character it is given.
    setp(buffer_.data(), buffer_.data() + buffer_.size() - 1);
}

ConsoleStreamBuf::int_type ConsoleStreamBuf::overflow(int_type c)
{
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return WriteBuffered() ? traits_type::not_eof(c) : traits_type::eof();
}

int ConsoleStreamBuf::sync()
{
    return WriteBuffered() ? 0 : -1;
}

bool ConsoleStreamBuf::WriteBuffered()
{
    const int length = static_cast<int>(pptr() - pbase());
    setp(buffer_.data(), buffer_.data() + buffer_.size() - 1);
    if (length == 0) {
        return true;
    }
    // The text the stream takes is in the program's own code page.
    const std::wstring wide = WideFrom1251(buffer_.data(), static_cast<std::size_t>(length));
    const int wide_length = static_cast<int>(wide.size());
    // The console may take less than all of it in one call.
    for (int written_so_far = 0; written_so_far < wide_length;) {
        DWORD written = 0;
        if (WriteConsoleW(console_, wide.data() + written_so_far,
                          static_cast<DWORD>(wide_length - written_so_far), &written,
                          nullptr) == 0 ||
            written == 0) {
            // The run reports a failed write by errno, as on every stream.
            errno = EIO;
            return false;
        }
        written_so_far += static_cast<int>(written);
    }
    return true;
}

bool WriteCoutThroughConsole()
{
    // Lives as long as std::cout, which is flushed once more after main
    // returns: never destroyed, so nothing of ours runs after main.
    static ConsoleStreamBuf* const console = [] {
        const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode = 0;
        // GetConsoleMode succeeds only on a console's handle.
        if (GetConsoleMode(output, &mode) == 0) {
            return static_cast<ConsoleStreamBuf*>(nullptr);
        }
        auto* buffer = new ConsoleStreamBuf(output);  // NOLINT(cppcoreguidelines-owning-memory)
        std::cout.flush();
        std::cout.rdbuf(buffer);
        return buffer;
    }();
    return console != nullptr;
}
