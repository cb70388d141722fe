/* The code the screens run from exec to the menu's first key wait (and on the way out),
 * placed together at the head of the program's code. The kernel maps a program's code in
 * 64 KiB around each page it touches, so a start whose few functions are spread over the
 * whole text makes most of it resident: with them together the menu has about 150 KiB of
 * the program's file resident where it had about 370 KiB, and takes fewer page faults.
 *
 * The program's own functions carry their mark in the code (ALUMNOS_START_CODE,
 * base/start_code.h), which gives them the one section .text.alumnos_start. Listed here by
 * name is only what the code cannot mark: the C library's static part and the parts of the
 * C++ runtime the start calls (each function in a section `.text.` and its symbol). main
 * and the static initialisers are in `.text.startup`, which the linker puts right after
 * this. Every line below must place something: the build reads the link's map and fails on
 * a line that placed nothing (app/check_start_order.cmake). */
SECTIONS
{
  .text.start :
  {
    /* atexit, from the C library's static part (its code is in a plain .text section) */
    *libc_nonshared.a:*(.text .text.*)
    *(.text.alumnos_start)
    /* std::chrono::steady_clock::now() */
    *(.text._ZNSt6chrono3_V212steady_clock3nowEv)
    /* std::vector<std::string>::~vector(), by the name GCC (D1) or clang (D2) gives it */
    *(.text._ZNSt6vectorINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS5_EED[12]Ev)
    /* std::string::~basic_string() */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEED2Ev)
    /* operator delete(void*), operator delete(void*, std::size_t), operator new(std::size_t) */
    *(.text._ZdlPv)
    *(.text._ZdlPvm)
    *(.text._Znwm)
    /* the guard of a function's local static */
    *(.text.__cxa_guard_acquire)
    *(.text.__cxa_guard_release)
  }
}
INSERT BEFORE .text;

/* And the code that reads workbooks, which no start runs, after all the rest: its size then
 * moves no function of the start nor the pages mapped around them. */
SECTIONS
{
  .text.workbooks :
  {
    *libalumnos_commands.a:sheet_list.cc.o(.text .text.*)
    *libalumnos_platform_posix.a:workbook_reader.cc.o(.text .text.*)
  }
}
INSERT AFTER .text;
