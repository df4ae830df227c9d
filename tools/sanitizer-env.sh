# Run-time options of the sanitized builds, shared by the test command and the soak
# (sourced, not run).
#
# Leak checking passes over what the system libraries keep for the life of the process
# (tools/lsan.supp).
#
# intercept_tls_get_addr=0: GCC 12's AddressSanitizer watches every thread-local block
# that glibc hands out, and takes a block that starts 16 bytes past a page boundary for
# one with the header glibc 2.19 to 2.24 put in front of it. glibc 2.36 puts none there:
# the 16 bytes are the allocator's own record of the block, read as a start and a
# length, and the leak check at exit dies scanning that made-up range ("Tracer caught
# signal 11 ... LeakSanitizer has encountered a fatal error"). Mesa's shader compiler
# (LLVM) takes such a block on the main thread at the first draw that needs a new
# shader, from the allocator's 48-byte class, so where it lands follows from how many
# small blocks came before: about one drawing process in 256, the same tests every
# time on one machine, others after any library update. With glibc 2.36 the hook learns nothing
# else (every block it records otherwise has length 0, and is not scanned either way),
# so the leak check loses nothing without it.
export LSAN_OPTIONS="suppressions=$top/tools/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:verify_asan_link_order=0:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
