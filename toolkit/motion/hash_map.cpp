/*
 * Implements a chained hash table whose bucket array holds each chain's first node inline. Create
 * checks the callbacks and the size. Insert and Find both reach their bucket through BucketOf and
 * then walk the chain with compareFunc. Free releases only the nodes the table allocated; the
 * records stay with the caller.
 */
#include "toolkit/motion/hash_map.h"

#include <cstddef>
#include <cstdlib>

#include "toolkit/motion/motion_assert.h"

namespace {

// An empty head: null entry and no next node.
const HashNode nullItem = {nullptr, nullptr};

// Both checks guard the bucket index: a hash callback that strays outside the
// table is a caller's bug, never a run-time condition.
HashNode* BucketOf(const HashMap* instance, const void* entry)
{
    int32_t hashValue = instance->hashFunc(entry);
    MOTION_ASSERT(hashValue < instance->tableSize);
    MOTION_ASSERT(hashValue >= 0);
    return &instance->buckets[hashValue];
}

}  // namespace

HashMap* HashMapCreate(int32_t tableSize, HashFunc hashFunc, CompareFunc compareFunc)
{
    if (hashFunc == nullptr || compareFunc == nullptr || tableSize < 1)
        return nullptr;
    auto* buckets = static_cast<HashNode*>(std::malloc(sizeof(HashNode) * static_cast<size_t>(tableSize)));
    if (buckets == nullptr)
        return nullptr;
    // Every head starts empty. The instance is allocated after the buckets, and the buckets are
    // freed if that fails, so a failed create holds nothing.
    for (int32_t i = 0; i < tableSize; ++i)
        buckets[i] = nullItem;
    auto* instance = static_cast<HashMap*>(std::calloc(1, sizeof(HashMap)));
    if (instance == nullptr) {
        std::free(buckets);
        return nullptr;
    }
    instance->buckets = buckets;
    instance->tableSize = tableSize;
    instance->hashFunc = hashFunc;
    instance->compareFunc = compareFunc;
    return instance;
}

int32_t HashMapInsert(HashMap* instance, const void* entry)
{
    HashNode* node = BucketOf(instance, entry);
    // An empty head takes the record inline, with no allocation.
    if (node->entry == nullptr) {
        node->entry = entry;
        return HASHMAP_STORED;
    }
    for (;;) {
        // The new record always goes first, so callers may rely on the order.
        if (instance->compareFunc(entry, node->entry) == 0)
            return HASHMAP_DUPLICATE;
        if (node->next == nullptr)
            break;
        node = node->next;
    }
    // No equal record was found, so a new node is appended after the chain's last node.
    auto* added = static_cast<HashNode*>(std::malloc(sizeof(HashNode)));
    if (added == nullptr)
        return HASHMAP_NO_MEMORY;
    added->entry = entry;
    added->next = nullptr;
    node->next = added;
    return HASHMAP_STORED;
}

const void* HashMapFind(const HashMap* instance, const void* probe)
{
    const HashNode* node = BucketOf(instance, probe);
    // Heads are filled first and never emptied, so an empty head means an empty chain.
    if (node->entry == nullptr)
        return nullptr;
    for (; node != nullptr; node = node->next) {
        if (instance->compareFunc(probe, node->entry) == 0)
            return node->entry;
    }
    return nullptr;
}

void HashMapFree(HashMap* instance)
{
    MOTION_ASSERT(instance != NULL);
    for (int32_t i = 0; i < instance->tableSize; ++i) {
        // Heads live in the bucket array and go with it. Only the chained nodes are freed one by
        // one, and the records themselves are left alone.
        HashNode* node = instance->buckets[i].next;
        while (node != nullptr) {
            HashNode* next = node->next;
            std::free(node);
            node = next;
        }
    }
    std::free(instance->buckets);
    std::free(instance);
}
