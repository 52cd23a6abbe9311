// The second engine's client library is linked into the program on every system; under wine
// this shows that the Windows build's static libpq (with its own TLS) loads and answers.
#include <gtest/gtest.h>
#include <libpq-fe.h>

namespace {

TEST(ClientLibraries, LibpqOfTheSupportedReleaseSafeForThreads) {
  EXPECT_GE(PQlibVersion(), 150000);
  // The server asks the database from many threads at once.
  EXPECT_EQ(PQisthreadsafe(), 1);
}

} // namespace
