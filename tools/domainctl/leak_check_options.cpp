// LeakSanitizer's defaults for domainctl in the sanitizer build.
//
// Once fetch has loaded libcurl, domainctl holds so many libraries with
// thread-local storage that the leak checker of this toolchain crashes
// while it scans their dynamic thread-local blocks: "Tracer caught signal
// 11" at exit, and the process ends with status 134. Leaving thread-local
// storage out of the roots hides no leak: an object that only such
// storage holds is reported, not passed over. The note on which
// suppressions were used would land on the tool's error stream, whose
// lines the tests count.
extern "C" const char* __lsan_default_options() {
  return "use_tls=0:print_suppressions=0";
}

// The one object of that kind here: the message of a failed dlopen, which
// glibc keeps for the thread until its next dlerror.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:_dlerror_run\nleak:_dl_exception_create\n";
}
