// A string value as the registry hands it over: possibly without its NUL.
#pragma once

#include <cstddef>

// `size` bytes of a string value were read into `value`, a buffer of
// `capacity` bytes. Ends the string in place after its last byte read.
// Returns false, with the buffer as it was, when the bytes fill the whole
// buffer without a NUL: the string's end was then not read.
bool TerminateRegistryString(char* value, std::size_t capacity, std::size_t size);
