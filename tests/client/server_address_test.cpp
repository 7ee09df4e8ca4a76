// The server key: the canonical text of an address, and reading it back.
#include "client/server_address.h"
#include "client/service_info.h"

#include <gtest/gtest.h>

using namespace pulsa;

TEST(ServerAddress, TheKeyIsTheCanonicalHostAndPort)
{
    const struct {
        const char* host;
        int port;
        const char* key;
    } cases[] = {
        {"10.0.0.5", 50051, "10.0.0.5:50051"}, {"10.0.0.5", 50052, "10.0.0.5:50052"},
        {"Ward-3.Local", 1, "ward-3.local:1"}, {" ward-3 ", 65535, "ward-3:65535"},
        {"::1", 5000, "[::1]:5000"},           {"[FE80::1]", 5000, "[fe80::1]:5000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatServerAddress({c.host, c.port}), c.key) << c.host;
        EXPECT_EQ((PulsaServiceInfo{"any name", c.host, c.port}.key()), c.key) << "the name plays no part";
        // Read back, the key gives the same server again: a list of keys can be stored and reconnected.
        const auto parsed = parseServerAddress(c.key);
        ASSERT_TRUE(parsed) << c.key;
        EXPECT_EQ(parsed->port, c.port);
        EXPECT_EQ(formatServerAddress(*parsed), c.key);
    }
}
