// Leak checking in programs that load the GL driver, linked into them as an
// object through parlor_render_leak_options (inert without the sanitizer).
// Mesa's drivers keep thread-local state in modules the loader maps at run
// time; the leak checker's walk of that dynamic thread-local storage faults
// on them, so it skips thread-local roots (which can only add reports, not
// hide leaks) and ignores the loader's own bookkeeping that this leaves
// looking unreferenced.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }
extern "C" const char* __lsan_default_suppressions() {
    return "leak:add_to_global_resize\n"
           "leak:_dl_map_object_deps\n"
           "leak:dl_open_worker\n"
           "leak:_dl_new_object\n"
           "leak:_dl_check_map_versions\n";
}
