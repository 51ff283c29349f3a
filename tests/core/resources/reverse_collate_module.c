/* A stand-in locale module for the tests: orders strings backwards. */
#include <string.h>

__attribute__((visibility("default"))) int znCollate(const char* a, const char* b) { return strcmp(b, a); }
