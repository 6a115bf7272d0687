// A library that a misbehaving module depends on, so a test can take it
// away and see that the host names the library that is missing.
extern "C" __declspec(dllexport) int misbehaveDep() {
    return 1;
}
