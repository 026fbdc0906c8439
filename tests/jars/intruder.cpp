// The other user's stand-in for Dalvex in tests/jars/other_users.sh: a library that only says,
// when a process maps it, that it runs there.
#include <cstdio>

__attribute__((constructor)) static void Announce() {
    std::fprintf(stderr, "another user's library runs in this process\n");
}
