// A string value as the registry hands it over: possibly without its NUL.
#pragma once

#include <cstddef>

// `size` bytes of a string value were read into `value`, a buffer of
// `capacity` bytes. The string ends at the first NUL among the bytes read,
// wherever it is; when they hold none, a NUL is put after the last of them.
// Returns false, with the buffer as it was, when the bytes fill the whole
// buffer without a NUL: the string's end was then not read.
bool TerminateRegistryString(char* value, std::size_t capacity, std::size_t size);
