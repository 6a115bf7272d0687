// cmake/lsan_suppressions: what LeakSanitizer leaves out of its report in the
// sanitized build's executables.
//
// The module's one component is a static object whose constructor registers
// its skin file. Only message 410 deletes a component's resources; the
// destructor lets go of the list without deleting them (a component may have
// freed its own). A process that ends without sending 410 to that static
// component therefore leaves its resource behind at module detach, by design.
// Only what static construction allocated is left out: in an executable that
// links the module, the construction of hueworkshop.cpp's statics; in a host
// that loads hueworkshop.so, whose code is unmapped (and so cannot be named)
// by the time of the report, the static construction run while a library is
// loaded. Every other component's resources are still checked.
// The sanitizer runtime asks for the list by this reserved name.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char* __lsan_default_suppressions();
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_GLOBAL__sub_I_hueworkshop.cpp\n"
           "leak:dl-init.c\n";
}
