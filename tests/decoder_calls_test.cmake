# The key decoder and its grammar (src/unix/key_decoder.cpp,
# key_grammar.cpp) read no clock and no input and make no system call: of
# what their objects take from elsewhere, as nm lists it, nothing is a
# clock, a read, a wait or another system call. The wait's object
# (key_wait.cpp), whose loop reads the clock, shows that the check sees such
# a call where there is one.
#
# cmake -DNM=nm -DOBJECTS=a.o|b.o|... -P decoder_calls_test.cmake

set(calls "^_*(read|readv|pread|write|writev|poll|ppoll|select|pselect|epoll_wait|open|openat|close|fcntl|ioctl|syscall|clock_gettime|gettimeofday|time|nanosleep|clock_nanosleep|usleep|sleep|sigprocmask|pthread_sigmask|sigtimedwait|signalfd|tcgetattr|tcsetattr)(64)?(_chk)?$|clock3now")

function(calls_of name out)
    string(REPLACE "|" ";" objects "${OBJECTS}")
    list(FILTER objects INCLUDE REGEX "/${name}\\.cpp\\.o(bj)?$")
    list(LENGTH objects count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "no one object of ${name}.cpp among: ${OBJECTS}")
    endif()
    execute_process(
        COMMAND ${NM} -u ${objects}
        OUTPUT_VARIABLE listed RESULT_VARIABLE result ERROR_VARIABLE error
    )
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${NM} failed on ${objects}: ${error}")
    endif()
    string(REGEX REPLACE "\n$" "" listed "${listed}")
    string(REPLACE "\n" ";" listed "${listed}")
    set(found)
    foreach(line IN LISTS listed)
        string(REGEX REPLACE "^ *U +" "" symbol "${line}")
        string(REGEX REPLACE "@.*$" "" symbol "${symbol}")
        if(symbol MATCHES "${calls}")
            list(APPEND found "${symbol}")
        endif()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

calls_of(key_wait wait)
if(NOT wait)
    message(FATAL_ERROR "the check finds no clock in the wait, which reads it")
endif()
foreach(name IN ITEMS key_decoder key_grammar)
    calls_of(${name} found)
    if(found)
        message(FATAL_ERROR "${name}.cpp calls ${found}")
    endif()
endforeach()
message(STATUS "the decoder and its grammar call no clock and no system call; the wait calls ${wait}")
