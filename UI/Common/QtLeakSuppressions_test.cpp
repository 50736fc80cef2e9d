// Leak checking in the Qt test executable: fontconfig keeps its font cache
// until the process ends (Qt never calls FcFini), which LeakSanitizer would
// report after every test that lays out text. Only that library is excused.

#if defined(__SANITIZE_ADDRESS__)
// Exported: the sanitizer runtime looks the hook up by name.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
#endif
