/*
 * Checks which peers a parsed list admits, which list texts are refused, and that the loopback
 * list admits only local addresses. Each case parses its list afresh and traces the list and the
 * peer on failure.
 */
#include "relay/address_allow_list.hpp"

#include <gtest/gtest.h>

namespace quib::relay_service {
namespace {

TEST(AddressAllowList, AllowsExactlyTheListedAddressesAndRanges) {
    struct Case {
        const char* list;
        const char* peer;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.0/8,::1", "127.0.0.1", true},
        {"127.0.0.0/8,::1", "127.255.1.2", true},
        {"127.0.0.0/8,::1", "::1", true},
        {"127.0.0.0/8,::1", "128.0.0.1", false},
        {"127.0.0.0/8,::1", "::2", false},
        // An IPv4 client on a dual-stack socket is judged as IPv4.
        {"127.0.0.0/8,::1", "::ffff:127.0.0.1", true},
        {"10.0.0.0/8", "::ffff:10.9.8.7", true},
        {"10.0.0.0/8", "::ffff:11.0.0.1", false},
        {"192.168.1.5", "192.168.1.5", true},
        {"192.168.1.5", "192.168.1.6", false},
        {"10.1.0.0/17", "10.1.127.255", true},
        {"10.1.0.0/17", "10.1.128.0", false},
        {"0.0.0.0/0", "203.0.113.9", true},
        {"0.0.0.0/0", "2001:db8::1", false},
        {"2001:db8::/32", "2001:db8:ffff::1", true},
        {"2001:db8::/32", "2001:db9::1", false},
        {"fd00::/8,10.0.0.1", "fdab::1", true},
        {"fd00::/8,10.0.0.1", "10.0.0.1", true},
        {"fd00::/8,10.0.0.1", "10.0.0.2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.peer);
        const auto list = AddressAllowList::parse(c.list);
        // ASSERT ends the test if a list fails to parse, before list-> is used.
        ASSERT_TRUE(list.has_value());
        EXPECT_EQ(list->allows(c.peer), c.allowed);
    }
}

TEST(AddressAllowList, RefusesListsThatAreNotAddresses) {
    // Covers empty entries made by commas, a host name, prefixes past 32 or 128 bits, empty,
    // non-numeric and negative prefixes, a space, and an out-of-range octet.
    for (const char* text : {"", ",", "127.0.0.1,", ",127.0.0.1", "localhost", "127.0.0.1/33", "::1/129",
                             "10.0.0.0/", "10.0.0.0/x", "10.0.0.0/-1", "127.0.0.1 ,::1", "256.0.0.1"}) {
        EXPECT_FALSE(AddressAllowList::parse(text).has_value()) << '"' << text << '"';
    }
}

TEST(AddressAllowList, LoopbackIsTheDefault) {
    const auto list = AddressAllowList::loopback();
    EXPECT_TRUE(list.allows("127.0.0.1"));
    EXPECT_TRUE(list.allows("::1"));
    EXPECT_FALSE(list.allows("10.0.0.1"));
    // Text that is not an address is denied, not treated as an error.
    EXPECT_FALSE(list.allows("not an address"));
}

}  // namespace
}  // namespace quib::relay_service
