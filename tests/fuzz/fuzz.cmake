# Initial cache for the fuzz build: clang, libFuzzer coverage on every
# library, AddressSanitizer and UndefinedBehaviorSanitizer on everything, so
# the unit tests of that build run under the sanitizers too.
#   cmake -S . -B build-fuzz -C tests/fuzz/fuzz.cmake
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "")
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
set(BRAMBLE_FUZZ ON CACHE BOOL "")
set(BRAMBLE_BENCH OFF CACHE BOOL "")
set(CMAKE_CXX_FLAGS
    "-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer"
    CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS "-fsanitize=address,undefined" CACHE STRING "")
