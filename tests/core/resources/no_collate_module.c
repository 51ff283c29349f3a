/* A locale module without the comparison export. */
__attribute__((visibility("default"))) int znSomethingElse(void) { return 0; }
