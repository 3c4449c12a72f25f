# Shared libraries that only some commands need are opened on first call,
# so a command that never uses them starts without loading them (nor what
# they load in turn). For each library the functions it exports get a
# hidden stub that jumps through a slot; an empty slot sends the call to a
# resolver that opens the library, looks the function up and fills the
# slot (core/lazy_library.cpp). x86-64 only; elsewhere the library is
# linked as usual.
#
# The tables hold no addresses the loader would have to relocate (the
# slots start zeroed, the names are found by offset): a program start
# would otherwise write a pointer per function of every such library.
#
#   tolvane_lazy_libraries(<out-var> <soname>...)
#
# sets <out-var> to the generated assembly files, one per library.
# A function exported by two of the libraries gets the first one's stub.
# Each library's table is `tolvane_lazy_<soname as a C identifier>`
# (hidden), for a caller that opens it ahead (core/lazy_library.h).

function(tolvane_lazy_libraries out)
  set(files)
  foreach(soname ${ARGN})
    execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=${soname}
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(FATAL_ERROR "${soname} not found (run scripts/install-deps)")
    endif()
    execute_process(COMMAND nm -D --defined-only ${path} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "nm could not read ${path}")
    endif()
    string(MAKE_C_IDENTIFIER "${soname}" tag)
    string(REPLACE "\n" ";" lines "${listing}")
    set(names)
    foreach(line ${lines})
      if(line MATCHES "^[0-9a-f]+ [TWi] ([A-Za-z_][A-Za-z0-9_]*)(@.*)?$")
        set(name ${CMAKE_MATCH_1})
        # A variable per name seen: a list search would make this quadratic.
        if(NOT DEFINED _lazy_seen_${name})
          set(_lazy_seen_${name} ON)
          list(APPEND names ${name})
        endif()
      endif()
    endforeach()
    list(LENGTH names count)

    set(stubs "")
    set(resolvers "")
    set(strings "")
    set(table "")
    set(i 0)
    foreach(name ${names})
      math(EXPR offset "${i} * 8")
      # %r11 carries no argument and need not survive a call.
      string(APPEND stubs
        "  .globl ${name}\n  .hidden ${name}\n  .type ${name}, @function\n"
        "${name}:\n  movq .Lslots+${offset}(%rip), %r11\n  testq %r11, %r11\n  jz .Lr${i}\n"
        "  jmp *%r11\n  .size ${name}, .-${name}\n")
      string(APPEND resolvers ".Lr${i}:\n  pushq $${i}\n  jmp .Lcommon\n")
      string(APPEND strings ".Ln${i}: .asciz \"${name}\"\n")
      string(APPEND table "  .long .Ln${i} - .Lnames\n")
      math(EXPR i "${i} + 1")
    endforeach()

    set(file ${CMAKE_BINARY_DIR}/lazy/${tag}.S)
    file(WRITE ${file}.new
"/* Generated from ${soname} by cmake/lazy_library.cmake. */
  .section .note.GNU-stack,\"\",@progbits
  .section .rodata
.Lsoname: .asciz \"${soname}\"
.Lnames:
${strings}
  .balign 4
.Lname_at:
${table}
  .bss
  .balign 8
.Lslots:
  .zero ${count} * 8
  .data
  .balign 8
  /* struct tolvane_lazy_library: soname, names, name_at, slots, count, handle */
  .globl tolvane_lazy_${tag}
  .hidden tolvane_lazy_${tag}
tolvane_lazy_${tag}:
.Llibrary:
  .quad .Lsoname
  .quad .Lnames
  .quad .Lname_at
  .quad .Lslots
  .quad ${count}
  .quad 0
  .text
${stubs}
${resolvers}
/* The stack holds the slot's index above the caller's return address.
   Every argument register is kept; the resolved address replaces the
   index, so the final ret enters the function as the caller's call would. */
.Lcommon:
  pushq %rbp
  movq %rsp, %rbp
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %rax
  pushq %r10
  pushq %r11
  subq $128, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  leaq .Llibrary(%rip), %rdi
  movq 8(%rbp), %rsi
  call tolvane_lazy_resolve@PLT
  movq %rax, 8(%rbp)
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  addq $128, %rsp
  popq %r11
  popq %r10
  popq %rax
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  popq %rbp
  ret
")
    file(COPY_FILE ${file}.new ${file} ONLY_IF_DIFFERENT)
    file(REMOVE ${file}.new)
    list(APPEND files ${file})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
