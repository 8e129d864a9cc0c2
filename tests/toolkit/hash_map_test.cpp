// The hash table module on records of its own, apart from the dictionary.
#include <gtest/gtest.h>

#include <vector>

#include "toolkit/motion/hash_map.h"

namespace {

// The hash is simply `bucket`, so each test places its records in the bucket it chooses. Only
// `key` is compared.
struct Item {
    int key;
    int bucket;
};

// Lets the tests check which pairs were compared, and in what order.
std::vector<std::pair<int, int>> g_compared;  // (first key, second key) of each comparison

int32_t ItemHash(const void* entry) { return static_cast<const Item*>(entry)->bucket; }

int32_t ItemCompare(const void* a, const void* b)
{
    int first = static_cast<const Item*>(a)->key;
    int second = static_cast<const Item*>(b)->key;
    g_compared.emplace_back(first, second);
    // Reports equal or not equal only, never an ordering.
    return first == second ? 0 : 1;
}

// Hashes that fall outside [0, 5) for a table of five buckets, used to trip the range assertions.
int32_t OutOfRangeHash(const void*) { return 5; }
int32_t NegativeHash(const void*) { return -1; }

class HashMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_compared.clear();
        // Five buckets, so buckets 0 to 4 are valid. The comparison log is cleared first, so each
        // test sees only its own calls.
        table = HashMapCreate(5, ItemHash, ItemCompare);
        ASSERT_NE(table, nullptr);
    }
    void TearDown() override { HashMapFree(table); }
    HashMap* table = nullptr;
};

TEST(HashMapCreateTest, RefusesMissingCallbacksAndEmptyTables)
{
    EXPECT_EQ(HashMapCreate(5, nullptr, ItemCompare), nullptr);
    EXPECT_EQ(HashMapCreate(5, ItemHash, nullptr), nullptr);
    // A size of zero or less is refused in the same way as a missing callback.
    EXPECT_EQ(HashMapCreate(0, ItemHash, ItemCompare), nullptr);
    EXPECT_EQ(HashMapCreate(-3, ItemHash, ItemCompare), nullptr);
}

TEST(HashMapCreateTest, StartsWithEveryBucketEmpty)
{
    HashMap* table = HashMapCreate(7, ItemHash, ItemCompare);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->tableSize, 7);
    EXPECT_EQ(table->hashFunc, &ItemHash);
    EXPECT_EQ(table->compareFunc, &ItemCompare);
    for (int i = 0; i < 7; ++i) {
        // The buckets are head nodes held in the table itself, so an empty bucket is a head whose
        // entry is null.
        EXPECT_EQ(table->buckets[i].entry, nullptr);
        EXPECT_EQ(table->buckets[i].next, nullptr);
    }
    HashMapFree(table);
}

TEST_F(HashMapTest, ChainsSharedBucketInInsertOrder)
{
    Item first{10, 2}, second{20, 2}, third{30, 2}, alone{40, 4};
    for (Item* item : {&first, &second, &third, &alone})
        EXPECT_EQ(HashMapInsert(table, item), HASHMAP_STORED);
    // The first record sits in the head node, and later ones are linked after it in the order they
    // were inserted.
    const HashNode& head = table->buckets[2];
    EXPECT_EQ(head.entry, &first);
    ASSERT_NE(head.next, nullptr);
    EXPECT_EQ(head.next->entry, &second);
    ASSERT_NE(head.next->next, nullptr);
    EXPECT_EQ(head.next->next->entry, &third);
    EXPECT_EQ(head.next->next->next, nullptr);
    EXPECT_EQ(table->buckets[4].entry, &alone);
    EXPECT_EQ(table->buckets[4].next, nullptr);
}

TEST_F(HashMapTest, FindsEveryRecordOfAChainByKey)
{
    Item first{10, 2}, second{20, 2}, third{30, 2};
    for (Item* item : {&first, &second, &third})
        HashMapInsert(table, item);
    struct Case {
        Item probe;
        const Item* expected;
    } cases[] = {
        {{10, 2}, &first}, {{20, 2}, &second}, {{30, 2}, &third},
        {{40, 2}, nullptr},  // end of a full chain
        {{10, 3}, nullptr},  // same key, other bucket
    };
    for (const Case& c : cases)
        EXPECT_EQ(HashMapFind(table, &c.probe), c.expected) << "key " << c.probe.key << " bucket " << c.probe.bucket;
}

TEST_F(HashMapTest, EmptyBucketAnswersWithoutComparing)
{
    Item probe{1, 0};
    EXPECT_EQ(HashMapFind(table, &probe), nullptr);
    EXPECT_TRUE(g_compared.empty());
}

TEST_F(HashMapTest, DuplicateKeyKeepsFirstRecordAndComparesNewRecordFirst)
{
    Item first{10, 1}, second{20, 1}, again{20, 1};
    HashMapInsert(table, &first);
    HashMapInsert(table, &second);
    // Clears the log so that only the duplicate insert's comparisons are checked.
    g_compared.clear();
    EXPECT_EQ(HashMapInsert(table, &again), HASHMAP_DUPLICATE);
    // The new record is always the first argument. The walk starts at the head and stops at the
    // first equal key.
    std::vector<std::pair<int, int>> expected = {{20, 10}, {20, 20}};
    EXPECT_EQ(g_compared, expected);
    Item probe{20, 1};
    EXPECT_EQ(HashMapFind(table, &probe), &second);
    // The chain still has two nodes, so the duplicate was not linked.
    EXPECT_EQ(table->buckets[1].next->next, nullptr);
}

TEST(HashMapDeathTest, AssertionsStopWithTheirExpressionText)
{
    // The threadsafe style runs each death statement in a freshly started child, so the tables
    // stay usable in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Item item{1, 0};
    HashMap* outOfRange = HashMapCreate(5, OutOfRangeHash, ItemCompare);
    // The message carries the failed expression, the source file name and the line.
    EXPECT_DEATH(HashMapInsert(outOfRange, &item), "hashValue < instance->tableSize.*hash_map\\.cpp, line [0-9]+");
    EXPECT_DEATH(HashMapFind(outOfRange, &item), "hashValue < instance->tableSize");
    HashMap* negative = HashMapCreate(5, NegativeHash, ItemCompare);
    EXPECT_DEATH(HashMapInsert(negative, &item), "hashValue >= 0");
    EXPECT_DEATH(HashMapFree(nullptr), "instance != NULL");
    // Freed here, because the deaths happened in child processes.
    HashMapFree(outOfRange);
    HashMapFree(negative);
}

}  // namespace
