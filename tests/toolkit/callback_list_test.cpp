// The callback registry: which updates change it, and whom each change notifies.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/callback_demo.h"

namespace {

// One recorded notification: which probe ran, and the message and value it got.
struct Call {
    int probe;
    std::string msg;
    int32_t iValue;
    bool operator==(const Call&) const = default;
};

// The probes are plain function pointers with no context of their own, so they can only record
// into a global.
std::vector<Call> g_calls;

// Each N makes a separate function with its own address, so the registry sees distinct callbacks,
// and the recorded N says which one ran.
template <int N>
int Probe(const char* msg, int32_t iValue)
{
    g_calls.push_back({N, msg, iValue});
    return 0;
}

// Builds Probe<0> up to Probe<K-1> at compile time, one array entry per index in the sequence.
template <size_t... N>
constexpr std::array<ListCallback, sizeof...(N)> MakeProbes(std::index_sequence<N...>)
{
    return {&Probe<static_cast<int>(N)>...};
}

// One more than the registry holds.
constexpr auto PROBES = MakeProbes(std::make_index_sequence<CALLBACK_CAPACITY + 1>());

// Every test leaves the registry as it found it.
class CallbackListTest : public ::testing::Test {
protected:
    // TearDown removes every probe. Removing an unregistered one is refused without effect, so the
    // count must return to what SetUp saw.
    void SetUp() override
    {
        g_calls.clear();
        startCount = g_callbackCount;
    }
    void TearDown() override
    {
        for (ListCallback probe : PROBES)
            UpdateCallbackList(probe, CALLBACK_REMOVE);
        EXPECT_EQ(g_callbackCount, startCount);
    }
    int32_t startCount = 0;
};

TEST_F(CallbackListTest, AddNotifiesEveryRegisteredFunctionWithItsSlot)
{
    // The expectations index slots from 0, which holds only when the registry starts empty.
    ASSERT_EQ(startCount, 0) << "the registry is empty at process start";
    EXPECT_EQ(UpdateCallbackList(PROBES[0], CALLBACK_ADD), 1);
    EXPECT_EQ(UpdateCallbackList(PROBES[1], CALLBACK_ADD), 1);
    // Every registered function, the new one included, is called with "Add" and its slot. The
    // first add calls probe 0 with slot 0; the second calls probe 0 with 0 and probe 1 with 1.
    std::vector<Call> expected = {{0, "Add", 0}, {0, "Add", 0}, {1, "Add", 1}};
    EXPECT_EQ(g_calls, expected);
    EXPECT_EQ(g_callbackCount, 2);
}

TEST_F(CallbackListTest, RemoveClosesTheGapAndRenumbers)
{
    ASSERT_EQ(startCount, 0);
    for (int i = 0; i < 3; ++i)
        UpdateCallbackList(PROBES[i], CALLBACK_ADD);
    g_calls.clear();
    EXPECT_EQ(UpdateCallbackList(PROBES[1], CALLBACK_REMOVE), 1);
    // Removing slot 1 of three calls only the survivors, with their new slots: probe 0 stays at 0
    // and probe 2 moves to 1. The removed probe is not called.
    std::vector<Call> expected = {{0, "Remove", 0}, {2, "Remove", 1}};
    EXPECT_EQ(g_calls, expected);
    EXPECT_EQ(g_callbacks[0], PROBES[0]);
    EXPECT_EQ(g_callbacks[1], PROBES[2]);
}

TEST_F(CallbackListTest, RemovingTheOnlyFunctionChangesTheListAndCallsNothing)
{
    ASSERT_EQ(startCount, 0);
    UpdateCallbackList(PROBES[0], CALLBACK_ADD);
    g_calls.clear();
    // The removal still counts as a change and returns 1, but nobody is left to notify.
    EXPECT_EQ(UpdateCallbackList(PROBES[0], CALLBACK_REMOVE), 1);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(g_callbackCount, 0);
}

TEST_F(CallbackListTest, RefusedUpdatesChangeNothingAndCallNothing)
{
    UpdateCallbackList(PROBES[0], CALLBACK_ADD);
    int32_t count = g_callbackCount;
    g_calls.clear();
    // Each refused update must return 0 and leave the count alone. This covers a second add,
    // removing an absent or null function, and events other than CALLBACK_ADD and CALLBACK_REMOVE.
    struct Case {
        const char* why;
        ListCallback function;
        int32_t event;
    } cases[] = {
        {"already registered", PROBES[0], CALLBACK_ADD},
        {"not registered", PROBES[1], CALLBACK_REMOVE},
        {"no function", nullptr, CALLBACK_ADD},
        {"event 0", PROBES[1], 0},
        {"event 1", PROBES[1], 1},
        {"event 3", PROBES[1], 3},
        {"event 5", PROBES[1], 5},
        {"event -2", PROBES[1], -2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateCallbackList(c.function, c.event), 0) << c.why;
        EXPECT_EQ(g_callbackCount, count) << c.why;
    }
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(CallbackListTest, FullListRefusesAnotherFunction)
{
    size_t next = 0;
    // Distinct probes are added until the registry is full. PROBES has one more than the capacity,
    // so PROBES[next] always exists for the refused add.
    while (g_callbackCount < CALLBACK_CAPACITY)
        ASSERT_EQ(UpdateCallbackList(PROBES[next++], CALLBACK_ADD), 1);
    g_calls.clear();
    EXPECT_EQ(UpdateCallbackList(PROBES[next], CALLBACK_ADD), 0);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(g_callbackCount, CALLBACK_CAPACITY);
}

}  // namespace
