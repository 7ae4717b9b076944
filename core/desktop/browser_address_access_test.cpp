/*
 * Runs allow and withdraw against a fake switch and a fake secret store behind the entry store,
 * one table row per situation. It then checks what the switch was asked, where it ended and
 * whether the memory entry remains. Store failures are injected per operation and entry name.
 */
#include "core/desktop/browser_address_access.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "core/platform/fake/fake_accessibility_switch.hpp"
#include "core/platform/fake/fake_secret_store.hpp"

namespace quib::desktop {
namespace {

const std::string kMemory(kAccessibilitySwitchedOnEntry);

// none: no entry; ours: the entry holds "true"; unreadable: the entry exists but reading it fails;
// unwritable: no entry, and writing it fails.
enum class Memory { none, ours, unreadable, unwritable };

struct SwitchCase {
    const char* name;
    bool allow;                       // allow, else withdraw
    std::optional<bool> enabled;      // the desktop's switch before; none: no switch
    Memory memory;
    bool refuse;                      // the switch does not change
    std::vector<bool> expected_sets;  // what the switch was asked to become
    std::optional<bool> enabled_after;
    bool remembered_after;
    friend std::ostream& operator<<(std::ostream& os, const SwitchCase& c) { return os << c.name; }
};

class BrowserAddressAccess : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(BrowserAddressAccess, TurnsOnlyItsOwnSupportBackOff) {
    const auto& c = GetParam();
    fake::FakeSecretStore secrets;
    state::EntryStore entries{secrets};
    fake::FakeAccessibilitySwitch accessibility;
    accessibility.enabled = c.enabled;
    accessibility.refuse = c.refuse;
    if (c.memory == Memory::ours) secrets.put(kMemory, "true");
    if (c.memory == Memory::unreadable) {
        // The entry is stored before reads fail, so remembered_after shows whether anything
        // deleted it.
        secrets.put(kMemory, "true");
        secrets.fail("read", kMemory, CoreError::keyring("Couldn't access platform secure storage: locked"));
    }
    if (c.memory == Memory::unwritable) {
        secrets.fail("write", kMemory, CoreError::keyring("Platform secure storage failure: full"));
    }

    if (c.allow) {
        allow_browser_addresses(accessibility, entries);
    } else {
        withdraw_browser_addresses(accessibility, entries);
    }

    // sets records every request, including those the refusing switch ignores.
    EXPECT_EQ(accessibility.sets, c.expected_sets);
    EXPECT_EQ(accessibility.enabled, c.enabled_after);
    EXPECT_EQ(secrets.get(kMemory).has_value(), c.remembered_after);
}

// E.g. allow_refused_by_the_desktop_forgets: with no memory and the switch off, "true" is written,
// set_enabled(true) is refused, and the entry is deleted again. In
// allow_again_after_the_user_turned_it_off the memory is already ours, so nothing is written, the
// switch is turned on and the memory kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrowserAddressAccess,
    ::testing::Values(
        SwitchCase{"allow_turns_it_on_and_remembers", true, false, Memory::none, false, {true}, true, true},
        SwitchCase{"allow_leaves_the_desktops_own_support_alone", true, true, Memory::none, false, {}, true, false},
        SwitchCase{"allow_without_a_switch_does_nothing", true, std::nullopt, Memory::none, false, {}, std::nullopt,
                   false},
        SwitchCase{"allow_refused_by_the_desktop_forgets", true, false, Memory::none, true, {true}, false, false},
        SwitchCase{"allow_that_cannot_remember_does_not_switch", true, false, Memory::unwritable, false, {}, false,
                   false},
        SwitchCase{"allow_that_cannot_read_the_memory_does_not_switch", true, false, Memory::unreadable, false, {},
                   false, true},
        SwitchCase{"allow_again_after_the_user_turned_it_off", true, false, Memory::ours, false, {true}, true, true},
        SwitchCase{"withdraw_turns_our_support_off_and_forgets", false, true, Memory::ours, false, {false}, false,
                   false},
        SwitchCase{"withdraw_leaves_support_we_did_not_turn_on", false, true, Memory::none, false, {}, true, false},
        SwitchCase{"withdraw_refused_keeps_the_memory_for_a_retry", false, true, Memory::ours, true, {false}, true,
                   true},
        SwitchCase{"withdraw_that_cannot_read_the_memory_does_nothing", false, true, Memory::unreadable, false, {},
                   true, true}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quib::desktop
