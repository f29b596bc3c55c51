// LeakSanitizer's defaults for domainctl in the sanitizer build.
//
// With libcurl linked in, domainctl loads so many libraries with
// thread-local storage that the leak checker of this toolchain crashes
// while it scans the dynamic thread-local blocks of the modules the
// library loads later (optionhub.dll, pkghost.dll): "Tracer caught signal
// 11" at exit, and the process ends with status 134. Leaving thread-local
// storage out of the roots hides no leak: an object that only such
// storage holds is reported, not passed over. The note on which
// suppressions were used would land on the tool's error stream, whose
// lines the tests count.
extern "C" const char* __lsan_default_options() {
  return "use_tls=0:print_suppressions=0";
}
