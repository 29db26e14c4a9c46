// Built-in sanitizer options for the fuzz targets, so a plain run needs no environment.
extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1:suppressions=" PARLOR_UBSAN_SUPPRESSIONS;
}
