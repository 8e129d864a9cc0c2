// The English-to-Japanese hash dictionary, which hands over to the test menu.
#pragma once

#include <cstdint>

int32_t RunDictionary(int32_t argc, char** argv);
