// __chkstk for ARM64 Windows: the compiler calls it before it moves sp down
// by more than a page, with the size in x15 in units of 16 bytes. It touches
// each page of the new frame in turn from the top, so the guard page grows
// the stack in order. It may use x16 and x17 only.
  .text
  .globl __chkstk
  .p2align 2
__chkstk:
  lsl x16, x15, #4
  mov x17, sp
1:
  sub x17, x17, #4096
  subs x16, x16, #4096
  ldr xzr, [x17]
  b.gt 1b
  ret
