#pragma once
// The programs that make up a running Firebird server, by image file name:
// all of them, to end a server, and those that serve databases.
#include <array>

// In kill order: the guard first, so that it cannot restart a server that
// is being ended. Names match without regard to letter case.
inline constexpr std::array<const char16_t*, 5> kFirebirdServerPrograms = {
    u"FbGuard.exe", u"FbServer.exe", u"fb_inet_server.exe", u"fb_smp_server.exe", u"Firebird.exe",
};

// The programs that serve databases, for telling whether a server still
// runs: the guard alone serves none.
inline constexpr std::array<const char16_t*, 4> kDatabaseServingPrograms = {
    u"FbServer.exe",
    u"fb_inet_server.exe",
    u"fb_smp_server.exe",
    u"Firebird.exe",
};
