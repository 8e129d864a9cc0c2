// The English-to-Japanese hash dictionary, which hands over to the test menu.
#pragma once

#include <cstdint>

struct WordPair {
    const char* english;   // the key, compared byte for byte
    const char* japanese;  // the gloss printed on a hit
};

constexpr int32_t DICTIONARY_TABLE_SIZE = 13;

// Read in order up to the row whose english is empty.
extern const WordPair g_wordList[];

int32_t WordHash(const void* entry);
int32_t WordCompare(const void* a, const void* b);

// The table, the "English> " prompt loop and the end message; nothing before
// or after it.
void RunLookups();
int32_t RunDictionary(int32_t argc, char** argv);
