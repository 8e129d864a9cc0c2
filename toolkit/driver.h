// The toolkit driver: work-folder selection, the argument list and the run of
// every exercise in its order.
#pragma once

#include <cstdint>

int32_t RunStartupToolkit(int16_t mode);
int32_t RunArgumentExercises(int32_t argc, char** argv, int16_t mode);
