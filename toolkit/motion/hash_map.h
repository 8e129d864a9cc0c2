// A small chained hash table of caller-owned records. Records are placed by a
// hash callback and told apart by a comparison callback; the table never
// copies or frees them.
#pragma once

#include <cstdint>

using HashFunc = int32_t (*)(const void* entry);
using CompareFunc = int32_t (*)(const void* a, const void* b);

struct HashNode {
    const void* entry;  // null marks an empty bucket head
    HashNode* next;
};

struct HashMap {
    HashNode* buckets;  // the first node of each chain lives inline here
    int32_t tableSize;
    HashFunc hashFunc;
    CompareFunc compareFunc;
};

constexpr int32_t HASHMAP_STORED = 0;
constexpr int32_t HASHMAP_NO_MEMORY = 1;
constexpr int32_t HASHMAP_DUPLICATE = 2;

// Null when a callback is null, the size is not positive or memory runs out.
HashMap* HashMapCreate(int32_t tableSize, HashFunc hashFunc, CompareFunc compareFunc);
// HASHMAP_STORED, HASHMAP_NO_MEMORY, or HASHMAP_DUPLICATE (the table is unchanged).
int32_t HashMapInsert(HashMap* instance, const void* entry);
// The stored record whose key equals the probe's, or null.
const void* HashMapFind(const HashMap* instance, const void* probe);
void HashMapFree(HashMap* instance);
