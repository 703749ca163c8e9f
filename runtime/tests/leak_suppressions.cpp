// The leak checker of the sanitizer builds reads these suppressions. libgomp, which
// ImageMagick loads for its OpenMP loops, keeps one small block of its start-up
// beyond the reach of any pointer; it is the library's, made once per process.

extern "C" const char* __lsan_default_suppressions() { return "leak:libgomp.so\n"; }
