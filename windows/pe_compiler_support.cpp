// Functions a PE compiler calls on its own, for the freestanding DLLs that link
// no run-time library: the stack probe of large frames and the constructor hook
// that GCC places at the start of any function named main.

extern "C" {

// The libraries have no static constructors (the PE contract check refuses a
// DLL that has any), and whatever a loader-run entry would do is done by the
// library entry itself; so the hook the compiler calls from main has nothing to do.
void __main(void) {}

}  // extern "C"

// A frame larger than a page must touch each page in order, so that the guard
// page below the committed stack grows it instead of being jumped over. The
// frame size comes in EAX/RAX; every register is preserved.
#if defined(__x86_64__)
asm(R"(
    .text
    .globl ___chkstk_ms
    .def ___chkstk_ms; .scl 2; .type 32; .endef
___chkstk_ms:
    pushq %rcx
    pushq %rax
    leaq 24(%rsp), %rcx
    cmpq $0x1000, %rax
    jb 2f
1:  subq $0x1000, %rcx
    orq $0, (%rcx)
    subq $0x1000, %rax
    cmpq $0x1000, %rax
    ja 1b
2:  subq %rax, %rcx
    orq $0, (%rcx)
    popq %rax
    popq %rcx
    ret
)");
#elif defined(__i386__)
asm(R"(
    .text
    .globl ___chkstk_ms
    .def ___chkstk_ms; .scl 2; .type 32; .endef
___chkstk_ms:
    pushl %ecx
    pushl %eax
    leal 12(%esp), %ecx
    cmpl $0x1000, %eax
    jb 2f
1:  subl $0x1000, %ecx
    orl $0, (%ecx)
    subl $0x1000, %eax
    cmpl $0x1000, %eax
    ja 1b
2:  subl %eax, %ecx
    orl $0, (%ecx)
    popl %eax
    popl %ecx
    ret
)");
#endif
